#pragma once
// The servers keep every crawl their clients open, each with its database
// files; at the usual soft limit of 1,024 descriptors a few dozen crawls
// left the server answering "Too many open files" to everything.

namespace brinvalk::cli::util {

// Raises this process's soft limit on open files to its hard limit; where
// that is refused the limit stays as it was.
void raise_open_file_limit();

}  // namespace brinvalk::cli::util
