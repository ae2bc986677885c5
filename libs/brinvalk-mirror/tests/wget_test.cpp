/*
 * Checks the translation of wget command lines into mirror options. The tests follow the path of
 * the input: the option table itself, then argument lists turned into options and notes, the
 * readers for single values, wgetrc commands given with -e, address lists read from a file, and
 * last the splitting of a whole command line into words before parsing. Refused input must produce
 * an exact message in most cases, and options that are accepted without effect mostly leave a
 * note, so wording and order of notes are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "brinvalk/mirror/wget.hpp"

namespace {

using namespace brinvalk;
using namespace brinvalk::mirror::wget;
using Words = std::vector<std::string>;

// Records a failure with the parser's message when parsing fails, then returns default arguments
// so that the caller's remaining checks can still run.
ParsedWgetArgs parse_ok(const Words& words) {
  auto r = parse_wget_args(words);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : ParsedWgetArgs{};
}

// Gives an empty string when parsing unexpectedly succeeds, so a comparison with an expected
// message fails as well.
std::string parse_error(const Words& words) {
  auto r = parse_wget_args(words);
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error();
}

// The count is fixed along with uniqueness, so adding or removing a table entry means updating the
// number here.
TEST(WgetOptionTable, HasEachNameOnce) {
  std::set<std::string_view> names;
  for (const auto& s : kOptionTable) EXPECT_TRUE(names.insert(s.name).second) << s.name;
  EXPECT_EQ(names.size(), 110u);
}

// GNU wget's own help is the oracle for letters and values.
TEST(WgetOptionTable, AgreesWithGnuWgetHelp) {
  if (!std::filesystem::exists("/usr/bin/wget")) GTEST_SKIP() << "GNU wget is not installed";
  std::string help;
  // LC_ALL=C keeps the help text untranslated, whatever the locale of the machine.
  if (FILE* p = popen("LC_ALL=C /usr/bin/wget --help 2>/dev/null", "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) help.append(buf, n);
    pclose(p);
  }
  ASSERT_FALSE(help.empty());
  // Captures the short form of one or two characters, the long name, and an equals sign, optional
  // or not, that marks a value. A line starting with "  -l,  --level=NUMBER" gives "l", "level"
  // and true.
  const std::regex line(R"(^\s+(?:-([A-Za-z0-9]{1,2}),\s+)?--([a-z0-9-]+)(=|\[=)?)");
  std::map<std::string, std::pair<std::string, bool>> listed;  // name -> (short, takes value)
  std::istringstream in(help);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) listed[m[2]] = {m[1], m[3].matched};
  }
  // The help prints these two without their argument; wget reads one.
  for (const char* name : {"hsts-file", "max-redirect"})
    if (listed.count(name)) listed[name].second = true;
  // These short forms have two characters and cannot come from short_letter, which yields a single
  // one, so they are listed apart.
  const std::map<std::string, std::string> n_groups{
      {"no-host-directories", "nH"}, {"no-clobber", "nc"}, {"no-directories", "nd"}, {"no-parent", "np"},
      {"no-verbose", "nv"}};
  int compared = 0;
  for (const auto& spec : kOptionTable) {
    auto it = listed.find(std::string(spec.name));
    // An option that the installed wget does not list is skipped. Options known only to wget are
    // not reported either, since the loop walks our table.
    if (it == listed.end()) continue;
    ++compared;
    const auto& [short_form, takes_value] = it->second;
    auto group = n_groups.find(std::string(spec.name));
    std::string ours = group != n_groups.end() ? group->second
                       : spec.short_letter ? std::string(1, spec.short_letter)
                                           : std::string();
    EXPECT_EQ(ours, short_form) << spec.name;
    EXPECT_EQ(spec.takes_value, takes_value) << spec.name;
  }
  // Guards against an empty pass: if the help layout changed and the pattern matched little,
  // nearly every option would be skipped without a failure.
  EXPECT_GT(compared, 90);
}

TEST(WgetArgs, MirrorShortFlags) {
  auto p = parse_ok({"wget", "-m", "-p", "-k", "-E", "-np", "https://s.test/"});
  const auto& o = p.options;
  // There is no -r here: -m alone turns on recursion and timestamping and sets the level to 0, the
  // number that "inf" also parses to.
  EXPECT_TRUE(o.recursive && o.mirror && o.timestamping && o.page_requisites && o.convert_links &&
              o.adjust_extension && o.no_parent);
  EXPECT_EQ(o.level, 0u);
  EXPECT_EQ(o.urls, Words{"https://s.test/"});
  EXPECT_TRUE(p.notes.empty());
  // The mirror's defaults stay where nothing was said.
  EXPECT_EQ(o.user_agent, core::default_mirror_options().user_agent);
}

TEST(WgetArgs, LongOptionsAbbreviationsAndValues) {
  // A long name may be shortened as long as the result is not ambiguous.
  EXPECT_TRUE(parse_ok({"--recur", "u"}).options.recursive);
  EXPECT_EQ(parse_ok({"--wait", "3", "u"}).options.wait, 3.0);
  EXPECT_EQ(parse_ok({"--level", "3", "u"}).options.level, 3u);
  // With the value attached by an equals sign, the following word is a URL even though it looks
  // like a number.
  auto eq = parse_ok({"--level=3", "4"});
  EXPECT_EQ(eq.options.level, 3u);
  EXPECT_EQ(eq.options.urls, Words{"4"});
  // A first word whose file name is wget is dropped as the program name, with or without a folder.
  EXPECT_EQ(parse_ok({"/usr/bin/wget", "u"}).options.urls, Words{"u"});
  // In a cluster, a letter that takes a value consumes the rest of the word: r is a flag, then l
  // reads 2.
  auto rl = parse_ok({"-rl2", "u"});
  EXPECT_TRUE(rl.options.recursive);
  EXPECT_EQ(rl.options.level, 2u);
  // After n the next letter completes a two-letter option, so this reads as -nv followed by -r.
  auto nvr = parse_ok({"-nvr", "u"});
  EXPECT_TRUE(nvr.options.recursive);
  EXPECT_EQ(nvr.notes, Words{"--no-verbose ignored"});
  EXPECT_FALSE(parse_ok({"-r", "--no-recursive", "u"}).options.recursive);
  EXPECT_FALSE(parse_ok({"-H", "--no-span", "u"}).options.span_hosts);
  // Undoing -m clears only the mirror flag. The recursion, timestamping and level it had set stay
  // in place.
  auto m = parse_ok({"-m", "--no-mirror", "u"}).options;
  EXPECT_TRUE(m.recursive && m.timestamping && !m.mirror);
  EXPECT_EQ(m.level, 0u);
  EXPECT_FALSE(parse_ok({"--no-use-server-timestamps", "u"}).options.use_server_timestamps);
  // A value on this negated flag is tolerated and no note is left, unlike plain -q, which is noted
  // as ignored.
  EXPECT_TRUE(parse_ok({"--no-quiet=x", "u"}).notes.empty());
  // Words after -- are URLs; a lone "-" is one too.
  EXPECT_EQ(parse_ok({"-", "--", "-r", ""}).options.urls, (Words{"-", "-r", ""}));
  EXPECT_FALSE(parse_ok({"--", "-r"}).options.recursive);
  // Repeated lists add up. Each is split at commas, with blanks trimmed and empty pieces dropped,
  // while headers are appended whole.
  auto lists = parse_ok({"-A", "jpg, png", "-A", ",pdf,", "--header", "A: 1", "--header=B: 2", "u"}).options;
  EXPECT_EQ(lists.accept, (Words{"jpg", "png", "pdf"}));
  EXPECT_EQ(lists.headers, (Words{"A: 1", "B: 2"}));
  // An empty header clears those given before it.
  EXPECT_TRUE(parse_ok({"--header", "A: 1", "--header=", "u"}).options.headers.empty());
  // The user agent keeps its outer blanks, unlike list entries and numbers.
  EXPECT_EQ(parse_ok({"-P", "out dir", "-U", " agent ", "u"}).options.user_agent, " agent ");
  // Here "inf" becomes the largest 32-bit value rather than 0, because 0 has to keep its own
  // meaning of no redirects.
  EXPECT_EQ(parse_ok({"--max-redirect=inf", "u"}).options.max_redirects, 0xFFFFFFFFu);
  EXPECT_EQ(parse_ok({"--max-redirect=0", "u"}).options.max_redirects, 0u);
}

TEST(WgetArgs, Errors) {
  // An ambiguous prefix lists its candidates in the message. An option that takes a value has no
  // negated form, so --no-level is unknown, while --no-no-parent is recognised but not supported.
  // The word after -l is its value even with a leading dash, hence the complaint about -5. Time
  // suffixes are case-sensitive, so 2M fails. A time that is infinite, not a number or as large as
  // 1e300 is refused instead of being capped.
  const std::pair<Words, std::string> cases[] = {
      {{"wget"}, "no URL given"},
      {{}, "no URL given"},
      {{"--no", "u"},
       "option --no is ambiguous (no-parent, no-host-directories, no-directories, no-cookies, no-proxy, "
       "no-check-certificate, no-clobber, no-verbose, no-hsts, no-http-keep-alive, no-cache, no-dns-cache, "
       "no-if-modified-since, no-remove-listing, no-use-server-timestamps, no-clobber-dirs)"},
      {{"--no-robots", "u"}, "unknown option --no-robots"},
      {{"--bogus", "u"}, "unknown option --bogus"},
      {{"--no-level", "u"}, "unknown option --no-level"},
      {{"--no-tries=3", "u"}, "unknown option --no-tries"},
      {{"u", "--level"}, "option --level requires a value"},
      {{"--recursive=yes", "u"}, "option --recursive does not take a value"},
      {{"-l", "-5", "u"}, "level: invalid number -5"},
      {{"u", "-l"}, "option -l requires a value"},
      {{"-n", "u"}, "-n requires a letter (-nc, -nd, -nH, -np, -nv)"},
      {{"-nx", "u"}, "unknown option -nx"},
      {{"-Z", "u"}, "unknown option -Z"},
      {{"--no-span-hosts", "--no-no-parent", "u"}, "--no-no-parent is not supported"},
      {{"--no-parent", "--no-force-directories", "u"}, "--no-force-directories is not supported"},
      {{"--spider", "u"}, "--spider is not supported by the mirror downloader"},
      {{"-O", "x", "u"}, "--output-document is not supported by the mirror downloader"},
      {{"--input-file=-"}, "--input-file=- (stdin) is not supported"},
      {{"--header", "NoColon", "u"}, "header: NoColon is not \"Name: value\""},
      {{"--regex-type=re2", "u"}, "regex-type: unknown type re2"},
      {{"--restrict-file-names=auto", "u"}, "restrict-file-names: unknown mode auto"},
      {{"-e", "robots", "u"}, "-e robots: expected name=value"},
      {{"-erobots=maybe", "u"}, "robots: expected on/off, got maybe"},
      {{"-e", "use_proxy=2", "u"}, "use_proxy: expected on/off, got 2"},
      {{"--quota=-1", "u"}, "quota: invalid size -1"},
      {{"--quota= 5x ", "u"}, "quota: invalid size 5x"},
      {{"--wait=2M", "u"}, "wait: invalid time 2M"},
      {{"--wait=nan", "u"}, "wait: invalid time nan"},
      {{"--timeout=inf", "u"}, "timeout: invalid time inf"},
      {{"--waitretry=1e300", "u"}, "waitretry: invalid time 1e300"},
      {{"--waitretry=1e999", "u"}, "waitretry: invalid time 1e999"},
      {{"--tries=4294967296", "u"}, "tries: invalid number 4294967296"},
  };
  for (const auto& [words, expected] : cases) EXPECT_EQ(parse_error(words), expected) << expected;
}

TEST(WgetArgs, ValueReaders) {
  // Size suffixes are powers of 1024 in either case: 2m is 2 * 1048576 and 1.5K is 1.5 * 1024.
  // Infinity gives 0, and a blank may stand before the suffix.
  EXPECT_EQ(parse_size("quota", "2m"), 2097152u);
  EXPECT_EQ(parse_size("quota", "1.5K"), 1536u);
  EXPECT_EQ(parse_size("quota", " INF "), 0u);
  EXPECT_EQ(parse_size("quota", "2 t"), 2199023255552u);
  // A size too large for 64 bits is capped at the maximum, not wrapped.
  EXPECT_EQ(parse_size("quota", "1e30"), 18446744073709551615u);
  // Beyond what a double holds: the largest size, or nothing at all.
  EXPECT_EQ(parse_size("quota", "1e999"), 18446744073709551615u);
  EXPECT_EQ(parse_size("quota", std::string(400, '9') + "k"), 18446744073709551615u);
  EXPECT_EQ(parse_size("quota", "1e-999"), 0u);
  EXPECT_EQ(parse_size("quota", "0." + std::string(400, '0') + "1m"), 0u);
  EXPECT_EQ(parse_seconds("wait", "1e-999"), 0.0);
  // For times, m means minutes: 2 * 60 is 120, 1.5 h is 1.5 * 3600, and 1w is 7 * 86400.
  EXPECT_EQ(parse_seconds("wait", "2m"), 120.0);
  EXPECT_EQ(parse_seconds("wait", "1.5 h"), 5400.0);
  EXPECT_EQ(parse_seconds("wait", "1w"), 604800.0);
  EXPECT_EQ(parse_number("tries", "inf"), 0u);
  EXPECT_EQ(parse_number("tries", " +7 "), 7u);
  EXPECT_FALSE(parse_number("tries", " inf ").has_value());  // the exact text only
  // The largest number accepted; one more is refused as invalid in the Errors test.
  EXPECT_EQ(parse_number("tries", "4294967295"), 4294967295u);
  EXPECT_EQ(parse_on_off("x", " YES "), true);
  EXPECT_EQ(parse_on_off("x", "0"), false);
}

TEST(WgetArgs, WgetrcCommandsAndNotes) {
  // Command names may be in mixed case or contain a dash, and blanks around the equals sign are
  // dropped. Several commands are phrased the opposite way to their option: use_proxy=no sets
  // no_proxy, and parent=off sets no_parent.
  auto p = parse_ok({"-e", "robots=off", "-e", "Use_Proxy = no", "-e", "foo=1", "-e", "parent=off", "-e",
                     "Dir-Prefix=out", "-e", "httpsproxy=http://p:3128", "-e", "mirror=on", "-e", "check_certificate=0",
                     "u"});
  EXPECT_FALSE(p.options.robots);
  EXPECT_TRUE(p.options.no_proxy);
  EXPECT_TRUE(p.options.no_parent);
  EXPECT_EQ(p.options.directory_prefix, "out");
  EXPECT_EQ(p.options.proxy, "http://p:3128");
  EXPECT_TRUE(p.options.mirror && p.options.recursive);
  EXPECT_TRUE(p.options.no_check_certificate);
  // An unknown command only leaves a note, whereas an unknown command-line option is an error.
  EXPECT_EQ(p.notes, Words{"-e foo: unknown or ignored wgetrc command"});

  auto notes = parse_ok({"--save-cookies=c", "--base=x", "-F", "-q", "--regex-type=pcre", "--dns-timeout=3",
                         "--restrict-file-names=windows,lowercase", "u"});
  // Of an OS mode and a case mode given together, the OS mode wins and a note says so. A case mode
  // alone is honoured, as the next check shows.
  EXPECT_EQ(notes.options.restrict_file_names, core::RestrictFileNames::Windows);
  EXPECT_EQ(notes.notes, (Words{"--save-cookies ignored: cookies are kept for the session only",
                                "--base has no effect", "--force-html has no effect", "--quiet ignored",
                                "--regex-type ignored: the mirror always uses its own regular-expression syntax",
                                "--dns-timeout ignored",
                                "--restrict-file-names: case modes cannot be combined with an OS mode here; case "
                                "ignored"}));
  EXPECT_EQ(parse_ok({"--restrict-file-names=lowercase", "u"}).options.restrict_file_names,
            core::RestrictFileNames::Lowercase);
  EXPECT_EQ(parse_ok({"--restrict-file-names=ascii,unix", "u"}).options.restrict_file_names,
            core::RestrictFileNames::Unix);
  // A blank value gives Auto, although the word "auto" itself is refused as an unknown mode.
  EXPECT_EQ(parse_ok({"--restrict-file-names= ", "u"}).options.restrict_file_names, core::RestrictFileNames::Auto);
}

TEST(WgetArgs, InputFile) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  auto dir = std::filesystem::temp_directory_path() / ("brinvalk-wget-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "urls.txt";
  // Saved by a Windows editor: a byte-order mark before the first line.
  std::ofstream(file) << "\xEF\xBB\xBFhttps://a.test/\r\n\r\n  https://b.test/x  \n#https://c.test/\nhttps://d.test/";
  auto p = parse_ok({"-i", file.string()});
  // Line endings and outer blanks are trimmed, empty lines and lines starting with # are skipped,
  // and the last line counts without a newline.
  EXPECT_EQ(p.options.urls, (Words{"https://a.test/", "https://b.test/x", "https://d.test/"}));
  auto missing = parse_error({"--input-file", (dir / "none").string()});
  EXPECT_EQ(missing, "cannot read input file " + (dir / "none").string() + ": No such file or directory");
  std::ofstream(dir / "bad.txt") << "https://a.test/\xff\n";
  // For bytes that are not valid UTF-8 only the start of the message is checked, not the reason
  // after it.
  EXPECT_NE(parse_error({"-i", (dir / "bad.txt").string()}).find("cannot read input file "), std::string::npos);
  // A folder opens like a file but cannot be read: that is an error, not an empty list.
  EXPECT_EQ(parse_error({"-i", dir.string(), "https://a.test/"}),
            "cannot read input file " + dir.string() + ": Is a directory");
  std::filesystem::remove_all(dir);
}

// A command line from elsewhere reads no local file, in any spelling of the options.
TEST(WgetArgs, LocalFilesRefused) {
  // Covers a separate value, one attached inside a cluster, one after an equals sign, an
  // abbreviated name, and the -e route. A new way to name a local file needs a case here and the
  // same refusal in the parser.
  for (const Words& words : {Words{"-i", "/etc/hosts", "https://a.test/"}, Words{"-ki/etc/hosts", "https://a.test/"},
                             Words{"--input-file=/etc/hosts", "https://a.test/"}, Words{"--input", "/etc/hosts"},
                             Words{"--load-cookies", "c.txt", "https://a.test/"},
                             Words{"-e", "load_cookies = c.txt", "https://a.test/"}}) {
    auto refused = parse_wget_args(words, true);
    ASSERT_FALSE(refused) << words[0];
    EXPECT_NE(refused.error().find("reads a file on this computer"), std::string::npos) << refused.error();
  }
  // The flag refuses only options that read local files; naming an output folder still works.
  // Without the flag, which is off by default, --load-cookies parses.
  EXPECT_TRUE(parse_wget_args({"-m", "-P", "out", "https://a.test/"}, true));
  EXPECT_TRUE(parse_wget_args({"--load-cookies", "c.txt", "https://a.test/"}));
}

TEST(WgetCommandLine, SplitsLikeAShellWithoutExpansion) {
  // Quoted and bare parts that touch form one word, and empty quotes give an empty word. Inside
  // double quotes a backslash escapes a quote or another backslash but stays in front of t; inside
  // single quotes it is plain text. Before a line end, LF or CRLF, it joins the lines, so b and c
  // become bc, while before a lone CR it keeps the CR. A backslash at the very end disappears.
  // Dollar signs, backquotes, tildes and stars stay as typed, and a no-break space separates
  // words.
  const std::pair<const char*, Words> cases[] = {
      {"wget -r 'a b' \"c d\"", {"wget", "-r", "a b", "c d"}},
      {"a\\ b c\\*", {"a b", "c*"}},
      {"'x\\y'", {"x\\y"}},
      {"\"q\\\"r\\\\s\\t\"", {"q\"r\\s\\t"}},
      {"a\"b c\"d", {"ab cd"}},
      {"'' \"\"", {"", ""}},
      {"a \\\n  b", {"a", "b"}},
      {"a \\\r\n  b\\\r\nc", {"a", "bc"}},
      {"a\\\r b", {"a\r", "b"}},
      {"a\\", {"a"}},
      {"a\\\nb \\", {"ab"}},
      {"$(rm -rf /) `x` ~ *", {"$(rm", "-rf", "/)", "`x`", "~", "*"}},
      {"é\u00a0x", {"é", "x"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [text, words] : cases) {
    auto r = split_command_line(text);
    // Stops before the result is dereferenced, since a failed split holds no words.
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(*r, words) << text;
  }
  EXPECT_EQ(split_command_line("a 'b").error(), "unterminated single quote");
  EXPECT_EQ(split_command_line("a \"b").error(), "unterminated double quote");
  // The open quote is reported even when the text ends in a backslash inside it.
  EXPECT_EQ(split_command_line("a \"b\\").error(), "unterminated double quote");
}

TEST(WgetCommandLine, ReadsOptions) {
  // Splitting comes first, so the quoted address reaches the parser as one word with its blank.
  // The program name is also recognised with .exe.
  auto p = options_from_wget_command("wget.exe -r -l 2 'https://s.test/a b'");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->options.level, 2u);
  EXPECT_EQ(p->options.urls, Words{"https://s.test/a b"});
  // An empty line and a bare program name end in the same error, because nothing is left once the
  // name is dropped.
  EXPECT_EQ(options_from_wget_command("").error().display(), "config: no URL given");
  EXPECT_EQ(options_from_wget_command("wget").error().display(), "config: no URL given");
  // A capitalised first word is not the program name.
  EXPECT_EQ(options_from_wget_command("WGET -r")->options.urls, Words{"WGET"});
  auto quote = options_from_wget_command("-r 'x");
  // A failure to split is classed as invalid input and shown as it is, without the "config: "
  // prefix that parser errors carry.
  EXPECT_EQ(quote.error().kind, CommandError::Kind::InvalidInput);
  EXPECT_EQ(quote.error().display(), "unterminated single quote");
}

}  // namespace
