// The mirror command's arguments as one wget command line and back.
#include <gtest/gtest.h>

#include <filesystem>

#include "brinvalk/mirror/wget.hpp"
#include "commands/mirror_wget.hpp"

namespace brinvalk::cli::test {
namespace {

using commands::mirror::parse_wget_command;
using commands::mirror::shell_quote;

TEST(ShellQuote, BareOrSingleQuoted) {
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
  const std::vector<std::string> words{"it's", "", "X-Name: two words", "*.jpg", "a\"b\\c", "$HOME `x`", "é\u00a0é",
                                       "tab\tand\nline"};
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
  a.accept = {"*.jpg,png"};
  a.user_agent = "it's me";
  a.directory_prefix = std::filesystem::path("site");
  a.concurrency = 0;
  a.proxy = "http://proxy.test:3128";
  a.execute = {"https_proxy=http://other.test:1"};
  a.sitemaps = true;
  a.raw = {"--no-verbose"};
  auto r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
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
  empty_header.header = {"A: 1", ""};
  empty_header.urls = {"u"};
  EXPECT_TRUE(parse_wget_command(empty_header)->first.headers.empty());
}

// -m -l 3 keeps the depth of 3, as it does for wget; -m alone has no depth limit.
TEST(ParseWgetCommand, LevelBesideMirror) {
  MirrorArgs a;
  a.urls = {"https://s.test/"};
  a.mirror = true;
  a.level = 3;
  auto r = parse_wget_command(a);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  EXPECT_TRUE(r->first.mirror && r->first.recursive && r->first.timestamping);
  EXPECT_EQ(r->first.level, 3u);
  a.level.reset();
  EXPECT_EQ(parse_wget_command(a)->first.level, 0u);
}

TEST(ParseWgetCommand, OutputDirectory) {
  const auto cwd = std::filesystem::current_path();
  for (const char* dir : {"", ".", "./", "./."}) {
    MirrorArgs a;
    a.urls = {"u"};
    if (*dir) a.directory_prefix = std::filesystem::path(dir);
    EXPECT_EQ(parse_wget_command(a)->first.directory_prefix, cwd) << dir;
  }
  MirrorArgs rel;
  rel.urls = {"u"};
  rel.directory_prefix = std::filesystem::path("./site");
  EXPECT_EQ(parse_wget_command(rel)->first.directory_prefix, std::filesystem::path("./site"));
  // Bytes that are not UTF-8 stay as given.
  rel.directory_prefix = std::filesystem::path("s\xff'e");
  rel.load_cookies = std::filesystem::path("c\xfe");
  auto bytes = parse_wget_command(rel);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().full();
  EXPECT_EQ(bytes->first.directory_prefix.native(), "s\xff'e");
  EXPECT_EQ(bytes->first.load_cookies->native(), "c\xfe");
}

TEST(ParseWgetCommand, WholeWgetTextAndErrors) {
  MirrorArgs whole;
  whole.wget = "wget -r -l 2 -k -p 'https://s.test/a b'";
  auto r = parse_wget_command(whole);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.level, 2u);
  EXPECT_TRUE(r->first.convert_links && r->first.page_requisites);
  EXPECT_EQ(r->first.urls, std::vector<std::string>{"https://s.test/a b"});

  EXPECT_EQ(parse_wget_command(MirrorArgs{}).error().full(), "give at least one URL (or --wget \"wget ... URL\")");
  MirrorArgs only_r;
  only_r.recursive = true;
  auto no_url = parse_wget_command(only_r);
  EXPECT_EQ(no_url.error().full(), "no URL to download");
  EXPECT_EQ(no_url.error().kind, service::ServiceErrorKind::Config);
  MirrorArgs quote;
  quote.wget = "wget 'x";
  EXPECT_EQ(parse_wget_command(quote).error().full(), "unterminated single quote");
  EXPECT_EQ(parse_wget_command(quote).error().kind, service::ServiceErrorKind::InvalidInput);
}

}  // namespace
}  // namespace brinvalk::cli::test
