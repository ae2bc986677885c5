#include "brinvalk/mirror/state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "brinvalk/core/json/enums.hpp"
#include "brinvalk/core/json/json.hpp"

BRINVALK_JSON_ENUM(brinvalk::mirror::FileKind, "FileKind", "html", "css", "other")

// A link is written as [url, flags].
template <>
struct brinvalk::core::json::Codec<brinvalk::mirror::LinkRef> {
  static bool read(Source& s, brinvalk::mirror::LinkRef& v) {
    std::pair<std::string, std::uint8_t> p;
    if (!Codec<std::pair<std::string, std::uint8_t>>::read(s, p)) return false;
    v.url = std::move(p.first);
    v.flags = p.second;
    return true;
  }
  static void write(Writer& w, const brinvalk::mirror::LinkRef& v) {
    Codec<std::pair<std::string, std::uint8_t>>::write(w, {v.url, v.flags});
  }
};

namespace brinvalk::mirror::engine {
namespace {

using core::json::field;

core::Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(core::CoreError::io(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

core::Result<void> write_state_text(const std::string& text, const std::filesystem::path& output_dir) {
  const auto final_path = output_dir / kStateFileName;
  const auto tmp_path = output_dir / (std::string(kStateFileName) + ".tmp");
  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return tl::unexpected(core::CoreError::io(errno));
  auto written = write_all(fd, text);
  // Synced before the rename, so a crash never leaves an empty state file
  // in place of the previous one.
  if (written && ::fsync(fd) != 0) written = tl::unexpected(core::CoreError::io(errno));
  ::close(fd);
  if (!written) return written;
  std::error_code ec;
  std::filesystem::rename(tmp_path, final_path, ec);
  if (ec) return tl::unexpected(core::CoreError::io(ec));
  return {};
}

}  // namespace

core::Result<void> save_state(const State& state, const std::filesystem::path& output_dir) {
  auto text = core::json::to_compact(state);
  if (!text) return tl::unexpected(core::CoreError::other(text.error().display()));
  return write_state_text(*text, output_dir);
}

core::Result<void> save_state(const StateSnapshot& s, const std::filesystem::path& output_dir) {
  using core::json::Codec;
  core::json::Writer w(false);
  w.begin_object();
  w.key("version");
  w.uint(1);
  w.key("finished");
  w.boolean(s.finished);
  w.key("seeds");
  Codec<std::vector<std::string>>::write(w, s.seeds);
  w.key("files");
  w.begin_array();
  for (const auto& f : s.files) Codec<FileEntry>::write(w, *f);
  w.end_array();
  w.key("redirects");
  Codec<std::map<std::string, std::string>>::write(w, s.redirects);
  w.key("queue");
  Codec<std::vector<Item>>::write(w, s.queue);
  w.key("seen");
  Codec<std::vector<std::string>>::write(w, s.seen);
  w.key("bytes_downloaded");
  w.uint(s.bytes_downloaded);
  w.end_object();
  auto text = w.take();
  if (!text) return tl::unexpected(core::CoreError::other(text.error().display()));
  return write_state_text(*text, output_dir);
}

std::optional<State> load_state(const std::filesystem::path& output_dir) {
  std::ifstream in(output_dir / kStateFileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto state = core::json::from_text<State>(text);
  if (!state || state->version != 1) return std::nullopt;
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
