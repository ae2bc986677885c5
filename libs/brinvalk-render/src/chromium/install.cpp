/*
 * Unpacks a downloaded browser archive into a staging folder and renames it into place once it has
 * passed the checks. install_from_archive() first adds up the declared sizes, then has one
 * Unpacker write entry after entry, checking paths, links and the bytes really unpacked. Only when
 * the tree is complete are its links followed to see where they lead, since a link may depend on
 * entries that come later. The install marker is written into staging last, so the rename brings
 * the browser and its marker together.
 */
#include "brinvalk/render/chromium/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "brinvalk/render/chromium/marker.hpp"

namespace brinvalk::render::chromium {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
  // Closes the archive without writing anything back to it.
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// An open entry reads through its archive, so it has to be closed while the archive is still open;
// in Unpacker it lives for one entry() call.
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string zip_text(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

// The entry name as a relative path inside the archive root; nothing when it
// is absolute or climbs above the root.
std::optional<fs::path> enclosed_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  fs::path out;
  // Counts the folders below the root: "a/../b" goes 1, 0, 1 and gives "b", while "a/../../b"
  // reaches -1 and is refused.
  int depth = 0;
  std::size_t i = 0;
  while (i <= name.size()) {
    auto j = name.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = name.size();
    auto part = name.substr(i, j - i);
    if (part == "..") {
      if (--depth < 0) return std::nullopt;
      out = out.parent_path();
    } else if (!part.empty() && part != ".") {
      ++depth;
      out /= std::string(part);
    }
    i = j + 1;
  }
  return out;
}

// No folder between staging and the target may be a symbolic link: writing
// through one would land outside staging.
bool through_symlink(const fs::path& staging, const fs::path& rel) {
  fs::path at = staging;
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    // The last part is left out: entry() deals itself with a link standing at the target.
    if (std::next(it) == rel.end()) break;
    at /= *it;
    struct stat st {};
    // lstat looks at the link, not at what it points to. A folder that does not exist yet passes,
    // as it will be created as a real one.
    if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

// A link target that, relative to the link's folder, stays inside staging.
bool safe_link_target(const fs::path& rel, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Works on the text alone. For a link at "a/b/l", the target "../c" becomes "a/c" and passes,
  // while "../../../c" climbs above the root. Links met on the way are left to
  // link_stays_inside().
  return enclosed_name((rel.parent_path() / std::string(target)).generic_string()).has_value();
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Empty parts are dropped, so "a//b/" gives "a" and "b"; "." and ".." are kept for the caller to
// act on.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Whether the link at `rel` (inside staging) resolves inside staging when the
// links it passes through are followed as the system would: each link may
// stay inside on its own and still lead out through another one.
bool link_stays_inside(const fs::path& staging, const fs::path& rel) {
  // The folder reached so far, as parts below staging; empty means staging itself. Example: "a/x"
  // points to ".." and "l" to "a/x/../f". By text "l" is "a/f", but following "a/x" leads back to
  // staging, and the next ".." would leave it, so "l" is refused.
  std::vector<std::string> at;
  for (const auto& part : rel.parent_path()) at.push_back(part.string());
  std::error_code ec;
  auto first = fs::read_symlink(staging / rel, ec);
  if (ec || first.is_absolute()) return false;
  std::vector<std::string> pending = components(first.native());
  // Reversed so that the next part to walk is at the back, where it is cheap to take off and to
  // put a link's own parts.
  std::reverse(pending.begin(), pending.end());
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    fs::path here = staging;
    for (const auto& a : at) here /= a;
    here /= part;
    // A part that does not exist is taken as a plain name, so a link to a missing file inside
    // staging passes.
    if (!fs::is_symlink(fs::symlink_status(here, ec))) {
      at.push_back(std::move(part));
      continue;
    }
    // Links that point at each other would otherwise keep this loop running forever.
    if (++hops > 40) return false;
    auto next = fs::read_symlink(here, ec);
    if (ec || next.is_absolute()) return false;
    auto more = components(next.native());
    // The link's parts are walked before what was left, starting from the folder that holds the
    // link, since the link's own name was not added to the path.
    pending.insert(pending.end(), more.rbegin(), more.rend());
  }
  return true;
}

// Every link of the unpacked tree, checked once all of them exist.
std::optional<std::string> escaping_link(const fs::path& staging) {
  std::error_code ec;
  // The iterator does not descend through links to folders, so the walk itself stays in staging.
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    auto rel = it->path().lexically_relative(staging);
    if (!link_stays_inside(staging, rel)) {
      auto target = fs::read_symlink(it->path(), ec);
      return rel.generic_string() + " -> " + target.string();
    }
  }
  return std::nullopt;
}

std::string too_large() { return "invalid archive: it unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"; }

// The sizes the central directory declares, summed; checked before anything
// is written.
std::uint64_t declared_size(zip_t* z, std::uint64_t entries) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry without a declared size adds nothing here; its bytes are counted when read_all()
    // unpacks it.
    if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    // Stops at one above the limit, so that huge declared sizes cannot wrap the sum round to a
    // small one. With 10 bytes left, an entry of 25 sets limit + 1, and later entries keep it
    // there.
    sum = st.size > kMaxUnpackedBytes - std::min(sum, kMaxUnpackedBytes) ? kMaxUnpackedBytes + 1 : sum + st.size;
  }
  return sum;
}

// For cleaning up after a failure: an error here is dropped so that the first one is reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// One instance serves a whole archive, because unpacked_ adds up over its entries. The zip handle
// is borrowed and must outlive it.
class Unpacker {
 public:
  Unpacker(const fs::path& staging, zip_t* zip) : staging_(staging), zip_(zip) {}

  RenderStatus entry(zip_uint64_t index) {
    // The name as stored, without converting its encoding, so the checks and the file system see
    // the same bytes.
    const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    if (!raw) return tl::unexpected(RenderError::install(zip_text(zip_)));
    std::string name(raw);
    Entry file(zip_fopen_index(zip_, index, 0));
    if (!file) return tl::unexpected(RenderError::install(zip_text(zip_)));
    auto rel = enclosed_name(name);
    if (!rel) return tl::unexpected(RenderError::install("unsafe path in archive: " + name));
    if (through_symlink(staging_, *rel)) return tl::unexpected(RenderError::install("unsafe path in archive: " + name));
    fs::path target = staging_ / *rel;

    std::optional<mode_t> mode;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Archives made on Unix keep the file mode in the upper 16 bits: 0x81ED0000 gives 0x81ED,
    // octal 100755, a regular file with rights 755. Without a mode the entry is never taken for a
    // link and gets the default rights.
    if (zip_file_get_external_attributes(zip_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0)
      mode = mode_t(attributes >> 16);

    std::error_code ec;
    // The name is not empty here, as enclosed_name() refuses an empty one.
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(target, ec);
      if (ec) return tl::unexpected(RenderError::io(ec));
      return {};
    }
    // A file may come before its folder's own entry, or the folder may have none.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return tl::unexpected(RenderError::io(ec));

    if (mode && S_ISLNK(*mode)) {
      // A link entry stores its target as its content.
      std::string link;
      if (auto ok = read_all(file.get(), [&](const char* p, std::size_t n) {
            link.append(p, n);
            return true;
          });
          !ok)
        return ok;
      if (!safe_link_target(*rel, link))
        return tl::unexpected(RenderError::install("unsafe symlink in archive: " + name + " -> " + link));
      ::unlink(target.c_str());
      if (::symlink(link.c_str(), target.c_str()) != 0) return tl::unexpected(RenderError::io(last_error()));
      return {};
    }

    // A link already at the target is replaced, never written through.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(target.c_str());
    // With O_NOFOLLOW the open fails if a link is still at the target.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return tl::unexpected(RenderError::io(last_error()));
    struct Closer {
      int fd;
      ~Closer() {
        if (fd >= 0) ::close(fd);
      }
    } closer{fd};
    auto ok = read_all(file.get(), [&](const char* p, std::size_t n) {
      while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
          if (errno == EINTR) continue;
          // The callback can only return false, so the cause is kept in a member, from which
          // read_all() makes its error.
          write_error_ = last_error();
          return false;
        }
        p += w;
        n -= std::size_t(w);
      }
      return true;
    });
    if (!ok) return ok;
    // Set-user-id, set-group-id and sticky bits are dropped.
    if (mode && ::fchmod(fd, *mode & 0777) != 0) return tl::unexpected(RenderError::io(last_error()));
    // Disarms the guard, so the descriptor is closed once, by the call below, whose result can
    // report a write that failed late.
    closer.fd = -1;
    if (::close(fd) != 0) return tl::unexpected(RenderError::io(last_error()));
    return {};
  }

 private:
  // libzip checks the CRC-32 and the size as the entry is read.
  template <class F>
  RenderStatus read_all(zip_file_t* file, F&& sink) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
      if (n < 0) return tl::unexpected(RenderError::io_message(zip_error_strerror(zip_file_get_error(file))));
      if (n == 0) return {};
      // An entry may bring more than its header declares.
      unpacked_ += std::uint64_t(n);
      if (unpacked_ > kMaxUnpackedBytes) return tl::unexpected(RenderError::install(too_large()));
      if (!sink(buffer.data(), std::size_t(n))) return tl::unexpected(RenderError::io(write_error_));
    }
  }

  fs::path staging_;
  zip_t* zip_;
  std::error_code write_error_;
  std::uint64_t unpacked_ = 0;
};

}  // namespace

// The size and SHA-256 are only recorded in the marker, not compared here; the caller has to
// verify the archive first.
RenderStatus install_from_archive(const ChromiumManager& m, const fs::path& archive, std::uint64_t size,
                                  const std::string& sha256, const UnpackProgress& progress) {
  std::string key(platform_key(m.platform));
  fs::path parent = m.dir / m.version;
  fs::path staging = parent / ("." + key + ".installing");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return tl::unexpected(RenderError::cannot_create(parent, ec));
  // An interrupted run may have left files here that would mix with the new ones.
  fs::remove_all(staging, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));
  fs::create_directories(staging, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));

  auto fail = [&](RenderError e) -> RenderStatus {
    remove_quietly(staging);
    std::error_code ignored;
    // The archive goes too: if it stayed, the next download would take it up again and fail the
    // same way.
    fs::remove(archive, ignored);
    return tl::unexpected(std::move(e));
  };

  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(RenderError::io(last_error()));
  int zip_code = 0;
  // On success the zip handle takes over the descriptor; on failure it still belongs to this
  // function, which closes it below.
  Zip zip(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &zip_code));
  if (!zip) {
    ::close(fd);
    zip_error_t zerr;
    zip_error_init_with_code(&zerr, zip_code);
    std::string text = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return fail(RenderError::install("invalid archive: " + text));
  }

  auto total = std::uint64_t(zip_get_num_entries(zip.get(), 0));
  if (declared_size(zip.get(), total) > kMaxUnpackedBytes) return fail(RenderError::install(too_large()));
  Unpacker unpack(staging, zip.get());
  auto last_report = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < total; ++i) {
    if (auto ok = unpack.entry(i); !ok) return fail(std::move(ok.error()));
    auto now = std::chrono::steady_clock::now();
    // At most one report per 100 ms, but one after the last entry in any case, so progress ends at
    // the full count.
    if (progress && (i + 1 == total || now - last_report >= std::chrono::milliseconds(100))) {
      progress(i + 1, total);
      last_report = now;
    }
  }
  zip.reset();
  if (auto link = escaping_link(staging)) return fail(RenderError::install("unsafe symlink in archive: " + *link));

  fs::path exe = archive_executable_path(m.platform);
  if (!fs::is_regular_file(staging / exe, ec)) {
    remove_quietly(staging);
    std::error_code ignored;
    fs::remove(archive, ignored);
    return tl::unexpected(
        RenderError::install("archive does not contain the expected executable " + exe.generic_string()));
  }

  // Comes after the checks, so a tree that failed them never carries a marker.
  auto text = write_marker(InstallMarker{m.version, m.platform, sha256, size});
  if (!text) return tl::unexpected(RenderError::install(text.error().message));
  {
    int out = ::open((staging / "installed.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return tl::unexpected(RenderError::io(last_error()));
    std::string_view rest(*text);
    while (!rest.empty()) {
      ssize_t w = ::write(out, rest.data(), rest.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        auto err = last_error();
        ::close(out);
        return tl::unexpected(RenderError::io(err));
      }
      rest.remove_prefix(std::size_t(w));
    }
    if (::fsync(out) != 0 || ::close(out) != 0) return tl::unexpected(RenderError::io(last_error()));
  }

  fs::path version_folder = version_dir(m);
  // A rename cannot replace a folder that has files in it, so the old installation is removed
  // first. Until the rename below succeeds there is no installation at this path.
  fs::remove_all(version_folder, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));
  fs::rename(staging, version_folder, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));
  return {};
}

}  // namespace brinvalk::render::chromium
