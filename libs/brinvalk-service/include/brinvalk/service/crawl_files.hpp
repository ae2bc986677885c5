#pragma once
// Deleting and renaming stored crawls: the crawl file with its companions,
// closed first when it is open, and the recent-crawl list kept in step.
#include <cstdint>
#include <filesystem>
#include <vector>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/service/error.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::crawls {

// The identity check: SQLite reads the file as a crawl of this program, or
// its header carries the crawl file's mark (a damaged crawl). Blocking.
bool is_crawl_file(const std::filesystem::path& path);
// An empty file with the crawl extension: the name a crawl start claims
// before its file is built, which a start killed in between leaves.
bool left_by_a_start(const std::filesystem::path& path);
// Removes a crawl file that passes the identity check ("not a Brinvalk crawl
// file" otherwise) or is an empty file with the crawl extension (what a
// crawl start killed before its file was built leaves), its "-wal" and "-shm", then the plugin database with its
// own "-wal" and "-shm" (failures of these three ignored). A path that is
// gone already counts as deleted; its companions go too when `known_crawl`
// (the crawl was open in the service until now). Blocking.
Status delete_crawl_files(const std::filesystem::path& path, bool known_crawl = false);
// Refuses a file that fails the identity check as delete does, checkpoints
// the crawl (so that no "-wal" keeps data), then moves it, its plugin
// database and its credentials. A note "<to>-renamed-from" naming the old
// file is left for the caller to remove once the settings follow. Blocking.
Status rename_crawl_files(const std::filesystem::path& from, const std::filesystem::path& to);
// Finishes a rename to `crawl` that a note beside it says was cut short:
// the companions left under the old name move, the settings follow, and the
// note goes. Nothing without a note. Blocking.
void finish_interrupted_rename(Service& service, const std::filesystem::path& crawl);
// The same for every note in a folder.
void finish_interrupted_renames_in(Service& service, const std::filesystem::path& folder);

// What delete_crawl would refuse for the file being in use now: a run of
// it in this service, or a writer or reader in another program. Blocking.
Status check_not_in_use(Service& service, const std::filesystem::path& path);
// Closes the crawl when it is open here, deletes its files and forgets it
// among the recent crawls.
boost::asio::awaitable<Status> delete_crawl(std::shared_ptr<Service> service, std::filesystem::path path);
// "<label>.brinvalk" beside the old file; returns the new path. The crawl is
// not opened under it.
boost::asio::awaitable<Result<std::filesystem::path>> rename_crawl(std::shared_ptr<Service> service,
                                                                   std::filesystem::path path,
                                                                   std::string new_name);

// The bytes of every entry below a folder that is not a folder itself,
// links counted by their own size and never followed; what cannot be read
// counts nothing, and a path that is no folder gives 0. Blocking.
std::uint64_t directory_size(const std::filesystem::path& folder);

}  // namespace brinvalk::service::crawls

namespace brinvalk::service::settings {

// Paths written the same way: equal components, where repeated and trailing
// separators and inner "." components do not count. Nothing is resolved
// (".." and links stay as they are).
bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b);
// Removes every entry that is the same path text as `path`.
void forget_recent_crawl(std::vector<std::filesystem::path>& recent, const std::filesystem::path& path);

// The recent-crawl entries equal to the path, removed or replaced; a rename
// also moves the schedules whose baseline is the renamed crawl.
Status forget_deleted_crawls(Service& service, const std::filesystem::path& path);
Status rename_crawl_references(Service& service, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brinvalk::service::settings
