#pragma once
// Puts a file written beside its target in its place so that a power cut
// leaves the old file or the new one whole, never a new name with no bytes
// behind it: the file reaches the disk before the rename, and the folder's
// new entry after it.
#include <filesystem>

namespace brinvalk::core {

// `fd`: the written file, still open (the caller closes it). Returns 0, or
// the errno of the sync or of the rename; the target is untouched then.
int rename_synced(int fd, const std::filesystem::path& from, const std::filesystem::path& to);

// Puts a folder's entries (a rename into it) on the disk. Best effort: a
// folder that cannot be opened or synced changes nothing already done.
void sync_folder(const std::filesystem::path& folder);

// Puts everything written on the folder's file system on the disk: the end
// of an export of many files whose syncs were deferred. Best effort.
void sync_file_system(const std::filesystem::path& folder);

}  // namespace brinvalk::core
