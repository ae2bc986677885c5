// The mirror command's arguments as one wget command line and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "brinvalk/mirror/wget.hpp"
#include "cli_test_util.hpp"
#include "commands/mirror_wget.hpp"

namespace brinvalk::cli::test {
namespace {

using commands::mirror::parse_wget_command;
using commands::mirror::shell_quote;

// A word stays bare only if it holds none of the characters that the shell would act on; letters
// outside ASCII count as plain.
TEST(ShellQuote, BareOrSingleQuoted) {
  // An inner single quote closes the text, follows as an escaped quote and opens it again: it's
  // becomes 'it'\''s'. The empty word has to become '', since without quotes it would vanish from
  // the command line.
  const std::pair<const char*, const char*> cases[] = {
      {"-l", "-l"},
      {"site/sub-dir/a.html", "site/sub-dir/a.html"},
      {"https://s.test/a,b:c@d=e%20+f", "https://s.test/a,b:c@d=e%20+f"},
      {"https://s.test/?q=1&r=2", "'https://s.test/?q=1&r=2'"},
      {"Grüße日本語٣", "Grüße日本語٣"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"a b", "'a b'"},
      {"*.jpg", "'*.jpg'"},
      {"$(x)", "'$(x)'"},
  };
  for (const auto& [word, quoted] : cases) EXPECT_EQ(shell_quote(word), quoted) << word;
}

// Every word survives the trip through the quoted text and the splitter.
TEST(ShellQuote, RoundTripsThroughTheSplitter) {
  // Each word can be lost or changed in its own way: the empty one could vanish, the tab, newline
  // and no-break space could be taken for separators, and the double quote, backslash, dollar sign
  // and backtick could be interpreted.
  const std::vector<std::string> words{"it's", "", "X-Name: two words", "*.jpg", "a\"b\\c", "$HOME `x`", "é\u00a0é",
                                       "tab\tand\nline"};
  // Joining and splitting have to agree on the quoting rules. A change to either one alone shows
  // up here as a different list.
  auto split = brinvalk::mirror::wget::split_command_line(commands::mirror::join_shell_words(words));
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(*split, words);
}

TEST(ParseWgetCommand, ArgumentsBecomeOptions) {
  MirrorArgs a;
  a.urls = {"https://s.test/"};
  a.recursive = true;
  a.level = 3;
  a.header = {"X-Name: two words"};
  // One argument with a comma becomes two patterns, *.jpg and png, while a header with a blank
  // stays one value.
  a.accept = {"*.jpg,png"};
  a.user_agent = "it's me";
  a.directory_prefix = std::filesystem::path("site");
  a.concurrency = 0;
  a.proxy = "http://proxy.test:3128";
  // The proxy is also set through -e. The value of --proxy has to win, so the result holds
  // proxy.test and not other.test.
  a.execute = {"https_proxy=http://other.test:1"};
  a.sitemaps = true;
  a.raw = {"--no-verbose"};
  auto r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  // The result is a pair: the options, and notes about words that were accepted but have no
  // effect. Only the raw --no-verbose gives a note here.
  const auto& [o, notes] = *r;
  EXPECT_TRUE(o.recursive);
  EXPECT_EQ(o.level, 3u);
  EXPECT_EQ(o.headers, std::vector<std::string>{"X-Name: two words"});
  EXPECT_EQ(o.accept, (std::vector<std::string>{"*.jpg", "png"}));
  EXPECT_EQ(o.user_agent, "it's me");
  EXPECT_EQ(o.directory_prefix, std::filesystem::path("site"));
  EXPECT_EQ(o.concurrency, 1u);
  EXPECT_EQ(o.proxy, "http://proxy.test:3128");
  EXPECT_TRUE(o.use_sitemaps);
  EXPECT_FALSE(o.use_renderer);
  EXPECT_EQ(o.urls, std::vector<std::string>{"https://s.test/"});
  EXPECT_EQ(notes, std::vector<std::string>{"--no-verbose ignored"});

  // An empty header value reaches the reader as an empty word, which empties the list.
  MirrorArgs empty_header;
  // Order counts: the empty value comes after A: 1 and clears what was collected before it. It
  // must not be dropped on the way, or the first header would remain.
  empty_header.header = {"A: 1", ""};
  empty_header.urls = {"u"};
  EXPECT_TRUE(parse_wget_command(empty_header)->first.headers.empty());
}

// Every option of the command, typed as a user types it, reaches the mirror's
// options: short forms, long forms and the wget two-letter forms.
TEST(ParseWgetCommand, EveryOptionAsTypedReachesTheOptions) {
  using O = core::MirrorOptions;
  struct Case {
    std::vector<std::string> words;
    // A predicate and not a value, because the cases look at options of different types. It can
    // only say yes or no, so a failure is explained by the trace in the loop.
    std::function<bool(const O&)> holds;
  };
  // Suffixes count in steps of 1024: 500k is 512000 and 2m is 2097152, while a bare 4000 stays
  // 4000. A list option given twice adds to its list, so -D a.test,b.test with --domains c.test
  // gives three domains. The -U= case expects two URLs, the one from the loop and its own second
  // word; without the attached = that word would become the user agent.
  const std::vector<Case> cases = {
      {{"-r"}, [](const O& o) { return o.recursive; }},
      {{"--recursive"}, [](const O& o) { return o.recursive; }},
      {{"-l", "4"}, [](const O& o) { return o.level == 4u; }},
      {{"--level", "0"}, [](const O& o) { return o.level == 0u; }},
      {{"-m"}, [](const O& o) { return o.mirror && o.recursive && o.timestamping; }},
      {{"--mirror"}, [](const O& o) { return o.mirror; }},
      {{"-p"}, [](const O& o) { return o.page_requisites; }},
      {{"--page-requisites"}, [](const O& o) { return o.page_requisites; }},
      {{"-k"}, [](const O& o) { return o.convert_links; }},
      {{"--convert-links"}, [](const O& o) { return o.convert_links; }},
      {{"-K"}, [](const O& o) { return o.backup_converted; }},
      {{"--backup-converted"}, [](const O& o) { return o.backup_converted; }},
      {{"-E"}, [](const O& o) { return o.adjust_extension; }},
      {{"--adjust-extension"}, [](const O& o) { return o.adjust_extension; }},
      {{"-np"}, [](const O& o) { return o.no_parent; }},
      {{"--no-parent"}, [](const O& o) { return o.no_parent; }},
      {{"-H"}, [](const O& o) { return o.span_hosts; }},
      {{"--span-hosts"}, [](const O& o) { return o.span_hosts; }},
      {{"-D", "a.test,b.test", "--domains", "c.test"},
       [](const O& o) { return o.domains == std::vector<std::string>{"a.test", "b.test", "c.test"}; }},
      {{"--exclude-domains", "x.test"}, [](const O& o) { return o.exclude_domains == std::vector<std::string>{"x.test"}; }},
      {{"-A", "*.html", "--accept", "png"}, [](const O& o) { return o.accept == std::vector<std::string>{"*.html", "png"}; }},
      {{"-R", "*.zip", "--reject", "gz"}, [](const O& o) { return o.reject == std::vector<std::string>{"*.zip", "gz"}; }},
      {{"--accept-regex", "\\.html$"}, [](const O& o) { return o.accept_regex == "\\.html$"; }},
      {{"--reject-regex", "[?]"}, [](const O& o) { return o.reject_regex == "[?]"; }},
      {{"-I", "/docs", "--include-directories", "/api"},
       [](const O& o) { return o.include_directories == std::vector<std::string>{"/docs", "/api"}; }},
      {{"-X", "/tmp", "--exclude-directories", "/old"},
       [](const O& o) { return o.exclude_directories == std::vector<std::string>{"/tmp", "/old"}; }},
      {{"--ignore-case"}, [](const O& o) { return o.ignore_case; }},
      {{"-L"}, [](const O& o) { return o.relative_only; }},
      {{"--relative"}, [](const O& o) { return o.relative_only; }},
      {{"-nH"}, [](const O& o) { return o.no_host_directories; }},
      {{"--no-host-directories"}, [](const O& o) { return o.no_host_directories; }},
      {{"-nd"}, [](const O& o) { return o.no_directories; }},
      {{"--no-directories"}, [](const O& o) { return o.no_directories; }},
      {{"--cut-dirs", "2"}, [](const O& o) { return o.cut_dirs == 2u; }},
      {{"-P", "out"}, [](const O& o) { return o.directory_prefix == "out"; }},
      {{"--directory-prefix", "out2"}, [](const O& o) { return o.directory_prefix == "out2"; }},
      {{"--restrict-file-names", "windows"},
       [](const O& o) { return o.restrict_file_names == core::RestrictFileNames::Windows; }},
      {{"-w", "1.5"}, [](const O& o) { return o.wait == 1.5; }},
      {{"--wait", "2"}, [](const O& o) { return o.wait == 2.0; }},
      {{"--random-wait"}, [](const O& o) { return o.random_wait; }},
      {{"--waitretry", "3"}, [](const O& o) { return o.waitretry == 3.0; }},
      {{"--limit-rate", "500k"}, [](const O& o) { return o.limit_rate == 500u * 1024u; }},
      {{"-Q", "2m"}, [](const O& o) { return o.quota == 2u * 1024u * 1024u; }},
      {{"--quota", "4000"}, [](const O& o) { return o.quota == 4000u; }},
      {{"-t", "5"}, [](const O& o) { return o.tries == 5u; }},
      {{"--tries", "0"}, [](const O& o) { return o.tries == 0u; }},
      {{"-T", "7"}, [](const O& o) { return o.timeout == 7.0; }},
      {{"--timeout", "8"}, [](const O& o) { return o.timeout == 8.0; }},
      {{"-U", "bot/1 (x)"}, [](const O& o) { return o.user_agent == "bot/1 (x)"; }},
      // An attached `=` with nothing after it leaves the next word a URL.
      {{"-U=", "http://127.0.0.1:9/b"},
       [](const O& o) { return o.user_agent.empty() && o.urls.size() == 2; }},
      {{"--user-agent", "it's"}, [](const O& o) { return o.user_agent == "it's"; }},
      {{"--header", "X-A: 1", "--header", "X-B: \"2\""},
       [](const O& o) { return o.headers == std::vector<std::string>{"X-A: 1", "X-B: \"2\""}; }},
      {{"--load-cookies", "jar.txt"}, [](const O& o) { return o.load_cookies == std::filesystem::path("jar.txt"); }},
      {{"--http-user", "u s"}, [](const O& o) { return o.http_user == "u s"; }},
      {{"--http-password", "p'w"}, [](const O& o) { return o.http_password == "p'w"; }},
      {{"--no-check-certificate"}, [](const O& o) { return o.no_check_certificate; }},
      {{"-N"}, [](const O& o) { return o.timestamping; }},
      {{"--timestamping"}, [](const O& o) { return o.timestamping; }},
      {{"-c"}, [](const O& o) { return o.continue_download; }},
      {{"--continue-download"}, [](const O& o) { return o.continue_download; }},
      {{"-nc"}, [](const O& o) { return o.no_clobber; }},
      {{"--no-clobber"}, [](const O& o) { return o.no_clobber; }},
      {{"-e", "robots=off"}, [](const O& o) { return !o.robots; }},
      {{"--execute", "robots=off"}, [](const O& o) { return !o.robots; }},
      {{"--proxy", "http://127.0.0.1:3128"}, [](const O& o) { return o.proxy == "http://127.0.0.1:3128"; }},
      {{"--concurrency", "4"}, [](const O& o) { return o.concurrency == 4u; }},
      {{"--sitemaps"}, [](const O& o) { return o.use_sitemaps; }},
      {{"--render"}, [](const O& o) { return o.use_renderer; }},
      {{"--wget", "wget -p"}, [](const O& o) { return o.page_requisites; }},
      // Options the command has no form of go after `--`, to the wget reader.
      {{"--", "--save-headers", "-x"}, [](const O& o) { return o.save_headers; }},
  };
  for (const auto& c : cases) {
    // A URL is always supplied, since parsing fails without one, and it goes before the options so
    // that a case may end with -- and words for the wget reader.
    std::vector<std::string> words{"mirror", "http://127.0.0.1:9/"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(::testing::PrintToString(words));
    auto r = parse_wget_command(command_as<MirrorArgs>(words));
    // ASSERT leaves the whole test at the first case that does not parse, so later cases are not
    // run; the next line needs a value in r.
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_TRUE(c.holds(r->first));
  }
}

// -m -l 3 keeps the depth of 3, as it does for wget; -m alone has no depth limit.
TEST(ParseWgetCommand, LevelBesideMirror) {
  MirrorArgs a;
  a.urls = {"https://s.test/"};
  // Mirror sets recursion, timestamping and a depth of 0, meaning no limit. A level given beside
  // it has to replace that 0, so it must not be overwritten by the mirror option.
  a.mirror = true;
  a.level = 3;
  auto r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  EXPECT_TRUE(r->first.mirror && r->first.recursive && r->first.timestamping);
  EXPECT_EQ(r->first.level, 3u);
  // Resetting the optional makes the level absent, as if -l had never been typed; the depth then
  // falls back to the 0 of mirror.
  a.level.reset();
  EXPECT_EQ(parse_wget_command(a)->first.level, 0u);
}

TEST(ParseWgetCommand, OutputDirectory) {
  const auto cwd = std::filesystem::current_path();
  // Four ways to say the current folder, all of which come out as its absolute path. The empty
  // string stands for an option that was not given, since the field is then left unset.
  for (const char* dir : {"", ".", "./", "./."}) {
    MirrorArgs a;
    a.urls = {"u"};
    if (*dir) a.directory_prefix = std::filesystem::path(dir);
    EXPECT_EQ(parse_wget_command(a)->first.directory_prefix, cwd) << dir;
  }
  MirrorArgs rel;
  rel.urls = {"u"};
  rel.directory_prefix = std::filesystem::path("./site");
  // Other relative paths are not made absolute or tidied. Path comparison goes by components, so
  // ./site and site would differ here.
  EXPECT_EQ(parse_wget_command(rel)->first.directory_prefix, std::filesystem::path("./site"));
  // Bytes that are not UTF-8 stay as given.
  rel.directory_prefix = std::filesystem::path("s\xff'e");
  rel.load_cookies = std::filesystem::path("c\xfe");
  auto bytes = parse_wget_command(rel);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().full();
  // Comparing native() checks the raw bytes, with no conversion in between. The quote in the name
  // also takes the path through shell quoting, and in the literal it ends the hex escape, which
  // would otherwise swallow the e.
  EXPECT_EQ(bytes->first.directory_prefix.native(), "s\xff'e");
  EXPECT_EQ(bytes->first.load_cookies->native(), "c\xfe");
}

// The command's own options beside a wget text stay options when the text
// ends its options with `--`; a `--` that is an option's value ends nothing.
TEST(ParseWgetCommand, OptionsBesideATextThatEndsItsOptions) {
  MirrorArgs a;
  // The command's own options have to go in before the -- of this text. Appended after it, -P and
  // site would be read as URLs.
  a.wget = "wget -r -- https://s.test/-a";
  a.directory_prefix = std::filesystem::path("site");
  a.page_requisites = true;
  a.urls = {"https://s.test/b"};
  auto r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  EXPECT_EQ(r->first.directory_prefix, std::filesystem::path("site"));
  EXPECT_TRUE(r->first.recursive && r->first.page_requisites);
  EXPECT_EQ(r->first.urls, (std::vector<std::string>{"https://s.test/-a", "https://s.test/b"}));

  // Here -- is the value of -U, so the options do not end there. Only a reader that knows which
  // options take a value can tell the two apart; a plain search for -- would put the folder option
  // in the wrong place. The other fields of a are still set from above.
  a.wget = "wget -U -- https://s.test/";
  r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  EXPECT_EQ(r->first.user_agent, "--");
  EXPECT_EQ(r->first.directory_prefix, std::filesystem::path("site"));
  EXPECT_EQ(r->first.urls, (std::vector<std::string>{"https://s.test/", "https://s.test/b"}));
}

TEST(ParseWgetCommand, WholeWgetTextAndErrors) {
  MirrorArgs whole;
  whole.wget = "wget -r -l 2 -k -p 'https://s.test/a b'";
  auto r = parse_wget_command(whole);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.level, 2u);
  EXPECT_TRUE(r->first.convert_links && r->first.page_requisites);
  EXPECT_EQ(r->first.urls, std::vector<std::string>{"https://s.test/a b"});

  // No arguments at all get a hint on how to use the command; options without a URL get the
  // shorter text.
  EXPECT_EQ(parse_wget_command(MirrorArgs{}).error().full(), "give at least one URL (or --wget \"wget ... URL\")");
  MirrorArgs only_r;
  only_r.recursive = true;
  auto no_url = parse_wget_command(only_r);
  EXPECT_EQ(no_url.error().full(), "no URL to download");
  EXPECT_EQ(no_url.error().kind, service::ServiceErrorKind::Config);
  MirrorArgs quote;
  quote.wget = "wget 'x";
  EXPECT_EQ(parse_wget_command(quote).error().full(), "unterminated single quote");
  // Two kinds of error are kept apart: text that cannot be split into words is InvalidInput, while
  // readable words that lack a URL are Config.
  EXPECT_EQ(parse_wget_command(quote).error().kind, service::ServiceErrorKind::InvalidInput);
}

}  // namespace
}  // namespace brinvalk::cli::test
