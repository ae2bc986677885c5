/*
 * Keeps a schedule from running twice by a non-blocking flock on a file named after its id, and
 * remembers the descriptors held in a process-wide map. take_run_lock stores the descriptor and
 * release_run_lock closes it, which drops the flock, while run_lock_free takes the lock just for a
 * moment. held_mu spans all three, so a probe never makes a take in this process fail.
 */
#include "run_lock.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "../fs_util.hpp"
#include "brinvalk/service/service.hpp"

namespace brinvalk::service::scheduler {

namespace {

std::mutex held_mu;
std::map<std::pair<const Service*, std::string>, int> held;

// Ids are hex-encoded: a hand-edited id may hold any bytes.
std::filesystem::path lock_path(const Service& service, std::string_view id) {
  auto name = fsutil::to_hex(reinterpret_cast<const unsigned char*>(id.data()), id.size());
  return service.data_dir() / "schedule-runs" / (name + ".lock");
}

// No value means that somebody else holds the lock. An empty descriptor means that locking was not
// possible, and callers treat that as a lock taken.
std::optional<fsutil::UniqueFd> locked_fd(const Service& service, std::string_view id) {
  auto path = lock_path(service, id);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto fd = fsutil::open_lock_file(path);
  // Without a lock file the run goes on unguarded, as without the scheduler lock.
  if (!fd) return fsutil::UniqueFd();
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return fsutil::UniqueFd();
  }
  return std::move(*fd);
}

}  // namespace

bool take_run_lock(Service& service, std::string_view id) {
  std::lock_guard lock(held_mu);
  auto key = std::make_pair(static_cast<const Service*>(&service), std::string(id));
  if (held.contains(key)) return false;
  auto fd = locked_fd(service, id);
  if (!fd) return false;
  // Ownership passes from the UniqueFd to the map. The entry is made even without a lock file, so
  // a second take through the same service is still refused.
  held[key] = fd->release();
  return true;
}

void release_run_lock(Service& service, std::string_view id) {
  std::lock_guard lock(held_mu);
  auto it = held.find(std::make_pair(static_cast<const Service*>(&service), std::string(id)));
  if (it == held.end()) return;
  if (it->second >= 0) ::close(it->second);
  held.erase(it);
}

bool run_lock_free(const Service& service, std::string_view id) {
  std::lock_guard lock(held_mu);
  if (held.contains(std::make_pair(&service, std::string(id)))) return false;
  return locked_fd(service, id).has_value();  // closing the probe releases it again
}

}  // namespace brinvalk::service::scheduler
