#include "brinvalk/service/crawl_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../fs_util.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_names.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/secrets.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

fs::path with_suffix(const fs::path& path, std::string_view suffix) { return fs::path(path.native() + std::string(suffix)); }

// Removes the file; a missing one is fine.
Status remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return unexpected(error::from_errno(errno));
}

// Whether the file's first bytes are an SQLite header with the crawl file's
// mark: a damaged crawl (cut short, pages overwritten) keeps them, and is
// still ours to delete or rename.
bool header_marks_crawl(const fs::path& path) {
  service::fsutil::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  unsigned char head[72];
  if (::pread(fd.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  if (std::memcmp(head, "SQLite format 3", 16) != 0) return false;
  const std::uint32_t app = (std::uint32_t{head[68]} << 24) | (std::uint32_t{head[69]} << 16) |
                            (std::uint32_t{head[70]} << 8) | std::uint32_t{head[71]};
  return static_cast<std::int64_t>(app) == store::kApplicationId;
}

// Only a file that carries the crawl file's mark: read by SQLite, or from
// the header of a file SQLite refuses as damaged.
Status check_crawl_identity(const fs::path& path) {
  auto refused = [] { return unexpected(ServiceError::make(ServiceErrorKind::Storage, "not a Brinvalk crawl file")); };
  if (auto conn = store::open_connection(path.string(), store::ConnectionRole::Peek))
    if (auto app = conn->query_value<std::int64_t>("PRAGMA application_id"))
      return app->value_or(0) == store::kApplicationId ? Status{} : refused();
  return header_marks_crawl(path) ? Status{} : refused();
}

// A crawl open elsewhere (another program, or a store handle outside this
// service), running or not, holds the file and its "-wal" for writing:
// moving or removing them under it loses what it writes next. Another
// program that only reads it yet holds its log files under the old name:
// they would stay behind, and its next write would find no file.
Status check_not_written(const fs::path& path) {
  if (store::writer_lock_held(path.string()))
    return unexpected(ServiceError::conflict(store::written_elsewhere_text(path.string())));
  if (store::open_in_other_process(path.string()))
    return unexpected(
        ServiceError::conflict(fmt::format("{} is open in another program; close it there first", path.string())));
  return {};
}

// Writes a "-wal" back into the crawl file and empties it.
Status checkpoint(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(with_suffix(path, "-wal"), ec)) return {};
  auto conn = store::open_connection(path.string(), store::ConnectionRole::Writer);
  if (!conn) return unexpected(error::from_store_error(conn.error()));
  auto busy = conn->query_value<std::int64_t>("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!busy) return unexpected(error::from_store_error(busy.error()));
  if (busy->value_or(0) != 0)
    return unexpected(ServiceError::conflict(fmt::format("{} is in use by another program", path.string())));
  return {};
}

// A writer killed mid-commit (the plugin database's, with a rollback
// journal) leaves the journal under the old name: the first read rolls the
// commit back, or the file moves half written.
Status roll_back(const fs::path& path) {
  std::error_code ec;
  const auto journal = fs::file_size(with_suffix(path, "-journal"), ec);
  if (ec || journal == 0) return {};
  auto conn = store::open_connection(path.string(), store::ConnectionRole::Writer);
  if (!conn) return unexpected(error::from_store_error(conn.error()));
  auto read = conn->query_value<std::int64_t>("SELECT count(*) FROM sqlite_master");
  if (!read) return unexpected(error::from_store_error(read.error()));
  return {};
}

// The id alone: holding the handle would keep close_crawl waiting for it.
std::optional<std::string> find_open(Service& service, const fs::path& path) {
  std::lock_guard lock(service.open_crawls_mu);
  for (const auto& [id, h] : service.open_crawls)
    if (h->path == path) return id;
  return std::nullopt;
}

// An open between the close of a crawl and the delete or rename of its
// files registered it again: the files stay, and so does the crawl. Looked
// at under crawl_files_mu, so that no open comes after the look.
Status refuse_reopened(Service& service, const fs::path& path, std::string_view undone) {
  if (auto id = find_open(service, path))
    return unexpected(
        ServiceError::conflict(fmt::format("crawl '{}' was opened again meanwhile; nothing was {}", *id, undone)));
  return {};
}

// A rename moves several files (the crawl file, then its plugin database
// and its credentials) and then the settings' references to it. A note
// beside the new name, written first and removed last, names the old one:
// a rename cut short between the moves (the process killed) is finished the
// next time the crawl is opened, renamed, deleted or listed, rather than
// leaving the companions under a name no crawl has.
constexpr std::string_view kRenameNote = "-renamed-from";

fs::path rename_note(const fs::path& to) { return with_suffix(to, kRenameNote); }

// The files that move with a crawl file: its plugin database and its credentials.
std::array<fs::path, 2> companions(const fs::path& crawl) {
  return {with_suffix(crawl, "-plugins.db"), fs::path(store::secrets_path(crawl.string()))};
}

// Moves what is left of the companions, over any file a crawl of the new
// name left behind.
Status move_companions(const fs::path& from, const fs::path& to) {
  const auto olds = companions(from), news = companions(to);
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const auto &old_path = olds[i], &new_path = news[i];
    // Gone already: never there, or moved by another program finishing the same rename.
    if (::rename(old_path.c_str(), new_path.c_str()) != 0 && errno != ENOENT)
      return unexpected(error::from_errno(errno));
  }
  return {};
}

}  // namespace

bool is_crawl_file(const fs::path& path) { return check_crawl_identity(path).has_value(); }

// No content, so nothing of another program's is lost by deleting it.
bool left_by_a_start(const fs::path& path) {
  struct stat sb {};
  return path.extension() == ".brinvalk" && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == 0;
}

Status delete_crawl_files(const fs::path& path, bool known_crawl) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // Nothing vouches for the companions of an unknown path; those of a
    // crawl that was open here are its own and go with it.
    if (!known_crawl) return {};
  } else {
    if (!left_by_a_start(path))
      if (auto ok = check_crawl_identity(path); !ok) return ok;
    if (auto ok = check_not_written(path); !ok) return ok;
  }
  for (std::string_view suffix : {"", "-wal", "-shm"})
    if (auto ok = remove_if_present(with_suffix(path, suffix)); !ok) return ok;
  auto plugin_db = with_suffix(path, "-plugins.db");
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"})
    (void)remove_if_present(with_suffix(plugin_db, suffix));
  (void)remove_if_present(store::secrets_path(path.string()));
  (void)remove_if_present(rename_note(path));
  return {};
}

Status rename_crawl_files(const fs::path& from, const fs::path& to) {
  // Another program's file, or a damaged one, keeps its name.
  if (auto ok = check_crawl_identity(from); !ok)
    return unexpected(ServiceError::make(ok.error().kind, fmt::format("{}: {}", from.string(), ok.error().message)));
  if (auto ok = check_not_written(from); !ok) return ok;
  if (auto ok = checkpoint(from); !ok) return ok;
  // The plugin database's "-wal" keeps the old name too: what is still in
  // it goes into the file before anything moves, or it is lost.
  auto plugin_from = with_suffix(from, "-plugins.db");
  std::error_code ec;
  if (fs::exists(plugin_from, ec)) {
    if (auto ok = checkpoint(plugin_from); !ok) return ok;
    if (auto ok = roll_back(plugin_from); !ok) return ok;
  }
  // No crawl has the new name: what a deleted one left under it (its plugin
  // database and its log, when removing them failed) is no one's, and would
  // pass for this crawl's own.
  for (const auto& left : companions(to)) (void)remove_if_present(left);
  for (std::string_view side : {"-plugins.db-wal", "-plugins.db-shm", "-plugins.db-journal"})
    (void)remove_if_present(with_suffix(to, side));
  if (auto ok = settings::write_file_atomic(rename_note(to), from.filename().native(), false); !ok) return ok;
  fs::rename(from, to, ec);
  if (ec) {
    (void)remove_if_present(rename_note(to));
    return unexpected(error::from_io_error(ec));
  }
  return move_companions(from, to);
}

void finish_interrupted_rename(Service& service, const fs::path& crawl) {
  const fs::path note = rename_note(crawl);
  auto name = fsutil::read_file(note);
  if (!name) return;
  const fs::path from = crawl.parent_path() / *name;
  std::error_code ec;
  // The crawl file never moved (the note is all that was written), or a
  // crawl of the old name came since: the companions there are its own.
  const bool valid = !name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..";
  if (valid && fs::exists(crawl, ec) && !fs::exists(from, ec)) {
    if (auto moved = move_companions(from, crawl); !moved) {
      spdlog::warn("cannot finish the rename of {} to {}: {}", from.string(), crawl.string(),
                   moved.error().display());
      return;
    }
    (void)settings::rename_crawl_references(service, from, crawl);
  }
  (void)remove_if_present(note);
}

void finish_interrupted_renames_in(Service& service, const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  std::vector<fs::path> crawls;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.size() > kRenameNote.size() && name.ends_with(kRenameNote))
      crawls.push_back(folder / name.substr(0, name.size() - kRenameNote.size()));
  }
  ::closedir(listing);
  for (const auto& crawl : crawls) finish_interrupted_rename(service, crawl);
}

Status check_not_in_use(Service& service, const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return {};  // gone already: nothing holds it
  if (auto id = find_open(service, target)) {
    // Its own handle holds the file: the close before the deletion lets go of it.
    auto crawl = get_open_crawl(service, *id);
    return crawl ? refuse_running_crawl(**crawl) : Status{};
  }
  if (!is_crawl_file(target)) return {};
  return check_not_written(target);
}

asio::awaitable<Status> delete_crawl(std::shared_ptr<Service> service, fs::path path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) target = path;
  bool was_open = false;
  if (auto open = find_open(*service, target)) {
    auto closed = co_await close_crawl(service, *open);
    if (!closed) co_return unexpected(closed.error());
    target = *closed;
    was_open = true;
  }
  auto job = [service, target, was_open]() -> Status {
    std::lock_guard lock(crawl_files_mu());
    if (auto ok = refuse_reopened(*service, target, "deleted"); !ok) return ok;
    finish_interrupted_rename(*service, target);
    return delete_crawl_files(target, was_open);
  };
  auto deleted = job_result(co_await core::async::run_blocking(std::move(job)));
  if (!deleted) {
    // Refused (written elsewhere, not a crawl file): a crawl that was open
    // here stays open, as a refused rename leaves it.
    if (was_open && fs::exists(target, ec)) (void)co_await open_crawl(service, target);
    co_return deleted;
  }
  (void)settings::forget_deleted_crawls(*service, target);
  co_return Status{};
}

asio::awaitable<Result<fs::path>> rename_crawl(std::shared_ptr<Service> service, fs::path path, std::string new_name) {
  auto label = slug_from_name(new_name);
  if (!label) co_return unexpected(ServiceError::invalid_input("the new name is empty"));
  std::error_code ec;
  fs::path from = fs::canonical(path, ec);
  if (ec) co_return unexpected(ServiceError::not_found(fmt::format("{} does not exist", path.string())));
  bool closed_here = false;
  if (auto open = find_open(*service, from)) {
    auto closed = co_await close_crawl(service, *open);
    if (!closed) co_return unexpected(closed.error());
    from = *closed;
    closed_here = true;
  }
  fs::path to = from.parent_path() / (*label + ".brinvalk");
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
    if (closed_here) (void)co_await open_crawl(service, from);
    co_return unexpected(ServiceError::conflict(fmt::format("{} already exists", to.string())));
  }
  auto job = [service, from, to]() -> Status {
    std::lock_guard lock(crawl_files_mu());
    if (auto ok = refuse_reopened(*service, from, "renamed"); !ok) return ok;
    finish_interrupted_rename(*service, from);
    return rename_crawl_files(from, to);
  };
  auto moved = job_result(co_await core::async::run_blocking(std::move(job)));
  if (!moved) {
    if (closed_here) (void)co_await open_crawl(service, from);
    co_return unexpected(moved.error());
  }
  (void)settings::rename_crawl_references(*service, from, to);
  (void)remove_if_present(rename_note(to));
  // A crawl that was open stays open, under its new name.
  if (closed_here)
    if (auto reopened = co_await open_crawl(service, to); !reopened)
      spdlog::warn("cannot open the renamed crawl {}: {}", to.string(), reopened.error().display());
  co_return to;
}

std::uint64_t directory_size(const fs::path& folder) {
  std::uint64_t total = 0;
  // An explicit stack: deep trees need no deep calls.
  std::vector<std::string> stack{folder.native()};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) continue;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (!entry) break;  // the end, or an error that ends this listing
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat sb {};
      if (::fstatat(::dirfd(listing), entry->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(sb.st_mode)) stack.push_back(dir + "/" + entry->d_name);
      else total += static_cast<std::uint64_t>(sb.st_size);
    }
    ::closedir(listing);
  }
  return total;
}

}  // namespace brinvalk::service::crawls

namespace brinvalk::service::settings {

namespace {

std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < p.size()) {
    auto slash = p.find('/', i);
    auto part = p.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    const bool at_start = i == 0;
    if (!part.empty() && (part != "." || at_start)) out.push_back(part);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

}  // namespace

bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || path_components(a.native()) == path_components(b.native());
}

void forget_recent_crawl(std::vector<std::filesystem::path>& recent, const std::filesystem::path& path) {
  std::erase_if(recent, [&](const std::filesystem::path& p) { return same_path_text(p, path); });
}

Status forget_deleted_crawls(Service& service, const std::filesystem::path& path) {
  auto written = update_settings(service, [&](core::Settings& s) { forget_recent_crawl(s.recent_crawls, path); });
  if (!written) return unexpected(written.error());
  return {};
}

Status rename_crawl_references(Service& service, const std::filesystem::path& from, const std::filesystem::path& to) {
  // A schedule names its baseline by the file's stem in the data directory's
  // crawls folder; left on the old stem, its next run would find no baseline
  // and send no regression alert.
  std::error_code ec;
  const bool in_crawls_folder = std::filesystem::equivalent(from.parent_path(), service.data_dir() / "crawls", ec);
  const auto old_id = from.stem().string();
  auto written = update_settings(service, [&](core::Settings& s) {
    for (auto& p : s.recent_crawls)
      if (same_path_text(p, from)) p = to;
    if (in_crawls_folder)
      for (auto& schedule : s.schedules)
        if (schedule.baseline_crawl == old_id) schedule.baseline_crawl = to.stem().string();
  });
  if (!written) return unexpected(written.error());
  return {};
}

}  // namespace brinvalk::service::settings
