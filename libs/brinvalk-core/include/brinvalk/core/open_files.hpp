#pragma once
// The servers and the desktop program keep every crawl open until it is
// closed, each with its database files; at the usual soft limit of 1,024
// descriptors a few dozen crawls left every later open failing with "Too
// many open files".

namespace brinvalk::core {

// Raises this process's soft limit on open files to its hard limit; where
// that is refused the limit stays as it was.
void raise_open_file_limit();

}  // namespace brinvalk::core
