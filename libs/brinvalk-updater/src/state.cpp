#include "brinvalk/updater/state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "brinvalk/core/json/json.hpp"

namespace brinvalk::updater {

namespace fs = std::filesystem;

Persisted load_state(const fs::path& data_dir, const Version& running) {
  Persisted fresh;
  fresh.auto_update = true;
  std::ifstream in(data_dir / kStateFileName, std::ios::binary);
  if (!in) return fresh;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A folder of that name opens but does not read.
  if (in.bad()) return fresh;
  auto read = core::json::from_text<Persisted>(text);
  if (!read) return fresh;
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

bool write_all(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (!text.empty()) {
    auto n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

void write_state_file(const fs::path& data_dir, const Persisted& state) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  auto target = data_dir / kStateFileName;
  auto tmp = target;
  tmp.replace_extension("json.tmp");
  if (!write_all(tmp, render_state(state))) return;
  fs::rename(tmp, target, ec);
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
