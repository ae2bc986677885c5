#include "machine.hpp"

#include <elf.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

namespace brinvalk::updater {

namespace {

// Word size, byte order and processor of an ELF file; none when it is none.
std::optional<std::array<unsigned char, 4>> elf_machine(const std::filesystem::path& file) {
  std::array<unsigned char, EI_NIDENT + 4> head{};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) return std::nullopt;
  if (std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  // e_machine follows e_type, right after the identification bytes.
  return std::array<unsigned char, 4>{head[EI_CLASS], head[EI_DATA], head[EI_NIDENT + 2], head[EI_NIDENT + 3]};
}

}  // namespace

bool runs_on_this_machine(const std::filesystem::path& build) {
  static const auto own = elf_machine("/proc/self/exe");
  auto theirs = elf_machine(build);
  return !own || !theirs || *own == *theirs;
}

}  // namespace brinvalk::updater
