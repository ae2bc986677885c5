#pragma once
// Records the fsync(2) calls of this process while a SyncLog lives: what was
// synced, and what one watched file held at that moment. A test tells from
// it whether a file replacing the watched one reached the disk before the
// rename that put it in place, and the folder's entry after it: what decides
// whether a power cut leaves the old file or the new one whole. Linking this
// file interposes fsync for the whole test program; outside a SyncLog it
// only passes the call on.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::testkit {

class SyncLog {
 public:
  struct Entry {
    std::filesystem::path synced;          // what the descriptor names
    bool folder = false;
    std::string bytes;                     // a regular file's content
    std::optional<std::string> watched;    // the watched file's content; none when absent
  };

  explicit SyncLog(std::filesystem::path watched);
  ~SyncLog();
  SyncLog(const SyncLog&) = delete;
  SyncLog& operator=(const SyncLog&) = delete;

  std::vector<Entry> entries() const;
  // The watched file now holds `content`, and the log shows it put in place
  // durably: its content synced while the watched file did not yet hold it,
  // then the watched file's folder synced once it did.
  bool replaced_durably(const std::string& content) const;
};

}  // namespace brinvalk::testkit
