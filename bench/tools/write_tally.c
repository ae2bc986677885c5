/* Preloaded into brinvalk-cli by scripts/bench-writes: every pwrite() is
 * tallied as "second kind page bytes" lines into $TALLY_OUT, the kind
 * being the crawl file (d), its log (w; a frame per page, read from the
 * frame headers, followed by the frame's index in the log), a temporary
 * file (t), the plugin database (P, its log W) or another file (o). Page
 * numbers are mapped to tables afterwards. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define MAX_FD 65536
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static FILE* out;
static struct timespec t0;
static char kinds[MAX_FD];
static long page_size[MAX_FD];
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static int (*real_close)(int);

static int ends_with(const char* s, const char* end) {
  size_t a = strlen(s), b = strlen(end);
  return a >= b && strcmp(s + a - b, end) == 0;
}

static char classify(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 'o';
  path[n] = 0;
  int plugin = strstr(path, "plugin") != NULL;
  if (ends_with(path, ".brinvalk-wal")) return 'w';
  if (ends_with(path, ".brinvalk")) return 'd';
  if (plugin && ends_with(path, "-wal")) return 'W';
  if (plugin) return 'P';
  if (strstr(path, "(deleted)") || strstr(path, "etilqs")) return 't';
  return 'o';
}

static void tally(int fd, const unsigned char* buf, size_t n, off_t off) {
  if (!out || fd < 0 || fd >= MAX_FD) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const long sec = (long)(t.tv_sec - t0.tv_sec);
  pthread_mutex_lock(&mu);
  if (!kinds[fd]) kinds[fd] = classify(fd);
  const char k = kinds[fd];
  if (k == 'w') {
    /* The log's header (32 bytes at offset 0) holds its page size. */
    if (off == 0 && n >= 12) page_size[fd] = (buf[8] << 24) | (buf[9] << 16) | (buf[10] << 8) | buf[11];
    const long ps = page_size[fd] ? page_size[fd] : 16384, frame = ps + 24;
    for (long i = off <= 32 ? 0 : (off - 32 + frame - 1) / frame;; ++i) {
      const long at = 32 + i * frame;
      if (at + 24 > off + (long)n) break;
      const unsigned char* h = buf + (at - off);
      /* A commit's last frame holds the file's size in pages after it. */
      const int commit = (h[4] | h[5] | h[6] | h[7]) != 0;
      fprintf(out, "%ld w %u %ld %ld %d\n", sec, (unsigned)((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]), frame,
              i, commit);
    }
  } else if (k == 'd') {
    for (off_t a = off; a < off + (off_t)n; a += 16384) fprintf(out, "%ld d %ld 16384\n", sec, (long)(a / 16384 + 1));
  } else {
    fprintf(out, "%ld %c 0 %zu\n", sec, k, n);
  }
  pthread_mutex_unlock(&mu);
}

__attribute__((constructor)) static void start(void) {
  clock_gettime(CLOCK_MONOTONIC, &t0);
  real_pwrite = dlsym(RTLD_NEXT, "pwrite64");
  real_close = dlsym(RTLD_NEXT, "close");
  const char* path = getenv("TALLY_OUT");
  if (path && (out = fopen(path, "w"))) setvbuf(out, NULL, _IOFBF, 1 << 22);
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void finish(void) {
  pthread_mutex_lock(&mu);
  if (out) fflush(out);
  pthread_mutex_unlock(&mu);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  ssize_t r = real_pwrite(fd, buf, n, off);
  if (r > 0) tally(fd, buf, (size_t)r, off);
  return r;
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) { return pwrite64(fd, buf, n, off); }

int close(int fd) {
  if (fd >= 0 && fd < MAX_FD) {
    pthread_mutex_lock(&mu);
    kinds[fd] = 0;
    page_size[fd] = 0;
    pthread_mutex_unlock(&mu);
  }
  return real_close(fd);
}
