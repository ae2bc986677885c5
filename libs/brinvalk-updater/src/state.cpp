/*
 * Loads and replaces the updater's small JSON state file. Writing goes through a temporary file
 * that is locked, filled and then renamed over the real one, so a reader finds either the old text
 * or the new. The callback form of write_state_file reads the current file while holding the lock,
 * which lets the caller merge in what another program stored.
 */
#include "brinvalk/updater/state.hpp"

#include <unistd.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/core/synced_rename.hpp"
#include "locked_file.hpp"

namespace brinvalk::updater {

namespace fs = std::filesystem;

std::optional<Persisted> read_state_file(const fs::path& data_dir) {
  auto text = core::read_regular_file(data_dir / kStateFileName);
  if (!text) return std::nullopt;
  auto read = core::json::from_text<Persisted>(*text);
  if (!read) return std::nullopt;
  return *read;
}

// A missing or unreadable file gives a fresh state with automatic checks on.
Persisted load_state(const fs::path& data_dir, const Version& running) {
  Persisted fresh;
  fresh.auto_update = true;
  auto read = read_state_file(data_dir);
  if (!read) return fresh;
  // A staged version is kept only while it is newer than the running one. With 1.5.0 stored, it
  // stays while 1.4.0 runs and is dropped once 1.5.0 itself runs; text that does not parse is
  // dropped too.
  if (read->staged_version) {
    auto staged = parse_version(*read->staged_version);
    if (!staged || !(*staged > running)) read->staged_version.reset();
  }
  return *read;
}

std::string render_state(const Persisted& state) {
  auto text = core::json::to_pretty(state);
  return text ? *text : std::string();
}

namespace {

bool write_all(int fd, std::string_view text) {
  // write may accept only part of the text, so the written part is cut off the front until nothing
  // is left.
  while (!text.empty()) {
    auto n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void write_state_file(const fs::path& data_dir, const Persisted& state) {
  write_state_file(data_dir, [&](const std::optional<Persisted>&) { return state; });
}

void write_state_file(const fs::path& data_dir,
                      const std::function<Persisted(const std::optional<Persisted>& on_disk)>& make) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  auto target = data_dir / kStateFileName;
  auto tmp = target;
  tmp.replace_extension("json.tmp");
  // Another program on the same data directory waits for this write, or this
  // one for its, instead of both writing into the one temporary file.
  LockedFile file(tmp, true);
  // The order matters: the lock is taken first, then the file is read, then make builds the new
  // state. Reading before the lock could miss a change that another writer finishes while this one
  // waits. When opening or writing fails, the real state file stays as it was.
  if (!file.open() || !write_all(file.fd(), render_state(make(read_state_file(data_dir))))) return;
  (void)core::rename_synced(file.fd(), tmp, target);
}

}  // namespace brinvalk::updater

using brinvalk::core::json::field;
using brinvalk::updater::Persisted;

BRINVALK_JSON_DESCRIBE(Persisted) {
  return brinvalk::core::json::record<Persisted>(
      "Persisted", {
                       field<&Persisted::auto_update>("auto").with_default(),
                       field<&Persisted::last_check_unix>("last_check_unix").with_default(),
                       field<&Persisted::staged_version>("staged_version").with_default(),
                       field<&Persisted::failed_attempts>("failed_attempts").with_default(),
                   });
}
