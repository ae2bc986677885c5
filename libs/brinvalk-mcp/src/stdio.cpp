#include "brinvalk/mcp/stdio.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::mcp {

namespace json = core::json;

namespace {

// Writes all of `data`; the errno of the failure, else 0.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The handshake step whose answer to `message` is `answer`, named as a
// failure to send it.
std::string handshake_step(const json::Value& message, const json::Value& answer, bool meta_refused) {
  if (meta_refused) return "sending pre-init metadata error response";
  const json::Value* method = message.is_object() ? message.find("method") : nullptr;
  if (method && *method == json::Value("ping")) return "sending pre-init ping response";
  if (method && *method == json::Value("initialize")) return "sending initialize response";
  const json::Value* error = answer.is_object() ? answer.find("error") : nullptr;
  const json::Value* code = error && error->is_object() ? error->find("code") : nullptr;
  if (code && *code == json::Value(-32022)) return "sending unsupported inline version response";
  return "sending bootstrap request response";
}

// What a message that is not a request is, when it is a notification, a
// response or an error; none for a request or a malformed message (which
// the dispatch refuses).
std::optional<std::string> pre_initialize_stray(const json::Value& message) {
  if (!message.is_object()) return std::nullopt;
  if (const json::Value* version = message.find("jsonrpc"); !version || *version != json::Value("2.0")) return std::nullopt;
  const json::Value* method = message.find("method");
  if (method) {
    if (method->is_string() && !message.find("id")) return "a notification (" + method->as_string() + ")";
    return std::nullopt;
  }
  if (!message.find("id")) return std::nullopt;
  if (message.find("error")) return std::string("an error");
  if (message.find("result")) return std::string("a response");
  return std::nullopt;
}

// A request other than initialize and ping, served before initialize because
// it carries its revision in its _meta.
bool is_bootstrap_request(const json::Value& message) {
  if (!message.is_object() || !message.find("id")) return false;
  const json::Value* method = message.find("method");
  return method && method->is_string() && method->as_string() != "initialize" && method->as_string() != "ping";
}

}  // namespace

tl::expected<void, StdioFailure> serve_stdio(const McpServer& server, int in_fd, int out_fd, std::size_t max_running) {
  McpSession session;
  std::mutex out_mu;  // whole lines: requests run on their own threads
  bool out_ok = true;
  int out_err = 0;  // errno of the write that failed
  auto send = [&](const json::Value& message) {
    std::string out = json::to_compact_text(message);
    out += '\n';
    std::lock_guard lock(out_mu);
    if (out_ok && (out_err = write_all(out_fd, out)) != 0) out_ok = false;
    return out_ok;
  };
  // Requests that may take long (tool calls, resource reads, listens) run
  // apart, each with its cancellation flag, keyed by the id's JSON text.
  std::mutex running_mu;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> by_id;
  std::vector<std::shared_ptr<std::atomic<bool>>> listens;  // they end with the input
  // A thread keeps its stack until it is joined: the ended ones are joined as
  // the session goes, so a long session does not pile them up.
  std::vector<std::thread> threads;
  std::vector<std::thread::id> ended;  // under running_mu
  auto join_ended = [&] {
    std::vector<std::thread::id> ids;
    {
      std::lock_guard lock(running_mu);
      ids.swap(ended);
    }
    for (auto id : ids) {
      auto it = std::find_if(threads.begin(), threads.end(), [&](const std::thread& t) { return t.get_id() == id; });
      if (it == threads.end()) continue;
      it->join();
      *it = std::move(threads.back());
      threads.pop_back();
    }
  };
  auto cancel = [&](const json::Value* id) {
    if (!id) return;
    std::lock_guard lock(running_mu);
    if (auto it = by_id.find(json::to_compact_text(*id)); it != by_id.end()) it->second->store(true);
  };
  std::size_t running = 0;  // long requests under way (under running_mu)
  auto start_long = [&](json::Value message) -> bool {
    join_ended();
    const json::Value id = *message.find("id");
    auto refuse = [&](const std::string& why) {
      return send(rpc_error(id, -32000, "Server busy: " + why + "; retry once one of them has answered"));
    };
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::string key = json::to_compact_text(id);
    const bool listen = *message.find("method") == json::Value("subscriptions/listen");
    bool full = false;
    {
      std::lock_guard lock(running_mu);
      full = running >= max_running;
      if (!full) {
        ++running;
        by_id[key] = flag;
        if (listen) listens.push_back(flag);
      }
    }
    if (full) return refuse(std::to_string(max_running) + " requests are running, the most this server runs at once");
    try {
      threads.emplace_back([&, flag, key, message = std::move(message), copy = session]() mutable {
        RequestContext context{[&](const json::Value& n) { return !flag->load() && send(n); }, flag};
        auto response = server.handle_message(copy, message, context);
        if (response && !flag->load()) send(*response);  // a cancelled request is not answered
        std::lock_guard lock(running_mu);
        if (auto it = by_id.find(key); it != by_id.end() && it->second == flag) by_id.erase(it);
        --running;
        ended.push_back(std::this_thread::get_id());
      });
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(running_mu);
        if (auto it = by_id.find(key); it != by_id.end() && it->second == flag) by_id.erase(it);
        if (listen) listens.pop_back();
        --running;
      }
      return refuse(std::string("no thread for the request (") + e.what() + ")");
    }
    std::lock_guard lock(out_mu);
    return out_ok;
  };

  // Once the client has said it is initialised, it hears each change of the
  // crawl resource list (the capability advertises it) until the input ends.
  auto watch_flag = std::make_shared<std::atomic<bool>>(false);
  std::thread watcher;
  auto start_watch = [&] {
    if (watcher.joinable()) return;
    try {
      watcher = std::thread([&server, &send, flag = watch_flag] {
        server.watch_resource_list(RequestContext{{}, flag}, [&] {
          static const json::Value changed =
              json::Value::Object{{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}};
          return !flag->load() && send(changed);
        });
      });
    } catch (const std::system_error& e) {
      spdlog::warn("MCP: cannot watch the crawl resources: {}", e.what());
    }
  };

  bool bootstrapped = false;  // a request was served without initialize
  std::optional<StdioFailure> init_failure;
  std::string line;
  bool oversized = false;  // dropping the rest of a line that is too long
  char buf[65536];
  auto handle = [&](std::string_view text) -> bool {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return true;
    auto message = json::parse_keeping_repeats(text);
    if (!message) {
      // A lone surrogate escape or a number beyond a double's range is
      // well-formed JSON that no reader holds: the request is refused with
      // its id, so its client does not wait. Bytes that are not UTF-8 make
      // no JSON text at all, and such a line is ignored like any other.
      if (auto refused = core::is_valid_utf8(text) ? refuse_well_formed(text) : std::nullopt) {
        spdlog::debug("Protocol error on incoming message: {}", message.error().display());
        return !*refused || send(**refused);
      }
      spdlog::debug("Ignoring unparsable incoming message: {}", message.error().display());
      return true;
    }
    if (auto refused = refuse_repeated_keys(*message)) return send(*refused);
    // Before initialize only requests are taken: a notification or a response
    // there means the client does not speak the handshake, and the session
    // ends. A client that carries its revision in each request never sends
    // initialize: once one of its requests was served, its notifications
    // (cancellations) are taken.
    if (!session.client_info && !bootstrapped) {
      if (auto kind = pre_initialize_stray(*message)) {
        init_failure = StdioFailure{"expected an initialize request, received " + *kind};
        return false;
      }
    }
    if (const json::Value* method = message->is_object() ? message->find("method") : nullptr;
        method && *method == json::Value("notifications/cancelled")) {
      const json::Value* params = message->find("params");
      cancel(params && params->is_object() ? params->find("requestId") : nullptr);
      return true;
    }
    const bool initialising = !session.client_info && !bootstrapped;
    // An answer of the handshake that cannot be written ends the session
    // unopened: the client never hears that the server is there.
    auto send_answer = [&](const json::Value& answer, bool meta_refused) {
      if (send(answer)) return true;
      if (initialising) init_failure = StdioFailure{handshake_step(*message, answer, meta_refused), out_err};
      return false;
    };
    if (auto refused = refuse_before_initialize(session, *message)) return send_answer(*refused, true);
    if (!session.client_info && !bootstrapped) bootstrapped = is_bootstrap_request(*message);
    if (const json::Value* method = message->is_object() ? message->find("method") : nullptr;
        method && *method == json::Value("notifications/initialized") && session.client_info && !message->find("id"))
      start_watch();
    if (is_long_request(*message)) return start_long(std::move(*message));
    auto response = server.handle_message(session, *message);
    return !response || send_answer(*response, false);
  };
  auto finish = [&]() {
    {
      std::lock_guard lock(running_mu);
      for (auto& flag : listens) flag->store(true);
    }
    watch_flag->store(true);
    if (watcher.joinable()) watcher.join();
    for (auto& t : threads) t.join();  // the other answers still go out
  };
  for (;;) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      spdlog::error("Error reading from stream: {}", std::strerror(errno));
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto lf = chunk.find('\n');
      std::string_view part = chunk.substr(0, lf);
      if (!oversized) {
        if (line.size() + part.size() > kMaxStdioLine) {
          oversized = true;
          line.clear();
          spdlog::error("Incoming message exceeded the maximum line length, discarding it (max_line_length {})",
                        kMaxStdioLine + 1);
        } else {
          line.append(part);
        }
      }
      if (lf == std::string_view::npos) break;
      if (!oversized && !handle(line)) {  // the client closed its end, or spoke out of turn
        finish();
        if (init_failure) return tl::unexpected(std::move(*init_failure));
        return {};
      }
      line.clear();
      oversized = false;
      chunk.remove_prefix(lf + 1);
    }
  }
  finish();
  if (!session.client_info) return tl::unexpected(StdioFailure{"the input ended before the client sent initialize"});
  return {};
}

}  // namespace brinvalk::mcp
