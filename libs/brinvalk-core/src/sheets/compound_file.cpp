#include "sheets/compound_file.hpp"

#include <algorithm>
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

Outcome<std::optional<std::string>> read_workbook_stream(const std::filesystem::path& path) {
  const auto corrupted = [] { return tl::unexpected(std::string("corrupted file")); };
  std::ifstream in(path, std::ios::binary);
  std::string header(512, '\0');
  if (!in.read(header.data(), 512) || std::memcmp(header.data(), kSignature, sizeof kSignature) != 0)
    return std::optional<std::string>();
  const std::uint16_t shift = u16(header, 0x1E);
  if (shift != 9 && shift != 12) return tl::unexpected(std::string("invalid compound file sector size"));
  Sectors sectors(in, std::size_t(1) << shift);
  const std::size_t per_sector = sectors.size() / 4;

  // The FAT's sectors: 109 in the header, the rest in the DIFAT chain; each
  // is a sector of the file, so the file's size bounds their count.
  in.seekg(0, std::ios::end);
  const std::uint64_t file_sectors = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0)) / sectors.size();
  const std::uint32_t fat_sectors = u32(header, 0x2C);
  if (fat_sectors > file_sectors) return corrupted();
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
  // The sectors of a chain, joined; false when the chain is broken.
  const auto chain = [&](std::uint32_t at, std::string& out) {
    out.clear();
    for (std::size_t hops = 0; at != kEndOfChain; ++hops) {
      if (at >= fat.size() || hops > fat.size() || !sectors.read(at, sector)) return false;
      out += sector;
      at = fat[at];
    }
    return true;
  };

  // Every entry of the directory chain.
  std::string directory;
  if (!chain(u32(header, 0x30), directory)) return corrupted();
  std::optional<std::size_t> workbook;
  for (std::size_t e = 0; e + kEntrySize <= directory.size(); e += kEntrySize) {
    const std::uint16_t name_bytes = u16(directory, e + kNameField);
    if (name_bytes > kNameField) return corrupted();
    std::string name;  // the ASCII letters of the UTF-16 name
    for (std::size_t i = 0; i + 2 < name_bytes; i += 2) name += directory[e + i];
    if (!workbook && directory[e + 66] == 2 && (name == "Workbook" || name == "Book")) workbook = e;
  }
  const auto no_stream = [] { return tl::unexpected(std::string("no workbook stream")); };
  if (!workbook) return no_stream();

  const std::uint32_t start = u32(directory, *workbook + 0x74);
  const std::uint32_t size = u32(directory, *workbook + 0x78);
  if (size == 0) return no_stream();
  std::string stream;
  if (size >= u32(header, 0x38)) {
    if (!chain(start, stream) || stream.size() < size) return corrupted();
  } else {
    // A small stream lives in 64-byte pieces of the root entry's stream.
    std::string mini, mini_fat_bytes;
    if (!chain(u32(directory, 0x74), mini) || !chain(u32(header, 0x3C), mini_fat_bytes)) return corrupted();
    std::vector<std::uint32_t> mini_fat;
    for (std::size_t i = 0; i + 4 <= mini_fat_bytes.size(); i += 4) mini_fat.push_back(u32(mini_fat_bytes, i));
    for (std::uint32_t at = start, hops = 0; at != kEndOfChain && stream.size() < size; ++hops) {
      if (at >= mini_fat.size() || hops > mini_fat.size() || (std::uint64_t(at) + 1) * 64 > mini.size())
        return corrupted();
      stream.append(mini, std::size_t(at) * 64, 64);
      at = mini_fat[at];
    }
    if (stream.size() < size) return corrupted();
  }
  stream.resize(size);
  return std::optional<std::string>(std::move(stream));
}

Outcome<void> check_biff_strings(std::string_view stream) {
  const auto corrupted = [] { return tl::unexpected(std::string("corrupted file")); };
  const auto b = [&](std::size_t at) { return static_cast<unsigned char>(stream[at]); };
  bool biff8 = true;
  bool first = true;       // the first record: its BOF sets the version
  bool after_eof = true;   // a BOF here starts a new substream
  int dimensions = 0;      // DIMENSION records of the current substream
  // The shared string table as FreeXL walks it: a string cut at the end of a
  // record goes on in the next CONTINUE, which FreeXL copies it from whole.
  int tables = 0;
  bool in_table = false;
  std::uint64_t strings_left = 0;
  std::size_t suspended = 0;       // characters of a cut string still to come
  std::uint64_t suspended_skip = 0;  // its formatting runs and extra bytes
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const std::uint16_t type = static_cast<std::uint16_t>(b(at) | b(at + 1) << 8);
    const std::size_t len = static_cast<std::size_t>(b(at + 2) | b(at + 3) << 8);
    const std::size_t body = at + 4;
    if (body + len > stream.size()) break;  // FreeXL stops at a cut record
    const auto byte = [&](std::size_t i) -> std::size_t { return i < len ? b(body + i) : 0; };
    const auto word = [&](std::size_t i) -> std::size_t { return byte(i) | byte(i + 1) << 8; };
    // A string of `count` characters after a length field ending at `from`:
    // BIFF8 puts an option byte first (bit 0: two bytes a character).
    const auto fits = [&](std::size_t from, std::size_t count) {
      if (!biff8) return from + count <= len;
      return from + 1 <= len && from + 1 + count * ((byte(from) & 1) ? 2 : 1) <= len;
    };
    const auto walk_strings = [&](std::size_t pos, bool continued) {
      if (continued && suspended > 0) {
        if (pos + 1 > len) return false;
        const std::size_t width = (byte(pos) & 1) ? 2 : 1;
        if (pos + 1 + suspended * width > len) return false;
        pos += 1 + suspended * width + suspended_skip;
        suspended = 0;
        --strings_left;
      }
      while (strings_left > 0 && pos < len) {
        if (pos + 3 > len) return false;
        const std::size_t count = word(pos);
        const unsigned flags = static_cast<unsigned>(byte(pos + 2));
        const std::size_t head = 3 + ((flags & 8) ? 2 : 0) + ((flags & 4) ? 4 : 0);
        if (pos + head > len) return false;
        const std::uint64_t runs = (flags & 8) ? word(pos + 3) : 0;
        const std::size_t ext_at = pos + 3 + ((flags & 8) ? 2 : 0);
        const std::uint64_t ext = (flags & 4) ? (word(ext_at) | word(ext_at + 2) << 16) : 0;
        pos += head;
        const std::size_t width = (flags & 1) ? 2 : 1;
        const std::size_t available = len - pos;
        if (count * width > available) {
          suspended = count - (width == 1 ? available : available / 2);
          suspended_skip = runs * 4 + ext;
          return true;
        }
        pos += count * width + runs * 4 + ext;
        --strings_left;
      }
      return true;
    };
    bool sound = true;
    if (type != 0x00FC && type != 0x003C) in_table = false;
    switch (type) {
      case 0x00FC:  // SST: one per workbook; a second is taken for a CONTINUE
        in_table = true;
        strings_left = len >= 8 ? (word(4) | word(6) << 16) : 0;
        sound = ++tables == 1 && len >= 8 && walk_strings(8, false);
        break;
      case 0x003C:  // CONTINUE
        if (in_table) sound = walk_strings(0, true);
        break;
      case 0x0809:  // BOF: the first one's version word tells BIFF8 from BIFF5
        if (first && len >= 2) biff8 = word(0) == 0x0600;
        if (after_eof) dimensions = 0;
        after_eof = false;
        break;
      case 0x000A:  // EOF
        after_eof = true;
        break;
      case 0x0200:  // DIMENSION: FreeXL sizes the sheet's cells by it, once
        sound = ++dimensions == 1 && len == (biff8 ? 14u : 10u);
        break;
      case 0x0085:  // BOUNDSHEET: the sheet name, 8-bit count at 6
        sound = len >= 7 && fits(7, byte(6));
        break;
      case 0x041E:  // FORMAT: the format text, count at 2 (8-bit before BIFF8)
        sound = biff8 ? len >= 4 && fits(4, word(2)) : len >= 3 && fits(3, byte(2));
        break;
      case 0x0204:  // LABEL: row, column, XF, then the text
      case 0x00D6:  // RSTRING
        sound = len >= 8 && fits(8, word(6));
        break;
      case 0x0207:  // STRING: a formula's text result
        sound = len >= 2 && fits(2, word(0));
        break;
      default:
        break;
    }
    if (!sound) return corrupted();
    first = false;
    at = body + len;
  }
  return {};
}

Outcome<void> write_workbook_file(std::string_view stream, const std::filesystem::path& path) {
  constexpr std::size_t kSector = 4096;
  constexpr std::uint32_t kPerSector = kSector / 4;
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;
  // Sector 0 the directory, then the stream's sectors, then the FAT's.
  const std::uint64_t stream_sectors = (stream.size() + kSector - 1) / kSector;
  std::uint64_t fat_sectors = 1;
  while (fat_sectors * kPerSector < 1 + stream_sectors + fat_sectors) ++fat_sectors;
  if (stream.empty() || fat_sectors > 109) return tl::unexpected(std::string("workbook stream too large"));
  const auto n = static_cast<std::uint32_t>(stream_sectors);
  const auto k = static_cast<std::uint32_t>(fat_sectors);

  std::string out;
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto put_name = [&](std::size_t entry, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) out[entry + 2 * i] = name[i];
    put16(entry + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
  };

  // Header, padded to a whole sector.
  out.assign(kSector, '\0');
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  put16(0x18, 0x003E);  // minor version
  put16(0x1A, 0x0004);  // major version: 4096-byte sectors
  put16(0x1C, 0xFFFE);  // little-endian
  put16(0x1E, 12);
  put16(0x20, 6);
  put32(0x28, 1);  // directory sectors
  put32(0x2C, k);
  put32(0x30, 0);  // directory start
  put32(0x38, 4096);
  put32(0x3C, kEndOfChain);  // no mini FAT
  put32(0x44, kEndOfChain);  // no DIFAT
  for (std::uint32_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i < k ? 1 + n + i : kFree);

  // Directory: the root (no mini stream) with the workbook as its only child.
  const std::size_t root = out.size();
  out.resize(root + kSector, '\0');
  for (std::size_t e = root; e < out.size(); e += kEntrySize)
    for (std::size_t link : {0x44, 0x48, 0x4C}) put32(e + link, kNoStream);
  put_name(root, "Root Entry");
  out[root + 0x42] = 5;
  out[root + 0x43] = 1;
  put32(root + 0x4C, 1);
  put32(root + 0x74, kEndOfChain);
  const std::size_t book = root + kEntrySize;
  put_name(book, "Workbook");
  out[book + 0x42] = 2;
  out[book + 0x43] = 1;
  put32(book + 0x74, 1);
  put32(book + 0x78, static_cast<std::uint32_t>(stream.size()));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.write(stream.data(), static_cast<std::streamsize>(stream.size()));

  // The last stream sector's padding, then the FAT.
  out.assign(std::size_t(n) * kSector - stream.size(), '\0');
  const std::size_t fat = out.size();
  out.resize(fat + std::size_t(k) * kSector, '\xFF');
  put32(fat, kEndOfChain);
  for (std::uint32_t i = 1; i <= n; ++i) put32(fat + 4 * i, i < n ? i + 1 : kEndOfChain);
  for (std::uint32_t i = 0; i < k; ++i) put32(fat + 4 * (1 + n + i), kFatSector);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) return tl::unexpected(std::string("cannot write a temporary file"));
  return {};
}

}  // namespace brinvalk::core::sheets
