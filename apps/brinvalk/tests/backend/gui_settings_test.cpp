#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "brinvalk/testkit/scoped_env.hpp"

namespace brinvalk::backend::testing {
namespace {

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GuiSettings, MissingFileAndEmptyObjectGiveTheDefaults) {
  TempDir dir;
  auto missing = read_gui_settings(dir.path());
  EXPECT_FALSE(missing.notice);
  EXPECT_TRUE(missing.settings.default_config.store_html);
  EXPECT_FALSE(core::default_crawl_config().store_html);
  write_text(dir.path() / "gui-settings.json", "{}");
  auto empty = read_gui_settings(dir.path());
  EXPECT_FALSE(empty.notice);
  EXPECT_EQ(core::json::to_pretty(empty.settings).value(), core::json::to_pretty(default_gui_settings()).value());
  EXPECT_EQ(empty.settings.theme, ThemeMode::System);
  write_text(dir.path() / "gui-settings.json", R"({"theme":"Dark","extra":[1,2]})");
  EXPECT_EQ(read_gui_settings(dir.path()).settings.theme, ThemeMode::Dark);
}

// A file that is not strictly valid is kept aside (it may hold crawl
// credentials) and reported once; the defaults apply.
TEST(GuiSettings, BrokenFilesAreMovedAsideWithANotice) {
  for (std::string text : {R"({"theme":"dark"})", R"({"theme":"Light","theme":"Dark"})", R"({"autosave":true} x)",
                           R"({"autosave":null})", ""}) {
    SCOPED_TRACE(text);
    TempDir dir;
    write_text(dir.path() / "gui-settings.json", text);
    auto read = read_gui_settings(dir.path());
    ASSERT_TRUE(read.notice);
    EXPECT_EQ(read.settings.theme, ThemeMode::System);
    EXPECT_FALSE(fs::exists(dir.path() / "gui-settings.json"));
    EXPECT_EQ(read_text(dir.path() / "gui-settings.json.broken"), text);

    auto backend = open_backend(dir.path());
    ASSERT_TRUE(backend);
    EXPECT_TRUE(backend->take_pending_events().empty());  // nothing left to move
  }
  // The notice speaks the language the window is about to choose.
  testkit::ScopedEnv forced("BRINVALK_LANG", std::nullopt);
  TempDir dir;
  write_text(dir.path() / "settings.json", R"({"language":"de"})");
  write_text(dir.path() / "gui-settings.json", R"({"theme":"dark"})");
  auto backend = open_backend(dir.path());
  ASSERT_TRUE(backend);
  auto notices = backend->take_pending_events();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, 1);
  EXPECT_TRUE(notices[0].message.starts_with("Die Desktop-Einstellungen konnten nicht gelesen werden (unknown variant"))
      << notices[0].message;
  EXPECT_TRUE(notices[0].message.ends_with("als " + (dir.path() / "gui-settings.json.broken").string() + " aufbewahrt."))
      << notices[0].message;
}

// Picking the notice's language leaves the report of an unsupported
// BRINVALK_LANG to the start-up's own two choices.
TEST(GuiSettings, OpeningTheServiceWritesNoLanguageWarning) {
  testkit::ScopedEnv forced("BRINVALK_LANG", "fr-FR");
  testkit::ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
      messages("LC_MESSAGES", std::nullopt), lang("LANG", "C.UTF-8");
  TempDir dir;
  write_text(dir.path() / "gui-settings.json", R"({"theme":"dark"})");
  ::testing::internal::CaptureStderr();
  auto backend = open_backend(dir.path());
  const auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(backend);
  EXPECT_EQ(err.find("BRINVALK_LANG"), std::string::npos) << err;
  auto notices = backend->take_pending_events();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].message.starts_with("The desktop settings could not be read")) << notices[0].message;
}

// A folder or a pipe in the file's place is not read (a pipe would hold the
// start until someone writes to it) and stays where it is.
TEST(GuiSettings, AnEntryThatIsNoFileGivesTheDefaultsAndStays) {
  TempDir dir;
  auto path = dir.path() / "gui-settings.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto piped = read_gui_settings(dir.path());
  EXPECT_FALSE(piped.notice);
  EXPECT_EQ(piped.settings.theme, ThemeMode::System);
  fs::remove(path);
  fs::create_directory(path);
  auto folder = read_gui_settings(dir.path());
  EXPECT_FALSE(folder.notice);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(fs::exists(dir.path() / "gui-settings.json.broken"));
}

TEST(GuiSettings, SavedFileIsPrivateAndMatchesTheFixture) {
  TempDir dir;
  auto settings = default_gui_settings();
  settings.default_config.user_agent = "brinvalk-test";
  settings.recent_urls = {"https://example.test/"};
  ASSERT_TRUE(save_gui_settings(dir.path(), settings));
  auto path = dir.path() / "gui-settings.json";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto bytes = read_text(path);
  EXPECT_EQ(bytes, read_text(fs::path(BRINVALK_BACKEND_FIXTURES) / "gui-settings.json"));
  auto back = read_gui_settings(dir.path());
  EXPECT_FALSE(back.notice);
  EXPECT_EQ(back.settings.recent_urls, settings.recent_urls);
}

// The reading rules: keys by name or values by position, every missing one
// its default, the theme also as a one-member object.
TEST(GuiSettings, ReadingRules) {
  struct Case {
    std::string text;
    ThemeMode theme;
    bool store_html;
    bool autosave;
  };
  const Case cases[] = {
      {R"({"theme":"Dark"})", ThemeMode::Dark, true, true},
      {R"({"theme":{"Light":null}})", ThemeMode::Light, true, true},
      {R"({"default_config":{}})", ThemeMode::System, false, true},
      {R"(["Custom",null,true])", ThemeMode::Custom, true, true},
      {R"(["Dark",null,true,{},[],false,true])", ThemeMode::Dark, false, false},
      {" \t\r\n{\"autosave\":false}\n ", ThemeMode::System, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_text(dir.path() / "gui-settings.json", c.text);
    auto read = read_gui_settings(dir.path());
    EXPECT_FALSE(read.notice);
    EXPECT_EQ(read.settings.theme, c.theme);
    EXPECT_EQ(read.settings.default_config.store_html, c.store_html);
    EXPECT_EQ(read.settings.autosave, c.autosave);
    EXPECT_TRUE(read.settings.confirm_on_quit);
  }
  TempDir dir;
  write_text(dir.path() / "gui-settings.json", R"(["Dark",null,true,{},[],false,true,true])");
  EXPECT_TRUE(read_gui_settings(dir.path()).notice);  // eight values for seven fields
}

// Recent URLs as stored, however many; an absent theme path is null, an
// empty one an empty text.
TEST(GuiSettings, ValuesRoundTripAsStored) {
  TempDir dir;
  auto settings = default_gui_settings();
  for (int i = 0; i < 15; ++i) settings.recent_urls.push_back("https://example.test/" + std::to_string(i % 12));
  ASSERT_TRUE(save_gui_settings(dir.path(), settings));
  EXPECT_NE(read_text(dir.path() / "gui-settings.json").find("\"custom_theme_path\": null,"), std::string::npos);
  auto back = read_gui_settings(dir.path()).settings;
  EXPECT_EQ(back.recent_urls, settings.recent_urls);
  EXPECT_FALSE(back.custom_theme_path);

  settings.custom_theme_path = "";
  ASSERT_TRUE(save_gui_settings(dir.path(), settings));
  back = read_gui_settings(dir.path()).settings;
  EXPECT_EQ(back.custom_theme_path, std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(dir.path() / "gui-settings.json.tmp"));
}

// Two windows on one data folder: each one's writes keep what the other
// changed since it read the file. A window left open wrote its stale record
// back when it quit, dropping the other's recent URLs and settings.
TEST(GuiSettings, TwoWindowsKeepEachOthersChanges) {
  TempDir dir;
  auto first = open_backend(dir.path());
  auto second = open_backend(dir.path());
  ASSERT_TRUE(first && second);
  auto config = core::default_crawl_config();
  config.start_urls = {"http://127.0.0.1:1/first"};
  ASSERT_TRUE(first->start_crawl(config));
  wait_settled(*first);
  auto settings = first->settings_snapshot();
  settings.theme = ThemeMode::Dark;
  ASSERT_TRUE(first->save_settings(settings));

  second->shutdown();
  auto after_quit = read_gui_settings(dir.path()).settings;
  EXPECT_EQ(after_quit.theme, ThemeMode::Dark);
  EXPECT_EQ(after_quit.recent_urls, std::vector<std::string>{"http://127.0.0.1:1/first"});

  // A change of its own goes over the other's; the rest stays the other's.
  auto third = open_backend(dir.path());
  ASSERT_TRUE(third);
  settings = third->settings_snapshot();
  settings.confirm_on_quit = false;
  first->shutdown();
  ASSERT_TRUE(third->save_settings(settings));
  config.start_urls = {"http://localhost:1/second"};
  ASSERT_TRUE(third->start_crawl(config));
  wait_settled(*third);
  third->shutdown();
  auto saved = read_gui_settings(dir.path()).settings;
  EXPECT_EQ(saved.theme, ThemeMode::Dark);
  EXPECT_FALSE(saved.confirm_on_quit);
  EXPECT_EQ(saved.recent_urls, (std::vector<std::string>{"http://localhost:1/second", "http://127.0.0.1:1/first"}));
}

TEST(GuiSettings, MergeTakesOnlyWhatThisWindowChanged) {
  auto base = default_gui_settings();
  base.recent_urls = {"https://a.test/"};
  auto disk = base;
  disk.theme = ThemeMode::Light;
  disk.recent_urls = {"https://b.test/", "https://a.test/"};
  auto mine = base;
  mine.autosave = false;
  auto merged = merge_gui_settings(base, mine, disk, {});
  EXPECT_EQ(merged.theme, ThemeMode::Light);
  EXPECT_FALSE(merged.autosave);
  EXPECT_EQ(merged.recent_urls, disk.recent_urls);
  // Pushed here: in front of the file's list, once, as if pushed there.
  push_recent_url(mine.recent_urls, "https://a.test/");
  merged = merge_gui_settings(base, mine, disk, {"https://c.test/", "https://a.test/"});
  EXPECT_EQ(merged.recent_urls, (std::vector<std::string>{"https://a.test/", "https://c.test/", "https://b.test/"}));
  // A list set here as a whole (not by pushes) is kept as set.
  mine.recent_urls = {};
  EXPECT_TRUE(merge_gui_settings(base, mine, disk, {}).recent_urls.empty());
}

}  // namespace
}  // namespace brinvalk::backend::testing
