#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "brinvalk/mirror/state.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "engine/job.hpp"
#include "engine_support.hpp"

namespace brinvalk::mirror {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_mirror;
using test::TempDir;
using testkit::HttpServer;
using testkit::Request;
using testkit::Response;

constexpr const char* kLastModified = "Mon, 02 Jan 2023 10:00:00 GMT";

// A fixture site that answers If-Modified-Since like a static file server.
void serve_site(HttpServer& server, std::map<std::string, Response> site) {
  auto pages = std::make_shared<std::map<std::string, Response>>(std::move(site));
  server.fallback([pages](const Request& req) {
    auto it = pages->find(req.target);
    if (it == pages->end()) return Response::text("missing", 404);
    Response r = it->second;
    if (r.status == 200) {
      r.headers.emplace_back("Last-Modified", kLastModified);
      if (req.header("If-Modified-Since") == std::string(kLastModified)) return Response::text("", 304);
    }
    return r;
  });
}

Response css(std::string body) { return Response::text(std::move(body), 200, "text/css"); }

std::map<std::string, Response> small_site() {
  return {
      {"/", Response::html(R"(<html><head><link rel="stylesheet" href="style.css"></head><body>
<a href="a.html">A</a> <a href="/moved">M</a> <a href="q?x=1">Q</a> <a href="/private/p.html">P</a>
<img src="img.png" srcset="img.png 1x, img2.png 2x"></body></html>)")},
      {"/style.css", css(R"(@import "extra.css"; body { background: url(img.png) })")},
      {"/extra.css", css("p { color: red }")},
      {"/img.png", Response::text("PNG1", 200, "image/png")},
      {"/img2.png", Response::text("PNG2", 200, "image/png")},
      {"/a.html", Response::html(R"(<a href="/">home</a>)")},
      {"/moved", Response::redirect(301, "/b.html")},
      {"/b.html", Response::html("<p>b</p>")},
      {"/q?x=1", Response::html("<p>query</p>")},
      {"/robots.txt", Response::text("User-agent: *\nDisallow: /private/\n")},
      {"/private/p.html", Response::html("secret")},
  };
}

core::MirrorOptions wget_mirror_options(const HttpServer& server, const fs::path& dir) {
  auto o = test::options_for({server.url("/")}, dir);
  o.recursive = o.mirror = o.timestamping = true;
  o.level = 0;
  o.page_requisites = o.convert_links = o.adjust_extension = o.no_parent = o.no_host_directories = true;
  return o;
}

TEST(MirrorEngine, MirrorsASiteConvertsItsLinksAndKeepsItWhenUnchanged) {
  HttpServer server;
  serve_site(server, small_site());
  TempDir dir;
  auto run = run_mirror(wget_mirror_options(server, dir.path()));
  ASSERT_TRUE(run.report) << run.report.error().display();
  const auto& r = *run.report;
  EXPECT_EQ(r.stop_reason, core::MirrorStopReason::Completed);
  EXPECT_EQ(r.files_saved, 8u);
  EXPECT_EQ(r.files_failed, 0u);
  EXPECT_EQ(r.documents_converted, 2u);  // index.html and a.html; the CSS links stay as written
  EXPECT_EQ(read_file(dir.path() / "a.html"), R"(<a href="index.html">home</a>)");
  ASSERT_TRUE(r.root_index_path);
  EXPECT_EQ(*r.root_index_path, dir.path() / "index.html");
  for (const char* f : {"index.html", "style.css", "extra.css", "img.png", "img2.png", "a.html", "b.html",
                        "q?x=1.html"}) {
    EXPECT_TRUE(fs::is_regular_file(dir.path() / f)) << f;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "private"));
  EXPECT_FALSE(fs::exists(dir.path() / ".brinvalk-parts"));
  EXPECT_EQ(server.request_count("/robots.txt"), 1u);
  EXPECT_EQ(server.request_count("/private/p.html"), 0u);
  auto index = read_file(dir.path() / "index.html");
  EXPECT_NE(index.find(R"(href="b.html")"), std::string::npos) << index;
  EXPECT_NE(index.find(R"(href="q%3Fx=1.html")"), std::string::npos) << index;
  EXPECT_NE(index.find("img2.png 2x"), std::string::npos);
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->finished);
  EXPECT_EQ(state->redirects.at(server.url("/moved")), server.url("/b.html"));
  EXPECT_EQ(run.all<events::event::Started>().size(), 1u);
  EXPECT_EQ(run.all<events::event::Finished>().size(), 1u);
  EXPECT_EQ(run.all<events::event::Saved>().size(), 8u);

  // A second run asks with If-Modified-Since and keeps every copy.
  server.clear_log();
  auto again = run_mirror(wget_mirror_options(server, dir.path()));
  ASSERT_TRUE(again.report);
  EXPECT_EQ(again.report->files_saved, 0u);
  EXPECT_EQ(again.report->files_unchanged, 8u);

  EXPECT_EQ(again.report->files_failed, 0u);
  for (const auto& req : server.requests()) {
    if (req.path() != "/robots.txt" && req.path() != "/moved") {
      EXPECT_TRUE(req.header("If-Modified-Since")) << req.target;
    }
  }
  EXPECT_EQ(read_file(dir.path() / "index.html"), index);
}

TEST(MirrorEngine, ResumesAnUnfinishedRunFromItsStateFile) {
  HttpServer server;
  serve_site(server, {{"/", Response::html(R"(<a href="one.html">1</a>)")},
                      {"/one.html", Response::html("one")},
                      {"/two.html", Response::html("two")}});
  TempDir dir;
  engine::State st;
  st.finished = false;
  st.queue.push_back({server.url("/two.html"), 1, false, server.url("/"), false, false});
  st.seen = {server.url("/"), server.url("/two.html")};
  ASSERT_TRUE(engine::save_state(st, dir.path()));
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = true;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  // The queued item is fetched, the start URL it had seen is not queued again.
  EXPECT_EQ(server.request_count("/two.html"), 1u);
  EXPECT_EQ(server.request_count("/"), 0u);
  EXPECT_EQ(run.report->files_saved, 1u);

  // A damaged state file means a fresh start.
  test::write_file(dir.path() / ".brinvalk-mirror.json", "{\"version\":1,\"finished\":fal");
  server.clear_log();
  run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(server.request_count("/"), 1u);
  EXPECT_EQ(server.request_count("/one.html"), 1u);
}

// After a finished run the start URLs are queued again; its file records
// are kept only for files that still lie inside the folder, the later of two
// records of one URL winning.
TEST(MirrorEngine, RestartsAFinishedRunKeepingOnlyFilesInsideTheFolder) {
  HttpServer server;
  serve_site(server, {{"/", Response::html("<p>home</p>")}});
  TempDir dir;
  const auto out = dir.path() / "out";
  for (const char* f : {"kept.html", "a.html", "b.html"}) test::write_file(out / f, "x");
  test::write_file(dir.path() / "up.html", "x");
  engine::State st;
  st.finished = true;
  auto entry = [&](const std::string& target, std::string path) {
    FileEntry e;
    e.url = server.url(target);
    e.path = std::move(path);
    return e;
  };
  st.files = {entry("/kept.html", "kept.html"), entry("/up.html", "../up.html"),
              entry("/abs.html", (out / "kept.html").string()), entry("/twice.html", "a.html"),
              entry("/twice.html", "b.html")};
  st.seen = {server.url("/")};
  ASSERT_TRUE(engine::save_state(st, out));
  auto run = run_mirror(test::options_for({server.url("/")}, out));
  ASSERT_TRUE(run.report);
  EXPECT_EQ(server.request_count("/"), 1u);
  auto saved = engine::load_state(out);
  ASSERT_TRUE(saved);
  std::map<std::string, std::string> files;
  for (const auto& f : saved->files) files[f.url] = f.path;
  EXPECT_EQ(files.at(server.url("/kept.html")), "kept.html");
  EXPECT_EQ(files.at(server.url("/twice.html")), "b.html");
  EXPECT_FALSE(files.contains(server.url("/up.html")));
  EXPECT_FALSE(files.contains(server.url("/abs.html")));
}

TEST(MirrorEngine, AStopPutsRunningItemsBackInUrlOrder) {
  HttpServer server;
  Response stall;
  stall.stall = true;
  for (const char* p : {"/p2", "/p10", "/p1"}) server.route(p, stall);
  TempDir dir;
  // A list of start URLs without recursion asks no robots.txt: three requests.
  auto o = test::options_for({server.url("/p2"), server.url("/p10"), server.url("/p1"), server.url("/later")},
                             dir.path());
  o.concurrency = 3;
  auto stop = std::make_shared<events::StopSignal>();
  std::thread stopper([&] {
    for (int i = 0; i < 500 && server.requests().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop->stop();
  });
  auto run = run_mirror(o, stop);
  stopper.join();
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->stop_reason, core::MirrorStopReason::Cancelled);
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  std::vector<std::string> queued;
  for (const auto& item : state->queue) queued.push_back(item.url);
  EXPECT_EQ(queued, (std::vector<std::string>{server.url("/p1"), server.url("/p10"), server.url("/p2"),
                                              server.url("/later")}));
}

// Whether robots.txt keeps /private/p.html out, for robots.txt files that are
// reached through redirects, sit at the size cap, are missing, or name the
// agent by its product token.
TEST(MirrorEngine, RobotsTxtRedirectsSizeCapAndAgentToken) {
  const std::string rules = "User-agent: *\nDisallow: /private/\n";
  auto padded = [&](std::size_t size) { return rules + std::string(size - rules.size(), '#'); };
  struct Case {
    const char* name;
    int redirects;  // hops before robots.txt answers
    std::string body;
    int status;
    std::string user_agent;
    bool private_fetched;
    std::optional<std::uint64_t> cut_length = {};  // announced after the true one: no answer, not a cut file
  };
  const std::vector<Case> cases = {
      {"five redirects", 5, rules, 200, "", false},
      {"six redirects", 6, rules, 200, "", true},
      {"exactly 1 MiB", 0, padded(1048576), 200, "", false},
      {"one byte more", 0, padded(1048577), 200, "", true},
      {"missing", 0, "gone", 404, "", true},
      {"agent token", 0, "User-agent: MyBot\nDisallow: /private/\n\nUser-agent: *\nDisallow: /\n", 200,
       "MyBot/2.0 (+info)", false},
      {"conflicting lengths", 0, rules, 200, "", true, 25},  // cut there it would disallow "/"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.route("/", Response::html(R"(<a href="/a.html">a</a> <a href="/private/p.html">p</a>)"));
    server.route("/a.html", Response::html(R"(<a href="/private/p.html">p</a>)"));
    server.route("/private/p.html", Response::html("secret"));
    for (int hop = 0; hop < c.redirects; ++hop) {
      server.route(hop == 0 ? "/robots.txt" : "/r" + std::to_string(hop),
                   Response::redirect(302, "/r" + std::to_string(hop + 1)));
    }
    Response robots = Response::text(c.body, c.status);
    if (c.cut_length) {
      robots.with_header("Content-Length", std::to_string(c.body.size()));
      robots.announced_length = c.cut_length;
    }
    server.route(c.redirects == 0 ? "/robots.txt" : "/r" + std::to_string(c.redirects), std::move(robots));
    TempDir dir;
    auto o = test::options_for({server.url("/")}, dir.path());
    o.recursive = true;
    if (!c.user_agent.empty()) o.user_agent = c.user_agent;
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    EXPECT_EQ(server.request_count("/robots.txt"), 1u);
    EXPECT_EQ(server.request_count("/a.html"), 1u);
    EXPECT_EQ(server.request_count("/private/p.html"), c.private_fetched ? 1u : 0u);
    if (c.redirects == 6) {
      EXPECT_EQ(server.request_count("/r6"), 0u);
    }
  }
}

TEST(MirrorEngine, SeedsFromRobotsSitemapsAndSitemapXml) {
  HttpServer server;
  const std::string origin = server.url("");
  server.route("/robots.txt", Response::text("Sitemap: " + origin + "/maps/index.xml\n"));
  server.route("/maps/index.xml", Response::text("<sitemapindex><sitemap><loc>" + origin +
                                                     "/maps/pages.xml</loc></sitemap></sitemapindex>",
                                                 200, "application/xml"));
  server.route("/maps/pages.xml", Response::text("<urlset><url><loc>" + origin + "/from-map.html</loc></url>"
                                                     "<url><loc>http://elsewhere.test/x</loc></url></urlset>",
                                                 200, "application/xml"));
  server.route("/sitemap.xml", Response::text("<urlset><url><loc>" + origin + "/other.html</loc></url></urlset>",
                                              200, "application/xml"));
  server.route("/", Response::html("home"));
  server.route("/from-map.html", Response::html("m"));
  server.route("/other.html", Response::html("o"));
  TempDir dir;
  auto o = test::options_for({server.url("/"), server.url("/#again")}, dir.path());
  o.recursive = o.use_sitemaps = true;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 3u);
  EXPECT_EQ(server.request_count("/robots.txt"), 1u);
  EXPECT_EQ(server.request_count("/from-map.html"), 1u);
  EXPECT_EQ(server.request_count("/other.html"), 1u);
}

// Every index lists 1,000 indexes never seen before: 200 sitemaps are read
// and no more are queued.
TEST(MirrorEngine, SitemapIndexesThatFanOutAreReadABoundedNumber) {
  HttpServer server;
  const std::string origin = server.url("");
  server.fallback([origin](const Request& r) {
    if (r.path() == "/") return Response::html("home");
    if (!r.path().ends_with(".xml")) return Response::text("none", 404);
    const std::uint64_t n = r.path().starts_with("/idx/") ? std::stoull(r.path().substr(5)) : 0;
    std::string body = "<sitemapindex>";
    for (std::uint64_t k = 1; k <= 1000; ++k)
      body += "<sitemap><loc>" + origin + "/idx/" + std::to_string(n * 1000 + k) + ".xml</loc></sitemap>";
    return Response::text(body + "</sitemapindex>", 200, "application/xml");
  });
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = o.use_sitemaps = true;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 1u);
  std::size_t sitemaps = 0;
  for (const auto& r : server.requests()) sitemaps += r.path().ends_with(".xml");
  EXPECT_EQ(sitemaps, 200u);
}

// An index naming one sitemap 150 times and 60 others: the repeats take no
// room from the others, so all 61 are read, once each.
TEST(MirrorEngine, SitemapsNamedTwiceTakeNoRoomFromOthers) {
  HttpServer server;
  const std::string origin = server.url("");
  server.fallback([origin](const Request& r) {
    if (r.path() == "/") return Response::html("home");
    if (r.path() == "/sitemap.xml") {
      std::string body = "<sitemapindex>";
      for (int k = 0; k < 150; ++k) body += "<sitemap><loc>" + origin + "/maps/0.xml</loc></sitemap>";
      for (int k = 1; k <= 60; ++k)
        body += "<sitemap><loc>" + origin + "/maps/" + std::to_string(k) + ".xml</loc></sitemap>";
      return Response::text(body + "</sitemapindex>", 200, "application/xml");
    }
    if (r.path().starts_with("/maps/"))
      return Response::text("<urlset><url><loc>" + origin + "/p/" + r.path().substr(6) + ".html</loc></url></urlset>",
                            200, "application/xml");
    if (r.path().starts_with("/p/")) return Response::html("page");
    return Response::text("none", 404);
  });
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = o.use_sitemaps = true;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(server.request_count("/maps/0.xml"), 1u);
  EXPECT_EQ(server.request_count("/maps/60.xml"), 1u);
  EXPECT_EQ(run.report->files_saved, 62u);
}

TEST(MirrorEngine, StopBeforeTheFirstItemSavesTheQueue) {
  HttpServer server;
  serve_site(server, {{"/", Response::html("x")}});
  TempDir dir;
  auto stop = std::make_shared<events::StopSignal>();
  stop->stop();
  auto run = run_mirror(test::options_for({server.url("/"), server.url("/b")}, dir.path()), stop);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->stop_reason, core::MirrorStopReason::Cancelled);
  EXPECT_EQ(server.requests().size(), 0u);
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->finished);
  ASSERT_EQ(state->queue.size(), 2u);
  EXPECT_TRUE(state->queue[0].seed);
}

TEST(MirrorEngine, ContinuesAPartFileWithARangeRequest) {
  HttpServer server;
  const std::string body(5000, 'z');
  server.route("/big.bin", [body](const Request& req) {
    if (auto range = req.header("Range")) {
      auto from = std::stoull(range->substr(6));
      return Response::text(body.substr(from), 206, "application/octet-stream")
          .with_header("Content-Range", "bytes " + std::to_string(from) + "-4999/5000");
    }
    return Response::text(body, 200, "application/octet-stream");
  });
  TempDir dir;
  auto o = test::options_for({server.url("/big.bin")}, dir.path());
  o.continue_download = true;
  auto part = engine::part_file_path(dir.path(), server.url("/big.bin"));
  test::write_file(part, body.substr(0, 1200));
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 1u);
  EXPECT_EQ(server.requests().at(0).header("Range"), "bytes=1200-");
  EXPECT_EQ(read_file(dir.path() / ("127.0.0.1:" + std::to_string(server.port())) / "big.bin"), body);
  EXPECT_EQ(run.report->bytes_downloaded, 3800u);
  EXPECT_FALSE(fs::exists(part));
}

// A file served whole, or from the byte a Range asks for (416 past its end).
void serve_ranges(HttpServer& server, const std::string& path, const std::string& body) {
  server.route(path, [body](const Request& req) {
    if (auto range = req.header("Range")) {
      auto from = std::stoull(range->substr(6));
      if (from >= body.size()) return Response::text("", 416);
      return Response::text(body.substr(from), 206, "application/octet-stream")
          .with_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                            "/" + std::to_string(body.size()));
    }
    return Response::text(body, 200, "application/octet-stream");
  });
}

// wget -c: a file left at the URL's path by a cut-off download or another
// program, with no mirror state, is the start of the file.
TEST(MirrorEngine, ContinuesAFileLeftOnDiskWithoutState) {
  HttpServer server;
  const std::string body(5000, 'z');
  serve_ranges(server, "/big.bin", body);
  for (std::size_t have : {std::size_t{1200}, body.size()}) {
    SCOPED_TRACE(have);
    TempDir dir;
    auto o = test::options_for({server.url("/big.bin")}, dir.path());
    o.continue_download = o.no_host_directories = true;
    test::write_file(dir.path() / "big.bin", body.substr(0, have));
    auto before = server.requests().size();
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=" + std::to_string(have) + "-");
    EXPECT_EQ(read_file(dir.path() / "big.bin"), body);
    EXPECT_EQ(run.report->bytes_downloaded, body.size() - have);
    EXPECT_EQ(run.report->files_saved + run.report->files_unchanged, 1u);
    EXPECT_EQ(run.report->files_unchanged, have == body.size() ? 1u : 0u);
    EXPECT_FALSE(fs::exists(dir.path() / ".brinvalk-parts"));
  }
}

// With save_headers a part file, or a file a cut-off wget -S -c left, starts
// with the header block: the body goes on after it, from its own byte count.
TEST(MirrorEngine, ContinuesAfterASavedHeaderBlock) {
  HttpServer server;
  const std::string body(5000, 'z');
  serve_ranges(server, "/big.bin", body);
  const std::string block = "HTTP/1.1 200 OK\r\ncontent-type: application/octet-stream\r\n\r\n";
  for (bool left_on_disk : {false, true}) {
    SCOPED_TRACE(left_on_disk);
    TempDir dir;
    auto o = test::options_for({server.url("/big.bin")}, dir.path());
    o.continue_download = o.save_headers = o.no_host_directories = true;
    const auto start =
        left_on_disk ? dir.path() / "big.bin" : engine::part_file_path(dir.path(), server.url("/big.bin"));
    test::write_file(start, block + body.substr(0, 1200));
    auto before = server.requests().size();
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=1200-");
    EXPECT_EQ(read_file(dir.path() / "big.bin"), block + body);
    EXPECT_EQ(run.report->bytes_downloaded, 3800u);
    EXPECT_EQ(run.report->files_saved, 1u);
  }
}

// A download resumed from a local copy keeps that copy across a redirect:
// the target is asked for the same range and its answer is appended to it.
TEST(MirrorEngine, AResumedDownloadKeepsItsCopyAcrossARedirect) {
  HttpServer server;
  const std::string body(5000, 'z');
  server.route("/old.bin", Response::redirect(302, "/big.bin"));
  serve_ranges(server, "/big.bin", body);
  for (std::size_t have : {std::size_t{1200}, body.size()}) {
    SCOPED_TRACE(have);
    TempDir dir;
    auto o = test::options_for({server.url("/old.bin")}, dir.path());
    o.continue_download = o.no_host_directories = true;
    test::write_file(dir.path() / "old.bin", body.substr(0, have));
    auto before = server.requests().size();
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=" + std::to_string(have) + "-");
    EXPECT_EQ(run.report->files_failed, 0u);
    if (have < body.size()) {
      EXPECT_EQ(run.report->files_saved, 1u);
      EXPECT_EQ(read_file(dir.path() / "big.bin"), body);
    } else {
      EXPECT_EQ(run.report->files_unchanged, 1u);
    }
    EXPECT_EQ(read_file(dir.path() / "old.bin"), body.substr(0, have));
    EXPECT_FALSE(fs::exists(dir.path() / ".brinvalk-parts"));
  }
}

// -N without a record of the redirect compares with the file the target
// would be saved to, as the item's own copy would be compared.
TEST(MirrorEngine, TimestampingComparesTheCopyOfARedirectTarget) {
  HttpServer server;
  serve_site(server, {{"/old.html", Response::redirect(301, "/new.html")}, {"/new.html", Response::html("remote")}});
  TempDir dir;
  auto o = test::options_for({server.url("/old.html")}, dir.path());
  o.timestamping = o.no_host_directories = true;
  test::write_file(dir.path() / "new.html", "<p>local</p>");
  engine::set_file_mtime(dir.path() / "new.html", *engine::parse_http_date(kLastModified), 0);
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 0u);
  EXPECT_EQ(run.report->files_unchanged, 1u);
  EXPECT_EQ(read_file(dir.path() / "new.html"), "<p>local</p>");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests().back().header("If-Modified-Since"), std::string(kLastModified));
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  ASSERT_EQ(state->files.size(), 1u);
  EXPECT_EQ(state->files[0].url, server.url("/new.html"));
  EXPECT_EQ(state->files[0].path, "new.html");
}

// -nc keeps the file a redirect target would be saved to, as it keeps the
// item's own: the target is not fetched and its copy joins the mirror.
TEST(MirrorEngine, NoClobberKeepsTheFileOfARedirectTarget) {
  HttpServer server;
  server.route("/old.html", Response::redirect(301, "/new.html"));
  server.route("/new.html", Response::html("remote"));
  TempDir dir;
  auto o = test::options_for({server.url("/old.html")}, dir.path());
  o.no_clobber = o.no_host_directories = true;
  test::write_file(dir.path() / "new.html", R"(<a href="linked.html">kept</a>)");
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(read_file(dir.path() / "new.html"), R"(<a href="linked.html">kept</a>)");
  EXPECT_EQ(run.report->files_saved, 0u);
  EXPECT_EQ(run.report->files_unchanged, 1u);
  ASSERT_TRUE(run.report->root_index_path);
  EXPECT_EQ(*run.report->root_index_path, dir.path() / "new.html");
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/new.html");
}

// A tree kept without its state file (or one wget -k -K -E made): a
// converted page is followed through its backup, not its local names, and a
// page named after its query with an ending added is read as HTML.
TEST(MirrorEngine, KeptPagesWithoutStateAreFollowedAsServed) {
  HttpServer server;
  const std::string original = R"(<a href="page?id=2">p</a> <a href="sub/">s</a>)";
  server.route("/index.html", Response::html(original));
  server.route("/page?id=2", Response::html(R"(<a href="three.html">3</a>)"));
  server.route("/three.html", Response::html("three"));
  server.route("/sub/", Response::html("sub"));
  TempDir dir;
  auto o = test::options_for({server.url("/index.html")}, dir.path());
  o.recursive = o.no_clobber = o.convert_links = o.backup_converted = o.adjust_extension = true;
  o.no_host_directories = true;
  const std::string converted = R"(<a href="page%3Fid=2.html">p</a> <a href="sub/index.html">s</a>)";
  test::write_file(dir.path() / "index.html", converted);
  test::write_file(dir.path() / "index.html.orig", original);
  test::write_file(dir.path() / "page?id=2.html", R"(<a href="three.html">3</a>)");
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  std::multiset<std::string> targets;
  for (const auto& r : server.requests()) targets.insert(r.target);
  EXPECT_EQ(targets, (std::multiset<std::string>{"/robots.txt", "/sub/", "/three.html"}));
  EXPECT_EQ(run.report->files_failed, 0u);
  EXPECT_EQ(run.report->files_saved, 2u);
  EXPECT_EQ(run.report->files_unchanged, 2u);
  EXPECT_EQ(read_file(dir.path() / "index.html"), converted);
  EXPECT_EQ(read_file(dir.path() / "index.html.orig"), original);
}

// A page kept on disk whose own name holds a '?' (from %3F in its URL, which
// has no query) is read as the HTML its name ends in, and followed.
TEST(MirrorEngine, AKeptPageNamedWithAQuestionMarkIsFollowed) {
  HttpServer server;
  server.route("/what%3F.html", Response::html(R"(<a href="b.html">b</a>)"));
  server.route("/b.html", Response::html("b"));
  TempDir dir;
  auto o = test::options_for({server.url("/what%3F.html")}, dir.path());
  o.recursive = o.no_clobber = o.no_host_directories = true;
  test::write_file(dir.path() / "what?.html", R"(<a href="b.html">b</a>)");
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_unchanged, 1u);
  EXPECT_EQ(read_file(dir.path() / "b.html"), "b");
}

// A -k run killed in its conversion pass, after it converted a document and
// left the document's bytes as served beside it: the next run converts from
// those bytes and, without -K, leaves no backup behind.
TEST(MirrorEngine, ARunKilledWhileConvertingLeavesNoBackupAfterTheNext) {
  HttpServer server;
  serve_site(server, {{"/", Response::html(R"(<a href="/two.html">two</a>)")}, {"/two.html", Response::html("two")}});
  TempDir dir, killed;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = o.convert_links = o.timestamping = o.no_host_directories = true;
  o.robots = false;
  // What a kill as the pass begins leaves: the folder as it is then.
  auto at_kill = [&](const events::MirrorEvent& e) {
    if (std::holds_alternative<events::event::Converting>(e))
      fs::copy(dir.path(), killed.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };
  ASSERT_TRUE(run_mirror(o, nullptr, nullptr, {}, at_kill).report);
  const std::string converted = read_file(dir.path() / "index.html");
  ASSERT_EQ(converted, R"(<a href="two.html">two</a>)");
  // ... then the pass converted index.html and was killed.
  test::write_file(killed.path() / "index.html.orig", read_file(killed.path() / "index.html"));
  test::write_file(killed.path() / "index.html", converted);
  engine::set_file_mtime(killed.path() / "index.html", *engine::parse_http_date(kLastModified), 0);
  auto again = o;
  again.directory_prefix = killed.path();
  auto run = run_mirror(again);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 0u);
  EXPECT_EQ(read_file(killed.path() / "index.html"), converted);
  EXPECT_FALSE(fs::exists(killed.path() / "index.html.orig"));
}

// A page downloaded anew takes the place of the bytes an earlier backup
// holds: that backup must not be converted again later in its stead.
TEST(MirrorEngine, ANewDownloadRetiresTheBackupOfTheOldPage) {
  HttpServer server;
  std::string version = "v1";
  server.route("/index.html", [&version](const Request& req) {
    const std::string etag = "\"" + version + "\"";
    if (req.header("If-None-Match") == etag) return Response::text("", 304);
    return Response::html(R"(<a href="/two.html">)" + version + "</a>").with_header("ETag", etag);
  });
  server.route("/two.html", Response::html("two"));
  TempDir dir;
  auto o = test::options_for({server.url("/index.html")}, dir.path());
  o.recursive = o.convert_links = o.timestamping = o.no_host_directories = true;
  auto with_backup = o;
  with_backup.backup_converted = true;
  ASSERT_TRUE(run_mirror(with_backup).report);
  EXPECT_EQ(read_file(dir.path() / "index.html.orig"), R"(<a href="/two.html">v1</a>)");
  // A run without -K over an unchanged page leaves the backup -K kept.
  ASSERT_TRUE(run_mirror(o).report);
  EXPECT_EQ(read_file(dir.path() / "index.html.orig"), R"(<a href="/two.html">v1</a>)");

  version = "v2";
  for (const auto& options : {o, o, with_backup}) {
    auto run = run_mirror(options);
    ASSERT_TRUE(run.report);
    EXPECT_EQ(read_file(dir.path() / "index.html"), R"(<a href="two.html">v2</a>)");
    if (!options.backup_converted) {
      EXPECT_FALSE(fs::exists(dir.path() / "index.html.orig"));
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "index.html.orig"));
}

TEST(MirrorEngine, ContinuesFromAFinishedCopyWithIfRangeAndKeepsIt) {
  HttpServer server;
  std::string version = "v1";
  server.route("/f.bin", [&version](const Request& req) {
    const std::string etag = "\"" + version + "\"";
    if (req.header("Range") && req.header("If-Range") == etag) return Response::text("", 416);
    return Response::text("content " + version, 200, "application/octet-stream").with_header("ETag", etag);
  });
  TempDir dir;
  auto o = test::options_for({server.url("/f.bin")}, dir.path());
  o.continue_download = o.no_host_directories = true;
  ASSERT_TRUE(run_mirror(o).report);
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_unchanged, 1u);
  auto last = server.requests().back();
  EXPECT_EQ(last.header("Range"), "bytes=10-");
  EXPECT_EQ(last.header("If-Range"), "\"v1\"");
  EXPECT_EQ(read_file(dir.path() / "f.bin"), "content v1");
  EXPECT_FALSE(fs::exists(dir.path() / ".brinvalk-parts"));
  // A changed file answers the If-Range with the whole new body.
  version = "v22";
  run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 1u);
  EXPECT_EQ(read_file(dir.path() / "f.bin"), "content v22");
}

TEST(MirrorEngine, RetriesRetryableStatusesOnly) {
  HttpServer server;
  server.route_sequence("/flaky", {Response::text("busy", 503).with_header("Retry-After", "0"), Response::text("ok")});
  server.route("/gone", Response::text("no", 404).with_header("Retry-After", "1"));
  server.route("/loop", Response::redirect(302, "/loop2"));
  server.route("/loop2", Response::redirect(302, "/flaky"));
  TempDir dir;
  auto o = test::options_for({server.url("/flaky"), server.url("/gone"), server.url("/loop")}, dir.path());
  o.max_redirects = 1;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(server.request_count("/flaky"), 2u);
  EXPECT_EQ(server.request_count("/gone"), 1u);
  ASSERT_EQ(run.report->failures.size(), 2u);
  std::map<std::string, std::string> failures;
  for (const auto& f : run.report->failures) failures[f.url] = f.error;
  EXPECT_EQ(failures[server.url("/gone")], "HTTP 404 Not Found");
  EXPECT_EQ(failures[server.url("/loop")], "too many redirects");
  EXPECT_EQ(run.report->files_saved, 1u);
}

// A retry of a redirected download follows the redirect again: its target was
// marked seen by the failed attempt, not handled by another item.
TEST(MirrorEngine, ARetriedRedirectFetchesItsTargetOrFails) {
  HttpServer server;
  server.route("/r", Response::redirect(302, "/target"));
  server.route_sequence("/target", {Response::text("busy", 503).with_header("Retry-After", "0"), Response::text("ok")});
  server.route("/r-down", Response::redirect(302, "/down"));
  server.route("/down", Response::text("busy", 503).with_header("Retry-After", "0"));
  server.route("/loop", Response::redirect(302, "/loop2"));
  server.route("/loop2", Response::redirect(302, "/loop3"));
  server.route("/loop3", Response::redirect(302, "/loop2"));
  TempDir dir;
  auto o = test::options_for({server.url("/r"), server.url("/r-down"), server.url("/loop")}, dir.path());
  o.no_host_directories = true;
  o.tries = 3;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(read_file(dir.path() / "target"), "ok");
  EXPECT_EQ(server.request_count("/down"), 3u);
  std::map<std::string, std::string> failed, skipped;
  for (const auto& f : run.report->failures) failed[f.url] = f.error;
  for (const auto& e : run.all<events::event::Skipped>()) skipped[e.url] = e.reason;
  EXPECT_EQ(failed, (std::map<std::string, std::string>{{server.url("/r-down"), "HTTP 503 Service Unavailable"}}));
  // A loop inside one attempt still ends at its second visit.
  EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                         {server.url("/loop"), "redirect target " + server.url("/loop2") + " already handled"}}));
  EXPECT_EQ(run.report->files_saved, 1u);

  // A run stopped while the target was downloading resumes the redirected
  // item: its recorded hop is followed again although the target is seen.
  TempDir resumed;
  engine::State st;
  st.finished = false;
  st.queue.push_back({server.url("/r"), 0, false, std::nullopt, false, true});
  st.seen = {server.url("/r"), server.url("/target")};
  st.redirects = {{server.url("/r"), server.url("/target")}};
  ASSERT_TRUE(engine::save_state(st, resumed.path()));
  o = test::options_for({server.url("/r")}, resumed.path());
  o.no_host_directories = true;
  run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(read_file(resumed.path() / "target"), "ok");
  EXPECT_EQ(run.report->files_saved, 1u);
}

// A mirror run again over a finished one keeps its redirect records; a page
// that links both a redirect and its target still fetches the target once.
TEST(MirrorEngine, ARerunFetchesALinkedRedirectTargetOnce) {
  HttpServer server;
  server.route("/", Response::html(R"(<a href="/r">r</a> <a href="/target">t</a>)"));
  server.route("/r", Response::redirect(302, "/target"));
  server.route("/target", Response::text("ok"));
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.no_host_directories = o.recursive = true;
  o.concurrency = 1;
  for (int run_no = 1; run_no <= 2; ++run_no) {
    SCOPED_TRACE(run_no);
    auto before = server.request_count("/target");
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    EXPECT_EQ(server.request_count("/target"), before + 1);
    EXPECT_EQ(run.report->files_saved, 2u);
    EXPECT_EQ(run.report->files_skipped, 1u);
  }
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

// A recursive -nH -A html mirror of url into dir/ours: the files it left.
std::set<std::string> mirror_html_only(const std::string& url, const fs::path& dir) {
  auto o = test::options_for({url}, dir / "ours");
  o.no_host_directories = o.recursive = true;
  o.accept = {"html"};
  auto run = run_mirror(o);
  EXPECT_TRUE(run.report);
  auto files = files_under(dir / "ours");
  files.erase(".brinvalk-mirror.json");
  return files;
}

// The same with GNU wget into dir/wget; none when it is not installed.
std::optional<std::set<std::string>> wget_html_only(const std::string& url, const fs::path& dir) {
  if (!fs::exists("/usr/bin/wget")) return std::nullopt;
  const std::string cmd =
      "/usr/bin/wget -q -r -nH -A html -P '" + (dir / "wget").string() + "' '" + url + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  auto files = files_under(dir / "wget");
  files.erase("robots.txt");
  return files;
}

// Under -A html a link without an extension is fetched only for its links;
// where it redirects to a page the list accepts, that page is kept, and one
// the list turns away is not. GNU wget keeps the same pages (it reaches
// new.html by the link of b.html, which the redirect had marked as seen).
TEST(MirrorEngine, ARedirectTargetIsKeptByItsOwnName) {
  HttpServer server;
  server.route("/", Response::html(R"(<a href="/old">o</a> <a href="/list">l</a> <a href="/docs/b.html">b</a>)"));
  server.route("/old", Response::redirect(301, "/new.html"));
  server.route("/new.html", Response::html("new"));
  server.route("/list", Response::redirect(302, "/list/page"));
  server.route("/list/page", Response::html("list"));
  server.route("/docs/b.html", Response::html(R"(<a href="/new.html">n</a>)"));
  TempDir dir;
  auto ours = mirror_html_only(server.url("/"), dir.path());
  EXPECT_EQ(read_file(dir.path() / "ours/new.html"), "new");
  EXPECT_EQ(ours, (std::set<std::string>{"index.html", "docs/b.html", "new.html"}));
  auto theirs = wget_html_only(server.url("/"), dir.path());
  if (!theirs) GTEST_SKIP() << "GNU wget is not installed";
  EXPECT_EQ(ours, *theirs);
}

// Under -A html a page is kept by its whole local name when its URL has no
// query: about@me.html and what?.html (from what%3F.html) were cut at the '@'
// or '?' as if a query began there, so they were fetched and then deleted.
// GNU wget keeps both. A page with a query is still tested without it.
TEST(MirrorEngine, TheAcceptListTestsANameWithoutQueryWhole) {
  HttpServer server;
  server.routes({
      {"/", Response::html(R"(<a href="about@me.html">a</a> <a href="what%3F.html">w</a> <a href="page.html?x=1">p</a>)")},
      {"/about@me.html", Response::html("about")},
      {"/what%3F.html", Response::html("what")},
      {"/page.html?x=1", Response::html("page")},
  });
  TempDir dir;
  EXPECT_EQ(mirror_html_only(server.url("/"), dir.path()),
            (std::set<std::string>{"index.html", "about@me.html", "what?.html", "page.html?x=1"}));
  auto theirs = wget_html_only(server.url("/"), dir.path());
  if (!theirs) GTEST_SKIP() << "GNU wget is not installed";
  EXPECT_TRUE(theirs->contains("about@me.html") && theirs->contains("what?.html"));
}

// -L follows links relative to the page's folder only: GNU wget leaves a
// link from the site's root ("/root.html") as it leaves an absolute one.
TEST(MirrorEngine, RelativeOnlyLeavesLinksFromTheRoot) {
  HttpServer server;
  const std::string abs = server.url("/abs.html");
  server.routes({
      {"/docs/", Response::html("<a href='/root.html'>r</a> <a href='sub.html'>s</a> <a href='" + abs + "'>a</a>")},
      {"/root.html", Response::html("root")},
      {"/docs/sub.html", Response::html("sub")},
      {"/abs.html", Response::html("abs")},
  });
  TempDir dir;
  auto o = test::options_for({server.url("/docs/")}, dir.path() / "ours");
  o.no_host_directories = o.recursive = o.relative_only = true;
  ASSERT_TRUE(run_mirror(o).report);
  auto ours = files_under(dir.path() / "ours");
  ours.erase(".brinvalk-mirror.json");
  EXPECT_EQ(ours, (std::set<std::string>{"docs/index.html", "docs/sub.html"}));
  if (!fs::exists("/usr/bin/wget")) GTEST_SKIP() << "GNU wget is not installed";
  const std::string cmd = "/usr/bin/wget -q -r -nH -L -P '" + (dir.path() / "wget").string() + "' '" +
                          server.url("/docs/") + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  auto theirs = files_under(dir.path() / "wget");
  theirs.erase("robots.txt");
  EXPECT_EQ(ours, theirs);
}

// A link-local address (cloud metadata) is refused before any connection,
// at the first attempt, whatever `tries` allows, and the failure says so. The
// test's socket opener opens loopback sockets only: nothing leaves the machine
// even if the guard let an address through.
TEST(MirrorEngine, AddressGuardRefusalsFailAtTheFirstAttempt) {
  HttpServer server;
  const std::string port = std::to_string(server.port());
  server.route("/", Response::redirect(302, "http://meta.test:" + port + "/latest/meta-data/"));
  std::mutex mu;
  std::vector<std::string> opened;
  engine::PrepareHooks hooks;
  hooks.resolve = {"meta.test:" + port + ":169.254.169.254"};
  hooks.open_socket = [&](int family, int socktype, int protocol, const std::string& address) {
    std::lock_guard lock(mu);
    opened.push_back(address);
    return address == "127.0.0.1" ? ::socket(family, socktype, protocol) : -1;
  };
  TempDir dir;
  auto o = test::options_for({server.url("/"), "http://169.254.169.254/", "http://[fe80::1]:" + port + "/"}, dir.path());
  o.tries = 20;
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  capture->set_level(spdlog::level::debug);
  spdlog::set_default_logger(capture);
  auto run = run_mirror(o, nullptr, nullptr, hooks);
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(run.report);
  std::map<std::string, std::string> failures;
  for (const auto& f : run.report->failures) failures[f.url] = f.error;
  const std::string why = " is a link-local address (cloud instance metadata and other machine-local services are not downloaded)";
  EXPECT_EQ(failures, (std::map<std::string, std::string>{{server.url("/"), "blocked: 169.254.169.254" + why},
                                                          {"http://169.254.169.254/", "blocked: 169.254.169.254" + why},
                                                          {"http://[fe80::1]:" + port + "/", "blocked: fe80::1" + why}}));
  EXPECT_EQ(log.str().find("retrying"), std::string::npos) << log.str();
  EXPECT_EQ(server.request_count("/"), 1u);
  std::lock_guard lock(mu);
  for (const auto& address : opened) EXPECT_EQ(address, "127.0.0.1");
}

// A certificate that does not verify (here no CA vouches for it) fails the
// file at its first attempt: it was retried `tries` times, minutes of waits
// with the default 20 before the mirror gave up.
TEST(MirrorEngine, UntrustedCertificatesFailAtTheFirstAttempt) {
  HttpServer server(testkit::TlsOptions{.self_signed = true});
  server.route("/", Response::html("secure"));
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.tries = 3;
  o.waitretry = 0;
  engine::PrepareHooks hooks;
  hooks.extra_ca_pem = testkit::test_ca_pem();
  auto run = run_mirror(o, nullptr, nullptr, hooks);
  ASSERT_TRUE(run.report);
  ASSERT_EQ(run.report->failures.size(), 1u);
  EXPECT_NE(run.report->failures[0].error.find("certificate"), std::string::npos) << run.report->failures[0].error;
  EXPECT_EQ(server.connection_count(), 1u);

  // With --no-check-certificate the same server is mirrored.
  o.no_check_certificate = true;
  run = run_mirror(o, nullptr, nullptr, hooks);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 1u);
  EXPECT_TRUE(run.report->failures.empty());
}

// A port where nothing listens, and plain HTTP where the URL asks for TLS,
// fail the file at the first attempt as wget does: each was tried `tries`
// times, two and a half minutes of waits with the defaults. The refusal is
// named (libcurl's text alone does not tell it from an unreachable host). A
// server that cuts the connection before answering is tried again.
TEST(MirrorEngine, FailuresThatRecurFailAtTheFirstAttempt) {
  testkit::ClosedPorts closed(1);
  // A plain HTTP server answers a TLS hello with a 400 of its own at once.
  int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(plain, 8), 0);
  ::getsockname(plain, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread plain_server([plain] {
    for (int c; (c = ::accept(plain, nullptr, nullptr)) >= 0; ::close(c)) {
      char hello[512];
      (void)::recv(c, hello, sizeof hello, 0);
      const std::string_view bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(c, bad.data(), bad.size(), MSG_NOSIGNAL);
    }
  });
  struct Stop {
    int fd;
    std::thread& t;
    ~Stop() {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      t.join();
    }
  } stop_plain{plain, plain_server};
  HttpServer cut;
  cut.route("/", Response{.drop = true});
  struct Case {
    std::string url;
    std::string error_part;
    std::size_t attempts;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/", "Couldn't connect to server: Connection refused", 1},
      {"https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", "SSL", 1},
      {cut.url("/"), "", 3},
  };
  for (const auto& c : cases) {
    std::atomic<std::size_t> opened{0};
    engine::PrepareHooks hooks;
    hooks.open_socket = [&](int family, int socktype, int protocol, const std::string&) {
      ++opened;
      return ::socket(family, socktype, protocol);
    };
    TempDir dir;
    auto o = test::options_for({c.url}, dir.path());
    o.tries = 3;
    o.waitretry = 0;
    auto run = run_mirror(o, nullptr, nullptr, hooks);
    ASSERT_TRUE(run.report) << c.url;
    ASSERT_EQ(run.report->failures.size(), 1u) << c.url;
    EXPECT_NE(run.report->failures[0].error.find(c.error_part), std::string::npos) << run.report->failures[0].error;
    EXPECT_EQ(opened.load(), c.attempts) << c.url << ": " << run.report->failures[0].error;
  }
}

TEST(MirrorEngine, ErrorPagesSizeLimitsHeadersAndSharedRedirectTargets) {
  HttpServer server;
  server.route("/missing", Response::html("<p>custom 404</p>", 404));
  server.route("/big", Response::text(std::string(500, 'b')));
  server.route("/gone", Response::html(std::string(500, 'g'), 404));
  server.route("/page", Response::html("<p>page</p>"));
  auto old = Response::html("<p>old</p>");
  old.protocol = "HTTP/1.0";
  server.route("/old", old);
  server.route("/r1", Response::redirect(302, "/page"));
  server.route("/r2", Response::redirect(302, "/page"));
  // Chunked: the Content-Length it also sends is no size.
  Response chunky = Response::text("small");
  chunky.chunked = true;
  server.route("/chunky", std::move(chunky).with_header("Content-Length", "99999"));
  TempDir dir;
  auto o = test::options_for({server.url("/missing"), server.url("/big"), server.url("/r1"), server.url("/r2"),
                              server.url("/old"), server.url("/gone"), server.url("/chunky")},
                             dir.path());
  o.no_host_directories = o.content_on_error = o.save_headers = true;
  o.max_file_size = 100;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  std::map<std::string, std::string> failed, skipped;
  for (const auto& f : run.report->failures) failed[f.url] = f.error;
  for (const auto& e : run.all<events::event::Skipped>()) skipped[e.url] = e.reason;
  EXPECT_EQ(failed[server.url("/missing")], "HTTP 404 Not Found (content saved)");
  EXPECT_EQ(skipped[server.url("/big")], "500 bytes exceeds max_file_size");
  // An error body over the size limit is dropped, so it is not reported as saved.
  EXPECT_EQ(failed[server.url("/gone")], "HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  EXPECT_EQ(skipped[server.url("/r2")], "redirect target " + server.url("/page") + " already handled");
  EXPECT_FALSE(skipped.contains(server.url("/chunky")));
  EXPECT_NE(read_file(dir.path() / "chunky").find("\r\n\r\nsmall"), std::string::npos);
  EXPECT_EQ(run.report->files_saved, 3u);  // the error page is kept but not counted
  auto page = read_file(dir.path() / "page");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\ncontent-type: text/html", 0), 0u) << page;
  // The status line keeps the protocol the server answered with.
  EXPECT_EQ(read_file(dir.path() / "old").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_NE(page.find("\r\n\r\n<p>page</p>"), std::string::npos);
  EXPECT_NE(read_file(dir.path() / "missing").find("custom 404"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "big"));
}

TEST(MirrorEngine, RemoteContentNeverReplacesTheEnginesFiles) {
  HttpServer server;
  std::string links = R"(<a href="/.brinvalk-mirror.json">s</a><a href="/.brinvalk-parts/x">p</a>
<a href="/a/.brinvalk-mirror.json">a</a><a href="/r1">r</a>)";
  for (const char* p : {"/", "/a/"}) server.route(p, Response::html(links));
  for (const char* p : {"/.brinvalk-mirror.json", "/.brinvalk-parts/x", "/a/.brinvalk-mirror.json"}) {
    server.route(p, Response::text("{\"version\":1,\"evil\":true}", 200, "application/json"));
  }
  server.route("/r1", Response::redirect(302, "/.brinvalk-mirror.json?x"));
  for (int variant = 0; variant < 3; ++variant) {
    TempDir dir;
    auto o = test::options_for({server.url("/a/")}, dir.path());
    o.recursive = true;
    o.level = 0;
    o.no_host_directories = variant == 0;
    o.no_directories = variant == 1;
    o.cut_dirs = variant == 2 ? 1 : 0;
    o.no_host_directories = o.no_host_directories || variant == 2;
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report) << variant;
    EXPECT_GE(run.report->files_saved, 3u) << variant;
    auto state = engine::load_state(dir.path());
    ASSERT_TRUE(state) << variant << ": " << read_file(dir.path() / ".brinvalk-mirror.json");
    EXPECT_TRUE(state->finished);
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      auto rel = fs::relative(e.path(), dir.path()).string();
      EXPECT_EQ(rel.find(".."), std::string::npos) << rel;
      EXPECT_NE(rel, ".brinvalk-parts") << variant;
    }
  }
}

TEST(MirrorEngine, SymbolicLinksOutOfTheFolderAreNeverWrittenThrough) {
  HttpServer server;
  server.route("/f.txt", Response::text("remote").with_header("Last-Modified", kLastModified));
  server.route("/d/g.txt", Response::text("remote g"));
  TempDir outside, dir;
  test::write_file(outside.path() / "victim.txt", "precious");
  const auto host = dir.path() / ("127.0.0.1:" + std::to_string(server.port()));
  fs::create_directories(host);
  fs::create_symlink(outside.path() / "victim.txt", host / "f.txt");
  fs::create_symlink(outside.path(), host / "d");
  auto options = [&](int mode) {
    auto o = test::options_for({server.url("/f.txt"), server.url("/d/g.txt")}, dir.path());
    o.continue_download = mode == 0;
    o.timestamping = mode == 1;
    o.ignore_state = true;
    o.tries = 1;
    return o;
  };
  for (int mode = 0; mode < 2; ++mode) {
    // The run removes the link at its end, as it removes an empty part folder.
    fs::create_symlink(outside.path(), dir.path() / ".brinvalk-parts");
    auto run = run_mirror(options(mode));
    ASSERT_TRUE(run.report);
    EXPECT_EQ(run.report->files_saved, 0u) << mode;  // the part folder leads out
    EXPECT_EQ(read_file(outside.path() / "victim.txt"), "precious") << mode;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1) << mode;
  }
  for (int mode = 0; mode < 2; ++mode) {
    auto run = run_mirror(options(mode));
    ASSERT_TRUE(run.report);
    // The link itself is replaced; the folder link is never written through.
    EXPECT_EQ(read_file(outside.path() / "victim.txt"), "precious") << mode;
    EXPECT_EQ(read_file(host / "f.txt"), "remote") << mode;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1) << mode;
    ASSERT_EQ(run.report->failures.size(), 1u) << mode;
    EXPECT_EQ(run.report->failures[0].url, server.url("/d/g.txt"));
  }
}

TEST(MirrorEngine, RefusesBadSetUpAndUnusableFolders) {
  TempDir dir;
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string> headers;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, {}, "config: no URL given"},
      {{"http://"}, {}, "invalid url: http://: "},
      {{" "}, {}, "invalid url: : "},
      {{"site.test"}, {"NoColon"}, "config: invalid header \"NoColon\" (expected \"Name: value\")"},
      {{"site.test"}, {" : v"}, "config: invalid header name \" \": invalid HTTP header name"},
      {{"site.test"}, {"X: a\x01"}, "config: invalid header value for \"X\": failed to parse header value"},
  };
  for (const auto& c : cases) {
    auto o = test::options_for(c.urls, dir.path());
    o.headers = c.headers;
    auto job = engine::prepare_job(o);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().display().substr(0, c.error.size()), c.error);
  }
  auto o = test::options_for({"http://127.0.0.1:9/"}, dir.path() / "file" / "below");
  test::write_file(dir.path() / "file", "x");
  auto run = run_mirror(o);
  ASSERT_FALSE(run.report);
  EXPECT_EQ(run.report.error().display().substr(0, 4), "io: ");

  o.directory_prefix = dir.path();
  o.use_renderer = true;
  run = run_mirror(o);
  ASSERT_FALSE(run.report);
  EXPECT_EQ(run.report.error().display(), "config: use_renderer is set but no PageRenderer was provided");
  EXPECT_TRUE(run.events.empty());

  // One job per output folder.
  o.use_renderer = false;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  run = run_mirror(o);
  ::close(fd);
  ASSERT_FALSE(run.report);
  EXPECT_EQ(run.report.error().display(), "another mirror job is writing into " + dir.path().string());
}

// A folder where the state file belongs is no state: the run downloads as a
// fresh one, and only its saves fail.
TEST(MirrorEngine, AFolderInPlaceOfTheStateFileIsNoState) {
  HttpServer server;
  server.route("/", Response::html("<p>home</p>"));
  TempDir dir;
  fs::create_directories(dir.path() / ".brinvalk-mirror.json");
  auto run = run_mirror(test::options_for({server.url("/")}, dir.path()));
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->stop_reason, core::MirrorStopReason::Completed);
  EXPECT_EQ(run.report->files_saved, 1u);
  EXPECT_EQ(server.request_count("/"), 1u);
}

// Answers each page with its own rendered form, or fails for the named one.
class FakeRenderer final : public engine::PageRenderer {
 public:
  explicit FakeRenderer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {}
  tl::expected<std::string, std::string> render(const std::string& url) override {
    std::lock_guard lock(mu_);
    asked.push_back(url);
    auto it = pages_.find(url);
    if (it == pages_.end()) return tl::unexpected(std::string("boom"));
    return it->second;
  }
  std::vector<std::string> asked;

 private:
  std::mutex mu_;
  std::map<std::string, std::string> pages_;
};

TEST(MirrorEngine, SavesHtmlPagesAsTheRendererShowsThem) {
  HttpServer server;
  server.route("/", Response::html(R"(<link rel="stylesheet" href="s.css"><script>/* adds a link */</script>)"));
  server.route("/s.css", css("p { color: red }"));
  server.route("/late.html", Response::html("<p>served</p>"));
  server.route("/broken.html", Response::html("<p>served</p>"));
  const std::string rendered = R"(<html><head><link rel="stylesheet" href="s.css"></head><body>)"
                               R"(<a href="late.html">late</a><a href="broken.html">b</a></body></html>)";
  auto renderer = std::make_shared<FakeRenderer>(
      std::map<std::string, std::string>{{server.url("/"), rendered}, {server.url("/late.html"), "<meta charset=iso-8859-1><p>late, rendered caf\xc3\xa9</p>"}});
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = o.page_requisites = o.no_host_directories = o.use_renderer = true;
  o.save_headers = true;  // no header block in a rendered page
  auto run = run_mirror(o, nullptr, renderer);
  ASSERT_TRUE(run.report) << run.report.error().display();
  EXPECT_EQ(read_file(dir.path() / "index.html"), rendered);
  // The DOM is UTF-8, whatever charset its markup still names: marked so.
  EXPECT_EQ(read_file(dir.path() / "late.html"), "\xEF\xBB\xBF<meta charset=iso-8859-1><p>late, rendered caf\xc3\xa9</p>");
  EXPECT_NE(read_file(dir.path() / "s.css").find("p { color: red }"), std::string::npos);
  ASSERT_EQ(run.report->failures.size(), 1u);
  EXPECT_EQ(run.report->failures[0].url, server.url("/broken.html"));
  EXPECT_EQ(run.report->failures[0].error, "render failed: boom");
  // Not retried; the style sheet is no HTML document and is not rendered.
  EXPECT_EQ(std::count(renderer->asked.begin(), renderer->asked.end(), server.url("/broken.html")), 1);
  EXPECT_EQ(renderer->asked.size(), 3u);
  EXPECT_EQ(run.report->files_saved, 3u);
  // Only the style sheet's body was received; the rendered page is read as UTF-8.
  EXPECT_EQ(run.report->bytes_downloaded, std::string("p { color: red }").size());
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  for (const auto& f : state->files) {
    if (f.path == "index.html") {
      EXPECT_EQ(f.charset, std::optional<std::string>("UTF-8"));
    }
  }
}

TEST(MirrorEngine, CredentialsGoOnlyToTheStartOrigins) {
  HttpServer site, other;
  site.route("/", Response::html(R"(<a href=")" + other.url("/x") + R"(">x</a>)"));
  other.route("/x", Response::text("x"));
  TempDir dir;
  auto o = test::options_for({site.url("/")}, dir.path());
  o.recursive = o.span_hosts = true;
  o.http_user = "user";
  o.http_password = "secret";
  o.robots = false;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(site.requests().at(0).header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests().at(0).header("Authorization"));
}

// An Authorization, a Cookie or a token given with --header is the user's login
// too: it goes to the start URL's site only, not to another server that a
// redirect of the start URL, a link under -H or a Sitemap line of robots.txt
// names. Other headers of the user's go everywhere.
TEST(MirrorEngine, OwnCredentialHeadersGoOnlyToTheStartOrigins) {
  HttpServer site, other;
  site.route("/", Response::redirect(302, "/home"));
  site.route("/home", Response::html(R"(<a href=")" + other.url("/linked") + R"(">x</a>)"));
  site.route("/robots.txt", Response::text("User-agent: *\nSitemap: " + other.url("/sitemap.xml") + "\n"));
  site.route("/moved", Response::redirect(301, other.url("/moved-here")));
  other.route("/linked", Response::text("x"));
  other.route("/moved-here", Response::text("y"));
  other.route("/sitemap.xml", Response::text("<urlset></urlset>"));
  TempDir dir;
  auto o = test::options_for({site.url("/"), site.url("/moved")}, dir.path());
  o.recursive = o.span_hosts = o.use_sitemaps = true;
  o.headers = {"Authorization: Bearer t0ken", "Cookie: sid=s3cret", "X-Api-Key: k3y", "X-Team: blue"};
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  ASSERT_FALSE(site.requests().empty());
  for (const auto& r : site.requests()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer t0ken") << r.target;
    EXPECT_EQ(r.header("Cookie"), "sid=s3cret") << r.target;
    EXPECT_EQ(r.header("X-Api-Key"), "k3y") << r.target;
  }
  std::set<std::string> reached;
  for (const auto& r : other.requests()) {
    reached.insert(r.path());
    EXPECT_FALSE(r.header("Authorization")) << r.target;
    EXPECT_FALSE(r.header("Cookie")) << r.target;
    EXPECT_FALSE(r.header("X-Api-Key")) << r.target;
    EXPECT_EQ(r.header("X-Team"), "blue") << r.target;
  }
  EXPECT_EQ(reached, (std::set<std::string>{"/robots.txt", "/sitemap.xml", "/linked", "/moved-here"}));
}

// Credentials written in a start URL log in like --http-user and stay out of
// every URL the job keeps: its state file lies in the mirror, in the clear.
TEST(MirrorEngine, StartUrlCredentialsLogInAndAreNotKept) {
  HttpServer site, other;
  site.route("/", testkit::require_basic("ann", "s@cret", Response::html(R"(<a href="a.html">a</a>)")));
  site.route("/a.html", testkit::require_basic("ann", "s@cret", Response::html("<p>a</p>")));
  other.route("/", Response::text("o"));
  auto with_login = [](std::string url) { return url.replace(0, 7, "http://ann:s%40cret@"); };
  TempDir dir;
  auto o = test::options_for({with_login(site.url("/")), other.url("/")}, dir.path());
  o.recursive = true;
  o.robots = false;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 3u);
  ASSERT_EQ(site.requests().size(), 2u);
  for (const auto& r : site.requests()) EXPECT_EQ(r.header("Authorization"), "Basic YW5uOnNAY3JldA==") << r.path();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests().at(0).header("Authorization"));
  EXPECT_EQ(read_file(dir.path() / engine::kStateFileName).find("cret"), std::string::npos);
  for (const auto& e : run.all<events::event::Saved>()) EXPECT_EQ(e.url.find("cret"), std::string::npos) << e.url;
  ASSERT_EQ(run.all<events::event::Started>().size(), 1u);
  EXPECT_EQ(run.all<events::event::Started>()[0].urls.at(0), site.url("/"));

  // One set of credentials per job.
  auto conflicting = o;
  conflicting.urls = {with_login(site.url("/")), "http://bob:x@" + other.url("/").substr(7)};
  auto refused = engine::prepare_job(conflicting);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("different user names or passwords"), std::string::npos);
  // --http-user takes the place of those in the URLs.
  conflicting.http_user = "cy";
  auto prepared = engine::prepare_job(conflicting);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->options.http_user, "cy");
  EXPECT_FALSE(prepared->seeds.at(1).has_credentials());
}

// A state file written while start URLs kept their login holds it in every
// URL: resumed, its records still match and the login leaves the file.
TEST(MirrorEngine, AResumedStateLosesTheLoginOfItsUrls) {
  HttpServer site;
  site.route("/b.html", testkit::require_basic("ann", "s3cret", Response::html("<p>b</p>")));
  auto with_login = [&](const std::string& path) { return site.url(path).replace(0, 7, "http://ann:s3cret@"); };
  TempDir dir;
  test::write_file(dir.path() / "a.html", "<p>a</p>");
  engine::State st;
  FileEntry a;
  a.url = with_login("/a.html");
  a.path = "a.html";
  a.links = {LinkRef{with_login("/b.html"), 0}};
  st.files = {a};
  st.redirects = {{with_login("/old"), with_login("/a.html")}};
  st.queue = {engine::Item{.url = with_login("/b.html"), .depth = 1, .referer = with_login("/a.html")}};
  st.seen = {with_login("/"), with_login("/a.html"), with_login("/b.html"), with_login("/old")};
  ASSERT_TRUE(engine::save_state(st, dir.path()));
  auto o = test::options_for({with_login("/")}, dir.path());
  o.recursive = o.no_host_directories = true;
  o.robots = false;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 1u);
  EXPECT_EQ(site.request_count("/"), 0u);
  EXPECT_EQ(read_file(dir.path() / "b.html"), "<p>b</p>");
  EXPECT_EQ(read_file(dir.path() / engine::kStateFileName).find("cret"), std::string::npos);
  auto saved = engine::load_state(dir.path());
  ASSERT_TRUE(saved);
  std::map<std::string, std::string> files;
  for (const auto& f : saved->files) files[f.url] = f.path;
  EXPECT_EQ(files, (std::map<std::string, std::string>{{site.url("/a.html"), "a.html"}, {site.url("/b.html"), "b.html"}}));
}

TEST(MirrorEngine, AnswersADigestChallengeAndKeepsAnsweringIt) {
  HttpServer site;
  testkit::DigestOptions digest;
  auto page = [&](std::string body) { return testkit::require_digest("user", "secret", Response::html(body), digest); };
  site.route("/", page(R"(<a href="a.html">a</a>)"));
  site.route("/a.html", page("<p>a</p>"));
  TempDir dir;
  auto o = test::options_for({site.url("/")}, dir.path());
  o.recursive = o.no_host_directories = true;
  o.robots = false;
  o.http_user = "user";
  o.http_password = "secret";
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->files_saved, 2u);
  EXPECT_EQ(read_file(dir.path() / "a.html"), "<p>a</p>");
  // Basic first; once the origin asked for Digest, every request answers it.
  auto requests = site.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].header("Authorization")->starts_with("Basic "));
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_TRUE(testkit::digest_matches(requests[i], "user", "secret", digest)) << requests[i].path();
}

TEST(MirrorEngine, AWrongDigestPasswordFailsAfterOneAnswer) {
  HttpServer site;
  site.route("/", testkit::require_digest("user", "secret", Response::html("x")));
  TempDir dir;
  auto o = test::options_for({site.url("/")}, dir.path());
  o.robots = false;
  o.tries = 1;
  o.http_user = "user";
  o.http_password = "wrong";
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  ASSERT_EQ(run.report->failures.size(), 1u);
  EXPECT_NE(run.report->failures[0].error.find("401"), std::string::npos);
  EXPECT_EQ(site.requests().size(), 2u);
}

TEST(MirrorEngine, ConcurrencyZeroStillDownloadsAndQuotaStops) {
  HttpServer server;
  std::map<std::string, Response> site{{"/", Response::html(R"(<a href="a">a</a><a href="b">b</a><a href="c">c</a>)")}};
  for (const char* p : {"/a", "/b", "/c"}) site[p] = Response::text(std::string(600, 'x'));
  serve_site(server, site);
  TempDir dir;
  auto o = test::options_for({server.url("/")}, dir.path());
  o.recursive = true;
  o.concurrency = 0;
  o.quota = 1000;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->stop_reason, core::MirrorStopReason::QuotaReached);
  // The page and two files pass 1000 bytes; the third file stays queued.
  EXPECT_EQ(run.report->files_saved, 3u);
  auto state = engine::load_state(dir.path());
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->finished);
  EXPECT_EQ(state->queue.size(), 1u);
}

// A failure of the local file system meets every attempt the same: the file
// fails at its first, whatever `tries` allows.
TEST(MirrorEngine, LocalFileSystemErrorsFailAtOnce) {
  HttpServer server;
  // Each folder's name is short enough, the whole path is not (PATH_MAX).
  std::string long_name;
  for (int i = 0; i < 25; ++i) long_name += "/" + std::string(190, 'd');
  long_name += "/f.txt";
  server.route(long_name, Response::text("long"));
  server.route("/ok.txt", Response::text("ok"));
  struct Case {
    std::string path;
    bool parts_out;  // the part folder is a link out of the output folder
    std::string error;
  } cases[] = {
      {long_name, false, "File name too long"},
      {"/ok.txt", true, ".brinvalk-parts leads out of the output folder"},
  };
  for (const auto& c : cases) {
    TempDir dir, outside;
    if (c.parts_out) fs::create_symlink(outside.path(), dir.path() / ".brinvalk-parts");
    auto o = test::options_for({server.url(c.path)}, dir.path());
    o.tries = 5;
    server.clear_log();
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report) << c.path;
    EXPECT_EQ(server.request_count(c.path), 1u) << c.path;
    ASSERT_EQ(run.report->failures.size(), 1u) << c.path;
    EXPECT_EQ(run.report->failures[0].error, c.error);
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }
}

// What stands on disk where no claim explains it (left by a run whose state
// is gone, or by another program) is passed over as a claim would be, and
// stays as it was: a file where a folder goes gives the folder a '_', a
// folder where a file goes gives the file a number.
TEST(MirrorEngine, WhatStandsOnDiskWhereAPathGoesIsPassedOver) {
  HttpServer server;
  server.route("/thing/", Response::html("<p>the folder's page</p>"));
  server.route("/thing", Response::html("<p>the file</p>"));
  struct Case {
    std::string url_path, existing, saved_as, body;
  } cases[] = {
      {"/thing/", "thing", "thing_/index.html", "<p>the folder's page</p>"},
      {"/thing", "thing/index.html", "thing~1", "<p>the file</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    TempDir dir;
    const fs::path site = dir.path() / ("127.0.0.1:" + std::to_string(server.port()));
    test::write_file(site / c.existing, "left before");
    auto run = run_mirror(test::options_for({server.url(c.url_path)}, dir.path()));
    ASSERT_TRUE(run.report);
    EXPECT_TRUE(run.report->failures.empty());
    EXPECT_EQ(run.report->files_saved, 1u);
    EXPECT_EQ(read_file(site / c.saved_as), c.body);
    EXPECT_EQ(read_file(site / c.existing), "left before");
  }
}

// Two different Content-Length values leave the body's end unknown: the
// download fails at once, with nothing saved, rather than keeping a file cut
// at the shorter value (a robots.txt so cut gives no rules, above); the
// same length twice is a plain response.
TEST(MirrorEngine, ConflictingContentLengthsFailAtOnceAndSaveNothing) {
  HttpServer server;
  const std::string page = "<title>Lengths</title><p>the whole page</p>";
  // The shorter value last, where the transfer would end the body.
  Response two = Response::html(page).with_header("Content-Length", std::to_string(page.size()));
  two.announced_length = 3;
  server.route("/two.html", std::move(two));
  server.route("/same.html", Response::html(page).with_header("Content-Length", std::to_string(page.size())));
  TempDir dir;
  auto o = test::options_for({server.url("/two.html"), server.url("/same.html")}, dir.path());
  o.no_host_directories = true;
  o.tries = 5;
  auto run = run_mirror(o);
  ASSERT_TRUE(run.report);
  EXPECT_EQ(server.request_count("/two.html"), 1u);
  ASSERT_EQ(run.report->failures.size(), 1u);
  EXPECT_EQ(run.report->failures[0].url, server.url("/two.html"));
  EXPECT_EQ(run.report->failures[0].error, "conflicting Content-Length values " + std::to_string(page.size()) + ", 3");
  EXPECT_FALSE(fs::exists(dir.path() / "two.html"));
  EXPECT_EQ(read_file(dir.path() / "same.html"), page);
  EXPECT_EQ(run.report->files_saved, 1u);
}

// Progress comes while a long download runs, with its bytes so far.
TEST(MirrorEngine, ProgressCountsTheBytesOfADownloadInProgress) {
  HttpServer server;
  Response slow = Response::text(std::string(30 * 1024, 'x'));
  slow.chunked = true;
  slow.chunk_size = 1024;
  slow.body_delay = std::chrono::milliseconds(100);  // 3 s in all
  server.route("/big.bin", slow);
  TempDir dir;
  auto run = run_mirror(test::options_for({server.url("/big.bin")}, dir.path()));
  ASSERT_TRUE(run.report);
  auto progress = run.all<events::event::Progress>();
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const auto& p) {
    return p.progress.files == 0 && p.progress.bytes > 0 && p.progress.bytes < 30 * 1024;
  }));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().progress.bytes, 30u * 1024);
  EXPECT_EQ(run.report->bytes_downloaded, 30u * 1024);
}

// The bytes of an attempt whose body was cut off leave the count again: each
// retry brings them anew, and a file that never arrived is no download. With
// continue_download they stay in the part file and the retry asks for the rest.
TEST(MirrorEngine, ACutOffAttemptTakesItsBytesBack) {
  for (bool resume : {false, true}) {
    HttpServer server;
    const std::string body(100, 'x');
    server.route("/cut.bin", [body](const Request& req) {
      if (auto range = req.header("Range")) {
        auto from = std::stoull(range->substr(6));
        return Response::text(body.substr(from), 206, "application/octet-stream")
            .with_header("Content-Range", "bytes " + std::to_string(from) + "-99/100");
      }
      Response cut = Response::text(body.substr(0, 40), 200, "application/octet-stream");
      cut.announced_length = 100;
      return cut;
    });
    server.route("/whole.txt", Response::text("7 bytes"));
    TempDir dir;
    auto o = test::options_for({server.url("/cut.bin"), server.url("/whole.txt")}, dir.path());
    o.tries = 3;
    o.continue_download = resume;
    auto run = run_mirror(o);
    ASSERT_TRUE(run.report);
    EXPECT_EQ(server.request_count("/cut.bin"), resume ? 2u : 3u) << resume;
    EXPECT_EQ(run.report->files_saved, resume ? 2u : 1u) << resume;
    const std::uint64_t bytes = resume ? 107 : 7;
    EXPECT_EQ(run.report->bytes_downloaded, bytes) << resume;
    auto progress = run.all<events::event::Progress>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().progress.bytes, bytes) << resume;
  }
}

// A stop during a download takes its bytes back too, unless the part file
// keeps them for the next run to continue; the last progress tells the same.
TEST(MirrorEngine, AStoppedDownloadTakesItsBytesBack) {
  for (bool resume : {false, true}) {
    HttpServer server;
    Response slow = Response::text(std::string(20 * 1024, 'x'), 200, "application/octet-stream");
    slow.chunked = true;
    slow.chunk_size = 1024;
    slow.body_delay = std::chrono::milliseconds(500);  // 10 s in all
    server.route("/big.bin", slow);
    TempDir dir;
    auto o = test::options_for({server.url("/big.bin")}, dir.path());
    o.continue_download = resume;
    auto stop = std::make_shared<events::StopSignal>();
    auto run = run_mirror(o, stop, nullptr, {}, [&](const events::MirrorEvent& e) {
      if (const auto* p = std::get_if<events::event::Progress>(&e); p && p->progress.bytes > 0) stop->stop();
    });
    ASSERT_TRUE(run.report);
    EXPECT_EQ(run.report->stop_reason, core::MirrorStopReason::Cancelled);
    auto part = engine::part_file_path(dir.path(), server.url("/big.bin"));
    const std::uint64_t kept = resume ? fs::file_size(part) : 0;
    EXPECT_EQ(resume, kept > 0);
    EXPECT_EQ(run.report->bytes_downloaded, kept) << resume;
    auto progress = run.all<events::event::Progress>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().progress.bytes, kept) << resume;
  }
}

}  // namespace
}  // namespace brinvalk::mirror
