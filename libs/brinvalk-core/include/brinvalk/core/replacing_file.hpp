#pragma once
// A file written whole or not at all: the bytes go to a temporary file
// beside the target, which takes the target's place only at commit(), once
// it is on the disk. A write that fails, a process killed midway or a power
// cut leaves the previous file as it was. The rename replaces a symbolic link at the target, never what it
// points at. A new file gets the mode of any new file (0666 before the
// umask); one that replaces a regular file gets that file's permissions. A target that exists and is no regular file (a pipe, a terminal,
// /dev/null) holds no previous content: it is written in place.
//   auto out = core::ReplacingFile::create(path);
//   if (out) { out->write(bytes); …; out->commit(); }
// The temporary file is ".NAME.tmp-PID-N". A SIGINT or SIGTERM that ends
// the process by default removes the temporary files being written first. A
// writer killed otherwise leaves its file behind: the first file this
// process writes in a folder after a quiet while (the start of an export)
// removes those of writers that are gone.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/core/error.hpp"

namespace brinvalk::core {

class ReplacingFile {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  // OwnerOnly: the file is made readable by its owner alone from the moment
  // it exists (it holds credentials), whatever the file it replaces allowed.
  enum class Access { Default, OwnerOnly };
  // Replace: a pipe, device or socket at the target is replaced, as a link
  // is, never written through (a file the program reads back as its own).
  enum class Special { WriteInPlace, Replace };
  // Deferred: one of many files (a file per page) that the writer puts on
  // the disk together at the end with sync_file_system(); a sync per file
  // would make such an export many times slower.
  enum class Sync { Now, Deferred };

  // The target's folder must exist. Errors carry errno.
  static Result<ReplacingFile> create(const std::filesystem::path& target, Access access = Access::Default,
                                      Special special = Special::WriteInPlace);
  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();  // without commit(): the temporary file goes, the target stays

  // Buffered.
  Status write(std::string_view bytes);
  // Writes out the buffer, puts the file in place once it is on the disk
  // (a power cut leaves the old file or this one whole) and closes it; the
  // first error met.
  Status commit(Sync sync = Sync::Now);
  // For a writer that opens the file by name itself: the temporary file
  // (the target when written in place), empty until then.
  const std::filesystem::path& path() const { return in_place_ ? target_ : temp_; }

 private:
  ReplacingFile(int fd, std::filesystem::path target, std::filesystem::path temp, bool in_place);
  Status flush_buffer();
  Status write_out(std::string_view bytes);
  void discard();

  int fd_ = -1;
  std::filesystem::path target_, temp_;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  bool in_place_ = false;
  bool done_ = false;
  std::size_t live_slot_ = kNoSlot;  // where a signal finds the temporary file
  std::string buf_;
};

// The name of a temporary file beside a target named `name`: "." + name +
// suffix, the name cut (between two UTF-8 characters) so that the whole
// fits a folder entry whenever the target's name does.
std::string temporary_file_name(std::string name, std::string_view suffix);

// Writes the whole file at once, replacing it.
Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    ReplacingFile::Sync sync = ReplacingFile::Sync::Now);

// Removes the temporary files that ReplacingFile writers no longer running
// left in one folder; those of a running process (this one's too) stay.
// One named by a random id (".NAME.<32 hex digits>.tmp") goes once it has
// been untouched for an hour.
// Returns how many went; a folder that cannot be read removes none.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, const std::atomic<bool>* stop = nullptr);
// The same in a folder and every folder below it, links not followed; `stop`
// ends the walk early.
std::size_t remove_stale_temporaries_below(const std::filesystem::path& root, const std::atomic<bool>* stop = nullptr);

}  // namespace brinvalk::core
