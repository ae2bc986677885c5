#include "brinvalk/store/sqlite/log_write_vfs.hpp"

#include "brinvalk/store/sqlite/connection.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace brinvalk::store::sqlite {

namespace {

constexpr const char* kName = "brinvalk-log-write";
// The default VFS writes at most 128 KiB - 1 bytes per call (more is cut to
// its low 17 bits); that is seven 16 KiB frames.
constexpr std::size_t kCapacity = 0x1ffff;
// A log frame starts with a 24-byte header; its bytes 4..7 hold the size of
// the database after a commit, and are zero in every other frame.
constexpr int kFrameHeader = 24;

sqlite3_vfs* g_base = nullptr;

struct File {
  sqlite3_file base;
  File* log = nullptr;  // on a database: its open log
  File* db = nullptr;   // on a log: its database
  bool is_log = false;
  bool commit_frame = false;  // the last write was a commit frame's header
  std::unique_ptr<char[]> buf;
  std::size_t len = 0;
  sqlite3_int64 at = 0;  // file offset of buf[0]
  // The default VFS's file follows.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

int flush(File* f) {
  if (f->len == 0) return SQLITE_OK;
  const std::size_t n = f->len;
  f->len = 0;
  // On failure the bytes are dropped: SQLite fails the write and the frames
  // beyond the log's last commit are never read.
  return f->real()->pMethods->xWrite(f->real(), f->buf.get(), static_cast<int>(n), f->at);
}

int x_close(sqlite3_file* p) {
  File* f = file(p);
  int rc = flush(f);
  if (f->is_log && f->db) f->db->log = nullptr;
  if (!f->is_log && f->log) f->log->db = nullptr;
  int rc2 = f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
  f->buf.reset();
  f->~File();
  return rc != SQLITE_OK ? rc : rc2;
}

int x_read(sqlite3_file* p, void* out, int n, sqlite3_int64 off) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xRead(f->real(), out, n, off);
}

int x_write(sqlite3_file* p, const void* data, int n, sqlite3_int64 off) {
  File* f = file(p);
  if (!f->is_log) return f->real()->pMethods->xWrite(f->real(), data, n, off);
  const bool header = n == kFrameHeader;
  // The page after a commit frame's header ends the commit's frames: they
  // reach the file before SQLite publishes the commit to other connections.
  const bool ends_commit = !header && f->commit_frame;
  f->commit_frame = false;
  const auto size = static_cast<std::size_t>(n);
  if (f->len > 0 && (off != f->at + static_cast<sqlite3_int64>(f->len) || f->len + size > kCapacity)) {
    if (int rc = flush(f); rc != SQLITE_OK) return rc;
  }
  if (size > kCapacity) return f->real()->pMethods->xWrite(f->real(), data, n, off);
  if (!f->buf) f->buf.reset(new char[kCapacity]);
  if (f->len == 0) f->at = off;
  std::memcpy(f->buf.get() + f->len, data, size);
  f->len += size;
  if (header) {
    const auto* b = static_cast<const unsigned char*>(data);
    f->commit_frame = (b[4] | b[5] | b[6] | b[7]) != 0;
  }
  return ends_commit ? flush(f) : SQLITE_OK;
}

int x_truncate(sqlite3_file* p, sqlite3_int64 size) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xTruncate(f->real(), size);
}

int x_sync(sqlite3_file* p, int flags) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xSync(f->real(), flags);
}

int x_file_size(sqlite3_file* p, sqlite3_int64* size) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xFileSize(f->real(), size);
}

int x_lock(sqlite3_file* p, int level) { return file(p)->real()->pMethods->xLock(file(p)->real(), level); }
int x_unlock(sqlite3_file* p, int level) { return file(p)->real()->pMethods->xUnlock(file(p)->real(), level); }
int x_check_reserved(sqlite3_file* p, int* out) {
  return file(p)->real()->pMethods->xCheckReservedLock(file(p)->real(), out);
}

int x_file_control(sqlite3_file* p, int op, void* arg) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xFileControl(f->real(), op, arg);
}

int x_sector_size(sqlite3_file* p) { return file(p)->real()->pMethods->xSectorSize(file(p)->real()); }
int x_device_characteristics(sqlite3_file* p) {
  return file(p)->real()->pMethods->xDeviceCharacteristics(file(p)->real());
}

int x_shm_map(sqlite3_file* p, int page, int size, int extend, void volatile** out) {
  return file(p)->real()->pMethods->xShmMap(file(p)->real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* p, int offset, int n, int flags) {
  return file(p)->real()->pMethods->xShmLock(file(p)->real(), offset, n, flags);
}
// SQLite publishes a commit in the shared index between two barriers: the
// log's bytes must be in the file by then (they normally are, written at the
// commit frame).
void x_shm_barrier(sqlite3_file* p) {
  File* f = file(p);
  if (f->log) (void)flush(f->log);
  f->real()->pMethods->xShmBarrier(f->real());
}
int x_shm_unmap(sqlite3_file* p, int del) { return file(p)->real()->pMethods->xShmUnmap(file(p)->real(), del); }
int x_fetch(sqlite3_file* p, sqlite3_int64 off, int n, void** out) {
  File* f = file(p);
  if (int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real()->pMethods->xFetch(f->real(), off, n, out);
}
int x_unfetch(sqlite3_file* p, sqlite3_int64 off, void* ptr) {
  return file(p)->real()->pMethods->xUnfetch(file(p)->real(), off, ptr);
}

// One table per version of the default VFS's methods, so that SQLite sees
// the same abilities (shared memory, mapping) through the wrapper.
constexpr sqlite3_io_methods methods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = x_close;
  m.xRead = x_read;
  m.xWrite = x_write;
  m.xTruncate = x_truncate;
  m.xSync = x_sync;
  m.xFileSize = x_file_size;
  m.xLock = x_lock;
  m.xUnlock = x_unlock;
  m.xCheckReservedLock = x_check_reserved;
  m.xFileControl = x_file_control;
  m.xSectorSize = x_sector_size;
  m.xDeviceCharacteristics = x_device_characteristics;
  if (version >= 2) {
    m.xShmMap = x_shm_map;
    m.xShmLock = x_shm_lock;
    m.xShmBarrier = x_shm_barrier;
    m.xShmUnmap = x_shm_unmap;
  }
  if (version >= 3) {
    m.xFetch = x_fetch;
    m.xUnfetch = x_unfetch;
  }
  return m;
}

constexpr sqlite3_io_methods kMethods[3] = {methods(1), methods(2), methods(3)};

bool ours(const sqlite3_file* f) {
  return f && (f->pMethods == &kMethods[0] || f->pMethods == &kMethods[1] || f->pMethods == &kMethods[2]);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* p, int flags, int* out_flags) {
  File* f = new (p) File();
  f->base.pMethods = nullptr;
  sqlite3_file* real = f->real();
  std::memset(real, 0, static_cast<std::size_t>(g_base->szOsFile));
  int rc = g_base->xOpen(g_base, name, real, flags, out_flags);
  if (rc != SQLITE_OK || !real->pMethods) {
    // SQLite calls xClose only when pMethods is set.
    if (real->pMethods) real->pMethods->xClose(real);
    f->~File();
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  int version = real->pMethods->iVersion;
  if (version > 3) version = 3;
  if (version < 1) version = 1;
  f->base.pMethods = &kMethods[version - 1];
  if ((flags & SQLITE_OPEN_WAL) != 0 && name) {
    sqlite3_file* db = sqlite3_database_file_object(name);
    if (ours(db)) {
      f->is_log = true;
      f->db = file(db);
      f->db->log = f;
    }
  }
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync) { return g_base->xDelete(g_base, name, sync); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_base->xFullPathname(g_base, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void x_dl_close(sqlite3_vfs*, void* h) { g_base->xDlClose(g_base, h); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return g_base->xSleep(g_base, us); }
int x_current_time(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) {
  return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  if (g_base->iVersion >= 2 && g_base->xCurrentTimeInt64) return g_base->xCurrentTimeInt64(g_base, out);
  double d = 0;
  int rc = g_base->xCurrentTime(g_base, &d);
  *out = static_cast<sqlite3_int64>(d * 86400000.0);
  return rc;
}

const char* register_vfs() {
  configure_sqlite_once();
  if (sqlite3_initialize() != SQLITE_OK) return nullptr;
  g_base = sqlite3_vfs_find(nullptr);
  if (!g_base) return nullptr;
  static sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
  vfs.mxPathname = g_base->mxPathname;
  vfs.zName = kName;
  vfs.xOpen = x_open;
  vfs.xDelete = x_delete;
  vfs.xAccess = x_access;
  vfs.xFullPathname = x_full_pathname;
  vfs.xDlOpen = x_dl_open;
  vfs.xDlError = x_dl_error;
  vfs.xDlSym = x_dl_sym;
  vfs.xDlClose = x_dl_close;
  vfs.xRandomness = x_randomness;
  vfs.xSleep = x_sleep;
  vfs.xCurrentTime = x_current_time;
  vfs.xGetLastError = x_get_last_error;
  vfs.xCurrentTimeInt64 = x_current_time_int64;
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
  return kName;
}

}  // namespace

const char* log_write_vfs() {
  static const char* const name = register_vfs();
  return name;
}

}  // namespace brinvalk::store::sqlite
