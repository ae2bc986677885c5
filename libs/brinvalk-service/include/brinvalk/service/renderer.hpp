#pragma once
// The page renderer as the service's crawls and mirror jobs use it: one
// Chromium per rendering job, pages rendered into their fetch results.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/render/renderer/page_renderer.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/seams.hpp"

namespace brinvalk::service {

// The RendererFactory seam of both programs.
class ChromeRenderers final : public RendererFactory {
 public:
  // The browsers trust `extra_ca_pem` as the fetch client does.
  explicit ChromeRenderers(std::optional<std::string> extra_ca_pem = {}) : extra_ca_pem_(std::move(extra_ca_pem)) {}
  boost::asio::awaitable<Result<std::shared_ptr<CrawlRenderer>>> start_renderer(std::filesystem::path browser,
                                                                               core::CrawlConfig config) override;
  // Chromium with renderer::mirror_options; each page through render_html.
  boost::asio::awaitable<Result<std::shared_ptr<brinvalk::mirror::engine::PageRenderer>>> start_mirror_renderer(
      std::filesystem::path browser, MirrorBrowserSetup setup) override;

 private:
  std::optional<std::string> extra_ca_pem_;
};

namespace renderer {

// A rendering mirror job's options: the default ones with the job's own
// proxy, certificate setting and credentials.
render::RenderOptions mirror_options(std::filesystem::path browser, MirrorBrowserSetup setup);
// The rendered HTML of one URL (the mirror's --render).
boost::asio::awaitable<Result<std::string>> render_html(render::PageRenderer& renderer, std::string url);
// `html`, the DOM of a page asked for at `url` that the browser showed at
// `final_url`, with a base element for that address when it has none.
std::string with_document_base(std::string html, std::string_view final_url, std::string_view url);

}  // namespace renderer
}  // namespace brinvalk::service
