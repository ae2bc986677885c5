/*
 * Streams a ZIP archive into a ReplacingFile, one deflated entry at a time, without ever seeking
 * back. begin_entry writes a local header with zero crc and sizes, write feeds data through zlib,
 * and end_entry puts the real numbers in a descriptor behind the data. The running offset and the
 * entry list in State link these steps, and finish turns them into the central directory before it
 * commits the file. Both begin_entry and finish close an entry that is still open, so calling
 * end_entry in between is optional.
 */
#include "brinvalk/core/zip_writer.hpp"

#include "brinvalk/core/replacing_file.hpp"

#include <zlib.h>

#include <limits>

namespace brinvalk::core {

namespace {

// Sizes and offsets go into 32-bit fields and no ZIP64 records are written, so 4294967295 is the
// largest value allowed.
constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();

// Low byte first, as ZIP requires. Bits above the lowest 16 are dropped, so callers check lengths
// and counts beforehand.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first: 0x04034b50 becomes the bytes 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

}  // namespace

// Lives behind a unique_ptr because zlib's internal state points back at its z_stream; moving a
// ZipWriter must not change the address of z.
struct ZipWriter::State {
  explicit State(ReplacingFile f) : file(std::move(f)) {}
  ReplacingFile file;
  std::string path;
  std::uint64_t offset = 0;
  std::vector<Entry> entries;
  bool open_entry = false;
  z_stream z{};
  // True from a successful deflateInit2 until the matching deflateEnd, so the destructor frees an
  // entry abandoned after an error exactly once.
  bool z_ready = false;

  ~State() {
    if (z_ready) deflateEnd(&z);
  }

  // Archive bytes must all pass through here, since offset is what the directory later uses to
  // locate each entry.
  Status emit(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The file's errors name the path and the system's reason already.
    if (auto ok = file.write(bytes); !ok) return ok;
    offset += bytes.size();
    if (offset > kLimit) return unexpected(CoreError::io_message(path + ": the archive is larger than 4 GiB"));
    return {};
  }

  // Runs deflate until it leaves room in the buffer, because a full buffer may mean more output is
  // pending. For 150000 bytes of output the rounds yield 65536, 65536 and 18928, and the last one
  // ends the loop.
  Status deflate_some(std::string_view in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[64 * 1024];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return unexpected(CoreError::io_message(path + ": deflate failed"));
      std::size_t produced = sizeof buf - z.avail_out;
      entries.back().compressed += produced;
      if (auto ok = emit({buf, produced}); !ok) return ok;
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
  auto file = ReplacingFile::create(path);
  if (!file) return unexpected(file.error());
  auto state = std::make_unique<State>(std::move(*file));
  state->path = path.string();
  return ZipWriter(std::move(state));
}

Status ZipWriter::begin_entry(std::string_view name) {
  auto& s = *state_;
  if (auto ok = end_entry(); !ok) return ok;
  if (name.size() > 0xFFFF) return unexpected(CoreError::io_message("a ZIP entry name is too long"));
  // The offset is read after end_entry has written the previous descriptor and before this header
  // goes out, so it points at the header itself.
  s.entries.push_back({std::string(name), 0, 0, 0, s.offset});
  std::string header;
  put32(header, 0x04034b50);
  put16(header, 20);      // version needed
  put16(header, 0x0808);  // data descriptor, UTF-8 names
  put16(header, 8);       // deflate
  put16(header, 0);       // time
  put16(header, 0x21);    // date: 1980-01-01
  put32(header, 0);       // crc, sizes: in the descriptor
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint32_t>(name.size()));
  put16(header, 0);
  header.append(name);
  if (auto ok = s.emit(header); !ok) return ok;
  s.z = {};
  // Negative window bits select raw deflate without the zlib header and trailer, which is the form
  // ZIP stores.
  if (deflateInit2(&s.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return unexpected(CoreError::io_message("deflate could not start"));
  s.z_ready = true;
  s.open_entry = true;
  return {};
}

Status ZipWriter::write(std::string_view bytes) {
  auto& s = *state_;
  if (!s.open_entry) return unexpected(CoreError::io_message("no ZIP entry is open"));
  auto& e = s.entries.back();
  // The crc continues from the previous call, so splitting the data differently gives the same
  // result.
  e.crc = static_cast<std::uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  e.size += bytes.size();
  if (e.size > kLimit) return unexpected(CoreError::io_message(s.path + ": a ZIP entry is larger than 4 GiB"));
  return s.deflate_some(bytes, Z_NO_FLUSH);
}

Status ZipWriter::end_entry() {
  auto& s = *state_;
  if (!s.open_entry) return {};
  if (auto ok = s.deflate_some({}, Z_FINISH); !ok) return ok;
  deflateEnd(&s.z);
  // Cleared before the descriptor is emitted, so a failed emit cannot lead to a second deflateEnd
  // or a second descriptor.
  s.z_ready = false;
  s.open_entry = false;
  const auto& e = s.entries.back();
  std::string desc;
  put32(desc, 0x08074b50);
  put32(desc, e.crc);
  put32(desc, static_cast<std::uint32_t>(e.compressed));
  put32(desc, static_cast<std::uint32_t>(e.size));
  return s.emit(desc);
}

Status ZipWriter::finish() {
  auto& s = *state_;
  if (auto ok = end_entry(); !ok) return ok;
  // Taken after the last descriptor and before the directory is emitted, so it is where the
  // directory begins.
  std::uint64_t start = s.offset;
  std::string dir;
  for (const auto& e : s.entries) {
    put32(dir, 0x02014b50);
    put16(dir, 20);  // made by
    put16(dir, 20);
    put16(dir, 0x0808);
    put16(dir, 8);
    put16(dir, 0);
    put16(dir, 0x21);
    put32(dir, e.crc);
    put32(dir, static_cast<std::uint32_t>(e.compressed));
    put32(dir, static_cast<std::uint32_t>(e.size));
    put16(dir, static_cast<std::uint32_t>(e.name.size()));
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0);
    put32(dir, static_cast<std::uint32_t>(e.offset));
    dir.append(e.name);
  }
  // The end record counts entries in 16 bits, so 65535 is the most it can hold.
  if (s.entries.size() > 0xFFFF) return unexpected(CoreError::io_message(s.path + ": too many ZIP entries"));
  if (auto ok = s.emit(dir); !ok) return ok;
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint32_t>(s.entries.size()));
  put16(end, static_cast<std::uint32_t>(s.entries.size()));
  // Each record is 46 bytes plus its name, so a single entry "a.txt" gives 51.
  put32(end, static_cast<std::uint32_t>(dir.size()));
  put32(end, static_cast<std::uint32_t>(start));
  put16(end, 0);
  if (auto ok = s.emit(end); !ok) return ok;
  // Commit comes last; an error in any earlier step returns without reaching it.
  if (auto ok = s.file.commit(); !ok) return ok;
  return {};
}

}  // namespace brinvalk::core
