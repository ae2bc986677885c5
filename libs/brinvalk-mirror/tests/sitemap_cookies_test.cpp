/*
 * Checks two readers that take text from outside: the one that pulls page addresses out of a
 * sitemap, plain or gzip-packed, and the one that loads a cookies.txt file into a cookie jar.
 * Sitemap input is built in memory, with a zlib helper producing the packed form. Cookie input
 * goes through a real temporary file that the fixture names, fills and removes. Expired cookies
 * are judged against a fixed clock, so results do not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <zlib.h>

#include "brinvalk/mirror/cookies.hpp"
#include "brinvalk/mirror/sitemap.hpp"

namespace {

using namespace brinvalk;
using mirror::sitemap::sitemap_locs;
using V = std::vector<std::string>;

// Packs the data in one deflate call. Window bits of 31 mean a 15-bit window plus 16, which makes
// zlib write a gzip header and trailer instead of its own. The output is sized from deflateBound,
// so a single Z_FINISH can complete, and is then trimmed to total_out.
std::string gzip(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, uLong(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Sitemap, Locs) {
  // Blanks around an address are trimmed, entities and CDATA are resolved, and any prefix counts,
  // even one that differs between the opening and closing tag. Empty elements, upper-case LOC and
  // a loc with attributes give nothing. The invalid byte becomes U+FFFD rather than dropping the
  // entry.
  const std::string xml =
      "<?xml version='1.0'?><urlset xmlns:image='x'>"
      "<url><loc>  https://s.test/a?x=1&amp;y=2 \n</loc></url>"
      "<url><loc><![CDATA[https://s.test/b]]></loc><image:loc>https://s.test/i.png</image:loc></url>"
      "<url><loc>\n\n   https://s.test/c\n  </loc></url>"
      "<url><loc></loc><loc>   </loc><LOC>https://s.test/upper</LOC><loc id=1>https://s.test/attr</loc></url>"
      "<url><ns:loc>https://s.test/mixed</other:loc><loc>bad \xff</loc></url></urlset>";
  auto r = sitemap_locs(xml);
  EXPECT_FALSE(r.is_index);
  EXPECT_EQ(r.locs, (V{"https://s.test/a?x=1&y=2", "https://s.test/b", "https://s.test/i.png", "https://s.test/c",
                       "https://s.test/mixed", "bad \uFFFD"}));
  EXPECT_EQ(sitemap_locs(gzip(xml)).locs, r.locs);

  // The later urlset does not change the verdict, while a prefixed sitemapindex is not taken as an
  // index.
  const std::string index = "<sitemapindex><sitemap><loc>https://s.test/s1.xml</loc></sitemap></sitemapindex><urlset/>";
  EXPECT_TRUE(sitemap_locs(index).is_index);
  EXPECT_FALSE(sitemap_locs("<ns:sitemapindex>").is_index);

  // A cut gzip stream gives the locs of what could be inflated.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "<loc>https://s.test/p" + std::to_string(i) + "</loc>\n";
  auto packed = gzip(many);
  auto cut = sitemap_locs(std::string_view(packed).substr(0, packed.size() / 2));
  EXPECT_GT(cut.locs.size(), 10u);
  EXPECT_LT(cut.locs.size(), 2000u);
  EXPECT_EQ(cut.locs.front(), "https://s.test/p0");
  // Half of the gzip signature, or a whole signature followed by junk, yields an empty list rather
  // than an error.
  EXPECT_TRUE(sitemap_locs("\x1f").locs.empty());
  EXPECT_TRUE(sitemap_locs("\x1f\x8b garbage").locs.empty());
}

class CookiesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("brinvalk-cookies-" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // Writes the text, loads it into a fresh jar and returns the raw cookies in jar order. The
  // temporary stream closes at the end of its statement, so the file is complete before it is
  // read.
  std::vector<std::string> load(const std::string& text, std::size_t expected_count) {
    std::ofstream(path_, std::ios::binary) << text;
    fetch::CookieJar jar;
    auto n = mirror::engine::load_cookies_txt(jar, path_, now_);
    EXPECT_TRUE(n.has_value());
    EXPECT_EQ(n.value_or(0), expected_count);
    std::vector<std::string> raw;
    for (const auto& c : jar.all()) raw.push_back(c.raw_cookie);
    return raw;
  }
  std::filesystem::path path_;
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

TEST_F(CookiesFile, Lines) {
  // Five of the lines count. The HttpOnly prefix is not a comment, an expiry of 1700003600 becomes
  // Max-Age 3600 against now_, and 1699999999 is one second too old. Empty, zero and negative
  // expiries give session cookies. An eighth field is cut off, while six fields or a blank in the
  // host drop the line.
  auto raw = load(
      "# Netscape HTTP Cookie File\n"
      "#HttpOnly_.shop.test\tTRUE\t/\tFALSE\t0\tsid\t42\n"
      "shop.test\tfalse\t/\ttrue\t1700003600\tsecure\tyes\r\n"
      "shop.test\tFALSE\t/\tFALSE\t1699999999\told\tgone\n"
      "shop.test\tFALSE\t/\tFALSE\t\tempty\tsession\n"
      "shop.test\tFALSE\tx\tFALSE\t-5\tpathless\tv\n"
      "shop.test\tFALSE\t/\tFALSE\t0\ttabbed\tbefore\tafter\n"
      "shop.test\tFALSE\t/\tFALSE\t0\tsix\n"
      "\n   \n"
      "bad host\tFALSE\t/\tFALSE\t0\tn\tv\n",
      5);
  EXPECT_EQ(raw, (V{"sid=42; Path=/; Domain=shop.test", "secure=yes; Path=/; Secure; Max-Age=3600",
                    "empty=session; Path=/", "pathless=v; Path=x", "tabbed=before; Path=/"}));
}

TEST_F(CookiesFile, Unreadable) {
  // Relies on the file not existing yet, which TearDown ensures after each test.
  fetch::CookieJar jar;
  auto missing = mirror::engine::load_cookies_txt(jar, path_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "config: cannot read cookies " + path_.string() + ": No such file or directory");
  std::ofstream(path_, std::ios::binary) << "shop.test\tFALSE\t/\tFALSE\t0\tn\t\xff\n";
  auto invalid = mirror::engine::load_cookies_txt(jar, path_);
  ASSERT_FALSE(invalid.has_value());
  // Only the start of the message is fixed for a file that is not valid UTF-8.
  EXPECT_EQ(invalid.error().display().rfind("config: cannot read cookies ", 0), 0u);
  auto folder = mirror::engine::load_cookies_txt(jar, path_.parent_path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().display(),
            "config: cannot read cookies " + path_.parent_path().string() + ": Is a directory");
}

}  // namespace
