// `crawl` while the site's name server fails for a while: the real program
// against a site on 127.0.0.1 named through a name server of the test's.
#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "brinvalk/testkit/name_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace json = core::json;
using testkit::NameServer;
using testkit::Response;

// Pages /p0.html … /p{n-1}.html, each linking the next.
void chain_site(testkit::HttpServer& server, int pages) {
  for (int i = 0; i < pages; ++i) {
    const std::string next = i + 1 < pages ? "<a href=\"/p" + std::to_string(i + 1) + ".html\">next</a>" : "";
    server.route("/p" + std::to_string(i) + ".html", Response::html(html_page("Page " + std::to_string(i), next)));
  }
}

// The crawl's first lookup gets no answer at all (every try dropped), and
// later, with addresses asked again for every request, the name is said not
// to exist twice: every page is still fetched, and the crawl is whole.
TEST(CrawlNameLookup, ANameServerThatFailsForAWhileCostsNoPage) {
  testkit::HttpServer server;
  chain_site(server, 30);
  NameServer names(std::map<std::string, std::string>{{"site.test", "127.0.0.1"}});
  names.set_rule([](const std::string& name, std::uint16_t, int times) {
    if (name != "site.test") return NameServer::Reply::NoSuchName;
    if (times <= 3) return NameServer::Reply::Silent;  // the first lookup's three tries
    if ((times == 5 || times == 6)) return NameServer::Reply::NoSuchName;
    return NameServer::Reply::Answer;
  });
  DataDir data;
  RunOptions options;
  options.env = {{"BRINVALK_TEST_NAME_SERVERS", names.address()}, {"BRINVALK_TEST_ADDRESS_LIFE_MS", "0"}};
  const std::string start = "http://site.test:" + std::to_string(server.port()) + "/p0.html";
  auto r = data.run({"--json", "-q", "crawl", start, "--threads", "2"}, options);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto v = json::parse(r.out);
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ(v->find("state")->as_string(), "finished");
  EXPECT_FALSE(v->find("incomplete")->as_bool()) << r.out;
  EXPECT_EQ(v->find("stats")->find("crawled")->as_uint(), 30u) << r.out;
  EXPECT_EQ(v->find("stats")->find("errors")->as_uint(), 0u) << r.out;
  EXPECT_EQ(v->find("stats")->find("network_failures")->as_uint(), 0u) << r.out;
  EXPECT_GE(names.asked("site.test", NameServer::kTypeA), 7);  // the gap and the "no such name" answers were met
}

}  // namespace
}  // namespace brinvalk::cli::test
