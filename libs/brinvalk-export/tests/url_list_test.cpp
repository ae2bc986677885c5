/*
 * Checks how lists of URLs in many shapes (plain text, table rows, workbooks, sitemaps) become
 * normalised URLs without repeats, in the order they first appear. Some cases hand text or rows
 * straight to the parsers; others write bytes into a TempDir and go through load_url_list, so that
 * file names, compression and encodings are covered too. The helpers below build the gzip data and
 * the files. Each failure case checks that an error comes back, and most also pin its kind or its
 * exact message.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

#include "brinvalk/export/import/url_list.hpp"
#include "temp_dir.hpp"

using namespace brinvalk;
using namespace brinvalk::exports;
namespace fs = std::filesystem;

namespace {

using Urls = std::vector<std::string>;

// Compresses in one call. Window bits of 15 + 16 ask zlib for a gzip wrapper instead of its own
// zlib one.
std::string gzip(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // compressBound allows for the shorter zlib wrapper; the extra 32 bytes leave room for the gzip
  // header and trailer, so one deflate call with Z_FINISH can complete.
  std::string out(compressBound(static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // The buffer was sized for the worst case, so it is cut to the bytes really produced; otherwise
  // zero bytes would trail the gzip data.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

fs::path write(const TempDir& dir, const std::string& name, std::string_view bytes) {
  auto p = dir.file(name);
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the path is returned. Writing the same name again replaces the earlier content.
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

}  // namespace

TEST(UrlListEntries, Normalisation) {
  struct Case {
    const char* entry;
    bool bare;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"  <https://Site.test/a> ", false, "https://site.test/a"},
           {"\"https://site.test/q\"", false, "https://site.test/q"},
           {"'https://site.test/q'", false, "https://site.test/q"},
           {"site.test", true, "https://site.test/"},
           {"site.test", false, std::nullopt},
           {"localhost", true, std::nullopt},
           {".site.test", true, std::nullopt},
           {"ftp://site.test/", true, std::nullopt},
           {"mailto:info@site.test", true, std::nullopt},
           {"info@site.test", true, std::nullopt},
           {"site.test:8080/a", true, "https://site.test:8080/a"},
           {"https://site.test/a b", false, std::nullopt},
           {"https://", false, std::nullopt},
           {"", true, std::nullopt},
       })
    EXPECT_EQ(util::parse_list_url(c.entry, c.bare), c.want) << c.entry;
}

TEST(UrlListText, LinesCommentsAndRepeats) {
  EXPECT_EQ(url_list::urls_from_text("\xEF\xBB\xBFsite.test\r\n"
                                     "  # https://site.test/comment\n"
                                     "\n   \n"
                                     "https://site.test/\n"
                                     "https://site.test/a \n"
                                     "https://site.test/a\n"
                                     "https://site.test/x y\n"
                                     "https://site.test/b"),
            (Urls{"https://site.test/", "https://site.test/a", "https://site.test/b"}));
  // Lines ended by CR alone, as Excel for Mac saves text.
  EXPECT_EQ(url_list::urls_from_text("site.test/a\rhttps://site.test/b\r"),
            (Urls{"https://site.test/a", "https://site.test/b"}));
  TempDir dir;
  // Gzip without the .gz extension is still a text list.
  EXPECT_EQ(url_list::load_url_list(write(dir, "list.txt", gzip("site.test/a\n"))).value(), Urls{"https://site.test/a"});
}

TEST(UrlListRows, FirstUrlPerRowElseBareHosts) {
  const std::vector<import::Row> named = {{"Name", "URL"}, {"A", "https://site.test/a"}, {"B", "http://site.test/b"},
                                          {"A again", "https://site.test/a"}};
  EXPECT_EQ(url_list::urls_from_rows(named), (Urls{"https://site.test/a", "http://site.test/b"}));
  // Repeats are still present at this stage: the header gives nothing and the three data rows give
  // one URL each. urls_from_rows above drops the second "/a" and returns two.
  EXPECT_EQ(util::first_url_per_row(named).size(), 3u);
  // No cell holds a full URL here, so bare hosts are taken instead. The heading "host" has no dot
  // and falls out by that rule, the empty row is passed over, and the second "one.test" is a
  // repeat.
  EXPECT_EQ(url_list::urls_from_rows({{"host"}, {"one.test", "x"}, {}, {"two.test"}, {"one.test"}}),
            (Urls{"https://one.test/", "https://two.test/"}));
  // The set of seen URLs belongs to the caller. Starting empty, it keeps a and b from the first
  // list and lets only c through from the second.
  util::SeenUrls seen;
  EXPECT_EQ(util::merge_url_lists({"a", "b"}, {"b", "c", "a"}, seen), (Urls{"a", "b", "c"}));

  TempDir dir;
  // The upper-case extension shows that the file type is matched without regard to case.
  EXPECT_EQ(url_list::load_url_list(write(dir, "L.CSV", "name,url\nA,https://site.test/a\n")).value(),
            Urls{"https://site.test/a"});
  EXPECT_EQ(url_list::load_url_list(write(dir, "l.tsv", "one.test\tx\n")).value(), Urls{"https://one.test/"});
  // The workbooks the data import reads: 80 URL rows.
  for (const char* name : {"pages.xlsx", "pages.xls", "pages.ods"}) {
    auto urls = url_list::load_url_list(fs::path(BRINVALK_TEST_DATA) / "import" / name);
    // ASSERT, not EXPECT: the lines below dereference the result, which would be undefined on an
    // error.
    ASSERT_TRUE(urls) << name;
    EXPECT_EQ(urls->size(), 80u) << name;
    EXPECT_EQ(urls->front(), "https://shop.test/p/1") << name;
  }
  auto missing = url_list::load_url_list(dir.file("missing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
  // A folder picked or typed as the list file is an error, whatever its name.
  for (const char* name : {"folder", "folder.txt", "folder.xml", "folder.csv", "folder.xlsx"}) {
    // For folders the test asks just for a failure, whatever reader the extension would pick; the
    // error kind is pinned only for the absent file above.
    fs::create_directories(dir.file(name));
    auto folder = url_list::load_url_list(dir.file(name));
    ASSERT_FALSE(folder) << name;
  }
}

// "Unicode text" saved by a spreadsheet program: UTF-16 with a byte-order mark.
TEST(UrlListText, Utf16WithAByteOrderMark) {
  // Widens each byte with a zero byte, so the input must be ASCII: "a" becomes 00 61 in big-endian
  // order and 61 00 in little-endian. The braces in std::string{'\0', c} matter, as they build a
  // string of two characters; parentheses would mean a count and a fill character.
  const auto utf16 = [](std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  TempDir dir;
  // Both byte orders reuse the same file names, so the second round overwrites the first.
  for (bool big_endian : {false, true}) {
    EXPECT_EQ(url_list::load_url_list(write(dir, "l.txt", utf16("site.test/a\r\nhttps://site.test/b\r\n", big_endian)))
                  .value(),
              (Urls{"https://site.test/a", "https://site.test/b"}));
    EXPECT_EQ(url_list::load_url_list(write(dir, "l.csv", utf16("name,url\r\nA,https://site.test/c\r\n", big_endian)))
                  .value(),
              Urls{"https://site.test/c"});
    EXPECT_EQ(url_list::load_url_list(write(dir, "l.tsv", utf16("A\thttps://site.test/d\n", big_endian))).value(),
              Urls{"https://site.test/d"});
  }
}

TEST(UrlListSitemaps, LocationsAndFaults) {
  const std::string urlset =
      "<?xml version=\"1.0\"?><!-- c --><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<url><loc> https://site.test/a?x=1&amp;y=2 </loc></url><url><loc><![CDATA[https://site.test/b]]></loc></url>"
      "<url><loc>https://site.test/a?x=1&amp;y=2</loc></url></urlset>";
  // Three <loc> elements give two URLs. The first is trimmed and its &amp; decoded to &, the CDATA
  // text is taken as it stands, and the third equals the first once decoded.
  const Urls want = {"https://site.test/a?x=1&y=2", "https://site.test/b"};
  EXPECT_EQ(url_list::parse_url_list_bytes(urlset, "xml").value(), want);
  EXPECT_EQ(url_list::parse_url_list_bytes(gzip(urlset), "gz").value(), want);
  // For an index the result is the address of the child sitemap itself; the child is not opened.
  EXPECT_EQ(url_list::parse_sitemap("<sitemapindex><sitemap><loc>https://site.test/s.xml</loc></sitemap></sitemapindex>")
                .value(),
            Urls{"https://site.test/s.xml"});

  // Messages come in two styles: "parse: ..." for a document that is no usable sitemap, and a text
  // with line and column for broken XML. Columns count from 1: in "<urlset><url></urlset>" the
  // name in the closing tag starts at column 16, and in the unescaped query the "&" stands at
  // column 38. An entity declared in the document's own DOCTYPE is refused as unknown rather than
  // expanded.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"<html><url><loc>x</loc></url></html>", "parse: not a sitemap: root element <html>"},
      {"<urlset><url><lastmod>2024</lastmod></url></urlset>", "parse: <url> without <loc>"},
      {"<urlset><url><loc>https://a.test/?a=1&nbsp;</loc></url></urlset>", "parse: unknown entity &nbsp;"},
      {"<!DOCTYPE u [<!ENTITY e \"https://x.test/\">]><urlset><url><loc>&e;</loc></url></urlset>",
       "parse: unknown entity &e;"},
      {"<urlset><url><loc>https://a.test/</loc></url>", "parse: unclosed elements"},
      {"", "parse: empty document"},
      {"<urlset><url></urlset>", "mismatched tag at line 1 column 16"},
      {"<urlset><url><loc>https://a.test/?a=1&b=2</loc></url></urlset>",
       "not well-formed (invalid token) at line 1 column 38"},
      {"<urlset></urlset>\n<urlset></urlset>", "junk after document element at line 2 column 1"},
  };
  for (const auto& [xml, message] : faults) {
    auto got = url_list::parse_sitemap(xml);
    ASSERT_FALSE(got) << xml;
    EXPECT_EQ(got.error().display(), message) << xml;
  }
  // The gzip signature sends the input to the unpacker, so bytes that do not unpack are an I/O
  // error and not an XML one.
  EXPECT_EQ(url_list::parse_sitemap("\x1F\x8B\x08garbage").error().kind, core::ErrorKind::Io);
}
