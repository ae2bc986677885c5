/*
 * Covers the way from a fetched document to a browsable copy: choosing its encoding, resolving its
 * links to absolute URLs, rewriting them as local paths or absolute URLs, and replacing files on
 * disk. The conversion tests look targets up in the URL-to-path map from context(): a mirrored
 * target gets a path relative to the document, a missing one its absolute URL. The file tests work
 * in a temporary folder and often feed the entries returned by one pass into the next, because an
 * entry's converted flag and the .orig file beside the document decide which text a pass starts
 * from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "brinvalk/mirror/links.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror;
using links::ConversionContext;

// Dereferences the parse result unchecked, so the text must be a valid absolute URL.
core::Url url(std::string_view text) { return *core::Url::parse(text); }

// Keeps order and duplicates, so the tests can check both.
std::vector<std::string> urls_of(const links::CollectedLinks& c) {
  std::vector<std::string> out;
  for (const auto& l : c.links) out.emplace_back(l.url.href());
  return out;
}

TEST(DocumentEncoding, RulesInOrder) {
  using parse::Encoding;
  const std::string meta_sjis = "<meta charset=shift_jis>";
  // A charset given from outside the document beats the meta tag. It is trimmed first, and the
  // ISO-8859-1 label means windows-1252, as in browsers.
  EXPECT_EQ(links::document_encoding(std::string(" ISO-8859-1 "), meta_sjis, FileKind::Html), Encoding::Windows1252);
  // An unknown label is passed over and the meta tag decides.
  EXPECT_EQ(links::document_encoding(std::string("bogus"), meta_sjis, FileKind::Html), Encoding::ShiftJis);
  EXPECT_EQ(links::document_encoding(std::string("utf-16le"), "x", FileKind::Html), Encoding::Utf16Le);
  // The UTF-8 byte order mark outranks the meta tag.
  EXPECT_EQ(links::document_encoding(std::nullopt, "\xEF\xBB\xBF" + meta_sjis, FileKind::Html), Encoding::Utf8);
  // A meta tag that could be read as ASCII cannot be in UTF-16, so that claim is taken as UTF-8.
  EXPECT_EQ(links::document_encoding(std::nullopt, "<meta charset=utf-16>", FileKind::Html), Encoding::Utf8);
  EXPECT_EQ(links::document_encoding(std::nullopt, "<meta charset=x-user-defined>", FileKind::Html), Encoding::Windows1252);
  // A meta tag this far into the document is not looked at. What remains is plain ASCII, which is
  // valid UTF-8.
  EXPECT_EQ(links::document_encoding(std::nullopt, std::string(4096, ' ') + meta_sjis, FileKind::Html), Encoding::Utf8);
  // With nothing declared the bytes decide: E9 followed by c is not valid UTF-8, which leaves
  // windows-1252. The literal is split because c and d would otherwise be read as further hex
  // digits of the escape.
  EXPECT_EQ(links::document_encoding(std::nullopt, "ab\xE9" "cd", FileKind::Html), Encoding::Windows1252);
  EXPECT_EQ(links::document_encoding(std::nullopt, "caf\xC3\xA9", FileKind::Html), Encoding::Utf8);
  // A meta tag means nothing in a stylesheet.
  EXPECT_EQ(links::document_encoding(std::nullopt, meta_sjis, FileKind::Css), Encoding::Utf8);
  EXPECT_EQ(links::document_encoding(std::nullopt, "\xFF\xFE<\0a\0", FileKind::Html), Encoding::Windows1252);
}

TEST(LinkCollection, Html) {
  const auto doc_url = url("https://s.test/docs/page.html");
  const std::string doc =
      "<base href='../sub/'><a href='x?a=1&amp;b=2'>x</a><a href=x?a=1&amp;b=2>again</a>"
      "<style>p{background:url(bg.png?a&amp;b)}</style>"
      "<a href='javascript:void(0)'><a href='mailto:x'><a href=#frag><a href='//cdn.test/c.js'>"
      "<img src='http://other.test/i.png'><meta name=robots content=nofollow>";
  auto c = links::collect_links(doc, FileKind::Html, doc_url, std::nullopt, {});
  // The base ../sub/ resolves against /docs/page.html to /sub/, and every relative link after it
  // starts there. &amp; is decoded in the attributes but kept in the style element. The
  // javascript, mailto and fragment-only links are dropped, while the repeated link is listed
  // twice.
  EXPECT_EQ(urls_of(c), (std::vector<std::string>{"https://s.test/sub/x?a=1&b=2", "https://s.test/sub/x?a=1&b=2",
                                                  "https://s.test/sub/bg.png?a&amp;b", "https://cdn.test/c.js",
                                                  "http://other.test/i.png"}));
  EXPECT_TRUE(c.nofollow);
  EXPECT_EQ(c.encoding, "UTF-8");
  ASSERT_EQ(c.links.size(), 5u);
  // relative records how the link was written, not which host it leads to.
  EXPECT_TRUE(c.links[0].relative && !c.links[0].requisite);
  EXPECT_TRUE(c.links[2].requisite);
  EXPECT_FALSE(c.links[3].relative);  // network-path reference
  EXPECT_FALSE(c.links[4].relative);
  // As wget -L reads them: a link from the site's root is not relative.
  auto rooted = links::collect_links("<a href='/root.html'><a href=' sub.html'><a href='../up.html'>", FileKind::Html,
                                     doc_url, std::nullopt, {});
  ASSERT_EQ(rooted.links.size(), 3u);
  EXPECT_FALSE(rooted.links[0].relative);
  EXPECT_TRUE(rooted.links[1].relative && rooted.links[2].relative);

  // A base that does not parse is ignored, and links resolve against the document's own URL.
  auto bad_base = links::collect_links("<base href='http://[bad'><a href=y>", FileKind::Html, doc_url, std::nullopt, {});
  EXPECT_EQ(urls_of(bad_base), std::vector<std::string>{"https://s.test/docs/y"});

  // The path is UTF-8, the query in the page's encoding, as browsers and
  // GNU wget ask for it.
  auto latin = links::collect_links("<a href='caf\xE9.html'><a href='p.html?q=caf\xE9'>", FileKind::Html, doc_url,
                                    std::nullopt, {});
  // No charset is declared, and E9 followed by a full stop is not valid UTF-8.
  EXPECT_EQ(latin.encoding, "windows-1252");
  // One source byte E9 gives two spellings: é is C3 A9 in the UTF-8 path but stays E9 in the
  // windows-1252 query.
  EXPECT_EQ(urls_of(latin),
            (std::vector<std::string>{"https://s.test/docs/caf%C3%A9.html", "https://s.test/docs/p.html?q=caf%E9"}));

  auto bom = links::collect_links("\xFE\xFF\0<\0a", FileKind::Html, doc_url, std::nullopt, {});
  EXPECT_TRUE(bom.links.empty());
}

TEST(LinkCollection, CssAndOther) {
  const auto css_url = url("https://s.test/css/site.css");
  // References resolve against the stylesheet's own URL, so base.css lands in /css/. The data: URL
  // has nothing to fetch and is dropped.
  auto c = links::collect_links("@import 'base.css'; a{background:url(/img/a.png)} b{x:url(data:abc)}", FileKind::Css,
                                css_url, std::nullopt, {});
  EXPECT_EQ(urls_of(c), (std::vector<std::string>{"https://s.test/css/base.css", "https://s.test/img/a.png"}));
  EXPECT_TRUE(c.links[0].requisite && c.links[1].requisite);
  EXPECT_FALSE(c.nofollow);
  // Other kinds are not searched for links, but their encoding is still reported.
  auto other = links::collect_links("<a href=x>", FileKind::Other, css_url, std::string("utf-8"), {});
  EXPECT_TRUE(other.links.empty());
  EXPECT_EQ(other.encoding, "UTF-8");
}

// Maps absolute URLs to paths relative to the mirror's root folder. Anything not listed counts as
// not mirrored, such as missing.html or x.css in the tests below.
ConversionContext context() {
  ConversionContext ctx;
  ctx.files = {{"https://s.test/", "s.test/index.html"},
               {"https://s.test/docs/page.html", "s.test/docs/page.html"},
               {"https://s.test/docs/a&b.html", "s.test/docs/a&b.html"},
               {"https://s.test/img/logo.png", "s.test/img/logo.png"},
               {"https://s.test/js/app.js", "s.test/js/app.js"},
               {"https://s.test/img/a (1).png", "s.test/img/a (1).png"},
               {"https://s.test/css/site.css", "s.test/css/site.css"}};
  // The same image under its percent-encoded URL, the form a parsed URL takes; both keys name one
  // file.
  ctx.files["https://s.test/img/a%20(1).png"] = "s.test/img/a (1).png";
  return ctx;
}

// Converts with a fresh context and no outside charset. "<unchanged>" stands for an empty result,
// meaning there is nothing to rewrite. In that case count is not written and keeps its earlier
// value, so it is only meaningful after a call that did rewrite.
std::string convert(std::string_view doc, FileKind kind, std::string_view doc_url, std::string_view path,
                    std::size_t* count = nullptr) {
  auto r = links::convert_document(doc, kind, url(doc_url), path, std::nullopt, context());
  if (!r) return "<unchanged>";
  if (count) *count = r->rewritten;
  return r->bytes;
}

TEST(LinkConversion, Html) {
  const char* page = "https://s.test/docs/page.html";
  const char* path = "s.test/docs/page.html";
  std::size_t n = 0;
  // The first link is already absolute and not mirrored, and the second sits in a comment, so
  // there is nothing to write.
  EXPECT_EQ(convert("<a href='https://elsewhere.test/'>x</a> <!-- <a href=/> -->", FileKind::Html, page, path),
            "<unchanged>");
  // The value is decoded, resolved and escaped again for its place: & goes back to &amp;, and the
  // quotes become %22, which keeps the unquoted attribute whole.
  EXPECT_EQ(convert("<a href=missing.html?a=1&amp;b=\"2\">", FileKind::Html, page, path, &n),
            "<a href=https://s.test/docs/missing.html?a=1&amp;b=%222%22>");
  EXPECT_EQ(n, 1u);
  // A link that now leads to the local copy loses integrity and crossorigin, since a browser could
  // refuse the local file because of them. Only the attributes are cut; the spaces around them
  // stay, hence the two spaces before src.
  EXPECT_EQ(convert("<script integrity=\"sha\" src='/js/app.js' crossorigin></script>", FileKind::Html, page, path),
            "<script  src='../js/app.js' ></script>");
  // A script that is not mirrored still comes from the site, so both attributes stay.
  EXPECT_EQ(convert("<script integrity=\"sha\" src='/js/other.js' crossorigin></script>", FileKind::Html, page, path),
            "<script integrity=\"sha\" src='https://s.test/js/other.js' crossorigin></script>");
  // The new paths are relative to the document's own folder, so the base must be emptied or
  // page.html would resolve against /. The base counts as a rewrite of its own, which makes two.
  EXPECT_EQ(convert("<base href='/'><a href=docs/page.html>", FileKind::Html, page, path, &n),
            "<base href=''><a href=page.html>");
  EXPECT_EQ(n, 2u);
  // Each srcset candidate is replaced and counted separately, and its 1x or 2x descriptor is kept.
  EXPECT_EQ(convert("<img srcset='https://s.test/img/logo.png 1x, https://s.test/img/logo.png 2x'>", FileKind::Html,
                    page, path, &n),
            "<img srcset='../img/logo.png 1x, ../img/logo.png 2x'>");
  EXPECT_EQ(n, 2u);
  // Decoding gives /docs/a&b.html#x. The file is found without the fragment, its name is written
  // with %26 for the ampersand, and #x is put back.
  EXPECT_EQ(convert("<a href=\"https://s.test/docs/a&amp;b.html#x\">", FileKind::Html, page, path),
            "<a href=\"a%26b.html#x\">");
  // A link that already reads as it should is not a change, nor is an empty one, which means the
  // page itself.
  EXPECT_EQ(convert("<a href=page.html><a href=''>", FileKind::Html, page, path), "<unchanged>");
  // Parentheses in file names are written as %28 and %29, since a bare one would end an unquoted
  // url().
  EXPECT_EQ(convert("<style>p{background:url('/img/a%20(1).png')}</style>", FileKind::Html, page, path),
            "<style>p{background:url('../img/a%20%281%29.png')}</style>");
  // The &quot; marks lie outside the replaced span and survive as they are.
  EXPECT_EQ(convert("<p style=\"background:url(&quot;/img/logo.png&quot;)\">", FileKind::Html, page, path),
            "<p style=\"background:url(&quot;../img/logo.png&quot;)\">");
  // Bytes outside links stay as they were, whatever their encoding.
  EXPECT_EQ(convert("caf\xE9 <a href=/>\xFF</a>", FileKind::Html, page, path), "caf\xE9 <a href=../index.html>\xFF</a>");
  // HTML in UTF-16 is left alone, and so is any document that is neither HTML nor CSS.
  EXPECT_EQ(convert("\xFF\xFE<a href=/>", FileKind::Html, page, path), "<unchanged>");
  EXPECT_EQ(convert("<a href=/>", FileKind::Other, page, path), "<unchanged>");
}

TEST(LinkConversion, Css) {
  const char* css = "https://s.test/css/site.css";
  const char* path = "s.test/css/site.css";
  std::size_t n = 0;
  // The mirrored image gets a local path and the missing x.css its absolute URL, which makes two
  // rewrites. The url(/) in the comment is not touched.
  EXPECT_EQ(convert("a{background:url('/img/a (1).png')} @import \"x.css\"; /* url(/) */", FileKind::Css, css, path, &n),
            "a{background:url('../img/a%20%281%29.png')} @import \"https://s.test/css/x.css\"; /* url(/) */");
  EXPECT_EQ(n, 2u);
  // Unlike HTML, a stylesheet that starts with these two bytes is still converted, and the bytes
  // stay in place.
  EXPECT_EQ(convert("\xFF\xFE a{b:url(/)}", FileKind::Css, css, path), "\xFF\xFE a{b:url(../index.html)}");
  EXPECT_EQ(convert("a{b:url(site.css)}", FileKind::Css, css, path), "<unchanged>");
}

// Gives each test its own mirror root under the system's temporary folder. The process id and the
// test name in the folder's name keep tests that run at the same time apart.
class ConvertFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("brinvalk-convert-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name; a folder that does not
    // exist is no error here.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "s.test/docs");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Replaces the whole file. The parent folder must exist, and the stream closes at the end of the
  // statement, so a later read sees all the bytes.
  void write(const std::string& rel, const std::string& bytes) { std::ofstream(dir_ / rel, std::ios::binary) << bytes; }
  // A missing file reads as an empty string, so a comparison with non-empty text also proves that
  // the file exists.
  std::string read(const std::string& rel) {
    std::ifstream in(dir_ / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Describes an HTML document whose conversion has not been recorded yet. Tests of a rerun pass
  // on the entry that convert_files returned instead, because that one carries converted.
  FileEntry entry(std::string u, std::string path) {
    FileEntry e;
    e.url = std::move(u);
    e.path = std::move(path);
    e.kind = FileKind::Html;
    return e;
  }
  std::filesystem::path dir_;
};

TEST_F(ConvertFiles, BackupsAndReruns) {
  const std::string original = "<a href=/>home</a>";
  write("s.test/docs/page.html", original);
  write("s.test/index.html", "<p>no links</p>");
  // Times well in the past make any rewrite that leaves a fresh modification time show up below.
  auto old_time = std::filesystem::last_write_time(dir_ / "s.test/index.html") - std::chrono::hours(24);
  std::filesystem::last_write_time(dir_ / "s.test/index.html", old_time);
  auto page_time = std::filesystem::last_write_time(dir_ / "s.test/docs/page.html") - std::chrono::hours(48);
  std::filesystem::last_write_time(dir_ / "s.test/docs/page.html", page_time);
  // Only the first entry should come back: the index page has no links, gone.html does not exist,
  // and ../outside.html leads out of the mirror folder.
  std::vector<FileEntry> entries{entry("https://s.test/docs/page.html", "s.test/docs/page.html"),
                                 entry("https://s.test/", "s.test/index.html"),
                                 entry("https://s.test/gone", "s.test/gone.html"),
                                 entry("https://s.test/escape", "../outside.html")};
  auto done = links::convert_files(entries, dir_, true, context());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].first.converted);
  EXPECT_EQ(done[0].second, 1u);
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=../index.html>home</a>");
  EXPECT_EQ(read("s.test/docs/page.html.orig"), original);
  // The converted file keeps the time the document had before, although its bytes are new.
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "s.test/docs/page.html"), page_time);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "s.test/index.html"), old_time);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.test/docs/page.html.brinvalk-tmp"));

  // A second pass converts from the backup, never the converted text.
  write("s.test/docs/page.html.orig", "<a href=/docs/page.html>self</a>");
  auto again = links::convert_files({done[0].first}, dir_, true, context());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=page.html>self</a>");

  // Converted before, without a backup: left alone.
  std::filesystem::remove(dir_ / "s.test/docs/page.html.orig");
  // Without the backup only converted text is left, and its link to page.html already reads as it
  // should, so there is nothing to report.
  EXPECT_TRUE(links::convert_files({done[0].first}, dir_, false, context()).empty());
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=page.html>self</a>");
}

// -K, run again after the site gained a page: a document whose link to it was
// made absolute while the page was missing links to the page's copy now. Its
// backup needs no change, so the document becomes the backup again.
TEST_F(ConvertFiles, ARerunRestoresLinksThatNeedNoChangeNow) {
  const std::string original = "<a href=\"new.html\">new</a>";
  write("s.test/docs/page.html", original);
  auto page = entry("https://s.test/docs/page.html", "s.test/docs/page.html");
  auto first = links::convert_files({page}, dir_, true, context());
  ASSERT_EQ(first.size(), 1u);
  // new.html is not in the map on the first pass, so its link becomes absolute.
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=\"https://s.test/docs/new.html\">new</a>");

  auto ctx = context();
  ctx.files["https://s.test/docs/new.html"] = "s.test/docs/new.html";
  auto again = links::convert_files({first[0].first}, dir_, true, ctx);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].first.converted);
  // No link was rewritten, yet the entry is returned because the file's bytes changed: the
  // absolute link gave way to the original text.
  EXPECT_EQ(again[0].second, 0u);
  EXPECT_EQ(read("s.test/docs/page.html"), original);
  EXPECT_EQ(read("s.test/docs/page.html.orig"), original);
  // Once it is the backup again, a further pass leaves it alone.
  EXPECT_TRUE(links::convert_files({again[0].first}, dir_, true, ctx).empty());
}

// Without -K, run again after the site gained files: a link made absolute
// while its target was missing names the target's copy now, and the links
// converted to local paths before stay as they are.
TEST_F(ConvertFiles, WithoutBackupARerunMakesLocalTheLinksToFilesMirroredSince) {
  std::filesystem::create_directories(dir_ / "s.test/css");
  write("s.test/docs/page.html",
        "<a href=\"new.html\">new</a> <a href=/docs/a&amp;b.html>ab</a> <a href=https://o.test/x>x</a>");
  write("s.test/css/site.css", "a{b:url(/img/new.png)} c{d:url(/img/logo.png)}");
  auto css = entry("https://s.test/css/site.css", "s.test/css/site.css");
  css.kind = FileKind::Css;
  // Neither new.html nor new.png is in the map yet, so both become absolute, while the links to
  // mirrored files become local.
  auto first = links::convert_files({entry("https://s.test/docs/page.html", "s.test/docs/page.html"), css}, dir_, false,
                                    context());
  ASSERT_EQ(first.size(), 2u);
  // Stands for the caller having recorded the conversion. With the .orig files gone, the next pass
  // has only converted text to work from.
  for (const auto& [e, n] : first) links::drop_backup(e, dir_, links::lowered_paths(context().files));
  EXPECT_EQ(
      read("s.test/docs/page.html"),
      "<a href=\"https://s.test/docs/new.html\">new</a> <a href=a%26b.html>ab</a> <a href=https://o.test/x>x</a>");
  EXPECT_EQ(read("s.test/css/site.css"), "a{b:url(https://s.test/img/new.png)} c{d:url(../img/logo.png)}");

  auto ctx = context();
  ctx.files["https://s.test/docs/new.html"] = "s.test/docs/new.html";
  ctx.files["https://s.test/img/new.png"] = "s.test/img/new.png";
  auto again = links::convert_files({first[0].first, first[1].first}, dir_, false, ctx);
  ASSERT_EQ(again.size(), 2u);
  // Only the link to new.html changes. a%26b.html is left as it is: resolved again it would give
  // /docs/a%26b.html, which is not a key in the map, and it would wrongly become absolute.
  EXPECT_EQ(again[0].second, 1u);
  EXPECT_EQ(read("s.test/docs/page.html"),
            "<a href=\"new.html\">new</a> <a href=a%26b.html>ab</a> <a href=https://o.test/x>x</a>");
  EXPECT_EQ(read("s.test/css/site.css"), "a{b:url(../img/new.png)} c{d:url(../img/logo.png)}");
  // Converted text never becomes a backup.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.test/docs/page.html.orig"));
  // Every mirrored target is local by now, so a further pass finds nothing to do.
  EXPECT_TRUE(links::convert_files({again[0].first, again[1].first}, dir_, false, ctx).empty());
}

// A pass killed after it had converted a document, before the state recorded
// it: the next pass converts from the backup it left and keeps that backup.
TEST_F(ConvertFiles, AnUnrecordedConversionIsRedoneFromItsBackup) {
  // Converted again, the local name a%26b.html would read as a page that
  // was not mirrored and become its absolute URL.
  const std::string original = "<a href=/docs/a&amp;b.html>ab</a>";
  const std::string converted = "<a href=a%26b.html>ab</a>";
  // Sets up what the killed pass left: converted text, the backup beside it, and below an entry
  // that does not say converted.
  write("s.test/docs/page.html", converted);
  write("s.test/docs/page.html.orig", original);
  // The second round starts from the files the first one left, so the backup has to survive a pass
  // with backup off as well.
  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup);
    auto done =
        links::convert_files({entry("https://s.test/docs/page.html", "s.test/docs/page.html")}, dir_, backup, context());
    // The entry is returned even though the text comes out the same as before, so that the caller
    // can record the conversion this time.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].first.converted);
    EXPECT_EQ(read("s.test/docs/page.html"), converted);
    EXPECT_EQ(read("s.test/docs/page.html.orig"), original);
  }
}

// Without -K the bytes as served stay beside a converted document until its
// conversion is recorded, so a pass killed before that is not run over
// converted text; once recorded, they go.
TEST_F(ConvertFiles, WithoutBackupAnUnrecordedConversionIsNotConvertedTwice) {
  const std::string original = "<a href=/docs/a&amp;b.html>ab</a>";
  const std::string converted = "<a href=a%26b.html>ab</a>";
  write("s.test/docs/page.html", original);
  const auto unrecorded = entry("https://s.test/docs/page.html", "s.test/docs/page.html");
  // The second pass gets the same unrecorded entry. It has to start from the .orig file, because
  // the document itself already holds a%26b.html.
  for (int pass = 0; pass < 2; ++pass) {
    auto done = links::convert_files({unrecorded}, dir_, false, context());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(read("s.test/docs/page.html"), converted);
    EXPECT_EQ(read("s.test/docs/page.html.orig"), original);
  }
  // Removes only the .orig file; the converted document stays.
  links::drop_backup(unrecorded, dir_, links::lowered_paths(context().files));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.test/docs/page.html.orig"));
  EXPECT_EQ(read("s.test/docs/page.html"), converted);
}

// The site's own page.html.orig is a mirrored file: the backup of page.html
// never replaces it, and a later pass never converts page.html from it.
TEST_F(ConvertFiles, AMirroredFileNamedLikeABackupIsKept) {
  write("s.test/docs/page.html", "<a href=/>home</a>");
  write("s.test/docs/page.html.orig", "the site's own file");
  auto ctx = context();
  // Being in the map is what marks this .orig file as part of the site and not as a backup.
  ctx.files["https://s.test/docs/page.html.orig"] = "s.test/docs/page.html.orig";
  auto done = links::convert_files({entry("https://s.test/docs/page.html", "s.test/docs/page.html")}, dir_, true, ctx);
  // The document is converted all the same, though no backup can be stored under the taken name.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=../index.html>home</a>");
  EXPECT_EQ(read("s.test/docs/page.html.orig"), "the site's own file");

  // Without a usable backup the pass looks at the converted text, which needs no change.
  EXPECT_TRUE(links::convert_files({done[0].first}, dir_, true, ctx).empty());
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=../index.html>home</a>");
}

// Links under the names of a backup or of the temporary file, leading out of
// the folder, are never read or written through.
TEST_F(ConvertFiles, LinksBesideADocumentAreNotFollowed) {
  // A sibling of the test's folder, so it lies outside the mirror and TearDown does not remove it.
  const auto outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
  std::filesystem::create_directories(outside);
  {
    // Converted, this text would link to page.html and not to ../index.html, so reading through
    // the link would show in the result.
    std::ofstream(outside / "victim.html") << "<a href=/docs/page.html>victim</a>";
  }
  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup);
    // The link to victim.html leads to an existing file and would reveal a read; the one to
    // new.html leads nowhere and would reveal a write, which would create the file.
    for (const char* target : {"victim.html", "new.html"}) {
      SCOPED_TRACE(target);
      write("s.test/docs/page.html", "<a href=/>home</a>");
      // Removes the link or file itself, not what a link points to.
      std::filesystem::remove(dir_ / "s.test/docs/page.html.orig");
      std::filesystem::create_symlink(outside / target, dir_ / "s.test/docs/page.html.orig");
      // create_symlink throws if the name is taken, so from the second round on this line also
      // relies on convert_files having cleared the temporary name.
      std::filesystem::create_symlink(outside / "tmp.html", dir_ / "s.test/docs/page.html.brinvalk-tmp");
      auto done = links::convert_files({entry("https://s.test/docs/page.html", "s.test/docs/page.html")}, dir_, backup,
                                       context());
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(read("s.test/docs/page.html"), "<a href=../index.html>home</a>");
      EXPECT_FALSE(std::filesystem::exists(outside / "new.html"));
      EXPECT_FALSE(std::filesystem::exists(outside / "tmp.html"));
    }
  }
  // victim.html must still be the only file there, which catches stray files under other names
  // too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(outside);
}

// A backup that cannot be written whole (the process's file size limit, in
// place of a full disk) is not left cut short under its name, where the next
// pass would take it for the document's text and convert the page cut.
TEST_F(ConvertFiles, ABackupCutShortIsNeverTheNextPassSource) {
  // 20028 bytes, well over the 4096 byte limit set below, so neither a backup nor a converted page
  // could be written whole.
  const std::string original = "<a href=/>home</a>" + std::string(20000, ' ') + "<p>end</p>";
  write("s.test/docs/page.html", original);
  const auto page = entry("https://s.test/docs/page.html", "s.test/docs/page.html");
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the code can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limit = before;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto failed = links::convert_files({page}, dir_, true, context());
  // Restored before any check on the result, so that a failing check cannot leave the limit in
  // force for later tests.
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.test/docs/page.html.orig"));

  // With room again, the same entry converts from the document, which the failed pass must have
  // left whole up to its last paragraph.
  auto done = links::convert_files({page}, dir_, true, context());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=../index.html>home</a>" + std::string(20000, ' ') + "<p>end</p>");
  EXPECT_EQ(read("s.test/docs/page.html.orig"), original);
}

TEST_F(ConvertFiles, FailedRenameLeavesNothingBehind) {
  write("s.test/docs/page.html", "<a href=/>home</a>");
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directories(dir_ / "s.test/docs/page.html.brinvalk-tmp/x");
  auto done = links::convert_files({entry("https://s.test/docs/page.html", "s.test/docs/page.html")}, dir_, false,
                                   context());
  // A document that could not be written is not reported as converted, and its old bytes stay in
  // place.
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(read("s.test/docs/page.html"), "<a href=/>home</a>");
}

}  // namespace
