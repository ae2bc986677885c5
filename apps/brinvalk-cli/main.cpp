#include <cstdio>
#include <string_view>

#include "brinvalk/core/version.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::printf("brinvalk-cli %.*s\n", int(brinvalk::core::kVersion.size()), brinvalk::core::kVersion.data());
    return 0;
  }
  std::fprintf(stderr, "usage: brinvalk-cli --version\n");
  return 2;
}
