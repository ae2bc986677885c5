#pragma once
// Small sites with the traps real documentation sites hold, for the tests
// that check a crawl's findings end to end.
#include <cstdint>
#include <string>
#include <vector>

#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::testkit {

// Home links to two pages that share a title and declare file: canonicals
// (as every page of Python's docs does), a class page named after an
// exception whose text says "was not found" (as the JDK's do), a real soft
// 404, an image, and one dead external URL per port: more unreachable URLs
// than HTML pages.
inline void serve_findings_site(HttpServer& server, const std::vector<std::uint16_t>& dead_ports) {
  auto page = [](const std::string& title, const std::string& head, const std::string& body) {
    return Response::html("<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title>" + head +
                          "</head><body>" + body + "</body></html>");
  };
  std::string home = "<h1>Home</h1><p>Welcome to the documentation of the small test site.</p><img src=\"/logo.png\">"
                     "<a href=\"/a\">Alpha</a> <a href=\"/b\">Beta</a> <a href=\"/class\">Class</a> "
                     "<a href=\"/oops\">Oops</a>";
  for (auto port : dead_ports)
    home += " <a href=\"http://127.0.0.1:" + std::to_string(port) + "/gone\">gone</a>";
  server.routes({
      {"/", page("Home", "", home)},
      {"/a", page("Shared title", "<link rel=\"canonical\" href=\"file:///build/html/a.html\">",
                  "<h1>Alpha</h1><p>Alpha explains the first part of the library in some detail.</p>"
                  "<a href=\"/\">Home</a>")},
      {"/b", page("Shared title", "<link rel=\"canonical\" href=\"file:///build/html/b.html\">",
                  "<h1>Beta</h1><p>Beta explains the second part of the library in some detail.</p>"
                  "<a href=\"/\">Home</a>")},
      {"/class", page("FileNotFoundException (Java SE 17 &amp; JDK 17)", "",
                      "<div>Module java.base</div><div>Package java.io</div><h1>Class FileNotFoundException</h1>"
                      "<ul><li>java.lang.Object</li><li>java.io.IOException</li></ul>"
                      "<pre>public class FileNotFoundException extends IOException</pre>"
                      "<p>Signals that a file was not found.</p><a href=\"/\">Home</a>")},
      {"/oops", page("Page not found", "", "<h1>Sorry</h1><p>We looked everywhere.</p><a href=\"/\">Home</a>")},
      {"/logo.png", Response::text("png", 200, "image/png")},
  });
}

// A hub whose 12,000 links name 500 pages: the first 10,000 only the first
// 250 of them (as Python's contents.html holds most of its pages only after
// its first 10,000 links); /t499 is gone.
inline constexpr int kHubTargets = 500;
inline void serve_link_hub(HttpServer& server) {
  std::string links;
  for (int i = 0; i < 12000; ++i) {
    const int t = i < 10000 ? i % 250 : 250 + (i - 10000) % 250;
    links += "<a href=\"/t" + std::to_string(t) + "\">" + std::to_string(t) + "</a>\n";
  }
  server.routes({{"/", Response::html("<html><head><title>Contents</title></head><body><h1>Contents</h1>" + links +
                                      "</body></html>")},
                 {"/t499", Response::text("gone", 404)}});
  server.fallback([](const Request& req) {
    if (!req.path().starts_with("/t")) return Response::text("no", 404);
    return Response::html("<html><head><title>Target " + req.path() + "</title></head><body><h1>" + req.path() +
                          "</h1><p>A target page.</p><a href=\"/\">Contents</a></body></html>");
  });
}

}  // namespace brinvalk::testkit
