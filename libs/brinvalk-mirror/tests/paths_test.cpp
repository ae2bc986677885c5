/*
 * Checks how a URL becomes a path below the output folder and how links are rewritten to reach
 * that path. A parsed URL and a naming config give a wanted path, an extension may be added for
 * the kind of file, and the claims then hand out a path that no other key holds. The claims tests
 * build up state: a call sees what earlier calls in the same test took or released, so their order
 * is part of what they expect. The link tests need neither claims nor disk, just maps from URL to
 * file and from URL to redirect target.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/util.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror::paths;
using core::RestrictFileNames;

// The text must parse, since the value is read right after the check.
core::Url url(std::string_view text) {
  auto u = core::Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return *u;
}

// One row: a URL, the naming options that differ from the defaults, and the expected path relative
// to the output folder, with "/" between its parts.
struct NamingCase {
  const char* url;
  RestrictFileNames style;
  std::uint32_t cut_dirs;
  bool no_host;
  bool no_dirs;
  const char* expected;
};

// Cutting counts folders below the host and leaves the file name alone: from a/b/c/d.png a cut of
// 2 gives c/d.png, and a cut of 9 still gives d.png. Without directories the host goes as well, so
// the other two folder options no longer matter.
TEST(LocalPath, WorkedExamples) {
  using enum RestrictFileNames;
  // Escapes are decoded only where the result is a usable name. %C3%A9 is valid UTF-8 and becomes
  // é, while a lone %FC is not and stays. %2F stays in every style, as a decoded slash would make
  // a new folder. Windows style also replaces ":" and "?", puts an underscore before device names,
  // and escapes a dot or space at the end of a name, so "con." becomes "_con%2E".
  const NamingCase cases[] = {
      {"http://site/", Unix, 0, false, false, "site/index.html"},
      {"http://site/docs/guide/", Unix, 0, false, false, "site/docs/guide/index.html"},
      {"http://site:8080/a/b.html", Unix, 0, false, false, "site:8080/a/b.html"},
      {"http://site:8080/a/b.html", Windows, 0, false, false, "site+8080/a/b.html"},
      {"http://site/search?q=shoes&page=2", Unix, 0, false, false, "site/search?q=shoes&page=2"},
      {"http://site/search?q=shoes&page=2", Windows, 0, false, false, "site/search@q=shoes&page=2"},
      {"http://site/x?q=a/b?c", Windows, 0, false, false, "site/x@q=a%2Fb@c"},
      {"http://site/list?", Unix, 0, false, false, "site/list?"},
      {"http://site/a/b/c/d.png", Unix, 2, false, false, "site/c/d.png"},
      {"http://site/a/b/c/d.png", Unix, 9, false, false, "site/d.png"},
      {"http://site/a/b/c/d.png", Unix, 0, true, false, "a/b/c/d.png"},
      {"http://site/a/b/c/d.png", Unix, 0, false, true, "d.png"},
      {"http://site/a/b/c/d.png", Unix, 1, true, true, "d.png"},
      {"http://site/a/b/c/d.png", Unix, 1, true, false, "b/c/d.png"},
      {"http://site:8080/d/", Windows, 0, false, true, "index.html"},
      {"http://site/caf%C3%A9/men%FC.html", Unix, 0, false, false, "site/café/men%FC.html"},
      {"http://site/caf%C3%A9/men%FC.html", Ascii, 0, false, false, "site/caf%C3%A9/men%FC.html"},
      {"http://site/my%20file.txt", Unix, 0, false, false, "site/my file.txt"},
      {"http://site/a%2Fb.txt", Unix, 0, false, false, "site/a%2Fb.txt"},
      {"http://site/a%3Cb%3E.html", Unix, 0, false, false, "site/a<b>.html"},
      {"http://site/a%3Cb%3E.html", Windows, 0, false, false, "site/a%3Cb%3E.html"},
      {"http://site/tab%09name", Unix, 0, false, false, "site/tab%09name"},
      {"http://site/tab%09name", NoControl, 0, false, false, "site/tab\tname"},
      {"http://site/Docs/ReadMe.TXT", Lowercase, 0, false, false, "site/docs/readme.txt"},
      {"http://site/Docs/ReadMe.TXT", Uppercase, 0, false, false, "SITE/DOCS/README.TXT"},
      {"http://site/aux.txt", Windows, 0, false, false, "site/_aux.txt"},
      {"http://site/con.", Windows, 0, false, false, "site/_con%2E"},
      {"http://site/dir./name%20", Windows, 0, false, false, "site/dir%2E/name%20"},
      {"http://site/a..", Windows, 0, false, false, "site/a.%2E"},
      {"http://site//a//b.html#frag", Unix, 0, false, false, "site/a/b.html"},
      {"http://site/100%zz", Unix, 0, false, false, "site/100%zz"},
      // Dot components never name the folder or its parent.
      {"http://../x", Unix, 0, false, false, "%2E%2E/x"},
      {"http://./x", Unix, 0, false, false, "%2E/x"},
      {"http://site/%2e%2e/%2E/x", Unix, 0, false, false, "site/x"},
      {"http://site/..%2F..%2Fx", Unix, 0, false, false, "site/..%2F..%2Fx"},
  };
  for (const auto& c : cases) {
    // A new config for each row keeps options from leaking into the next one; the default page and
    // length limit stay at their defaults.
    NamingConfig cfg;
    cfg.style = c.style;
    cfg.cut_dirs = c.cut_dirs;
    cfg.no_host_directories = c.no_host;
    cfg.no_directories = c.no_dirs;
    EXPECT_EQ(local_path_for_url(cfg, url(c.url)), c.expected) << c.url;
  }
}

TEST(LocalPath, DefaultPageAndShortening) {
  NamingConfig cfg;
  cfg.default_page = "start%20page.htm";  // used as given, not decoded
  EXPECT_EQ(local_path_for_url(cfg, url("http://site/d/")), "site/d/start%20page.htm");

  // Back to the defaults, so that the default page set above plays no part in the lengths below.
  cfg = {};
  cfg.max_name_length = 20;
  // The limit of 20 bytes covers the whole name: 6 bytes of prefix, "~", 8 hash digits and 5 bytes
  // of ".html".
  EXPECT_EQ(local_path_for_url(cfg, url("http://site/abcdefghijklmnopqrstuvwxyz.html")), "site/abcdef~edc7aa51.html");

  // Uppercase style: the hash stays in lower-case hex.
  cfg.style = RestrictFileNames::Uppercase;
  auto upper = local_path_for_url(cfg, url("http://site/abcdefghijklmnopqrstuvwxyz.html"));
  // "SITE/" takes 5 bytes and the prefix 6, so the "~" stands at index 11 and the hash at 12 to
  // 19.
  EXPECT_EQ(upper.substr(0, 11), "SITE/ABCDEF");
  EXPECT_EQ(upper.substr(11, 9), "~" + upper.substr(12, 8));
  EXPECT_EQ(upper.substr(12, 8).find_first_of("ABCDEF"), std::string::npos);

  // Limit 0: hash text plus a usable extension; no extension when too long.
  cfg = {};
  cfg.max_name_length = 0;
  auto zero = local_path_for_url(cfg, url("http://s/page.html"));
  // The host is a name under the limit too: "~" and 8 digits for "s", a slash, then the same 9
  // bytes and ".html" for the page, 24 in all.
  ASSERT_EQ(zero.size(), 9 + 1 + 9 + 5u);
  EXPECT_EQ(zero.substr(0, 1), "~");
  EXPECT_EQ(zero.substr(zero.size() - 5), ".html");
  cfg.max_name_length = 10;
  // ".manifest9" alone is 10 bytes, which would fill the limit, so it is dropped. The hash part
  // takes 9 bytes and leaves one for the prefix: "a~" and 8 digits.
  auto no_ext = local_path_for_url(cfg, url("http://s/archive.manifest9"));
  EXPECT_EQ(no_ext.substr(0, 3), "s/a");
  EXPECT_EQ(no_ext.size(), 2 + 10u);

  // A cut never splits a UTF-8 character.
  cfg.max_name_length = 17;  // room for 3 bytes of prefix, lowered to one é
  // Seven é and ".html" are 19 bytes, above the limit of 17. Taking off 9 for the hash and 5 for
  // the extension leaves 3, which would cut the second é in half, so just one is kept. Sizes and
  // indexes here count bytes.
  auto utf = local_path_for_url(cfg, url("http://s/%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9.html"));
  EXPECT_EQ(utf.substr(0, 5), "s/é~");
  EXPECT_EQ(utf.size(), 2 + 2 + 9 + 5u);
}

TEST(LocalPath, OptionsAndAdjustExtension) {
  auto o = core::default_mirror_options();
  o.default_page = "";
  o.restrict_file_names = RestrictFileNames::Auto;
  // An empty default page falls back to index.html, because a URL ending in a slash needs some
  // file name. Auto is settled to a concrete style at this point.
  auto cfg = naming_config_from_options(o);
  EXPECT_EQ(cfg.default_page, "index.html");
  EXPECT_EQ(cfg.style, RestrictFileNames::Unix);

  using mirror::FileKind;
  // The query is part of the file name, so the extension goes after it. An extension that already
  // fits the kind is accepted in either letter case, .htm as well as .html, while an added one is
  // lower-case even on an upper-case path.
  EXPECT_EQ(apply_adjust_extension("site/search?q=1", FileKind::Html), "site/search?q=1.html");
  EXPECT_EQ(apply_adjust_extension("site/A.HTM", FileKind::Html), "site/A.HTM");
  EXPECT_EQ(apply_adjust_extension("SITE/DOCS/README", FileKind::Html), "SITE/DOCS/README.html");
  EXPECT_EQ(apply_adjust_extension("site/s.CSS", FileKind::Css), "site/s.CSS");
  EXPECT_EQ(apply_adjust_extension("site/s.php", FileKind::Css), "site/s.php.css");
  EXPECT_EQ(apply_adjust_extension("site/x.bin", FileKind::Other), "site/x.bin");
}

TEST(PathClaims, ClashesRenameAndKeepCase) {
  PathClaims claims;
  EXPECT_EQ(unique_local_path(claims, "site/Page", "http://site/Page"), "site/Page");
  // Clashes are judged without letter case, since both names would be one file on a file system
  // that ignores case. The path handed out still keeps the letters that were asked for.
  EXPECT_EQ(unique_local_path(claims, "site/page", "http://site/page"), "site/page~1");
  // The owner asking again gets its path back.
  EXPECT_EQ(unique_local_path(claims, "site/Page", "http://site/Page"), "site/Page");
  EXPECT_EQ(path_owner(claims, "SITE/PAGE"), "http://site/Page");

  // A file a, then a path through a folder a: a_; a_ also a file: a__.
  EXPECT_EQ(unique_local_path(claims, "s/a", "k1"), "s/a");
  // This takes the first spare name for the folder, so the next call has to add a second
  // underscore.
  EXPECT_EQ(unique_local_path(claims, "s/a_", "k2"), "s/a_");
  EXPECT_EQ(unique_local_path(claims, "s/a/b.html", "k3"), "s/a__/b.html");
  // A file whose path is a folder in use.
  EXPECT_EQ(unique_local_path(claims, "s/a__", "k4"), "s/a__~1");
  // Extensions of up to 8 bytes survive; the counter goes on from the given name.
  EXPECT_EQ(unique_local_path(claims, "t/x.torrent", "a"), "t/x.torrent");
  // The number goes before the extension so that the file keeps its type. ".torrent" is 8 bytes
  // counted with its dot, which is just short enough.
  EXPECT_EQ(unique_local_path(claims, "t/x.torrent", "b"), "t/x~1.torrent");
  EXPECT_EQ(unique_local_path(claims, "t/x.torrent", "c"), "t/x~2.torrent");
  // From the dot on, ".manifest" and ".htaccess" are 9 bytes, so they do not count as extensions
  // and the number goes at the very end.
  EXPECT_EQ(unique_local_path(claims, "t/app.manifest", "a"), "t/app.manifest");
  EXPECT_EQ(unique_local_path(claims, "t/app.manifest", "b"), "t/app.manifest~1");
  EXPECT_EQ(unique_local_path(claims, "t/.htaccess", "a"), "t/.htaccess");
  EXPECT_EQ(unique_local_path(claims, "t/.htaccess", "b"), "t/.htaccess~1");

  release_path(claims, "t/x.torrent");
  EXPECT_FALSE(path_owner(claims, "t/x.torrent").has_value());
  // The freed name is given out again without a number, although ~1 and ~2 are still held by other
  // keys.
  EXPECT_EQ(unique_local_path(claims, "t/x.torrent", "d"), "t/x.torrent");
  // Folders stay after a release.
  release_path(claims, "s/a__/b.html");
  // The folder s/a__ still counts as in use after its file was released, so a file of that name
  // has to take a number.
  EXPECT_EQ(unique_local_path(claims, "s/a__", "k5"), "s/a__~2");  // ~1 belongs to k4
}

// Many files of one name: each gets the next number, a key asking again gets
// its own back, whichever name it came by, and a number freed or claimed
// outside the numbering counts again.
TEST(PathClaims, ManyFilesOfOneName) {
  PathClaims claims;
  // The first key gets the plain name and key number i gets ~i. The check is fatal, so one wrong
  // number does not bring thousands of messages after it.
  for (int i = 0; i < 5000; ++i) {
    const std::string want = i == 0 ? "h/index.html" : "h/index~" + std::to_string(i) + ".html";
    ASSERT_EQ(unique_local_path(claims, "h/index.html", "k" + std::to_string(i)), want);
  }
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "k0"), "h/index.html");
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "k1234"), "h/index~1234.html");
  // The key is found again by its number, but the returned text follows the spelling of this
  // request.
  EXPECT_EQ(unique_local_path(claims, "h/Index.html", "k4999"), "h/Index~4999.html");
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "new"), "h/index~5000.html");
  // A page whose own name is numbered, asking under the unnumbered one.
  EXPECT_EQ(unique_local_path(claims, "h/idx~1.html", "own"), "h/idx~1.html");
  EXPECT_EQ(unique_local_path(claims, "h/idx.html", "a"), "h/idx.html");
  // Number 1 is held by a key that asked for it by its full name, so numbering passes over it.
  EXPECT_EQ(unique_local_path(claims, "h/idx.html", "b"), "h/idx~2.html");
  // The key's own claim is found among the numbered names before a new number, here 3, would be
  // given.
  EXPECT_EQ(unique_local_path(claims, "h/idx.html", "own"), "h/idx~1.html");

  release_path(claims, "h/index~17.html");
  // The gap at 17 is filled before the numbering goes on from 5000.
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "later"), "h/index~17.html");
  // A direct claim takes a number that the counter has not reached yet. Its owner must find it
  // there, and the next new key must step over it to 5002.
  claim_path(claims, "h/index~5001.html", "resumed");
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "resumed"), "h/index~5001.html");
  EXPECT_EQ(unique_local_path(claims, "h/index.html", "last"), "h/index~5002.html");
}

TEST(PathClaims, ReservedNamesAtTheTopAreNeverGiven) {
  PathClaims claims;
  EXPECT_EQ(unique_local_path(claims, ".brinvalk-mirror.json", "http://h/.brinvalk-mirror.json"),
            ".brinvalk-mirror~1.json");
  // Reserved names are matched without letter case. The number goes before the last extension,
  // which here is ".tmp".
  EXPECT_EQ(unique_local_path(claims, ".Brinvalk-Mirror.json.tmp", "u2"), ".Brinvalk-Mirror.json~1.tmp");
  EXPECT_EQ(unique_local_path(claims, ".brinvalk-parts", "u3"), ".brinvalk-parts~1");
  // As a folder the reserved name gets an underscore, not a number, the same way as a folder that
  // clashes with a file.
  EXPECT_EQ(unique_local_path(claims, ".brinvalk-parts/abc", "u4"), ".brinvalk-parts_/abc");
  // Below the top they are ordinary names.
  EXPECT_EQ(unique_local_path(claims, "h/.brinvalk-parts", "u5"), "h/.brinvalk-parts");
  // Conversion's temporary name next to a document is kept free everywhere.
  EXPECT_EQ(unique_local_path(claims, "h/p.html.brinvalk-tmp", "u6"), "h/p.html.brinvalk-tmp~1");
  // With the number at the end, the name no longer ends in the temporary suffix.
  EXPECT_EQ(unique_local_path(claims, "h/Q.css.BRINVALK-TMP", "u7"), "h/Q.css.BRINVALK-TMP~1");
}

// A hostile link tens of thousands of folders deep: its claim is held in
// memory in proportion to its length, so it fits in a few hundred megabytes
// of address space (every proper parent kept whole would need gigabytes), and
// it still clashes with the files and folders around it as a short path does.
[[noreturn]] void claim_deep_path_in_little_memory() {
  std::size_t pages = 0;
  // The first number in statm is the size of the address space in pages. The limit counts what is
  // already mapped, so that has to be added to the 256 MiB allowed for the work.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = pages * ::sysconf(_SC_PAGESIZE) + (rlim_t(256) << 20);
  const rlimit limit{cap, cap};
  // The exit code carries the result to the parent test: 2 for a limit that could not be set, 1
  // for a wrong path, 0 for success.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  std::string folders;
  // 120,000 bytes of folders. Keeping each parent as a full string would take 2 + 4 + ... +
  // 120,000 bytes, about 3.6 GB.
  for (int i = 0; i < 60000; ++i) folders += "u/";
  PathClaims claims;
  const std::string file = "site/" + folders + "end.html";
  bool ok = unique_local_path(claims, file, "deep") == file;
  // A file where a folder of the deep path is, and a path through its file.
  const std::string mid = "site/" + folders.substr(0, 9999);
  ok = ok && unique_local_path(claims, mid, "mid") == mid + "~1";
  ok = ok && unique_local_path(claims, "SITE/" + folders + "END.HTML/x", "under") == "SITE/" + folders + "END.HTML_/x";
  ok = ok && path_owner(claims, file) == "deep";
  release_path(claims, file);
  // With the file released, its name may serve as a folder and needs no underscore.
  ok = ok && unique_local_path(claims, file + "/y", "after") == file + "/y";
  std::_Exit(ok ? 0 : 1);
}

TEST(PathClaims, DeepPathIsHeldInLinearMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  // The routine runs in a child process, so the address space limit and the exit do not touch the
  // other tests.
  EXPECT_EXIT(claim_deep_path_in_little_memory(), ::testing::ExitedWithCode(0), "");
}

TEST(JoinLocalPath, StaysInsideTheFolder) {
  EXPECT_EQ(join_local_path("/out", "site/a b/c.html"), std::filesystem::path("/out/site/a b/c.html"));
  EXPECT_EQ(join_local_path("/out/", "x"), std::filesystem::path("/out/x"));
  EXPECT_EQ(join_local_path("", "site/x"), std::filesystem::path("site/x"));
  // A path is refused for its form, not for where it would end up: "a/./b" stays inside the folder
  // and is still turned down.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "..", "/"})
    EXPECT_FALSE(join_local_path("/out", bad).has_value()) << bad;
  // The length is given by hand, because a plain C string would end at the zero byte and pass as
  // "a".
  EXPECT_FALSE(join_local_path("/out", std::string_view("a\0b", 3)).has_value());
}

TEST(UrlKey, DropsTheFragmentOnly) {
  EXPECT_EQ(mirror::util::url_without_fragment(url("http://h/a?b#c")), "http://h/a?b");
  // An empty fragment goes together with its "#", so both spellings give one key.
  EXPECT_EQ(mirror::util::url_without_fragment(url("http://h/a#")), "http://h/a");
  EXPECT_EQ(mirror::util::url_without_fragment(url("http://h/a")), "http://h/a");
  // The default port is left out, while another port and a dot at the end of the host are kept.
  EXPECT_EQ(mirror::util::url_host_lower(url("http://Shop.Test:80/")), "shop.test");
  EXPECT_EQ(mirror::util::url_host_lower(url("https://Shop.Test.:8443/")), "shop.test.:8443");
}

TEST(RelativeLink, FromDocumentToTarget) {
  FileMap files{
      {"http://site/blog/2024/photo.jpg", "site/blog/2024/photo.jpg"},
      {"http://site/blog/", "site/blog/index.html"},
      {"http://site/", "site/index.html"},
      {"http://site/blog/2024/img/a%20b.png", "site/blog/2024/img/a b.png"},
      {"http://site/search?q=1", "site/search?q=1"},
      {"http://other/x.css", "other/x.css"},
      {"http://site/blog/about", "site/blog/about.html"},
      {"http://site/a%2Fb.txt", "site/a%2Fb.txt"},
      {"http://site/blog/2024/post.html", "site/blog/2024/post.html"},
      {"http://site/Page2", "site/page2~1"},
  };
  // Two hops lead from /old to the start page, so a link to /old must reach site/index.html.
  RedirectMap redirects{{"http://site/old", "http://site/mid"}, {"http://site/mid", "http://site/"}};
  // The link is resolved against the document's URL, but the result is written from the folder of
  // the document's file. That is site/blog/2024, so "/" needs two steps up.
  const auto base = url("http://site/blog/2024/post.html");
  const std::string doc = "site/blog/2024/post.html";
  struct Case {
    const char* link;
    std::optional<std::string> text;
    bool local;
  };
  // The text is the file path escaped again, so that a browser decodes it to the name on disk: "?"
  // becomes %3F, and the "%" in a%2Fb.txt becomes %25. A relative link without a copy turns
  // absolute, as it would point at nothing locally. No value means the link stays as written, for
  // example when it is already absolute, blank or just a fragment.
  const Case cases[] = {
      {"photo.jpg", "photo.jpg", true},
      {"http://site/blog/", "../index.html", true},
      {"/", "../../index.html", true},
      {" img/a%20b.png ", "img/a%20b.png", true},
      {"/search?q=1", "../../search%3Fq=1", true},
      {"http://other/x.css", "../../../other/x.css", true},
      {"../about#team", "../about.html#team", true},
      {"/a%2Fb.txt", "../../a%252Fb.txt", true},
      {"post.html", "post.html", true},
      {"/Page2", "../../page2~1", true},
      {"/old", "../../index.html", true},
      {"missing.html", "http://site/blog/2024/missing.html", false},
      {"http://site/missing.html", std::nullopt, false},
      {"//site/missing.html", std::nullopt, false},
      {"  ", std::nullopt, false},
      {"#top", std::nullopt, false},
      {"MAILTO:x", std::nullopt, false},
      {"file:x", std::nullopt, false},
      {"ftp://site/x", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = relative_link(files, redirects, c.link, base, doc);
    // Fatal on purpose, because the lines below read both values.
    ASSERT_EQ(r.has_value(), c.text.has_value()) << c.link;
    if (!r) continue;
    EXPECT_EQ(r->text, *c.text) << c.link;
    EXPECT_EQ(r->local, c.local) << c.link;
  }
}

TEST(RelativeLink, RedirectChainsStopAt24Hops) {
  FileMap files{{"http://s/end", "s/end"}};
  // Builds r0 to r1 and so on, with the last entry pointing at the saved file: chain(24) holds r0
  // to r23 and takes exactly 24 hops.
  auto chain = [](int hops) {
    RedirectMap r;
    for (int i = 0; i < hops; ++i)
      r["http://s/r" + std::to_string(i)] = i + 1 == hops ? "http://s/end" : "http://s/r" + std::to_string(i + 1);
    return r;
  };
  auto base = url("http://s/doc");
  EXPECT_EQ(relative_link(files, chain(24), "/r0", base, "s/doc")->text, "end");
  // One hop over the limit the link goes to its own absolute URL, not to the place where following
  // stopped.
  EXPECT_EQ(relative_link(files, chain(25), "/r0", base, "s/doc")->text, "http://s/r0");
  // Two URLs redirecting to each other reach no file, and the call still has to return with a link
  // that is not local.
  RedirectMap cycle{{"http://s/a", "http://s/b"}, {"http://s/b", "http://s/a"}};
  EXPECT_FALSE(relative_link(files, cycle, "/a", base, "s/doc")->local);
}

}  // namespace
