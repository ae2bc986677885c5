#include "brinvalk/render/devtools/browser_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "brinvalk/core/json/json.hpp"
#include "child_process.hpp"
#include "memory_watch.hpp"
#include "nss_trust.hpp"
#include "profile_dir.hpp"

namespace brinvalk::render::devtools {

namespace fs = std::filesystem;
namespace json = core::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string last_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::string out;
  for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += "; ";
    out += lines[i];
  }
  return out;
}

RenderResult<void> write_download_folder(const fs::path& dir) {
  const fs::path downloads = dir / "downloads";
  json::Value folder = json::Value::object();
  folder.set("default_directory", downloads.string());
  folder.set("prompt_for_download", false);
  json::Value save = json::Value::object();
  save.set("default_directory", downloads.string());
  json::Value prefs = json::Value::object();
  prefs.set("download", std::move(folder));
  prefs.set("savefile", std::move(save));
  std::error_code ec;
  fs::create_directories(dir / "Default", ec);
  if (ec) return tl::unexpected(RenderError::io(ec.value()));
  return write_profile_file(dir / "Default" / "Preferences", json::to_compact(prefs).value_or("{}"));
}

// The system's temporary folder. A TMPDIR naming a file or no folder is
// the user's to mend: told as such, not as a failed browser.
RenderResult<fs::path> temporary_folder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (!ec) return folder;
  std::string named = "/tmp";
  for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* value = std::getenv(var); value && *value) {
      named = std::string(var) + "=" + value;
      break;
    }
  return tl::unexpected(RenderError::io_message("cannot use the temporary folder " + named + ": " + ec.message()));
}

}  // namespace

RenderResult<std::unique_ptr<BrowserProcess>> BrowserProcess::launch(const LaunchSpec& spec) {
  auto temporary = spec.profile_parent ? RenderResult<fs::path>(*spec.profile_parent) : temporary_folder();
  if (!temporary) return tl::unexpected(temporary.error());
  const fs::path parent = std::move(*temporary);
  remove_stale_profiles(parent);
  auto profile = ProfileDir::create(parent);
  if (!profile) return tl::unexpected(profile.error());
  std::unique_ptr<BrowserProcess> proc(new BrowserProcess);
  proc->profile_ = std::make_unique<ProfileDir>(std::move(*profile));
  const fs::path& dir = proc->profile_->path();
  // Even told to deny downloads, the browser may make its download folder,
  // ~/Downloads, when a page comes as one: that folder is kept in the profile.
  if (auto prefs = write_download_folder(dir); !prefs) return tl::unexpected(prefs.error());

  std::vector<std::string> argv = {spec.executable.string()};
  if (spec.headless) argv.push_back("--headless=new");
  argv.push_back("--remote-debugging-pipe");
  argv.push_back("--user-data-dir=" + dir.string());
  argv.push_back("--crash-dumps-dir=" + (dir / "crash").string());
  argv.push_back("--window-size=" + std::to_string(spec.window.first) + "," + std::to_string(spec.window.second));
  argv.push_back("--disable-gpu");
  argv.push_back("--mute-audio");
  argv.push_back("--hide-scrollbars");
  // Tabs beside the focused one render at full speed: headless, every tab
  // is in the background, where timers and rendering would be held back.
  // The flooding protection stays: without it a page that adds history
  // entries without end keeps the browser too busy for any other tab.
  for (const char* flag : {"--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
                           "--disable-renderer-backgrounding"})
    argv.push_back(flag);
  // Nothing of the browser's own: no requests of its services, no component
  // installs into each new profile, no extensions or default apps. No
  // back-forward cache: it kept each tab's last six pages alive, each in a
  // renderer process of its own, and moved every page to a new process.
  // Three requests no switch stops: the account check and the on-demand
  // install of a component go to names that never resolve (RFC 6761), and
  // the clock check is a feature of its own. No spare renderer kept in
  // reserve: tabs are reused, so it only held memory, and a new tab given a
  // spare that had died meanwhile never answered its first command.
  for (const char* flag : {"--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--disable-default-apps", "--disable-extensions",
                           "--disable-client-side-phishing-detection", "--metrics-recording-only",
                           "--gaia-url=http://gaia.invalid", "--component-updater=url-source=http://update.invalid/",
                           "--disable-features=Translate,MediaRouter,OptimizationHints,BackForwardCache,"
                           "NetworkTimeServiceQuerying,SpareRendererForSitePerProcess"})
    argv.push_back(flag);
  if (!spec.sandbox) argv.push_back("--no-sandbox");
  if (spec.ignore_https_errors) argv.push_back("--ignore-certificate-errors");
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  argv.push_back("about:blank");

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return tl::unexpected(RenderError::io(errno));
  // The DevTools channel is a socket pair, not a port: no other process can
  // reach the browser. (A socket, not a pipe: a write after the browser is
  // gone fails instead of raising SIGPIPE.)
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    int e = errno;
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    return tl::unexpected(RenderError::io(e));
  }
  proc->channel_ = channel[0];
  ChildSpec child;
  child.argv = argv;
  // Chromium's crash reporter keeps its reports in its default profile
  // folder, whatever --user-data-dir says: that folder moves inside ours.
  // GTK's settings store would make ~/.cache/dconf: kept in memory.
  const std::string config = (dir / "config").string();
  child.env = environment_with({{"CHROME_CONFIG_HOME", config}, {"GSETTINGS_BACKEND", "memory"}});
  if (spec.extra_ca_pem) {
    const fs::path home = dir / "home";
    if (auto trusted = trust_in_nss_db(home, *spec.extra_ca_pem); !trusted) {
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
      ::close(channel[1]);
      return tl::unexpected(trusted.error());
    }
    child.env = environment_with(
        {{"CHROME_CONFIG_HOME", config}, {"GSETTINGS_BACKEND", "memory"}, {"HOME", home.string()}});
  }
  child.stderr_fd = err_pipe[1];
  child.devtools_fd = channel[1];
  auto spawned = spawn_child(child);
  ::close(err_pipe[1]);
  ::close(channel[1]);
  if (spawned.pid < 0) {
    ::close(err_pipe[0]);
    return tl::unexpected(RenderError::launch(argv[0] + ": " + std::strerror(spawned.error)));
  }
  pid_t pid = spawned.pid;
  proc->pid_ = pid;
  proc->group_ = pid;
  proc->profile_->used_by(pid);
  if (spec.renderer_memory_limit > 0) proc->watch_ = std::make_unique<MemoryWatch>(pid, spec.renderer_memory_limit);

  // Ready once it answers a first command; its error output says why when
  // it exits before that.
  static constexpr std::string_view kProbe = "{\"id\":0,\"method\":\"Browser.getVersion\"}";
  std::string probe(kProbe);
  probe.push_back('\0');
  (void)::send(proc->channel_, probe.data(), probe.size(), MSG_NOSIGNAL);
  std::string seen, answer;
  auto deadline = Clock::now() + spec.launch_timeout;
  bool answered = false, exited = false;
  while (!answered && !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p[2] = {{err_pipe[0], POLLIN, 0}, {proc->channel_, POLLIN, 0}};
    int n = ::poll(p, 2, int(std::min<long long>(left, 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[4096];
    if (p[1].revents) {
      ssize_t got = ::recv(proc->channel_, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        answer.append(buf, std::size_t(got));
        answered = answer.find('\0') != std::string::npos || answer.size() > (1 << 20);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) exited = true;
    }
    if (p[0].revents) {
      ssize_t got = ::read(err_pipe[0], buf, sizeof buf);
      if (got <= 0) {
        exited = true;
      } else {
        seen.append(buf, std::size_t(got));
        if (seen.size() > (1 << 20)) seen.erase(0, seen.size() - 65536);
      }
    }
  }
  if (exited) {
    // What it wrote last, up to its end (bounded: a helper may hold stderr open).
    auto until = Clock::now() + std::chrono::seconds(2);
    char buf[4096];
    for (pollfd p{err_pipe[0], POLLIN, 0}; Clock::now() < until;) {
      int n = ::poll(&p, 1, 100);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) continue;
      ssize_t got = ::read(err_pipe[0], buf, sizeof buf);
      if (got <= 0) break;
      seen.append(buf, std::size_t(got));
    }
    ::close(err_pipe[0]);
    std::string why = last_lines(seen, 3);
    return tl::unexpected(
        RenderError::launch("the browser exited before it was ready" + (why.empty() ? std::string() : ": " + why)));
  }
  if (!answered) {
    ::close(err_pipe[0]);
    return tl::unexpected(RenderError::launch("the browser did not answer on its DevTools channel within " +
                                              std::to_string(spec.launch_timeout.count() / 1000) + " s"));
  }
  // Nothing else comes before the connection's first command.
  answer.resize(std::min(answer.find('\0'), answer.size()));
  if (auto parsed = json::parse(answer); parsed && parsed->is_object())
    if (const auto* result = parsed->find("result"); result && result->is_object())
      if (const auto* ua = result->find("userAgent"); ua && ua->is_string()) proc->user_agent_ = ua->as_string();
  // The browser keeps writing to stderr: drained until it closes, so it never blocks.
  std::thread([fd = err_pipe[0]] {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  }).detach();
  return proc;
}

int BrowserProcess::take_channel() { return std::exchange(channel_, -1); }

const fs::path& BrowserProcess::profile() const { return profile_->path(); }

std::uint64_t BrowserProcess::renderers_over_memory() const { return watch_ ? watch_->stopped() : 0; }

void end_browsers_before_exit() { remove_held_profiles(); }

void BrowserProcess::kill() {
  if (watch_) watch_->stop();
  // The browser leads its group: its helpers go with it, also when the
  // browser itself has exited already.
  if (group_ > 0) ::kill(-group_, SIGKILL);
  group_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (channel_ >= 0) ::close(channel_);
  channel_ = -1;
  if (profile_) profile_->remove();
}

void BrowserProcess::stop(std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (pid_ > 0) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill();
}

BrowserProcess::~BrowserProcess() { kill(); }

}  // namespace brinvalk::render::devtools
