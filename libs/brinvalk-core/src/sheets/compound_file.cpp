#include "sheets/compound_file.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace brinvalk::core::sheets {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kNameField = 64;

std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

class Sectors {
 public:
  Sectors(std::ifstream& in, std::size_t size) : in_(in), size_(size) {}
  // Sector n follows the 512-byte header block (which spans the whole first
  // sector when sectors are larger).
  bool read(std::uint32_t n, std::string& out) {
    out.assign(size_, '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>((std::uint64_t(n) + 1) * size_));
    return static_cast<bool>(in_.read(out.data(), static_cast<std::streamsize>(size_)));
  }
  std::size_t size() const { return size_; }

 private:
  std::ifstream& in_;
  std::size_t size_;
};

}  // namespace

Outcome<void> check_compound_directory(const std::filesystem::path& path) {
  const auto corrupted = [] { return tl::unexpected(std::string("corrupted file")); };
  std::ifstream in(path, std::ios::binary);
  std::string header(512, '\0');
  if (!in.read(header.data(), 512) || std::memcmp(header.data(), kSignature, sizeof kSignature) != 0) return {};
  const std::uint16_t shift = u16(header, 0x1E);
  if (shift != 9 && shift != 12) return tl::unexpected(std::string("invalid compound file sector size"));
  Sectors sectors(in, std::size_t(1) << shift);
  const std::size_t per_sector = sectors.size() / 4;

  // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
  const std::uint32_t fat_sectors = u32(header, 0x2C);
  if (fat_sectors > (std::uint64_t(1) << 26)) return corrupted();
  std::vector<std::uint32_t> fat_ids;
  for (std::size_t i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(header, 0x4C + 4 * i));
  std::string sector;
  std::uint32_t difat = u32(header, 0x44);
  for (std::uint32_t hops = 0; fat_ids.size() < fat_sectors; ++hops) {
    if (hops > fat_sectors || !sectors.read(difat, sector)) return corrupted();
    for (std::size_t i = 0; i + 1 < per_sector && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(sector, 4 * i));
    difat = u32(sector, 4 * (per_sector - 1));
  }
  std::vector<std::uint32_t> fat;
  fat.reserve(fat_ids.size() * per_sector);
  for (std::uint32_t id : fat_ids) {
    if (!sectors.read(id, sector)) return corrupted();
    for (std::size_t i = 0; i < per_sector; ++i) fat.push_back(u32(sector, 4 * i));
  }

  // Every sector of the directory chain, every entry in it.
  std::uint32_t at = u32(header, 0x30);
  for (std::size_t hops = 0; at != kEndOfChain; ++hops) {
    if (at >= fat.size() || hops > fat.size() || !sectors.read(at, sector)) return corrupted();
    for (std::size_t e = 0; e + kEntrySize <= sector.size(); e += kEntrySize)
      if (u16(sector, e + kNameField) > kNameField) return corrupted();
    at = fat[at];
  }
  return {};
}

}  // namespace brinvalk::core::sheets
