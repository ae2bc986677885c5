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
// runs on a thread of its own, and the caller waits at most `grace`.
void stop_server(std::shared_ptr<mcp::McpHttpServer> server, std::chrono::milliseconds grace) {
  if (!server) return;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([server = std::move(server), done] {
    server->stop();
    done->set_value();
  }).detach();
  if (grace.count() > 0) (void)finished.wait_for(grace);
}

}  // namespace

Expected<McpServerStatus> ServiceBackend::start_mcp_server() {
  std::shared_ptr<mcp::McpHttpServer> old;
  {
    std::lock_guard lock(mcp_mu_);
    old = std::move(mcp_.server);
  }
  stop_server(std::move(old), 3s);
  (void)service::settings::reload_if_changed(*service_);
  auto token = service::settings::ensure_mcp_token(*service_);
  if (!token) return tl::unexpected(service_error_text(token.error()));
  auto port = service::settings::snapshot(*service_).mcp.port;
  auto started = mcp::start_http_server(mcp::make_service_server(service_, handle_), "127.0.0.1", port, *token);
  std::lock_guard lock(mcp_mu_);
  if (!started) {
    mcp_.status = {"", started.error(), false};
    return tl::unexpected(started.error());
  }
  // Another start may have finished meanwhile: its server must not outlive its handle.
  if (mcp_.server) stop_server(std::move(mcp_.server), 0ms);
  mcp_.server = std::shared_ptr<mcp::McpHttpServer>(std::move(*started));
  mcp_.status = {mcp_.server->url(), std::nullopt, true};
  return mcp_.status;
}

void ServiceBackend::stop_mcp_server() {
  std::shared_ptr<mcp::McpHttpServer> server;
  {
    std::lock_guard lock(mcp_mu_);
    server = std::move(mcp_.server);
    mcp_.status = {};
  }
  stop_server(std::move(server), 0ms);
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
