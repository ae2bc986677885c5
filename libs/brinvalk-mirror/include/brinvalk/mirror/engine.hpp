#pragma once
// The mirror engine: a job's set-up from its options, and its run, from the
// first queued URL to the report. A run resumes from the state file of its
// output folder, downloads with up to `concurrency` transfers at once,
// checkpoints its state, and converts links at the end when asked.
//
//   auto job = mirror::engine::prepare_job(options);          // checks every option
//   auto stop = std::make_shared<mirror::events::StopSignal>();
//   auto report = co_await mirror::engine::run_mirror(std::move(*job), sink, stop);
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/mirror_job.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/fetch/clock.hpp"
#include "brinvalk/fetch/cookie_jar.hpp"
#include "brinvalk/fetch/stream_get.hpp"
#include "brinvalk/mirror/events.hpp"
#include "brinvalk/mirror/filter.hpp"
#include "brinvalk/mirror/html.hpp"
#include "brinvalk/mirror/paths.hpp"

namespace brinvalk::mirror::engine {

// Renders a page with its scripts run. The engine asks it for the HTML
// documents of a job with use_renderer, from its blocking threads.
class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  // The page's HTML, or an error text.
  virtual tl::expected<std::string, std::string> render(const std::string& url) = 0;
  // Closes the browser; whoever made the renderer for one job calls it once
  // that job ended.
  virtual boost::asio::awaitable<void> shutdown();
};

// The job's cookie store, shared by its workers.
struct CookieCell {
  std::mutex mu;
  fetch::CookieJar jar;
};

struct PreparedJob {
  core::MirrorOptions options;  // timestamping cleared under no_clobber
  std::vector<core::Url> seeds;  // never empty, without "user:password@"
  // Where the job's credentials (--http-user, or those written in start
  // URLs) are sent: see credential_origins.
  std::unordered_set<std::string> credential_origins;
  std::vector<std::pair<std::string, std::string>> headers;  // one value per name, any case
  std::shared_ptr<fetch::StreamClient> client;
  std::shared_ptr<CookieCell> cookies;  // none with no_cookies
  std::shared_ptr<filter::UrlFilter> filter;
  paths::NamingConfig naming;
  html::TagFilter tags;
  std::shared_ptr<PageRenderer> renderer;
  std::shared_ptr<fetch::Clock> clock;  // paces the requests; none: the steady clock
};

// Test-only: where names resolve, which CA is trusted besides the system's
// and how sockets are opened.
struct PrepareHooks {
  std::vector<std::string> resolve;  // "host:port:127.0.0.1"
  std::optional<std::string> extra_ca_pem;
  std::shared_ptr<fetch::Clock> clock;
  fetch::SocketOpener open_socket;
};

// The first unusable option ends set-up: "invalid url: …", "config: no URL
// given", "config: invalid header …", "config: invalid proxy …",
// "config: cannot read cookies …", "config: invalid regex …", "config: the
// start URLs carry different user names or passwords …",
// "network: cannot build HTTP client: …". Reads only the cookies file.
core::Result<PreparedJob> prepare_job(const core::MirrorOptions& options, const PrepareHooks& hooks = {});

// One entry of `urls`: trimmed, "http://" put in front without "://".
tl::expected<core::Url, std::string> parse_seed_url(std::string_view entry);

PreparedJob with_renderer(PreparedJob job, std::shared_ptr<PageRenderer> renderer);

// The origins that get the job's --http-user credentials: those of the start
// URLs, and for an http start URL on the default port the https origin of
// its host, where most such sites redirect. Never an http origin for an
// https start URL, nor another port.
std::unordered_set<std::string> credential_origins(const std::vector<core::Url>& seeds);

// The run of a prepared job. Fails before downloading only: "config:
// use_renderer is set but no PageRenderer was provided", "io: …" (output
// folder), "io: another mirror job is writing into <folder>". Otherwise the
// report, also after a stop request (stop reason cancelled).
boost::asio::awaitable<core::Result<core::MirrorReport>> run_mirror(PreparedJob job, events::MirrorEventSink sink,
                                                                    std::shared_ptr<events::StopSignal> stop);

}  // namespace brinvalk::mirror::engine
