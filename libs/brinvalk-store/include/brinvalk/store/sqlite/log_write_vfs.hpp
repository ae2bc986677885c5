#pragma once
// A VFS over SQLite's default one that gathers what a connection appends to
// its write-ahead log into large writes. SQLite writes each log frame as two
// system calls (its header, then the page); a batch of the crawl appends
// hundreds of frames. The gathered bytes are written before the commit ends,
// before the log is read, synced, sized, truncated or closed, and before any
// other connection can learn of the frames, so every reader sees the file
// SQLite would have written.
namespace brinvalk::store::sqlite {

// The VFS's name for sqlite3_open_v2, registered on first use (not as the
// default); null when it could not be registered.
const char* log_write_vfs();

}  // namespace brinvalk::store::sqlite
