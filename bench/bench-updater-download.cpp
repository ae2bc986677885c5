// brinvalk::updater
// One update check that downloads, verifies and installs a build: run by
// scripts/bench-update-download against a loopback server, under GNU time for
// the peak RSS. Arguments: data dir, feed URL, public key (base64). The
// program file is $APPIMAGE.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "brinvalk/updater/updater.hpp"

int main(int argc, char** argv) {
  using namespace brinvalk::updater;
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-updater-download DATA_DIR FEED_URL PUBLIC_KEY\n");
    return 2;
  }
  UpdaterOptions o;
  o.feed_url = argv[2];
  o.public_key = argv[3];
  o.background = false;
  auto u = start_updater(argv[1], o);
  if (!u) {
    std::fprintf(stderr, "no updater (is APPIMAGE a file?)\n");
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  if (!u->begin_check()) return 1;
  u->check_for_update();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto s = u->snapshot();
  if (s.status.kind != UpdateStatus::Kind::Ready) {
    std::fprintf(stderr, "check ended with %s\n", s.error.value_or("no build").c_str());
    return 1;
  }
  auto bytes = std::filesystem::file_size(u->target_path());
  std::printf("installed %.1f MB in %.2f s: %.0f MB/s\n", bytes / 1e6, secs, bytes / 1e6 / secs);
  return 0;
}
