/*
 * Writes small list files to a temporary folder, reads them back with read_url_list_file, and
 * checks the URLs, their order, the error kinds and texts, and the logged warnings. The file name
 * picks the reader: plain text, delimited text, workbook or sitemap, with plain text for names
 * none of the others claim. Entries from these readers meet the same rules, which the first test
 * checks directly through push_url_entry. The fixture gives each test its folder, and the tests of
 * skipped or unread input swap the process-wide spdlog logger while they read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/crawler/listfile.hpp"
#include "brinvalk/crawler/sitemap.hpp"
#include "brinvalk/testkit/http_server.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler::listfile;
namespace fs = std::filesystem;

namespace {

using Urls = std::vector<std::string>;

// A limit of 0 means no URL length limit: the bound.csv check below reads a URL of
// kMaxListLineBytes bytes with it.
core::Result<Urls> read_list(const fs::path& path) { return read_url_list_file(path, 0); }

// As read_list, with what the reading logged ("level message" lines).
core::Result<Urls> read_list_logged(const fs::path& path, std::string& logged) {
  // The sink holds a reference to this stream, so the stream must outlive the time in which the
  // capturing logger is the default one.
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // Level and message without a time stamp make the text predictable: a warning "x" is captured as
  // "warning x" and a newline.
  capture->set_pattern("%l %v");
  spdlog::set_default_logger(capture);
  auto got = read_list(path);
  // Put back before the stream goes out of scope; later logging would otherwise write through a
  // dangling reference.
  spdlog::set_default_logger(previous);
  logged = log.str();
  return got;
}

class ListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's folders.
    dir_ = fs::temp_directory_path() / ("brinvalk-listfile-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    fs::path p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned. Binary mode keeps CR, LF and NUL as given. An existing file of that
    // name is replaced, which the UTF-16 test relies on when it goes round its loop again.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path copy_fixture(const std::string& fixture, const std::string& name) {
    fs::path p = dir_ / name;
    // copy_file throws if the target exists, so a test must give each copy a name of its own.
    fs::copy_file(fs::path(BRINVALK_TEST_DATA) / "listfile" / fixture, p);
    return p;
  }

  fs::path dir_;
};

}  // namespace

TEST(UrlEntryFilter, Candidates) {
  UrlEntries entries;
  for (const char* c : {"", " \t ", "\"\"\"", "HTTPS://Site.test/A", "site.test/x", "ftp://site.test/", "mailto:a@b",
                        "http:/site.test", "http://", "  \"https://site.test/q\"  ", "https://site.test/q",
                        "https://site.test/q   ", "\" https://site.test/s \"", "https://site.test/Path",
                        "https://site.test/path", "\xC2\xA0https://site.test/nbsp\xC2\xA0"})
    push_url_entry(entries, c);
  EXPECT_EQ(entries.urls, (Urls{"HTTPS://Site.test/A", "http://", "https://site.test/q", " https://site.test/s ",
                        "https://site.test/Path", "https://site.test/path", "https://site.test/nbsp"}));
  // The set used to spot duplicates holds one item per kept URL; rejected and repeated candidates
  // must leave nothing in it.
  EXPECT_EQ(entries.taken.size(), entries.urls.size());
  EXPECT_EQ(entries.too_long, 0u);
}

TEST_F(ListFile, PlainTextByExtension) {
  // The mark before the first URL must be removed, or that line would not begin with a scheme. LF,
  // CRLF and a lone CR each end a line.
  const std::string text =
      "\xEF\xBB\xBFhttps://site.test/a\r\n"
      "   # https://site.test/comment\r\n"
      "#https://site.test/also-comment\n"
      "http://site.test/b http://site.test/c\n"
      "\n"
      "HTTP://site.test/a\n"
      "https://site.test/a\n"
      "https://site.test/\xFF\x01\n"
      "https://site.test/cr\rhttps://site.test/mac\r";  // Excel for Mac ends lines with CR alone
  const Urls expected = {"https://site.test/a", "http://site.test/b http://site.test/c", "HTTP://site.test/a",
                         "https://site.test/\xEF\xBF\xBD\x01", "https://site.test/cr", "https://site.test/mac"};
  // An unknown extension such as .xlam falls back to plain text, and so does .hidden, whose
  // leading dot starts no extension.
  for (const char* name : {"urls.TXT", "urls", "urls.list", "macros.xlam", ".hidden", ".."}) {
    if (std::string(name) == "..") continue;  // not a file name that can be written
    auto got = read_list(write(name, text));
    ASSERT_TRUE(got) << name << ": " << got.error().display();
    EXPECT_EQ(*got, expected) << name;
  }
  EXPECT_EQ(read_list(write("empty.txt", "")).value(), Urls{});
  auto missing = read_list(dir_ / "missing.txt");
  ASSERT_FALSE(missing);
  // The error kind depends on the reader: a missing text file or sitemap gives Io, a missing
  // delimited file gives Parse.
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}

TEST_F(ListFile, DelimitedText) {
  // Records may differ in width, here from one field to five, and a URL is taken from whichever
  // column holds it. A quoted field may contain commas and line breaks, and a lone CR ends a
  // record.
  const std::string csv =
      "\xEF\xBB\xBFurl,title,other\r\n"
      "https://site.test/a,A,\"https://site.test/q?x=1,2\"\r\n"
      "\"https://site.test/\"\"quoted\"\"\",x\n"
      "short\r"
      "one,two,three,four,https://site.test/z\n"
      "\"multi\nline\",https://site.test/a\n";
  auto got = read_list(write("URLS.CSV", csv));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, (Urls{"https://site.test/a", "https://site.test/q?x=1,2", "https://site.test/\"quoted",
                        "https://site.test/z"}));

  // In a .tsv the tab separates and the comma is ordinary text, so "a,b" stays in one URL.
  auto tsv = read_list(write("list.tsv", "https://site.test/a,b\thttp://site.test/c\n"));
  ASSERT_TRUE(tsv);
  EXPECT_EQ(*tsv, (Urls{"https://site.test/a,b", "http://site.test/c"}));

  EXPECT_EQ(read_list(write("empty.csv", "")).value(), Urls{});

  const std::string bad = "https://site.test/a\nhttps://site.test/\xFF\n";
  // Invalid UTF-8 fails the whole delimited file: the good URL in the first record is not
  // returned.
  auto failed = read_list(write("bad.csv", bad));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, core::ErrorKind::Parse);
  EXPECT_TRUE(failed.error().message.starts_with((dir_ / "bad.csv").string() + ": ")) << failed.error().message;
  // The same bytes as plain text are read with a replacement character.
  EXPECT_EQ(read_list(write("bad.txt", bad)).value().size(), 2u);

  auto missing = read_list(dir_ / "missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Parse);
  EXPECT_TRUE(missing.error().message.starts_with((dir_ / "missing.csv").string() + ": "));
}

// Spreadsheet programs save "Unicode text" as UTF-16 with a byte-order mark;
// read as UTF-8 it held no URL at all.
TEST_F(ListFile, Utf16ListsWithAByteOrderMark) {
  // Widens ASCII by adding a zero byte to each character: 'h' becomes 00 68 in big-endian order
  // and 68 00 in little-endian order. It does not work for characters beyond ASCII.
  const auto utf16 = [](std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  for (bool big_endian : {false, true}) {
    auto text = read_list(write("urls.txt", utf16("https://site.test/a\r\n# note\r\nhttps://site.test/b\r\n", big_endian)));
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, (Urls{"https://site.test/a", "https://site.test/b"})) << big_endian;
    auto csv = read_list(write("urls.csv", utf16("url,n\r\nhttps://site.test/c,1\r\n", big_endian)));
    ASSERT_TRUE(csv) << csv.error().display();
    EXPECT_EQ(*csv, Urls{"https://site.test/c"}) << big_endian;
    auto tsv = read_list(write("urls.tsv", utf16("x\thttps://site.test/d\n", big_endian)));
    ASSERT_TRUE(tsv) << tsv.error().display();
    EXPECT_EQ(*tsv, Urls{"https://site.test/d"}) << big_endian;
  }
}

// A pipe (`--list <(cmd)`, a FIFO) can be read only once: looking for a
// byte-order mark must not swallow the list. A lone 0xFF that starts no
// mark stays the first byte of the text.
TEST_F(ListFile, PipesAreReadOnce) {
  struct Case {
    std::string name;
    std::string bytes;
    Urls urls;
  };
  // The UTF-16 case gives its length, 9 characters of 2 bytes, because the literal holds NUL bytes
  // that would end it early. In odd.txt the stray 0xFF stays in front of the first URL, which then
  // does not begin with a scheme and is dropped.
  const std::vector<Case> cases = {
      {"urls", "https://site.test/a\nhttps://site.test/b\n", {"https://site.test/a", "https://site.test/b"}},
      {"urls.csv", "url\nhttps://site.test/c\n", {"https://site.test/c"}},
      {"urls.txt", std::string("\xFF\xFE") + std::string("h\0t\0t\0p\0:\0/\0/\0x\0/\0", 18), {"http://x/"}},
      {"odd.txt", "\xFFhttps://site.test/d\nhttps://site.test/e\n", {"https://site.test/e"}},
  };
  for (const auto& c : cases) {
    const fs::path fifo = dir_ / c.name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread; in this thread it would wait for a read that never starts.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << c.bytes; });
    auto got = read_list(fifo);
    writer.join();
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(*got, c.urls) << c.name;
    fs::remove(fifo);
  }
}

// Every format: entries past max_url_length and lines or fields past the
// line bound are skipped, and each count is reported in its own words. A
// huge CSV field costs only itself: a URL beside it in its record is kept.
TEST_F(ListFile, OverlongEntriesAndLinesAreSkippedAndCounted) {
  const std::string long_url = "https://site.test/" + std::string(100, 'x');
  const std::string huge_line = "https://site.test/" + std::string(core::url_list::kMaxListLineBytes, 'y');
  const std::string limit_note = ": 1 entries longer than the URL length limit skipped\n";
  const std::string bound_note = ": 1 lines or fields longer than 1048576 bytes skipped\n";
  const std::string record_note = ": 1 records holding more than 67108864 bytes skipped\n";
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_url_length;
    // Refers to one of the note strings above, which must therefore be declared before the table
    // and outlive it.
    const std::string& note;
  };
  // The two good URLs surround the oversized item or sit beside it, so one result fits all cases.
  // huge-last.txt has no final newline: the overlong tail must still be counted. In
  // many-fields.csv no field is long, but 3,000,001 fields pass the record bound of 67108864 bytes
  // once each counts for more than about 22 bytes.
  const Case cases[] = {
      {"long.txt", "https://site.test/a\n" + long_url + "\nhttps://site.test/b\n", 40, limit_note},
      {"long.csv", "https://site.test/a,\"" + long_url + "\"\nx,https://site.test/b\n", 40, limit_note},
      {"long.tsv", "https://site.test/a\t" + long_url + "\nhttps://site.test/b\n", 40, limit_note},
      {"long.xml", "<urlset><url><loc>https://site.test/a</loc></url><url><loc>" + long_url +
                       "</loc></url><url><loc>https://site.test/b</loc></url></urlset>",
       40, limit_note},
      {"huge.txt", "https://site.test/a\n" + huge_line + "\nhttps://site.test/b", 0, bound_note},
      {"huge-last.txt", "https://site.test/a\nhttps://site.test/b\n" + huge_line, 0, bound_note},
      {"huge.csv", "https://site.test/a\n\"" + huge_line + "\",x\nhttps://site.test/b\n", 0, bound_note},
      {"huge-beside.csv", "https://site.test/a,\"" + huge_line + "\",https://site.test/b\n", 0, bound_note},
      {"huge-unquoted.tsv", "https://site.test/a\t" + huge_line + "\nhttps://site.test/b\n", 0, bound_note},
      // Millions of empty fields hold far more than their commas' bytes.
      {"many-fields.csv", "https://site.test/a\n" + std::string(3'000'000, ',') + "\nhttps://site.test/b\n", 0,
       record_note},
  };

  for (const auto& c : cases) {
    std::ostringstream log;
    auto previous = spdlog::default_logger();
    auto capture = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    capture->set_pattern("%l %v");
    spdlog::set_default_logger(capture);
    const auto path = write(c.name, c.text);
    auto got = read_url_list_file(path, c.max_url_length);
    // Comes before the assertion, since a failed ASSERT returns from the test at once and would
    // leave the capturing logger installed.
    spdlog::set_default_logger(previous);
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(*got, (Urls{"https://site.test/a", "https://site.test/b"})) << c.name;
    // Comparing the whole log also shows that counts of zero are not reported.
    EXPECT_EQ(log.str(), "warning " + path.string() + c.note) << c.name;
  }
  // A field at the bound is kept.
  const std::string at_bound = "https://site.test/" + std::string(core::url_list::kMaxListLineBytes - 18, 'z');
  // The 18 taken off above is the length of the prefix, so the field has exactly the permitted
  // number of bytes; its quotes do not count.
  EXPECT_EQ(read_url_list_file(write("bound.csv", "x,\"" + at_bound + "\"\n"), 0).value(), Urls{at_bound});
  // At the limit an entry is kept.
  EXPECT_EQ(read_url_list_file(write("exact.txt", long_url), long_url.size()).value(), Urls{long_url});
}

TEST_F(ListFile, UnclosedCsvQuoteIsAnErrorNamingItsLine) {
  const std::string csv = "https://site.test/a\n\nx,\"https://site.test/b\nhttps://site.test/c\n";
  auto got = read_list(write("open.csv", csv));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, core::ErrorKind::Parse);
  EXPECT_EQ(got.error().message, (dir_ / "open.csv").string() + ": quoted field opened at line 3 is never closed");
}

TEST_F(ListFile, AFolderGivenAsTheFileSaysSo) {
  // The names lead to different readers, and each of them has to pass on the system's text for a
  // folder.
  for (const char* name : {"urls", "urls.csv", "urls.tsv", "urls.xml", "urls.xlsx", "urls.xls", "urls.ods", "URLS.XLSX"}) {
    fs::create_directory(dir_ / name);
    auto got = read_list(dir_ / name);
    ASSERT_FALSE(got) << name;
    EXPECT_NE(got.error().display().find("Is a directory"), std::string::npos) << got.error().display();
  }
}

TEST_F(ListFile, Workbooks) {
  // Text cells of every sheet (the hidden one too), row by row; numbers,
  // dates and booleans are passed over.
  const Urls expected = {"https://site.test/a", "https://site.test/b", "http://site.test/c?x=1,2",
                         "HTTPS://site.test/D", "https://site.test/hidden"};
  // One fixture is read under several names to show that letter case in the extension does not
  // matter and that .xlsm is read like .xlsx.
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
    auto got = read_list(copy_fixture(fixture, name));
    ASSERT_TRUE(got) << name << ": " << got.error().display();
    EXPECT_EQ(*got, expected) << name;
  }

  // The extension sends the file to the workbook reader, and there is no falling back to plain
  // text when the content is no workbook.
  auto not_a_book = read_list(write("fake.XLSX", "https://site.test/a\n"));
  ASSERT_FALSE(not_a_book);
  EXPECT_EQ(not_a_book.error().kind, core::ErrorKind::Parse);
  EXPECT_EQ(not_a_book.error().message, (dir_ / "fake.XLSX").string() + ": Cannot detect file format");

  // Both formats are ZIP archives, so the wrong one gets past a look at the first bytes; it must
  // still end in an error that names the file.
  auto wrong = read_list(copy_fixture("book.ods", "wrong.xlsx"));
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with((dir_ / "wrong.xlsx").string() + ": ")) << wrong.error().message;
}

// A fuzzed XLS whose workbook stream's sector chain runs past the size its
// directory states, with a record across that end: FreeXL read the record
// from beyond the stream and freed memory it never allocated. The stream as
// its size states is sound and reads.
TEST_F(ListFile, XlsRecordPastItsStreamEnd) {
  auto got = read_list(copy_fixture("record-past-stream-end.xls", "fuzzed.xls"));
  ASSERT_TRUE(got) << got.error().display();
  Urls expected;
  // 29 URLs, numbered 32 to 60, lie within the stated size of the stream.
  for (int i = 32; i <= 60; ++i) expected.push_back("https://shop.test/p/" + std::to_string(i));
  EXPECT_EQ(*got, expected);
}

TEST_F(ListFile, Sitemaps) {
  // Sitemap entries go through the same rules as lines: the one without a scheme is dropped,
  // blanks around a URL are trimmed and the repeat is left out.
  const std::string urlset =
      R"(<urlset><url><loc>https://site.test/a</loc></url><url><loc>site.test/rel</loc></url>)"
      R"(<url><loc> https://site.test/b </loc></url><url><loc>https://site.test/a</loc></url></urlset>)";
  EXPECT_EQ(read_list(write("map.xml", urlset)).value(), (Urls{"https://site.test/a", "https://site.test/b"}));
  EXPECT_EQ(read_list(write("map.xml.gz", testkit::encode_body(urlset, testkit::Encoding::Gzip))).value(),
            (Urls{"https://site.test/a", "https://site.test/b"}));

  auto index = read_list(
      write("Sitemap_Index.XML", "<sitemapindex><sitemap><loc>https://site.test/s.xml</loc></sitemap></sitemapindex>"));
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind, core::ErrorKind::Config);
  // The message gives the file name in lower case and without its folder, unlike the parse errors
  // of the other readers.
  EXPECT_EQ(index.error().message,
            "sitemap_index.xml is a sitemap index; crawl it with sitemap discovery instead of loading it as a URL list");

  // A gz file always goes to the sitemap reader.
  auto text_gz = read_list(write("urls.gz", testkit::encode_body("https://site.test/a\n", testkit::Encoding::Gzip)));
  ASSERT_FALSE(text_gz);
  EXPECT_EQ(text_gz.error().display(), "parse: not a sitemap (no <urlset>/<sitemapindex>)");

  auto missing = read_list(dir_ / "missing.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);

  // Read as it comes: entries across the pieces read, plain and inflated;
  // a gzip stream cut short is an error.
  std::string many = "<urlset>";
  Urls want;
  // Makes about 390 kB of markup, so that entries straddle the borders between the pieces read.
  for (int i = 0; i < 5000; ++i) {
    want.push_back("https://site.test/page/" + std::to_string(i));
    many += "<url><loc>" + want.back() + "</loc><lastmod>2024-01-02</lastmod></url>\n";
  }
  many += "</urlset>";
  EXPECT_EQ(read_list(write("many.xml", many)).value(), want);
  const std::string gz = testkit::encode_body(many, testkit::Encoding::Gzip);
  EXPECT_EQ(read_list(write("many.xml.gz", gz)).value(), want);
  // A gzip stream cut short fails outright, although entries could be read from its first half;
  // broken markup, in the next test, keeps what came before it.
  auto cut = read_list(write("cut.gz", gz.substr(0, gz.size() / 2)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(), "parse: gzip: unexpected end of file");
}

// A sitemap that breaks (here at a NUL byte) after some entries keeps them,
// and says that the rest was not read.
TEST_F(ListFile, ABrokenSitemapKeepsItsEntriesAndWarns) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL byte: as a plain C string the text would end there and the second
  // entry would never reach the file.
  const std::string bytes = "<urlset><url><loc>https://site.test/a</loc></url>\0"s +
                            "<url><loc>https://site.test/b</loc></url></urlset>";
  std::string log;
  const auto path = write("nul.xml", bytes);
  auto got = read_list_logged(path, log);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, Urls{"https://site.test/a"});
  // rfind from position 0 tests for a prefix. What follows "sitemap xml: " is left open, as only
  // the start of the message is fixed here.
  EXPECT_EQ(log.rfind("warning " + path.string() + ": the sitemap breaks after 1 entries, the rest is not read: sitemap xml: ", 0), 0u)
      << log;
}

// A compressed sitemap past the inflation bound breaks there: the warning
// names the bound, not the unclosed markup the cut leaves.
TEST_F(ListFile, AnInflationBombSaysItWasCut) {
  std::string doc = "<urlset><url><loc>https://site.test/a</loc></url>";
  // The first entry comes before the padding, so the bound is reached inside the blanks and the
  // second entry lies wholly past it. The blanks compress to very little, which keeps the file
  // small.
  doc.append(crawler::sitemap::kMaxInflatedBytes, ' ');
  doc += "<url><loc>https://site.test/b</loc></url></urlset>";
  const std::string gz = testkit::encode_body(doc, testkit::Encoding::Gzip);
  doc = std::string();
  std::string log;
  const auto path = write("bomb.xml.gz", gz);
  auto got = read_list_logged(path, log);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, Urls{"https://site.test/a"});
  // The full comparison proves that the cut is the sole warning, with no further line about the
  // missing end tag.
  EXPECT_EQ(log, "warning " + path.string() + ": the sitemap breaks after 1 entries, the rest is not read: inflated past " +
                           std::to_string(crawler::sitemap::kMaxInflatedBytes) + " bytes, cut there\n");
}
