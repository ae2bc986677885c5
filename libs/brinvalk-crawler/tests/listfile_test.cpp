#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brinvalk/crawler/listfile.hpp"
#include "brinvalk/testkit/http_server.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler::listfile;
namespace fs = std::filesystem;

namespace {

using Urls = std::vector<std::string>;

class ListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brinvalk-listfile-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path copy_fixture(const std::string& fixture, const std::string& name) {
    fs::path p = dir_ / name;
    fs::copy_file(fs::path(BRINVALK_TEST_DATA) / "listfile" / fixture, p);
    return p;
  }

  fs::path dir_;
};

}  // namespace

TEST(UrlEntryFilter, Candidates) {
  Urls list;
  std::unordered_set<std::string> taken;
  for (const char* c : {"", " \t ", "\"\"\"", "HTTPS://Site.test/A", "site.test/x", "ftp://site.test/", "mailto:a@b",
                        "http:/site.test", "http://", "  \"https://site.test/q\"  ", "https://site.test/q",
                        "https://site.test/q   ", "\" https://site.test/s \"", "https://site.test/Path",
                        "https://site.test/path", "\xC2\xA0https://site.test/nbsp\xC2\xA0"})
    push_url_entry(list, taken, c);
  EXPECT_EQ(list, (Urls{"HTTPS://Site.test/A", "http://", "https://site.test/q", " https://site.test/s ",
                        "https://site.test/Path", "https://site.test/path", "https://site.test/nbsp"}));
  EXPECT_EQ(taken.size(), list.size());
}

TEST_F(ListFile, PlainTextByExtension) {
  const std::string text =
      "\xEF\xBB\xBFhttps://site.test/a\r\n"
      "   # https://site.test/comment\r\n"
      "#https://site.test/also-comment\n"
      "http://site.test/b http://site.test/c\n"
      "\n"
      "HTTP://site.test/a\n"
      "https://site.test/a\n"
      "https://site.test/\xFF\x01\n"
      "https://site.test/cr\rstill-the-same-line";
  const Urls expected = {"https://site.test/a", "http://site.test/b http://site.test/c", "HTTP://site.test/a",
                         "https://site.test/\xEF\xBF\xBD\x01", "https://site.test/cr\rstill-the-same-line"};
  for (const char* name : {"urls.TXT", "urls", "urls.list", "macros.xlam", ".hidden", ".."}) {
    if (std::string(name) == "..") continue;  // not a file name that can be written
    auto got = read_url_list_file(write(name, text));
    ASSERT_TRUE(got) << name << ": " << got.error().display();
    EXPECT_EQ(*got, expected) << name;
  }
  EXPECT_EQ(read_url_list_file(write("empty.txt", "")).value(), Urls{});
  auto missing = read_url_list_file(dir_ / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}

TEST_F(ListFile, DelimitedText) {
  const std::string csv =
      "\xEF\xBB\xBFurl,title,other\r\n"
      "https://site.test/a,A,\"https://site.test/q?x=1,2\"\r\n"
      "\"https://site.test/\"\"quoted\"\"\",x\n"
      "short\r"
      "one,two,three,four,https://site.test/z\n"
      "\"multi\nline\",https://site.test/a\n";
  auto got = read_url_list_file(write("URLS.CSV", csv));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, (Urls{"https://site.test/a", "https://site.test/q?x=1,2", "https://site.test/\"quoted",
                        "https://site.test/z"}));

  auto tsv = read_url_list_file(write("list.tsv", "https://site.test/a,b\thttp://site.test/c\n"));
  ASSERT_TRUE(tsv);
  EXPECT_EQ(*tsv, (Urls{"https://site.test/a,b", "http://site.test/c"}));

  EXPECT_EQ(read_url_list_file(write("empty.csv", "")).value(), Urls{});

  const std::string bad = "https://site.test/a\nhttps://site.test/\xFF\n";
  auto failed = read_url_list_file(write("bad.csv", bad));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, core::ErrorKind::Parse);
  EXPECT_TRUE(failed.error().message.starts_with((dir_ / "bad.csv").string() + ": ")) << failed.error().message;
  // The same bytes as plain text are read with a replacement character.
  EXPECT_EQ(read_url_list_file(write("bad.txt", bad)).value().size(), 2u);

  auto missing = read_url_list_file(dir_ / "missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Parse);
  EXPECT_TRUE(missing.error().message.starts_with((dir_ / "missing.csv").string() + ": "));
}

TEST_F(ListFile, Workbooks) {
  // Text cells of every sheet (the hidden one too), row by row; numbers,
  // dates and booleans are passed over.
  const Urls expected = {"https://site.test/a", "https://site.test/b", "http://site.test/c?x=1,2",
                         "HTTPS://site.test/D", "https://site.test/hidden"};
  for (const auto& [fixture, name] : std::vector<std::pair<std::string, std::string>>{
           {"book.xlsx", "book.xlsx"},
           {"book.xlsx", "book.xlsm"},
           {"book.xlsx", "data.XLSX"},
           {"book.xls", "book.xls"},
           {"book.xls", "BOOK.XLS"},
           {"book.ods", "book.ods"},
           {"book.ods", "book.Ods"},
           {"book.xlsb", "book.xlsb"},
           {"book.xlsb", "book.XLSB"},
           {"book-inline.xlsb", "inline.xlsb"},
       }) {
    auto got = read_url_list_file(copy_fixture(fixture, name));
    ASSERT_TRUE(got) << name << ": " << got.error().display();
    EXPECT_EQ(*got, expected) << name;
  }

  auto not_a_book = read_url_list_file(write("fake.XLSX", "https://site.test/a\n"));
  ASSERT_FALSE(not_a_book);
  EXPECT_EQ(not_a_book.error().kind, core::ErrorKind::Parse);
  EXPECT_EQ(not_a_book.error().message, (dir_ / "fake.XLSX").string() + ": Cannot detect file format");

  auto wrong = read_url_list_file(copy_fixture("book.ods", "wrong.xlsx"));
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with((dir_ / "wrong.xlsx").string() + ": ")) << wrong.error().message;
}

TEST_F(ListFile, Sitemaps) {
  const std::string urlset =
      R"(<urlset><url><loc>https://site.test/a</loc></url><url><loc>site.test/rel</loc></url>)"
      R"(<url><loc> https://site.test/b </loc></url><url><loc>https://site.test/a</loc></url></urlset>)";
  EXPECT_EQ(read_url_list_file(write("map.xml", urlset)).value(), (Urls{"https://site.test/a", "https://site.test/b"}));
  EXPECT_EQ(read_url_list_file(write("map.xml.gz", testkit::encode_body(urlset, testkit::Encoding::Gzip))).value(),
            (Urls{"https://site.test/a", "https://site.test/b"}));

  auto index = read_url_list_file(
      write("Sitemap_Index.XML", "<sitemapindex><sitemap><loc>https://site.test/s.xml</loc></sitemap></sitemapindex>"));
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind, core::ErrorKind::Config);
  EXPECT_EQ(index.error().message,
            "sitemap_index.xml is a sitemap index; crawl it with sitemap discovery instead of loading it as a URL list");

  // A gz file always goes to the sitemap reader.
  auto text_gz = read_url_list_file(write("urls.gz", testkit::encode_body("https://site.test/a\n", testkit::Encoding::Gzip)));
  ASSERT_FALSE(text_gz);
  EXPECT_EQ(text_gz.error().display(), "parse: not a sitemap (no <urlset>/<sitemapindex>)");

  auto missing = read_url_list_file(dir_ / "missing.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}
