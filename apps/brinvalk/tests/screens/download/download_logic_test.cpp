// The download screen's rules: presets, sizes, changed options, warnings,
// the default folder, error texts, the option records and the glance.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/testkit/scoped_env.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screens/download/download_logic.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;

// The current locale is shared state, and several tests here switch it to German or another
// language without switching back, so SetUp puts English back before each one. Without it a German
// leftover would turn "1.5 MB" into "1,5 MB" in whichever test ran next.
class DownloadLogic : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_locale("en"); }
};

// Returns the options by value, so a test can change its copy without moving the baseline that
// other calls compare against.
MirrorOptions defaults() { return core::default_mirror_options(); }

// A round trip: the options a preset produces must be recognised as that same preset. The later
// blocks then change one field at a time to find which ones take part in the comparison.
TEST_F(DownloadLogic, PresetsSetTheirTwelveFieldsAndAreRecognised) {
  for (std::size_t i = 0; i < kPresetCount; ++i) {
    auto o = defaults();
    // A list is planted before the preset is applied. A preset that left it in place would no
    // longer be recognised, so the loop also checks that accept is overwritten and not merged.
    o.accept = {"zip"};
    const auto applied = apply_download_preset(o, DownloadPreset(i));
    EXPECT_EQ(form_matches_preset(applied), DownloadPreset(i)) << i;
  }
  auto o = defaults();
  // The first two fields lie outside what a preset sets and must survive it. accept lies inside,
  // so OnePage empties it and FileTypes replaces "zip" and "iso" with its own seven types.
  o.span_hosts = true;
  o.backup_converted = true;
  o.accept = {"zip", "iso"};
  const auto one_page = apply_download_preset(o, DownloadPreset::OnePage);
  EXPECT_TRUE(one_page.span_hosts);
  EXPECT_TRUE(one_page.backup_converted);
  EXPECT_TRUE(one_page.accept.empty());
  EXPECT_FALSE(one_page.level.has_value());
  const auto types = apply_download_preset(o, DownloadPreset::FileTypes);
  EXPECT_EQ(types.accept, (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "webp", "svg", "pdf"}));
  EXPECT_EQ(types.level, 3u);

  // The accept list is compared exactly, by order and by case: swapping "jpg" with "jpeg", or
  // writing "JPG", is enough to make the form custom.
  auto reordered = types;
  std::swap(reordered.accept[0], reordered.accept[1]);
  EXPECT_EQ(form_matches_preset(reordered), std::nullopt);
  auto capitals = types;
  capitals.accept[0] = "JPG";
  EXPECT_EQ(form_matches_preset(capitals), std::nullopt);
  auto slower = apply_download_preset(defaults(), DownloadPreset::OfflineCopy);
  slower.wait = 1.5;
  EXPECT_EQ(form_matches_preset(slower), std::nullopt);
  // Fields outside the table never matter.
  auto other = apply_download_preset(defaults(), DownloadPreset::Update);
  other.concurrency = 9;
  other.robots = false;
  EXPECT_EQ(form_matches_preset(other), DownloadPreset::Update);
  // The untouched defaults match no preset, so a form holding only them counts as custom.
  EXPECT_EQ(form_matches_preset(defaults()), std::nullopt);
}

// Each row gives the typed text, the factor of the chosen unit and the resulting bytes, with
// nullopt for refused input. Blank text is accepted as 0, so an empty field is not an error.
TEST_F(DownloadLogic, SizeInputs) {
  struct Case {
    const char* text;
    std::uint64_t factor;
    std::optional<std::uint64_t> bytes;
  };
  // A comma works as the decimal point: 1,5 × 1048576 = 1572864. The product is rounded to whole
  // bytes: 0.0004 × 1024 = 0.41 gives 0, and 0.0005 × 1024 = 0.51 gives 1. A product too large for
  // 64 bits stops at the maximum instead of failing. One leading sign is allowed, two are not, and
  // the wide and no-break spaces around a number are trimmed like plain ones.
  const Case cases[] = {
      {" 1,5 ", 1048576, 1572864}, {"0", 1048576, 0},       {"", 1048576, 0},          {" \t ", 1048576, 0},
      {"-1", 1048576, std::nullopt}, {"abc", 1048576, std::nullopt}, {"inf", 1048576, std::nullopt},
      {"nan", 1048576, std::nullopt}, {"5 MB", 1048576, std::nullopt}, {"1e3", 1024, 1024000},
      {"-0", 1024, 0},             {"1.000,5", 1024, std::nullopt}, {"\u30001,5\u00a0", 1024, 1536},
      {"+2", 1024, 2048},          {"0.0004", 1024, 0},      {"0.0005", 1024, 1},
      {"1e30", 1024, std::numeric_limits<std::uint64_t>::max()}, {"+-0", 1024, std::nullopt},
      {"++2", 1024, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_size_input(c.text, c.factor), c.bytes) << '"' << c.text << '"';
}

TEST_F(DownloadLogic, StoredSizesBecomeTextAndUnit) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
    std::size_t unit;
  };
  // The unit is the largest one that holds the size as a whole number: 3145728 is exactly 3 in
  // unit 1, while 1572864 would be 1.5 there and so becomes 1536 in unit 0. Below a whole unit 0 a
  // decimal is used, as in 1536 / 1024 = 1.5, and a single byte rounds down to "0".
  const Case cases[] = {{1572864, "1536", 0}, {3145728, "3", 1}, {1073741824, "1", 2},
                        {1536, "1.5", 0},     {1, "0", 0},       {0, "", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_byte_size(c.bytes, kSizeUnits, 1), std::make_pair(c.text, c.unit)) << c.bytes;
  }
  // Zero gives an empty text, and the unit that comes back is the third argument: 1 for the sizes
  // above, 0 for the rate here.
  EXPECT_EQ(format_byte_size(0, kRateUnits, 0), std::make_pair(std::string(), std::size_t(0)));

  // The unit is picked before rounding to one decimal, which is why 1048575 reads "1024 KB" and
  // not "1 MB". 1074 / 1024 = 1.049 loses its decimal, and 1100 / 1024 = 1.074 becomes 1.1.
  const std::pair<std::uint64_t, const char*> texts[] = {
      {1, "1 byte"},       {0, "0 bytes"},          {1024, "1 KB"},      {1100, "1.1 KB"}, {1074, "1 KB"},
      {1536, "1.5 KB"},    {1048575, "1024 KB"},    {1048576, "1 MB"},   {2097152, "2 MB"}, {1572864, "1.5 MB"},
      {1073741824, "1 GB"}};
  for (const auto& [bytes, text] : texts) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
  // A sentence's size has the language's decimal point; the form's field keeps "." (it reads both).
  i18n::set_current_locale("de");
  EXPECT_EQ(byte_size_text(1572864), "1,5 MB");
  EXPECT_EQ(byte_size_text(1048575), "1024 KB");
  EXPECT_EQ(format_byte_size(1536, kSizeUnits, 1), std::make_pair(std::string("1.5"), std::size_t(0)));
}

TEST_F(DownloadLogic, ChangedOptionsCompareJsonForms) {
  EXPECT_TRUE(changed_download_options(defaults()).empty());
  auto o = defaults();
  o.urls = {"https://example.com/"};
  o.directory_prefix = "/tmp/x";
  o.robots = false;
  o.wait = 0.0;  // the default's value: not changed
  // The names come in a fixed order, not in the order of the assignments: below, level is set last
  // and still stands before robots.
  EXPECT_EQ(changed_download_options(o), (std::vector<std::string>{"urls", "directory_prefix", "robots"}));
  // Putting the default value back takes the field off the list again, since only the values are
  // compared and not whether a field was touched.
  o.directory_prefix = ".";
  o.level = 0;  // present 0 differs from absent
  EXPECT_EQ(changed_download_options(o), (std::vector<std::string>{"urls", "level", "robots"}));
}

TEST_F(DownloadLogic, Warnings) {
  using W = DownloadWarning;
  auto o = defaults();
  EXPECT_TRUE(download_warnings(o).empty());
  o.concurrency = 7;
  EXPECT_TRUE(download_warnings(o).empty());
  // The limit is 8 parallel downloads without a pause: 7 raises nothing, and at 8 a pause of only
  // 0.1 seconds already removes the warning.
  o.concurrency = 8;
  EXPECT_EQ(download_warnings(o), std::vector<W>{W::Hammering});
  o.wait = 0.1;
  EXPECT_TRUE(download_warnings(o).empty());

  o = defaults();
  o.robots = false;
  o.no_check_certificate = true;
  // The vectors are compared with their order, so the certificate warning must come before the
  // robots one although robots was switched off first.
  EXPECT_EQ(download_warnings(o), (std::vector<W>{W::InsecureTls, W::RobotsOff}));

  o = defaults();
  o.recursive = true;
  o.level = 0;
  EXPECT_TRUE(download_warnings(o).empty());  // needs span_hosts
  o.span_hosts = true;
  o.domains = {"example.com"};  // listing sites does not remove it
  // Two conditions must hold together: following links without a depth limit, and leaving the
  // site. A level of 0 means no limit, while an absent level means the default depth unless mirror
  // is on. That is why the reset below clears the warning and mirror brings it back.
  EXPECT_EQ(download_warnings(o), std::vector<W>{W::VeryLarge});
  o.level.reset();  // the default depth is a limit without mirror
  EXPECT_TRUE(download_warnings(o).empty());
  o.recursive = false;
  o.mirror = true;
  EXPECT_EQ(download_warnings(o), std::vector<W>{W::VeryLarge});
  EXPECT_EQ(download_warning_short_text(W::Hammering), "Many parallel downloads with no pause can overload the server.");
}

// A quota does not lift the very-large warning, so its text must not say that
// a missing quota is the cause; it names what is: following other websites.
TEST_F(DownloadLogic, TheVeryLargeWarningNamesItsOwnCause) {
  using W = DownloadWarning;
  auto o = defaults();
  o.recursive = true;
  o.level = 0;
  o.span_hosts = true;
  o.quota = 500 * 1048576ull;
  // Asserted first, so that the wording is checked for a warning that really appears with a quota
  // of 500 MB set.
  ASSERT_EQ(download_warnings(o), std::vector<W>{W::VeryLarge});
  // Each language is paired with the word its users would read for a quota, in lower case to suit
  // the search below.
  const std::pair<const char*, const char*> quota_words[] = {
      {"en", "quota"}, {"de", "kontingent"}, {"fr", "quota"}, {"es", "cuota"},
      {"it", "quota"}, {"nl", "quotum"},     {"pt-BR", "cota"}, {"pt-PT", "quota"}};
  for (const auto& [lang, word] : quota_words) {
    i18n::set_current_locale(lang);
    // Lowering only ASCII letters is enough, because the words searched for are plain ASCII. It
    // lets a capitalised noun such as "Kontingent" be found.
    const auto text = core::ascii_lowercase(i18n::translate_key(download_warning_key(W::VeryLarge)));
    EXPECT_EQ(text.find(word), std::string::npos) << lang << ": " << text;
  }
}

TEST_F(DownloadLogic, ErrorTexts) {
  using namespace form_error;
  // Passing nullopt as the language leaves the choice to the current locale, which SetUp made
  // English.
  auto key = [](const char* k, const i18n::Args& args = {}) { return i18n::translate_key(k, std::nullopt, args); };
  // The three number errors carry an option record and take only its label into the text, so one
  // record serves for all of them.
  const auto* wait = option_text("WAIT");
  EXPECT_EQ(download_form_error_text(NoUrl{}), "Enter at least one website address");
  EXPECT_EQ(download_form_error_text(BadUrl{"ftp://x"}), key("download.err.url_bad", {{"url", "ftp://x"}}));
  EXPECT_EQ(download_form_error_text(NoFolder{}), "Choose the folder where the files will be saved");
  // The depth error has no data of its own, yet its text names both the depth option and the
  // switch that lifts the limit.
  EXPECT_EQ(download_form_error_text(Level{}),
            key("download.err.level", {{"label", option_text("LEVEL")->label()}, {"switch", key("download.screen.no_limit")}}));
  EXPECT_EQ(download_form_error_text(NotANumber{wait}), key("download.err.number", {{"label", wait->label()}}));
  EXPECT_EQ(download_form_error_text(NotWhole{wait}), key("download.err.whole", {{"label", wait->label()}}));
  EXPECT_EQ(download_form_error_text(BadSize{wait}), key("download.err.size", {{"label", wait->label()}}));
  // A message from elsewhere is passed through word for word, without a translation key.
  EXPECT_EQ(download_form_error_text(Message{"backend said no"}), "backend said no");
}

TEST_F(DownloadLogic, EveryOptionHasOneRecordWhoseKeysResolveInEnglish) {
  auto fields = core::json::to_value(defaults());
  ASSERT_TRUE(fields && fields->is_object());
  // Equal counts together with the lookup of each JSON key catch a mismatch from both sides: a new
  // option without a record fails the lookup, and a record without an option breaks the count.
  ASSERT_EQ(fields->as_object().size(), kOptionTexts.size());
  for (const auto& [key, value] : fields->as_object()) {
    std::string id;
    // A record's id is its field name in upper case, so "wait" is found as "WAIT".
    for (char c : key) id += core::ascii_upper(c);
    const auto* t = option_text(id);
    ASSERT_NE(t, nullptr) << key;
    EXPECT_EQ(t->field, key);
  }
  std::size_t grouped = 0;
  for (const auto& g : kOptionGroups) {
    grouped += g.members.size();
    for (const auto& part : {".title", ".summary"})
      EXPECT_TRUE(i18n::lookup_translation("en", "download.group." + std::string(g.name) + part)) << g.name;
  }
  // Two records belong to no group, so the group members add up to two fewer than the whole table.
  // A new option must join a group or this sum fails.
  EXPECT_EQ(grouped + 2, kOptionTexts.size());
  for (const auto& t : kOptionTexts)
    for (const auto& part : {".label", ".hint", ".tip"}) {
      const auto key = "download.opt." + std::string(t.field) + part;
      EXPECT_TRUE(i18n::lookup_translation("en", key)) << key;
    }
  // The same record follows the language without being rebuilt.
  const auto english = option_text("WAIT")->label();
  i18n::set_current_locale("de");
  EXPECT_NE(option_text("WAIT")->label(), english);
}

TEST_F(DownloadLogic, GlanceSentences) {
  auto o = defaults();
  // Addresses made only of spaces count as missing. The summary then consists of that one
  // sentence, so switching robots off adds nothing.
  o.urls = {"  ", ""};
  o.robots = false;
  EXPECT_EQ(download_glance_summary(o), std::vector<std::string>{i18n::translate_key("download.glance.no_url")});

  o = defaults();
  o.urls = {"https://example.com/"};
  // The whole list is compared, which fixes the order as address, reach, folder, pause and robots,
  // and lets no extra sentence slip in.
  EXPECT_EQ(download_glance_summary(o),
            (std::vector<std::string>{"Download https://example.com/.",
                                      i18n::translate_key("download.glance.only_address"),
                                      i18n::translate_key("download.glance.save_to", std::nullopt, {{"folder", "."}}),
                                      i18n::translate_key("download.glance.no_pause"),
                                      i18n::translate_key("download.glance.robots_on")}));

  // Blank entries are left out of both the example and the count: three entries with one blank
  // give the second as the example and "1 more address".
  o.urls = {"", "https://a.example/", "https://b.example/"};
  EXPECT_EQ(download_glance_summary(o)[0], "Download https://a.example/ and 1 more address.");
  o.urls = {"https://a.example/", "b", "c", "d"};
  EXPECT_EQ(download_glance_summary(o)[0], "Download https://a.example/ and 3 more addresses.");

  // Looks for one sentence anywhere in the summary, for the cases below where position and
  // neighbours don't matter.
  auto has = [](const std::vector<std::string>& s, const std::string& t) {
    return std::find(s.begin(), s.end(), t) != s.end();
  };
  o.urls = {"https://a.example/"};
  o.recursive = true;
  // With no level set, recursion reports the default depth of 5. Mirror further down has no level
  // either and reports no limit.
  EXPECT_TRUE(has(download_glance_summary(o), i18n::translate_with_args("download.glance.follow_depth", 5)));
  o.level = 1;
  EXPECT_TRUE(has(download_glance_summary(o), i18n::translate_with_args("download.glance.follow_depth", 1)));
  o.level.reset();
  o.recursive = false;
  o.mirror = true;
  EXPECT_TRUE(has(download_glance_summary(o), i18n::translate_key("download.glance.follow_unlimited")));

  // Without following links, rules 3 and 4 are skipped, the later ones stay.
  o = defaults();
  o.urls = {"https://a.example/"};
  o.span_hosts = true;
  o.no_parent = true;
  o.exclude_domains = {"x.example", "y.example"};
  o.wait = 2.0;
  // One download at a time and an empty user name are both set, but neither deserves a sentence;
  // the loop below checks that they stay silent.
  o.concurrency = 1;
  o.http_user = "";
  o.load_cookies = "/c.txt";
  const auto s = download_glance_summary(o);
  EXPECT_FALSE(has(s, i18n::translate_key("download.glance.other_sites_any")));
  EXPECT_FALSE(has(s, i18n::translate_key("download.glance.same_site")));
  EXPECT_FALSE(has(s, i18n::translate_key("download.glance.no_parent")));
  EXPECT_TRUE(has(s, i18n::translate_key("download.glance.except_sites", std::nullopt, {{"sites", "x.example, y.example"}})));
  // Whole seconds lose their decimals, so 2.0 is written "2".
  EXPECT_TRUE(has(s, i18n::translate_key("download.glance.pause", std::nullopt, {{"seconds", "2"}})));
  EXPECT_TRUE(has(s, i18n::translate_key("download.glance.cookies_file")));
  // Searching for fragments proves the sentences absent whatever name or number they would
  // contain. The fragments are English, so this has to run before the switch to German.
  for (const auto& line : s) {
    EXPECT_EQ(line.find("Signs in"), std::string::npos);
    EXPECT_EQ(line.find("at the same time"), std::string::npos);
  }
  o.wait = 0.5;
  o.random_wait = true;
  EXPECT_TRUE(has(download_glance_summary(o),
                  i18n::translate_key("download.glance.pause_random", std::nullopt, {{"seconds", "0.5"}})));
  o.max_file_size = 1536;
  i18n::set_current_locale("de");
  const auto german = download_glance_summary(o);
  // Numbers inside sentences follow the language: 0.5 seconds becomes "0,5", and 1536 / 1024
  // becomes "1,5 KB".
  EXPECT_TRUE(has(german, i18n::translate_key("download.glance.pause_random", std::nullopt, {{"seconds", "0,5"}})));
  EXPECT_TRUE(has(german, i18n::translate_key("download.glance.big_files", std::nullopt, {{"size", "1,5 KB"}})));
}

// xdg-user-dir is the oracle for the DOWNLOAD entry.
std::string xdg_user_dir_download() {
  // The tool inherits this process's environment, so the variables a test sets before the call
  // decide its answer.
  FILE* p = popen("xdg-user-dir DOWNLOAD", "r");
  // An empty answer equals none of the expected folders, so a tool that can't be started fails the
  // test.
  if (!p) return {};
  std::string out;
  // The buffer size does not limit the path: the loop appends one chunk after another until
  // nothing is left to read.
  char buf[512];
  while (auto n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(DownloadLogic, DefaultFolderFollowsXdgUserDirs) {
  if (std::system("command -v xdg-user-dir >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-user-dir is not installed";
  // The process id in the name keeps test runs that overlap on one machine out of each other's
  // folders.
  const fs::path root = fs::temp_directory_path() / ("brinvalk-xdg-" + std::to_string(::getpid()));
  fs::create_directories(root / "home" / "conf");
  ScopedEnv home("HOME", (root / "home").string());
  ScopedEnv config("XDG_CONFIG_HOME", (root / "home" / "conf").string());
  // A value inherited from the user's session could answer in place of the file this test writes,
  // so it is removed.
  ScopedEnv inherited("XDG_DOWNLOAD_DIR", std::nullopt);
  // Without user-dirs.dirs: the home folder.
  EXPECT_EQ(fs::path(xdg_user_dir_download()), root / "home");
  // The application adds its own subfolder to whatever the tool reports.
  EXPECT_EQ(default_download_folder(), root / "home" / "Brinvalk");

  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the tool reads it. It names the download folder twice to show that the last entry wins, and
  // uses $HOME and an accented name to show that both come through.
  std::ofstream(root / "home" / "conf" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  EXPECT_EQ(fs::path(xdg_user_dir_download()), root / "home" / "Téléchargements");
  EXPECT_EQ(default_download_folder(), root / "home" / "Téléchargements" / "Brinvalk");

  // Opening the file again empties it, so this absolute path is the only entry left.
  std::ofstream(root / "home" / "conf" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n";
  EXPECT_EQ(xdg_user_dir_download(), "/srv/dl");
  EXPECT_EQ(default_download_folder(), fs::path("/srv/dl/Brinvalk"));
  // A failed EXPECT does not leave the test, so this removal is reached even when a comparison
  // above went wrong.
  fs::remove_all(root);
}

TEST_F(DownloadLogic, DefaultFolderWithoutHome) {
  ScopedEnv home("HOME", std::nullopt);
  // A configuration folder that does not exist keeps the machine's own user-dirs.dirs out of the
  // result. The home still differs between machines, so only the last name and the absoluteness
  // are checked.
  ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-brinvalk");
  // The password database still names a home here; the result is inside it.
  const auto folder = default_download_folder();
  EXPECT_EQ(folder.filename(), "Brinvalk");
  EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace brinvalk::desktop::screens::download
