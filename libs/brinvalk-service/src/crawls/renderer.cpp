#include "brinvalk/service/renderer.hpp"

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/html.hpp"

namespace brinvalk::service {

namespace asio = boost::asio;

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

class RenderHook final : public crawler::RenderSeam {
 public:
  explicit RenderHook(std::shared_ptr<render::PageRenderer> r) : r_(std::move(r)) {}
  asio::awaitable<void> render_page(core::FetchResult& result) override {
    co_await render::renderer::render_with_pool(*r_, result);
  }

 private:
  std::shared_ptr<render::PageRenderer> r_;
};

class ChromeCrawlRenderer final : public CrawlRenderer {
 public:
  explicit ChromeCrawlRenderer(std::shared_ptr<render::PageRenderer> r) : r_(std::move(r)) {}
  std::shared_ptr<crawler::RenderSeam> render_seam(const core::CrawlConfig&) override {
    return std::make_shared<RenderHook>(r_);
  }
  std::optional<std::string> user_agent() const override {
    auto ua = r_->user_agent();
    return ua.empty() ? std::nullopt : std::optional<std::string>(std::move(ua));
  }
  asio::awaitable<void> shutdown() override { co_await render::renderer::close_renderer(*r_); }

 private:
  std::shared_ptr<render::PageRenderer> r_;
};

// The engine renders from its blocking threads; each page is a task on the
// runtime that started the browser.
class ChromeMirrorRenderer final : public brinvalk::mirror::engine::PageRenderer {
 public:
  ChromeMirrorRenderer(std::shared_ptr<render::PageRenderer> r, core::async::RuntimeHandle rt)
      : r_(std::move(r)), rt_(std::move(rt)) {}
  tl::expected<std::string, std::string> render(const std::string& url) override {
    auto outcome = rt_.spawn(renderer::render_html(*r_, url)).blocking_join();
    if (!outcome) return tl::unexpected(outcome.error().message);
    if (!*outcome) return tl::unexpected(outcome->error().message);
    return std::move(**outcome);
  }
  asio::awaitable<void> shutdown() override { co_await render::renderer::close_renderer(*r_); }

 private:
  std::shared_ptr<render::PageRenderer> r_;
  core::async::RuntimeHandle rt_;
};

}  // namespace

asio::awaitable<Result<std::shared_ptr<CrawlRenderer>>> ChromeRenderers::start_renderer(std::filesystem::path browser,
                                                                                       core::CrawlConfig config) {
  auto options = render::renderer::render_options_from_config(config);
  options.browser = render::browser::Path{std::move(browser)};
  options.extra_ca_pem = extra_ca_pem_;
  auto started = co_await render::renderer::start_renderer(std::move(options));
  if (!started) co_return unexpected(error::from_render_error(started.error().display()));
  co_return std::make_shared<ChromeCrawlRenderer>(std::move(*started));
}

asio::awaitable<Result<std::shared_ptr<brinvalk::mirror::engine::PageRenderer>>> ChromeRenderers::start_mirror_renderer(
    std::filesystem::path browser, MirrorBrowserSetup setup) {
  auto rt = core::async::RuntimeHandle::current();
  if (!rt) co_return unexpected(ServiceError::internal("no async runtime runs on this thread"));
  auto options = renderer::mirror_options(std::move(browser), std::move(setup));
  options.extra_ca_pem = extra_ca_pem_;
  auto started = co_await render::renderer::start_renderer(std::move(options));
  if (!started) co_return unexpected(error::from_render_error(started.error().display()));
  co_return std::make_shared<ChromeMirrorRenderer>(std::move(*started), std::move(*rt));
}

namespace renderer {

render::RenderOptions mirror_options(std::filesystem::path browser, MirrorBrowserSetup setup) {
  auto o = render::renderer::default_render_options();
  o.browser = render::browser::Path{std::move(browser)};
  o.proxy = std::move(setup.proxy);
  o.ignore_https_errors = setup.ignore_https_errors;
  if (setup.basic_auth && !setup.credential_origins.empty()) {
    o.basic_auth = std::move(setup.basic_auth);
    o.credential_origins = std::move(setup.credential_origins);
  }
  return o;
}

asio::awaitable<Result<std::string>> render_html(render::PageRenderer& r, std::string url) {
  auto page = co_await render::renderer::render_url(r, url);
  // An error page is not saved as the page, as a plain mirror saves none.
  if (page)
    if (auto failed = render::renderer::answered_with_error(*page, url)) page = tl::unexpected(std::move(*failed));
  // The mirror records the failure as the crawler sees one (timeouts and
  // navigation failures read as network errors).
  if (!page) co_return unexpected(error::from_render_error(page.error().to_core_error().display()));
  co_return with_document_base(std::move(page->html), page->final_url, url);
}

// A script that sends the browser on while the page loads (or moves its
// address) leaves a DOM whose relative links belong to the address it ended
// on; saved under the first one, they were read against that, and the
// mirror fetched and linked pages that do not exist. Link conversion empties
// the base, as it does a page's own.
std::string with_document_base(std::string html, std::string_view final_url, std::string_view url) {
  if (final_url.empty() || render::renderer::strip_fragment(final_url) == render::renderer::strip_fragment(url))
    return html;
  if (brinvalk::mirror::html::scan_tags(html, {}).base_href) return html;
  // The serialised DOM's head start tag; its attribute values are quoted.
  const std::string lower = core::ascii_lowercase(html);
  std::size_t at = 0;
  for (;; ++at) {
    at = lower.find("<head", at);
    if (at == std::string::npos) return html;
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '/') break;
  }
  char quote = 0;
  std::size_t end = at + 5;
  for (; end < html.size(); ++end) {
    if (quote) {
      if (html[end] == quote) quote = 0;
    } else if (html[end] == '"' || html[end] == '\'') {
      quote = html[end];
    } else if (html[end] == '>') {
      break;
    }
  }
  if (end >= html.size()) return html;
  std::string href;
  for (char c : final_url) href += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
  // Closed as XML would have it: an XHTML page stays well-formed.
  html.insert(end + 1, "<base href=\"" + href + "\"/>");
  return html;
}

}  // namespace renderer

#pragma GCC diagnostic pop

}  // namespace brinvalk::service
