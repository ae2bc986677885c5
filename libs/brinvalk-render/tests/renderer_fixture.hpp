#pragma once
// Debian's chromium rendering the pages of a loopback server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/renderer/page_renderer.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "support.hpp"

namespace brinvalk::render::renderer {

inline std::string chrome() {
  const char* env = std::getenv("BRINVALK_CHROME");
  return env && *env ? env : "/usr/lib/chromium/chromium";
}

inline const char* kPage = R"(<!DOCTYPE html><html><head><title>Fixture</title></head><body>
<h1>Hello</h1><img src="/pixel.png">
<script>
  console.error("boom from the page");
  console.log("quiet");
  var a = document.createElement('a'); a.href = '/from-script'; a.textContent = 'added';
  document.body.appendChild(a);
</script></body></html>)";

class Renderer : public ::testing::Test {
 protected:
  core::async::Runtime rt{{.worker_threads = 4, .blocking_threads = 4}};
  testkit::HttpServer site;

  void SetUp() override {
    site.route("/", testkit::Response::html(kPage));
    site.route("/pixel.png", testkit::Response::text("png", 200, "image/png"));
    site.route("/throws", testkit::Response::html("<script>throw new Error('bad script')</script>"));
  }
  RenderOptions options() {
    RenderOptions o = default_render_options();
    o.browser = browser::Path{chrome()};
    o.max_pages = 2;
    return o;
  }
  std::shared_ptr<PageRenderer> start(RenderOptions o) {
    auto r = rt.block_on(start_renderer(std::move(o)));
    EXPECT_TRUE(*r) << (*r ? "" : (*r).error().display());
    return *r ? **r : nullptr;
  }
  core::FetchResult render(PageRenderer& r, std::string path) {
    core::FetchResult f;
    f.url = site.url(path);
    f.status = 200;
    (void)rt.block_on(render_with_pool(r, f));
    return f;
  }
};

}  // namespace brinvalk::render::renderer
