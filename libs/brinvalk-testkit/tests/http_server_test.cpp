#include "brinvalk/testkit/http_server.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brinvalk::testkit {
namespace {

struct Got {
  long status = 0;
  std::string body;
  CURLcode code = CURLE_OK;
};

size_t collect(char* p, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}

Got get(const std::string& url, const std::string* ca_pem = nullptr) {
  Got g;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 5L);
  curl_blob blob{};
  if (ca_pem != nullptr) {
    blob.data = const_cast<char*>(ca_pem->data());
    blob.len = ca_pem->size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  g.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &g.status);
  curl_easy_cleanup(h);
  return g;
}

TEST(HttpServer, ScriptedResponsesAndLog) {
  HttpServer server;
  std::string big(5000, 'x');
  for (auto enc : {Encoding::Identity, Encoding::Gzip, Encoding::Deflate, Encoding::Brotli}) {
    Response r = Response::text(big);
    r.encoding = enc;
    r.chunked = enc == Encoding::Gzip;
    server.route("/big", r);
    auto g = get(server.url("/big"));
    EXPECT_EQ(g.body, big) << int(enc);
  }
  server.route_sequence("/seq", {Response::text("a", 500), Response::text("b")});
  EXPECT_EQ(get(server.url("/seq")).status, 500);
  EXPECT_EQ(get(server.url("/seq")).body, "b");
  EXPECT_EQ(get(server.url("/seq?x=1")).body, "b");  // the path alone matches too
  EXPECT_EQ(get(server.url("/nothing")).status, 404);
  EXPECT_EQ(server.request_count("/seq"), 3u);
  auto log = server.requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().target, "/nothing");
  EXPECT_EQ(log.back().method, "GET");
  EXPECT_TRUE(log.back().header("host").has_value());
}

TEST(HttpServer, ServesADirectory) {
  auto dir = std::filesystem::temp_directory_path() / ("testkit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "index.html") << "<p>home</p>";
  std::ofstream(dir / "sub" / "a.css") << "p{}";
  std::ofstream(dir / "sub" / "b.js") << "x()";
  HttpServer server;
  server.serve_directory(dir);
  server.routes({{"/robots.txt", Response::text("User-agent: *\n")}, {"/sub/a.css", Response::text("routed")}});
  EXPECT_EQ(get(server.url("/robots.txt")).body, "User-agent: *\n");
  EXPECT_EQ(get(server.url("/")).body, "<p>home</p>");
  EXPECT_EQ(get(server.url("/sub/a.css")).body, "routed");  // routes come before files
  EXPECT_EQ(get(server.url("/sub/b.js")).body, "x()");
  EXPECT_EQ(get(server.url("/missing")).status, 404);
  std::filesystem::remove_all(dir);
}

TEST(HttpServer, CutOffAnswers) {
  HttpServer server;
  Response reset;
  reset.reset_after = 0;
  Response reset_mid = Response::text(std::string(20000, 'r'));
  reset_mid.reset_after = 3000;
  Response cut = Response::text("short");
  cut.announced_length = 100;
  server.routes({{"/reset", reset}, {"/reset-mid", reset_mid}, {"/cut", cut}});
  struct Case {
    std::string path;
    CURLcode code;
  } cases[] = {
      // A reset, not an orderly close (which reads as an empty reply or a partial body).
      {"/reset", CURLE_RECV_ERROR},
      {"/reset-mid", CURLE_RECV_ERROR},
      // The connection ends after the short body instead of waiting for the rest.
      {"/cut", CURLE_PARTIAL_FILE},
  };
  for (const auto& c : cases) EXPECT_EQ(get(server.url(c.path)).code, c.code) << c.path;
}

TEST(HttpServer, TlsWithTheTestCa) {
  HttpServer trusted{TlsOptions{}};
  trusted.route("/", Response::text("secure"));
  auto ok = get(trusted.url("/"), &test_ca_pem());
  EXPECT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
  EXPECT_EQ(ok.body, "secure");

  HttpServer self{TlsOptions{.self_signed = true}};
  auto bad = get(self.url("/"), &test_ca_pem());
  EXPECT_EQ(bad.code, CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
}  // namespace brinvalk::testkit
