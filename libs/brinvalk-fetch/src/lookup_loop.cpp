/*
 * One thread sleeps in poll on an eventfd and c-ares's sockets. submit(), ended() and the
 * destructor change the shared state under mu_, then wake it through the eventfd. Each round picks
 * the requests that may start under the lock and launches them outside it, into c-ares or onto a
 * thread per name, which also serves when c-ares cannot start. A c-ares answer reaches on_answer()
 * on the loop's thread, which passes it to the request's Done and then frees its place.
 */
#include "lookup_loop.hpp"

#include <arpa/inet.h>
#include <ares.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include <spdlog/spdlog.h>

#include "resolver.hpp"

namespace brinvalk::fetch {

namespace {

bool ares_ready() {
  static const bool ready = [] {
    const int rc = ares_library_init(ARES_LIB_INIT_ALL);
    if (rc != ARES_SUCCESS) spdlog::warn("name lookups through the system resolver: {}", ares_strerror(rc));
    return rc == ARES_SUCCESS;
  }();
  return ready;
}

struct Pending {
  LookupLoop::Done done;
  std::function<void()> ended;
};

// c-ares may call this from inside ares_getaddrinfo() itself, and ended() locks mu_, so c-ares
// must not be called with mu_ held. A time-out without addresses ends as silent; ARES_ENOTFOUND
// does not, nor does a success without a usable node.
void on_answer(void* arg, int status, int, ares_addrinfo* found) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(arg));
  LookupLoop::Found result;
  std::vector<std::string>& addresses = result.addresses;
  if (status == ARES_SUCCESS && found != nullptr) {
    for (const ares_addrinfo_node* n = found->nodes; n != nullptr; n = n->ai_next) {
      char text[INET6_ADDRSTRLEN] = {0};
      if (n->ai_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_addr, text, sizeof text);
      } else if (n->ai_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      std::string address(text);
      if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        addresses.push_back(std::move(address));
    }
  }
  if (found != nullptr) ares_freeaddrinfo(found);
  // The channel is going away with the loop: nobody waits any more.
  if (status == ARES_EDESTRUCTION) return;
  // Only these are the name server's word that the name has no address.
  result.silent = addresses.empty() && status != ARES_SUCCESS && status != ARES_ENOTFOUND && status != ARES_ENODATA &&
                  status != ARES_ENONAME && status != ARES_EBADNAME;
  pending->done(std::move(result));
  pending->ended();
}

}  // namespace

LookupLoop::LookupLoop(Settings settings) : settings_(std::move(settings)) {
  // Zero would start nothing and make `parallel - 1` in run() wrap round.
  if (settings_.parallel == 0) settings_.parallel = 1;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!settings_.custom) {
    ares_options options{};
    options.timeout = kLookupTimeoutMs;
    options.tries = kLookupTries;
    options.sock_state_cb = &LookupLoop::sock_state;
    options.sock_state_cb_data = this;
    const int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB;
    ares_channel channel = nullptr;
    const int rc = ares_ready() ? ares_init_options(&channel, &options, mask) : ARES_ENOTINITIALIZED;
    if (rc == ARES_SUCCESS && !settings_.name_servers.empty())
      ares_set_servers_ports_csv(channel, settings_.name_servers.c_str());
    if (rc == ARES_SUCCESS) {
      channel_ = channel;
    } else {
      // getaddrinfo then, with the system's time-outs.
      spdlog::warn("name lookups through getaddrinfo: {}", ares_strerror(rc));
      settings_.custom = system_lookup;
    }
  }
  // Started last: run() reads wake_fd_, channel_ and settings_ without a lock.
  thread_ = std::thread([this] { run(); });
}

LookupLoop::~LookupLoop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake();
  // Joined before the close, since the loop and the custom threads still use wake_fd_. Blocking
  // lookups under way are waited for and do call their Done; queued requests are dropped.
  thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void LookupLoop::submit(std::string host, bool urgent, Done done) {
  {
    std::lock_guard lock(mu_);
    (urgent ? urgent_ : waiting_).push_back(Request{std::move(host), std::move(done)});
  }
  wake();
}

void LookupLoop::wake() {
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void LookupLoop::ended() {
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  // An answer given inside launch() comes after this round's starts were picked: without the wake,
  // poll could sleep with a place free.
  wake();
}

void LookupLoop::sock_state(void* data, int fd, int readable, int writable) {
  auto* loop = static_cast<LookupLoop*>(data);
  const short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  if (events == 0) loop->sockets_.erase(fd);
  else loop->sockets_[fd] = events;
}

void LookupLoop::launch(Request request) {
  if (channel_ == nullptr) {
    std::lock_guard lock(mu_);
    auto it = customs_.emplace(customs_.end());
    // A list keeps `it` valid while other entries come and go, and when run() splices or swaps the
    // node away.
    it->thread = std::thread([this, it, request = std::move(request)]() mutable {
      Found found;
      try {
        found.addresses = settings_.custom(request.host);
      } catch (...) {
        found.silent = true;  // a lookup that throws got no answer
      }
      request.done(std::move(found));
      {
        std::lock_guard lock(mu_);
        it->finished = true;
        --running_;
      }
      wake();
    });
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // on_answer() owns this from the call on, and may already have freed it when the call returns.
  auto* pending = new Pending{std::move(request.done), [this] { ended(); }};
  ares_getaddrinfo(channel_, request.host.c_str(), nullptr, &hints, on_answer, pending);
}

void LookupLoop::run() {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> fds;
  for (;;) {
    std::vector<Request> starting;
    std::list<Custom> done;
    int wait_ms = -1;
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      // Urgent lookups first, and only they take the last places.
      const auto now = Clock::now();
      // With parallel 20, 8 places are reserved: the others start while fewer than 12 run, urgent
      // ones while fewer than 20 do. With parallel 4, 3 are reserved, so a lookup that is not
      // urgent starts only when nothing runs.
      const std::size_t reserved = std::min(kUrgentPlaces, settings_.parallel - 1);
      for (;;) {
        const bool urgent = !urgent_.empty() && running_ < settings_.parallel;
        if (!urgent && (waiting_.empty() || running_ + reserved >= settings_.parallel)) break;
        if (now < next_start_) {
          // Rounded up, or poll would return just before the time and the loop would spin.
          wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_start_ - now).count());
          break;
        }
        // Counted from now, not from the last due time, so a late round does not catch up with a
        // burst.
        next_start_ = now + settings_.spacing;
        auto& from = urgent ? urgent_ : waiting_;
        starting.push_back(std::move(from.front()));
        from.pop_front();
        // Counted before launch(), so that an answer cannot lower the count first.
        ++running_;
      }
      for (auto it = customs_.begin(); it != customs_.end();) {
        auto next = std::next(it);
        if (it->finished) done.splice(done.end(), customs_, it);
        it = next;
      }
    }
    for (auto& c : done) c.thread.join();
    for (auto& r : starting) launch(std::move(r));

    if (channel_ != nullptr) {
      timeval tv{};
      if (const timeval* left = ares_timeout(channel_, nullptr, &tv)) {
        const int ms = static_cast<int>(left->tv_sec * 1000 + (left->tv_usec + 999) / 1000);
        wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
      }
    }
    fds.clear();
    fds.push_back(pollfd{wake_fd_, POLLIN, 0});
    for (const auto& [fd, events] : sockets_) fds.push_back(pollfd{fd, events, 0});
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      // Resets the eventfd's counter, or poll would return at once every time. A submit after this
      // read makes it readable again, so none is missed.
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    if (channel_ == nullptr) continue;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const short r = fds[i].revents;
      if (r == 0) continue;
      // Errors and hang-ups count as readable, so that c-ares reads the socket and meets the
      // failure itself.
      const ares_socket_t readable = (r & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
      const ares_socket_t writable = (r & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
      ares_process_fd(channel_, readable, writable);
    }
    ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
  }
  // Calls on_answer() with ARES_EDESTRUCTION for the lookups still open, which frees their
  // Pending.
  if (channel_ != nullptr) ares_destroy(channel_);
  std::list<Custom> left;
  {
    std::lock_guard lock(mu_);
    left.swap(customs_);
  }
  // Joined without mu_, which these threads need in order to finish.
  for (auto& c : left) c.thread.join();
}

}  // namespace brinvalk::fetch
