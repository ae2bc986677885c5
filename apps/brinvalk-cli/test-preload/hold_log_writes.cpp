// Preloaded into brinvalk-cli by tests, never part of the program: once a
// write to a crawl file's log has carried the "analysing" state, every later
// write to that log waits for good, so the post-crawl analysis cannot end
// while the test interrupts it. The first write held puts a byte into the
// FIFO named by BRINVALK_HELD_FIFO, which wakes the test. With
// BRINVALK_FAIL_HELD_WRITES set, those writes fail as on a full disk instead.
// BRINVALK_HOLD_AFTER names another text to arm on; with BRINVALK_RELEASE_FIFO
// set, the held write goes on once the test writes a byte to that FIFO, and
// nothing is held after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> told{false};
std::atomic<bool> released{false};

bool is_log(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n > 4 && std::memcmp(path + n - 4, "-wal", 4) == 0;
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// False when the write is to fail.
bool maybe_hold(int fd, const void* data, size_t n) {
  if (!is_log(fd)) return true;
  if (armed.load()) {
    if (std::getenv("BRINVALK_FAIL_HELD_WRITES")) {
      errno = ENOSPC;
      return false;
    }
    if (!told.exchange(true)) {
      if (const char* fifo = std::getenv("BRINVALK_HELD_FIFO")) {
        static auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
        const int out = ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (out >= 0) (void)real_write(out, "h", 1);
      }
    }
    if (const char* release = std::getenv("BRINVALK_RELEASE_FIFO")) {
      int in;
      do in = ::open(release, O_RDONLY | O_CLOEXEC);
      while (in < 0 && errno == EINTR);
      if (in >= 0) {
        char byte;
        while (::read(in, &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(in);
      }
      released = true;
      armed = false;
      return true;
    }
    for (;;) ::pause();
  }
  const char* word = std::getenv("BRINVALK_HOLD_AFTER");
  if (!word) word = "analysing";
  if (!released.load() && ::memmem(data, n, word, std::strlen(word)) != nullptr) armed = true;
  return true;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (!maybe_hold(fd, data, n)) return -1;
  return real(fd, data, n);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!maybe_hold(fd, data, n)) return -1;
  return real(fd, data, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t n, off64_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (!maybe_hold(fd, data, n)) return -1;
  return real(fd, data, n, at);
}
