/*
 * Keeps a crawl's progress in one JSON file inside the output directory, so that a later run can
 * go on from it. A state is saved either from a whole State, rendered as one text, or from a
 * StateSnapshot, rendered piece by piece; both end in StateFileWriter, which replaces the old file
 * by a rename. load_state goes the other way: it parses the file, accepts version 1 alone and
 * strips logins from the URLs. The descriptions at the end set the JSON names, and the text that
 * the snapshot path writes by hand has to agree with them.
 */
#include "brinvalk/mirror/state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/core/write_error.hpp"

BRINVALK_JSON_ENUM(brinvalk::mirror::FileKind, "FileKind", "html", "css", "other")

// A link is written as [url, flags].
template <>
struct brinvalk::core::json::Codec<brinvalk::mirror::LinkRef> {
  static bool read(Source& s, brinvalk::mirror::LinkRef& v) {
    std::pair<std::string, std::uint8_t> p;
    // The pair is read in full before v is touched, so a failed read leaves v as it was.
    if (!Codec<std::pair<std::string, std::uint8_t>>::read(s, p)) return false;
    v.url = std::move(p.first);
    v.flags = p.second;
    return true;
  }
  static void write(Writer& w, const brinvalk::mirror::LinkRef& v) {
    Codec<std::pair<std::string, std::uint8_t>>::write(w, {v.url.str(), v.flags});
  }
};

namespace brinvalk::mirror::engine {
namespace {

using core::json::field;

// A single write may take just part of the data, so the loop drops what was taken and goes on
// until nothing is left. A call interrupted by a signal is tried again. The path serves for the
// error text alone; the caller passes the final name, not that of the temporary file.
core::Result<void> write_all(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(core::write_error(path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes "<state>.tmp" in pieces, then syncs it and renames it over the
// state file, so a crash never leaves an empty state file in place of the
// previous one.
class StateFileWriter {
 public:
  explicit StateFileWriter(const std::filesystem::path& output_dir)
      : final_path_(output_dir / kStateFileName), tmp_path_(output_dir / (std::string(kStateFileName) + ".tmp")) {
    // O_TRUNC drops what an interrupted save left behind, and O_NOFOLLOW makes the open fail when
    // the temporary name is a symbolic link. A constructor has no result to return, so the error
    // waits in error_ until finish() reports it.
    fd_ = ::open(tmp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) error_ = core::write_error(final_path_, errno);
  }
  // A copy not renamed into place is removed: on a full disk it would keep
  // what little space is left.
  ~StateFileWriter() {
    // The descriptor is still open here when finish() was not reached, as after an early return
    // from save_state.
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(tmp_path_.c_str());
  }
  void append(std::string_view text) {
    buf_.append(text);
    // Small pieces are gathered until the buffer holds at least 1 MiB (1 << 20 = 1048576 bytes),
    // which keeps the number of system calls low. A larger piece goes out in one flush.
    if (buf_.size() >= (1u << 20)) flush();
  }
  core::Result<void> finish() {
    flush();
    // The sync has to come before the rename: otherwise the final name could point at data that a
    // crash keeps from reaching the disk. An earlier error skips it, since fd_ may then be -1.
    if (!error_ && ::fsync(fd_) != 0) error_ = core::write_error(final_path_, errno);
    if (fd_ >= 0) ::close(fd_);
    // Reset so that the destructor does not close the same number again, which by then may belong
    // to another open file.
    fd_ = -1;
    if (error_) return tl::unexpected(*error_);
    std::error_code ec;
    std::filesystem::rename(tmp_path_, final_path_, ec);
    if (ec) return tl::unexpected(core::CoreError::io(ec));
    // The temporary name no longer exists from here on, so the destructor has nothing to remove.
    renamed_ = true;
    return {};
  }

 private:
  void flush() {
    // The first error stays: later flushes write nothing and still empty the buffer, so memory
    // does not grow and finish() reports the original cause.
    if (!error_ && fd_ >= 0) {
      if (auto w = write_all(fd_, buf_, final_path_); !w) error_ = w.error();
    }
    buf_.clear();
  }
  std::filesystem::path final_path_, tmp_path_;
  int fd_ = -1;
  bool renamed_ = false;
  std::string buf_;
  std::optional<core::CoreError> error_;
};

// A state written before start URLs lost their login holds it in every URL:
// read without it, the file keeps it no longer once saved again, and its
// keys match those the job makes now.
std::optional<core::UserinfoRange> login_of(std::string_view url) {
  // Links are kept as the page wrote them, so text such as "mailto:x@y" or a relative path can
  // hold an "@" that ends no login. Without "://" the text is left alone.
  if (url.find("://") == std::string_view::npos) return std::nullopt;
  return core::url_userinfo(url);
}

void forget_credentials(std::string& url) {
  if (auto login = login_of(url)) url.erase(login->begin, login->at - login->begin + 1);
}

void forget_credentials(State& state) {
  for (auto& seed : state.seeds) forget_credentials(seed);
  for (auto& file : state.files) {
    forget_credentials(file.url);
    for (auto& link : file.links) {
      // Checked first so that the text is copied and assigned anew just for links that do hold a
      // login.
      if (!login_of(link.url.str())) continue;
      std::string text = link.url.str();
      forget_credentials(text);
      link.url = std::move(text);
    }
  }
  // The keys of a map cannot be changed in place, so a new map is built. Two keys that differ in
  // their login alone become one, and the later in key order wins.
  std::map<std::string, std::string> redirects;
  for (const auto& [key, target] : state.redirects) {
    std::string from = key, to = target;
    forget_credentials(from);
    forget_credentials(to);
    redirects.insert_or_assign(std::move(from), std::move(to));
  }
  state.redirects = std::move(redirects);
  for (auto& item : state.queue) {
    forget_credentials(item.url);
    if (item.referer) forget_credentials(*item.referer);
  }
  for (auto& key : state.seen) forget_credentials(key);
}

}  // namespace

core::Result<void> save_state(const State& state, const std::filesystem::path& output_dir) {
  // The text is complete before the writer opens its file, so a rendering error leaves the
  // directory untouched.
  auto text = core::json::to_compact(state);
  if (!text) return tl::unexpected(core::CoreError::other(text.error().display()));
  StateFileWriter file(output_dir);
  file.append(*text);
  return file.finish();
}

core::Result<void> save_state(const StateSnapshot& s, const std::filesystem::path& output_dir) {
  // The file entries dominate a large state: each is rendered on its own and
  // appended, so no second copy of the whole text is ever built.
  using core::json::Codec;
  // Gives each piece a Writer of its own and turns a rendering error into a CoreError, so a
  // failing piece is caught before any of its text is appended.
  auto render = [](auto&& write) -> core::Result<std::string> {
    core::json::Writer w(false);
    write(w);
    auto text = w.take();
    if (!text) return tl::unexpected(core::CoreError::other(text.error().display()));
    return std::move(*text);
  };
  StateFileWriter out(output_dir);
  // These keys are spelled by hand and have to match the description of State below, through which
  // load_state reads them. The version is the literal 1 because load_state refuses other values.
  out.append("{\"version\":1,\"finished\":");
  out.append(s.finished ? "true" : "false");
  out.append(",\"seeds\":");
  auto seeds = render([&](auto& w) { Codec<std::vector<std::string>>::write(w, s.seeds); });
  // Returning early destroys the writer without a rename: its temporary file is removed and the
  // previous state file stays in place. The same holds for the returns below.
  if (!seeds) return tl::unexpected(seeds.error());
  out.append(*seeds);
  out.append(",\"files\":[");
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    // The snapshot holds its entries through pointers, each of which must be non-null and stay
    // valid until this call ends.
    auto entry = render([&](auto& w) { Codec<FileEntry>::write(w, *s.files[i]); });
    if (!entry) return tl::unexpected(entry.error());
    if (i > 0) out.append(",");
    out.append(*entry);
  }
  out.append("],\"redirects\":");
  auto rest = render([&](auto& w) { Codec<std::map<std::string, std::string>>::write(w, s.redirects); });
  if (!rest) return tl::unexpected(rest.error());
  out.append(*rest);
  out.append(",\"queue\":");
  rest = render([&](auto& w) { Codec<std::vector<Item>>::write(w, s.queue); });
  if (!rest) return tl::unexpected(rest.error());
  out.append(*rest);
  out.append(",\"seen\":");
  rest = render([&](auto& w) { Codec<std::vector<std::string>>::write(w, s.seen); });
  if (!rest) return tl::unexpected(rest.error());
  out.append(*rest);
  out.append(",\"bytes_downloaded\":" + std::to_string(s.bytes_downloaded) + "}");
  return out.finish();
}

std::optional<State> load_state(const std::filesystem::path& output_dir) {
  auto text = core::url_list::read_file_bytes(output_dir / kStateFileName);
  // A file that cannot be read, does not parse or has another version gives nullopt, so the caller
  // cannot tell these cases apart and sees no state to resume.
  if (!text) return std::nullopt;
  auto state = core::json::from_text<State>(*text);
  if (!state || state->version != 1) return std::nullopt;
  forget_credentials(*state);
  return std::move(*state);
}

}  // namespace brinvalk::mirror::engine

BRINVALK_JSON_DESCRIBE(brinvalk::mirror::FileEntry) {
  using T = brinvalk::mirror::FileEntry;
  using brinvalk::core::json::field;
  return brinvalk::core::json::record<T>(
      "FileEntry", {
                       field<&T::url>("url"),
                       field<&T::path>("path"),
                       field<&T::kind>("kind"),
                       field<&T::content_type>("content_type"),
                       field<&T::charset>("charset"),
                       field<&T::etag>("etag"),
                       field<&T::last_modified>("last_modified"),
                       field<&T::remote_size>("remote_size"),
                       field<&T::size>("size").with_default(),
                       field<&T::converted>("converted").with_default(),
                       field<&T::links>("links").with_default(),
                       field<&T::nofollow>("nofollow").with_default(),
                   });
}

BRINVALK_JSON_DESCRIBE(brinvalk::mirror::engine::Item) {
  using T = brinvalk::mirror::engine::Item;
  using brinvalk::core::json::field;
  return brinvalk::core::json::record<T>("Item", {
                                                     field<&T::url>("url"),
                                                     field<&T::depth>("depth"),
                                                     field<&T::requisite>("requisite"),
                                                     field<&T::referer>("referer"),
                                                     field<&T::traversal_only>("traversal_only").with_default(),
                                                     field<&T::seed>("seed").with_default(),
                                                 });
}

// The snapshot overload of save_state writes these names itself, so a field added, renamed or
// removed here needs the same change there.
BRINVALK_JSON_DESCRIBE(brinvalk::mirror::engine::State) {
  using T = brinvalk::mirror::engine::State;
  using brinvalk::core::json::field;
  return brinvalk::core::json::record<T>("State", {
                                                      field<&T::version>("version"),
                                                      field<&T::finished>("finished"),
                                                      field<&T::seeds>("seeds"),
                                                      field<&T::files>("files"),
                                                      field<&T::redirects>("redirects"),
                                                      field<&T::queue>("queue"),
                                                      field<&T::seen>("seen"),
                                                      field<&T::bytes_downloaded>("bytes_downloaded").with_default(),
                                                  });
}
