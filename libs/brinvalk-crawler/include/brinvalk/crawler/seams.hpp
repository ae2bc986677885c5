#pragma once
// The interfaces through which the crawl engine reaches URL policy, fetching,
// parsing, rendering and analysis, and the crawler's own implementations of
// the URL, parse and render ones. Every object is shared by all tasks of a
// crawl and must be callable from several threads at once.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/host_wait.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/crawler/store_seam.hpp"

namespace brinvalk::crawler {

namespace asio = boost::asio;

// URL policy. Called on task threads: must not block.
class UrlSeam {
 public:
  virtual ~UrlSeam() = default;
  // The absolute, normalised URL; none when the link is not http(s).
  virtual core::Result<std::optional<std::string>> resolve_and_normalize_link(std::optional<std::string_view> base,
                                                                              std::string_view link,
                                                                              const core::CrawlConfig& config) const = 0;
  virtual bool is_internal_url(std::string_view url, const core::CrawlConfig& config) const = 0;
  virtual bool should_crawl_url(std::string_view url, const core::CrawlConfig& config) const = 0;
};

// The HTML parser. Called on the blocking pool.
class ParseSeam {
 public:
  virtual ~ParseSeam() = default;
  virtual core::PageData parse_page(const core::FetchResult& fetch, const core::CrawlConfig& config) const = 0;
  // The directives of a rendered page's served HTML.
  virtual core::Directives served_directives(const core::FetchResult& fetch, const core::CrawlConfig& config) const {
    core::FetchResult served = fetch;
    served.rendered_html.reset();
    return parse_page(served, config).directives;
  }
};

// One of the crawl's places for network work (a name lookup, a request).
// A fetch gives it back while it only waits (retry delays, back-off, pacing),
// so that the wait keeps no other URL from being fetched.
class FetchSlot {
 public:
  virtual ~FetchSlot() = default;
  virtual void give_back() = 0;
  // Waits until the slot is held again.
  virtual asio::awaitable<void> take() = 0;
  // Called, with the slot held, on the thread that ended the fetch, right
  // after it: the URL's next step may run there rather than after a hand-back
  // to its task. It may take the result and the slot; by default it does
  // nothing.
  virtual void fetched(core::FetchResult& result) { (void)result; }
  // Once set, the request under way ends at once: the fetch was dropped.
  virtual const std::atomic<bool>* dropped() const { return nullptr; }
  // Whether the last take() was held up by a pause of the crawl (asked once).
  virtual bool held_through_pause() { return false; }
};

// The slot of a fetch that needs no place: one made before the workers run.
class FreeSlot final : public FetchSlot {
 public:
  FreeSlot() = default;
  explicit FreeSlot(const std::atomic<bool>* dropped) : dropped_(dropped) {}
  void give_back() override {}
  asio::awaitable<void> take() override { co_return; }
  const std::atomic<bool>* dropped() const override { return dropped_; }

 private:
  const std::atomic<bool>* dropped_ = nullptr;
};

// HTTP for the crawl. Nothing runs until the returned computation is awaited;
// failures end up inside the results.
class FetchSeam {
 public:
  virtual ~FetchSeam() = default;
  virtual asio::awaitable<core::FetchResult> fetch_page(std::string url) = 0;
  // fetch_page for a URL that holds `slot`, on entry and on return; by
  // default the slot is held throughout.
  virtual asio::awaitable<core::FetchResult> fetch_page_in_slot(std::string url, FetchSlot& slot) {
    (void)slot;
    return fetch_page(std::move(url));
  }
  // The result known without any network work (the URL's host did not
  // resolve earlier in the crawl), or nothing.
  virtual std::optional<core::FetchResult> known_result(std::string_view url) {
    (void)url;
    return std::nullopt;
  }
  // The host backed off longest from now (it asked to be asked later), if any.
  virtual std::optional<core::HostWait> host_wait() const { return std::nullopt; }
  // True when robots.txt lets the crawl fetch the URL. Requests end early
  // once `dropped` is set (a stop: the answer is no longer waited for).
  virtual asio::awaitable<bool> fetch_robots(std::string url, const std::atomic<bool>* dropped) = 0;
  // Why fetch_robots refused the URL when its robots.txt gave no rules to
  // refuse by (it answered 500 or more), or nothing: "disallowed" alone
  // would send the user looking for a rule that is not there.
  virtual std::optional<std::string> robots_refusal(std::string_view url) {
    (void)url;
    return std::nullopt;
  }
  // The origin's robots.txt text and the status of its /llms.txt.
  virtual asio::awaitable<core::SiteFacts> fetch_llms_txt(std::string origin, const std::atomic<bool>* dropped) = 0;
};

// Rendering in a browser: completes the fetch result in place.
class RenderSeam {
 public:
  virtual ~RenderSeam() = default;
  virtual asio::awaitable<void> render_page(core::FetchResult& result) = 0;
};

// Receives the phases of the post-crawl analyses.
class PhaseSink {
 public:
  virtual ~PhaseSink() = default;
  virtual void report(std::string_view phase, float percent) = 0;
};

// Per-page rules and the post-crawl work. Called on the blocking pool.
class AnalysisSeam {
 public:
  virtual ~AnalysisSeam() = default;
  // The page's findings; the record still holds its body.
  virtual std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig& config) = 0;
  virtual core::Status crawl_finished(StoreSeam& store, const core::CrawlConfig& config, PhaseSink& phases) = 0;
};

// The five work interfaces of a crawl. `fetch` may instead hold the error
// of building the HTTP client; the crawl then refuses to run.
struct CrawlSeams {
  tl::expected<std::shared_ptr<FetchSeam>, std::string> fetch;
  std::shared_ptr<ParseSeam> parse;
  std::shared_ptr<AnalysisSeam> analysis;
  std::shared_ptr<UrlSeam> url;
  std::shared_ptr<RenderSeam> render;
};

// URL policy over the core URL functions. Each configuration it is asked
// about is prepared once (start URLs parsed, patterns compiled) and kept.
class CoreUrlSeam final : public UrlSeam {
 public:
  CoreUrlSeam();
  ~CoreUrlSeam() override;
  core::Result<std::optional<std::string>> resolve_and_normalize_link(std::optional<std::string_view> base,
                                                                      std::string_view link,
                                                                      const core::CrawlConfig& config) const override;
  bool is_internal_url(std::string_view url, const core::CrawlConfig& config) const override;
  bool should_crawl_url(std::string_view url, const core::CrawlConfig& config) const override;

 private:
  struct Prepared;
  const Prepared& prepared(const core::CrawlConfig& config) const;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// The page parser.
class PageParserSeam final : public ParseSeam {
 public:
  core::PageData parse_page(const core::FetchResult& fetch, const core::CrawlConfig& config) const override;
  core::Directives served_directives(const core::FetchResult& fetch, const core::CrawlConfig& config) const override;
};

// For crawls that do not render: completes at once and changes nothing.
class NoRender final : public RenderSeam {
 public:
  asio::awaitable<void> render_page(core::FetchResult&) override { co_return; }
};

// Until the page rules exist: no findings, no post-crawl work.
class NoAnalysis final : public AnalysisSeam {
 public:
  std::vector<core::Issue> analyse_page(const core::PageRecord&, const core::CrawlConfig&) override { return {}; }
  core::Status crawl_finished(StoreSeam&, const core::CrawlConfig&, PhaseSink&) override { return {}; }
};

}  // namespace brinvalk::crawler
