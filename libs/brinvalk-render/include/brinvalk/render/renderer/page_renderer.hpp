#pragma once
// The renderer of one rendering job: one shared Chromium (relaunched by the
// next render after it died), at most `max_pages` pages at once, each in a
// tab of its own.
//
//   auto r = co_await renderer::start_renderer(options);      // launches the browser
//   co_await renderer::render_with_pool(**r, fetch_result);   // fills the rendered fields
//   co_await renderer::close_renderer(**r);
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/async/channel.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/render/renderer/collected.hpp"
#include "brinvalk/render/renderer/options.hpp"
#include "brinvalk/render/renderer/warc.hpp"

namespace brinvalk::render {

namespace devtools {
class BrowserProcess;
class Connection;
}  // namespace devtools
class GuardProxy;
class RequestFilter;
class RequestGuard;

struct RenderedPage {
  std::string html;
  std::optional<std::string> screenshot;  // PNG
  std::string final_url;
  std::optional<std::string> title;
  std::vector<ScriptOutcome> scripts;
  std::optional<core::json::Value> accessibility;  // the audit's result, or {"error": …}
  // Where the page sent its main frame (stopped there): a JavaScript redirect.
  std::optional<std::string> redirect;
  // The page made that redirect before it had loaded: what the browser
  // shows is the part of it read by then, or the page the redirect leads to.
  bool moved_while_loading = false;
  // What the server answered the browser for the main frame's document.
  std::optional<std::uint16_t> main_frame_status;
  CollectedPage collected;
  bool load_timed_out = false;    // no load event within the navigation limit
  bool settle_timed_out = false;  // a settle wait reached its limit
};

// A launched browser and its connection; gone once its connection closed,
// or once it stopped answering.
struct LiveBrowser {
  std::uint64_t instance = 0;  // 1 for a renderer's first launch, one more per launch after
  std::unique_ptr<devtools::BrowserProcess> process;
  std::shared_ptr<devtools::Connection> connection;
  std::shared_ptr<RequestFilter> filter;  // sees every request of the browser
  // A tab could not be opened or closed in time: a page keeps the browser
  // too busy for any other, and every later page would wait out its limits
  // there.
  std::atomic<bool> unresponsive{false};
  ~LiveBrowser();
  bool alive() const;

  // A tab that rendered a page without fault is kept for the next page: its
  // renderer process is warm (a new tab per page took the browser a new
  // process and twice the load time).
  struct Tab {
    std::string target;
    std::string session;
  };
  std::optional<Tab> take_tab();
  void give_back(Tab tab);

 private:
  std::mutex tabs_mu_;
  std::vector<Tab> idle_tabs_;
};

class PageRenderer {
 public:
  explicit PageRenderer(RenderOptions options);
  ~PageRenderer();
  const RenderOptions& options() const { return options_; }
  // The user agent its pages are asked for with: the options' own, else the
  // current browser's; empty when neither is known.
  std::string user_agent() const;
  // The current browser's process id (tests kill it).
  int browser_pid() const;

 private:
  friend boost::asio::awaitable<RenderResult<std::shared_ptr<PageRenderer>>> start_renderer_impl(RenderOptions);
  friend struct RendererAccess;
  RenderOptions options_;
  std::filesystem::path executable_;
  bool sandbox_ = true;
  std::atomic<bool> sandbox_failed_{false};  // a sandboxed launch failed under SandboxMode::Auto
  std::optional<std::string> proxy_url_;
  // Tokens: page permits, and the one permit to replace the browser.
  std::optional<core::async::ChannelSender<int>> pages_tx_;
  std::optional<core::async::ChannelReceiver<int>> pages_rx_;
  std::optional<core::async::ChannelSender<int>> slot_tx_;
  std::optional<core::async::ChannelReceiver<int>> slot_rx_;
  mutable std::mutex mu_;
  std::shared_ptr<LiveBrowser> browser_;
  std::shared_ptr<SharedWarc> warc_;  // with a WARC output path
  std::atomic<std::uint64_t> next_instance_{1};
  std::shared_ptr<RequestGuard> guard_;  // kept across relaunches, with what it looked up
  std::shared_ptr<GuardProxy> egress_;   // every connection of the browser, unless a proxy is configured
};

namespace renderer {

boost::asio::awaitable<RenderResult<std::shared_ptr<PageRenderer>>> start_renderer(RenderOptions options);
// Renders one URL, once more when its browser (relaunched) or its tab's
// renderer died.
boost::asio::awaitable<RenderResult<RenderedPage>> render_url(PageRenderer& r, std::string url);
// The failure to report when the server answered the browser's own request
// for the page with an error status, if it did.
std::optional<RenderError> answered_with_error(const RenderedPage& page, const std::string& url);
// An answered fetch without error, of an HTML or XML type or of none.
bool render_eligible(const core::FetchResult& result);
// Renders an eligible result's URL into its rendered fields; a failure adds
// one "[brinvalk] rendering failed: …" console line and leaves the fetched
// page.
boost::asio::awaitable<void> render_with_pool(PageRenderer& r, core::FetchResult& result);
boost::asio::awaitable<void> close_renderer(PageRenderer& r);

}  // namespace renderer
}  // namespace brinvalk::render
