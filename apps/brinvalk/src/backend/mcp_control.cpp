// The in-process MCP server over HTTP: start, stop, status, token renewal
// and the client set-up texts. The running server's handle lives only here.
#include <future>
#include <thread>

#include "backend/path_texts.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/service/background.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

namespace {

using namespace std::chrono_literals;

// The stop waits for open connections, which a busy tool call may hold: it
// runs on a thread of its own. Ready once the server is gone, not only
// stopped: its tools hold the service, and the last hold let go on that
// thread while the backend's runtime went down ran the service's end
// beside it.
std::shared_future<void> begin_stop(std::shared_ptr<mcp::McpHttpServer> server) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  std::thread([server = std::move(server), done]() mutable {
    server->stop();
    server.reset();
    done->set_value();
  }).detach();
  return finished;
}

// A start that throws (no thread for the reactor, no memory) ends without a
// server or a reason of its own; the screen still needs a text to show.
template <class Start>
auto start_without_throwing(Start start) -> decltype(start()) {
  try {
    return start();
  } catch (const std::exception&) {
    return tl::unexpected(std::string("The MCP server is not available in this build yet."));
  }
}

// Kept while under way (mcp_mu_ held by the caller).
void keep_stop(std::vector<std::shared_future<void>>& stopping, std::shared_future<void> stop) {
  std::erase_if(stopping, [](const auto& f) { return f.wait_for(0ms) == std::future_status::ready; });
  stopping.push_back(std::move(stop));
}

}  // namespace

Expected<McpServerStatus> ServiceBackend::start_mcp_server() {
  std::shared_ptr<mcp::McpHttpServer> old;
  {
    std::lock_guard lock(mcp_mu_);
    old = std::move(mcp_.server);
  }
  if (old) {
    auto stop = begin_stop(std::move(old));
    {
      std::lock_guard lock(mcp_mu_);
      keep_stop(mcp_.stopping, stop);
    }
    (void)stop.wait_for(3s);
  }
  (void)service::settings::reload_if_changed(*service_);
  auto token = service::settings::ensure_mcp_token(*service_);
  if (!token) return tl::unexpected(service_error_text(token.error()));
  auto port = service::settings::snapshot(*service_).mcp.port;
  auto started = start_without_throwing(
      [&] { return mcp::start_http_server(mcp::make_service_server(service_, handle_), "127.0.0.1", port, *token); });
  std::lock_guard lock(mcp_mu_);
  if (!started) {
    mcp_.status = {"", started.error(), false};
    return tl::unexpected(started.error());
  }
  // Another start may have finished meanwhile: its server must not outlive its handle.
  if (mcp_.server) keep_stop(mcp_.stopping, begin_stop(std::move(mcp_.server)));
  mcp_.server = std::shared_ptr<mcp::McpHttpServer>(std::move(*started));
  mcp_.status = {mcp_.server->url(), std::nullopt, true};
  return mcp_.status;
}

void ServiceBackend::stop_mcp_server() {
  std::lock_guard lock(mcp_mu_);
  mcp_.status = {};
  if (mcp_.server) keep_stop(mcp_.stopping, begin_stop(std::move(mcp_.server)));
}

void ServiceBackend::settle_mcp_stops(std::chrono::milliseconds limit) {
  stop_mcp_server();
  std::vector<std::shared_future<void>> stopping;
  {
    std::lock_guard lock(mcp_mu_);
    stopping = std::move(mcp_.stopping);
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& stop : stopping) (void)stop.wait_until(until);
}

McpServerStatus ServiceBackend::mcp_server_status() {
  std::lock_guard lock(mcp_mu_);
  return mcp_.status;
}

void ServiceBackend::start_mcp_if_enabled() {
  if (!service::settings::snapshot(*service_).mcp.enabled) return;
  auto task = [](std::weak_ptr<ServiceBackend> weak) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // The start binds and may wait for an old server: not on a runtime thread.
    // The job is named before it is awaited: GCC 12 destroys a temporary
    // among the arguments of an awaited call twice, which here released the
    // backend once too often and freed it under the open window.
    auto job = [self] { return self->start_mcp_server(); };
    auto started = co_await core::async::run_blocking(std::move(job));
    if (started && !*started)
      self->push_notice(1, desktop::i18n::translate_key("app.notice.mcp_failed", std::nullopt, {{"err", started->error()}}));
  };
  handle_.spawn(task(weak_from_this()));
}

Expected<std::string> ServiceBackend::regenerate_mcp_token() {
  auto token = service::settings::regenerate_mcp_token(*service_);
  if (!token) return tl::unexpected(service_error_text(token.error()));
  // The running server's check reads the token it holds: the old one stops working at once.
  std::lock_guard lock(mcp_mu_);
  if (mcp_.server) mcp_.server->set_token(*token);
  return *token;
}

std::vector<McpClientSnippet> ServiceBackend::mcp_client_setup() {
  auto settings = service::settings::snapshot(*service_);
  mcp::ServerAddress address{"127.0.0.1", settings.mcp.port};
  {
    std::lock_guard lock(mcp_mu_);
    if (mcp_.server) address = {mcp_.server->address(), mcp_.server->port()};
  }
  auto program = service::background::cli_program_path(*service_);
  return mcp::client_config_snippets(settings.mcp, address, path_text(program));
}

}  // namespace brinvalk::backend
