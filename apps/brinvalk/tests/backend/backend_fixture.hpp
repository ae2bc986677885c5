/*
 * Gives backend tests a scratch folder, a backend opened on it, small sites to crawl over HTTP and
 * ready-made crawl files. A test either serves a site, starts a crawl with site_config and polls
 * it with wait_settled, or skips the network: pages_of builds records, make_crawl_file stores them
 * and the backend opens the file. Declare the TempDir first, so that it is destroyed last, after
 * the backend that works in its folder. The helpers record failures with EXPECT and go on, so
 * callers still have to assert on what they get back.
 */
#pragma once
// A live backend on a temporary data directory, and a small site on
// loopback to crawl through it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backend/service_backend.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::backend::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    auto templ = (fs::temp_directory_path() / "brinvalk-backend-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy of the path; each
    // object gets a folder of its own.
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::shared_ptr<ServiceBackend> open_backend(const fs::path& dir, bool builtin_plugins = false) {
  // Set before the service opens, so that local times do not depend on the machine's zone.
  setenv("TZ", "UTC", 1);
  service::ServiceOptions options;
  options.data_dir = dir;
  options.write_builtin_plugins = builtin_plugins;
  auto backend = open_service_for_gui(std::move(options));
  EXPECT_TRUE(backend) << (backend ? "" : backend.error());
  // Null after a failure, which callers stop on with ASSERT_TRUE.
  return backend ? *backend : nullptr;
}

// Home links to two pages, a missing page and an image.
inline void serve_site(testkit::HttpServer& server) {
  using testkit::Response;
  // The link to /missing has no route here, which makes it the missing page.
  server.routes({
      {"/", Response::html("<html><head><title>Home page</title></head><body><h1>Home</h1>"
                           "<p>Welcome to the small test site with enough words.</p>"
                           "<a href=\"/a\">Alpha</a> <a href=\"/b\">Beta</a> <a href=\"/missing\">Gone</a>"
                           "</body></html>")},
      {"/a", Response::html("<html><head><title>Alpha page</title></head><body><h1>Alpha</h1>"
                            "<p>Alpha words of content here.</p><a href=\"/\">Home</a></body></html>")},
      {"/b", Response::html("<html><head><title>Beta page</title></head><body><h1>Beta</h1>"
                            "<p>Beta words of content here.</p><a href=\"/a\">Alpha</a></body></html>")},
  });
}

inline CrawlConfig site_config(const testkit::HttpServer& server) {
  auto config = core::default_crawl_config();
  config.start_urls = {server.url("/")};
  config.store_html = true;
  return config;
}

// Name and price are pasted unescaped into HTML, JSON and a URL, so pass plain words without
// quotes, spaces or angle brackets.
inline std::string product_page(const std::string& name, const std::string& price) {
  return "<html lang=\"en\"><head><title>" + name + "</title>"
         "<meta name=\"description\" content=\"The " + name + " for every kitchen.\">"
         "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
         "\"name\":\"" + name + "\",\"image\":\"https://cdn.test/" + name + ".jpg\",\"brand\":{\"@type\":\"Brand\",\"name\":\"Acme\"},\"sku\":\"SKU-" + name + "\","
         "\"offers\":{\"@type\":\"Offer\",\"price\":\"" + price + "\",\"priceCurrency\":\"EUR\","
         "\"availability\":\"https://schema.org/InStock\"}}</script></head>"
         "<body><h1>" + name + "</h1><p>The " + name + " is made of steel and costs " + price +
         " EUR. Acme ships it in two days.</p><a href=\"/\">Shop</a></body></html>";
}

// A shop: the home page and three products with JSON-LD.
inline void serve_shop(testkit::HttpServer& server) {
  using testkit::Response;
  server.routes({
      {"/", Response::html("<html><head><title>Acme shop</title></head><body><h1>Acme</h1><p>Kitchen tools.</p>"
                           "<a href=\"/kettle\">Kettle</a> <a href=\"/pan\">Pan</a> <a href=\"/pot\">Pot</a>"
                           "</body></html>")},
      {"/kettle", Response::html(product_page("Kettle", "39.00"))},
      {"/pan", Response::html(product_page("Pan", "25.00"))},
      {"/pot", Response::html(product_page("Pot", "31.00"))},
  });
}

// Waits (at most a minute) until the backend sees the crawl settled.
inline CrawlState wait_settled(Backend& backend) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto s = backend.crawl_state();
    // Idle counts as settled too, so call this only after start_crawl has returned.
    if (s == CrawlState::Finished || s == CrawlState::Failed || s == CrawlState::Idle) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Past the deadline the current state is returned as it is: a stuck crawl fails the caller's
  // comparison instead of hanging the test.
  return backend.crawl_state();
}

}  // namespace brinvalk::backend::testing

namespace brinvalk::backend::testing {

inline core::PageRecord page(const std::string& url, std::uint16_t status = 200) {
  core::PageRecord r;
  r.url = url;
  r.is_internal = true;
  r.resource_type = core::ResourceType::Html;
  r.fetch.url = url;
  r.fetch.final_url = url;
  r.fetch.status = status;
  // Any status but 200 gets this text, 301 and 500 included.
  r.fetch.status_text = status == 200 ? "OK" : "Not Found";
  r.fetch.content_type = "text/html";
  core::PageData d;
  d.titles = {"Title of " + url};
  d.text = "words of the page " + url;
  // Four fixed words and the URL make five.
  d.word_count = 5;
  r.data = d;
  return r;
}

// A crawl file in the data directory's crawls folder, closed again.
struct CrawlFile {
  fs::path path;
  // Still held on return: tests may queue issues or links through it, and drop it before the
  // backend opens the file.
  std::shared_ptr<store::CrawlStore> store;
};
inline CrawlFile make_crawl_file(const fs::path& dir, const std::string& name, const std::vector<core::PageRecord>& pages,
                                 core::CrawlConfig config = core::default_crawl_config()) {
  fs::create_directories(dir / "crawls");
  auto path = dir / "crawls" / (name + ".brinvalk");
  if (config.start_urls.empty()) config.start_urls = {"https://site.test/"};
  auto store = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(store) << (store ? "" : store.error().display());
  for (const auto& p : pages) EXPECT_TRUE((*store)->queue_page(p));
  // Pages are only queued above; they are flushed before the state says Finished.
  EXPECT_TRUE((*store)->flush());
  EXPECT_TRUE((*store)->set_state(CrawlState::Finished));
  return {path, *store};
}

// Counts from 0, in order: a prefix ending in "p" with n = 3 gives p0, p1 and p2.
inline std::vector<core::PageRecord> pages_of(const std::string& prefix, int n, std::uint16_t status = 200) {
  std::vector<core::PageRecord> out;
  for (int i = 0; i < n; ++i) out.push_back(page(prefix + std::to_string(i), status));
  return out;
}

}  // namespace brinvalk::backend::testing
