#include "memory_watch.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

namespace brinvalk::render::devtools {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(200);

std::string read_small(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buf[4096];
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.assign(buf, n);
    std::fclose(f);
  }
  return out;
}

// Process group and resident pages from /proc/<pid>/stat; false when gone.
bool group_and_rss(pid_t pid, pid_t& group, std::uint64_t& pages) {
  const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  const char* p = stat.c_str() + close + 1;
  // Fields 3 (state) on; the group is field 5, the resident set field 24.
  char* end = nullptr;
  long fields[21] = {};
  while (*p == ' ') ++p;
  ++p;  // state
  for (int i = 0; i < 21; ++i) {
    fields[i] = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  group = pid_t(fields[1]);
  pages = fields[20] > 0 ? std::uint64_t(fields[20]) : 0;
  return true;
}

// A zygote's child rewrites its command line as one text, words apart by
// spaces: either separator ends a word.
bool is_renderer(pid_t pid) {
  const std::string cmdline = read_small("/proc/" + std::to_string(pid) + "/cmdline");
  constexpr std::string_view flag = "--type=renderer";
  for (auto at = cmdline.find(flag); at != std::string::npos; at = cmdline.find(flag, at + 1)) {
    const bool starts = at == 0 || cmdline[at - 1] == '\0' || cmdline[at - 1] == ' ';
    const auto after = at + flag.size();
    const bool ends = after == cmdline.size() || cmdline[after] == '\0' || cmdline[after] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The processes of `group` below its leader, from each task's list of
// children: a few files where a scan of /proc read one per process of the
// machine (thousands, five times a second). Nothing when the kernel keeps
// no such lists.
std::optional<std::vector<pid_t>> group_members(pid_t leader) {
  std::vector<pid_t> out, todo{leader};
  bool listed = false;
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      FILE* f = std::fopen((tasks + "/" + e->d_name + "/children").c_str(), "re");
      if (!f) continue;
      listed = true;
      long child = 0;
      while (std::fscanf(f, "%ld", &child) == 1) {
        out.push_back(pid_t(child));
        todo.push_back(pid_t(child));
      }
      std::fclose(f);
    }
    ::closedir(dir);
  }
  if (!listed && ::access(("/proc/" + std::to_string(leader)).c_str(), F_OK) == 0) return std::nullopt;
  return out;
}

// Every process of the machine, for kernels without the children lists.
std::vector<pid_t> every_process() {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid > 0 && *end == '\0') out.push_back(pid_t(pid));
  }
  ::closedir(proc);
  return out;
}

}  // namespace

std::string memory_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1024 * 1024, gib = 1024 * mib;
  if (bytes >= gib && bytes % gib == 0) return std::to_string(bytes / gib) + " GiB";
  return std::to_string(bytes / mib) + " MiB";
}

MemoryWatch::MemoryWatch(pid_t group, std::uint64_t limit_bytes) : group_(group), limit_(limit_bytes) {
  thread_ = std::thread([this] { run(); });
}

MemoryWatch::~MemoryWatch() { stop(); }

void MemoryWatch::stop() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MemoryWatch::run() {
  const std::uint64_t page_size = std::uint64_t(::sysconf(_SC_PAGESIZE));
  // The group's renderers seen so far. Only a yes is kept: a zygote's child
  // reads as the zygote until it rewrites its command line, and a no kept
  // from that moment left a renderer unwatched for good.
  std::unordered_set<pid_t> renderer;
  std::unordered_set<pid_t> killed;            // until they are gone
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, kPeriod, [this] { return ending_; })) return;
    }
    auto members = group_members(group_);
    std::unordered_set<pid_t> seen;
    for (pid_t pid : members ? *members : every_process()) {
      pid_t group = 0;
      std::uint64_t pages = 0;
      if (!group_and_rss(pid, group, pages) || group != group_) continue;
      if (!renderer.contains(pid) && !is_renderer(pid)) continue;
      seen.insert(pid);
      if (pages * page_size <= limit_ || !killed.insert(pid).second) continue;
      spdlog::warn("a page's renderer went over {} of memory, stopping it pid={} rss_mib={}", memory_text(limit_), pid,
                   pages * page_size / (1024 * 1024));
      stopped_.fetch_add(1);
      ::kill(pid, SIGKILL);
    }
    std::erase_if(killed, [&](pid_t pid) { return !seen.contains(pid); });
    renderer = std::move(seen);
  }
}

}  // namespace brinvalk::render::devtools
