// What the environment decides at start-up, the screenshot script grammar,
// export names, the sidebar curve and the notices file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "app/export_files.hpp"
#include "app/notices.hpp"
#include "app/shot_script.hpp"
#include "app/sidebar.hpp"
#include "app/startup_options.hpp"
#include "app/ui_language.hpp"
#include "brinvalk/testkit/scoped_env.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::desktop::app {
namespace {

TEST(Startup, DemoBackendOnlyForMockInAnyCase) {
  for (const char* yes : {"mock", "MOCK", "mOcK"}) EXPECT_TRUE(wants_demo_backend(yes)) << yes;
  for (const char* no : {" mock", "mock ", "mocks", "mock\n", "", "moc"}) EXPECT_FALSE(wants_demo_backend(no)) << no;
  EXPECT_FALSE(wants_demo_backend(nullptr));
}

// Start-up reports an unsupported BRINVALK_LANG twice; going back to the
// system language later picks the system's without a further line.
TEST(Startup, LaterLanguageChoicesDoNotRepeatTheOverrideWarning) {
  testkit::ScopedEnv forced("BRINVALK_LANG", "fr-FR"), language("LANGUAGE", "nl"), all("LC_ALL", std::nullopt);
  const auto before = i18n::current_locale_code();
  ::testing::internal::CaptureStderr();
  apply_ui_language(nullptr, std::nullopt);
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(i18n::current_locale_code(), "nl");
  i18n::LocaleRevision revision;
  i18n::apply_ui_locale(before, revision);
}

TEST(Startup, WindowSizeAndStateFromTheShotVariables) {
  struct Case {
    bool screenshot, maximised;
    std::optional<std::string_view> size;
    std::optional<SizeF> expected_size;
    bool expected_maximised;
  };
  const SizeF def = kDefaultShotSize;
  const Case cases[] = {
      {false, false, "1280x800", std::nullopt, true},
      {true, true, "1280x800", std::nullopt, true},
      {true, false, "1280x800", SizeF{1280, 800}, false},
      {true, false, "1280.5x800", SizeF{1280.5, 800}, false},
      {true, false, "1280X800", def, false},
      {true, false, "1280 x 800", def, false},
      {true, false, "x800", def, false},
      {true, false, "1280x", def, false},
      {true, false, "1280x800x600", def, false},
      {true, false, std::nullopt, def, false},
  };
  for (const auto& c : cases) {
    auto plan = plan_window(c.screenshot, c.maximised, c.size);
    EXPECT_EQ(plan.size, c.expected_size) << c.size.value_or("(none)");
    EXPECT_EQ(plan.maximised, c.expected_maximised) << c.size.value_or("(none)");
  }
}

TEST(ShotScript, StepsKeysAndNumbers) {
  EXPECT_EQ(parse_script(kDefaultScript),
            (std::vector<ScriptStep>{{"wait", "1200"}, {"shot", "shot"}, {"quit", ""}}));
  EXPECT_TRUE(parse_script("").empty());
  EXPECT_TRUE(parse_script(" ; ;; ").empty());
  EXPECT_EQ(parse_script(" url=https://x/?a=b ;shot"),
            (std::vector<ScriptStep>{{"url", "https://x/?a=b"}, {"shot", ""}}));
  EXPECT_EQ(step_number_or("+250", 500), 250u);
  for (const char* bad : {"abc", "-5", "", "+", " 5", "18446744073709551616"})
    EXPECT_EQ(step_number_or(bad, 500), 500u) << bad;
  EXPECT_EQ(step_number_list("10,x,20"), (std::vector<double>{10, 20}));
  // Signs either way; a blank, a doubled sign or a bare sign does not read.
  EXPECT_EQ(step_number_list("+1.5,-2,+-3,++4,+, 5,-1e2"), (std::vector<double>{1.5, -2, -100}));
  EXPECT_EQ(step_number_list("1,2,3").size(), 3u);
}

TEST(ShotScript, StagingValues) {
  EXPECT_FALSE(filter_bar_shown("0"));
  for (const char* v : {"00", "1", ""}) EXPECT_TRUE(filter_bar_shown(v)) << v;
  EXPECT_EQ(detail_tab_choice("4"), 4);
  EXPECT_EQ(detail_tab_choice("12"), 9);
  EXPECT_EQ(detail_tab_choice("x"), 0);
  struct Client {
    const char* value;
    std::uint64_t client;
  };
  for (auto c : std::vector<Client>{{"3", 3}, {"+3", 3}, {"12", 8}, {"x", 0}, {"", 0}, {"+", 0}, {"-", 0},
                                    {"18446744073709551616", 0}})
    EXPECT_EQ(mcp_client_choice(c.value), c.client) << c.value;
  EXPECT_EQ(log_import_paths(" a.log , b.log"), (std::vector<std::string>{"a.log", "b.log"}));
  EXPECT_EQ(log_import_paths("a.log,"), (std::vector<std::string>{"a.log", ""}));
  EXPECT_EQ(log_import_paths("one"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(bot_hits_view_choice("ai"), 1);
  EXPECT_EQ(bot_hits_view_choice("hit_despite_robots"), 8);
  EXPECT_EQ(bot_hits_view_choice("all"), 0);
  for (auto [value, code] : std::vector<std::pair<const char*, int>>{
           {"internal", 1}, {"external", 2}, {"client_error", 3}, {"server_error", 4}, {"no_response", 5},
           {"all", 0}, {"3", 0}, {"Internal", 0}, {"", 0}})
    EXPECT_EQ(broken_filter_choice(value), code) << value;
  EXPECT_EQ(imported_filter_choice("matched"), 1);
  EXPECT_EQ(imported_filter_choice("not_in_crawl"), 2);
  EXPECT_EQ(imported_filter_choice("x"), 0);

  auto d = download_directive("url:a:b");
  EXPECT_EQ(d.name, "url");
  EXPECT_EQ(d.argument, "a:b");
  EXPECT_EQ(download_directive("open").name, "open");
  EXPECT_EQ(download_directive("open").argument, "");
  EXPECT_EQ(download_preset("3"), std::optional<std::uint8_t>(3));
  EXPECT_EQ(download_preset("+0"), std::optional<std::uint8_t>(0));
  for (const char* bad : {"4", "-1", "", "+", "x", "18446744073709551616"}) EXPECT_FALSE(download_preset(bad)) << bad;
  EXPECT_EQ(download_scroll("250.5"), 250.5f);
  EXPECT_EQ(download_scroll("abc"), 0.0f);
  EXPECT_EQ(download_scroll(""), 0.0f);
}

TEST(ExportFiles, ExtensionsNamesAndHints) {
  struct Case {
    const char* path;
    ExportFormat format;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/report", ExportFormat::Xlsx, "/tmp/report.xlsx"},
      {"/tmp/report.CSV", ExportFormat::Xlsx, "/tmp/report.CSV"},
      {"/tmp/report.jsonl", ExportFormat::Json, "/tmp/report.jsonl"},
      {"/tmp/.csv", ExportFormat::Csv, "/tmp/.csv.csv"},
      {"/tmp/data.txt", ExportFormat::Csv, "/tmp/data.txt.csv"},
      {"/tmp/out.", ExportFormat::Xlsx, "/tmp/out..xlsx"},
      {"/tmp/report", ExportFormat::Ndjson, "/tmp/report.ndjson"},
      {"/tmp/report.XLSX", ExportFormat::Csv, "/tmp/report.XLSX"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_export_extension(c.path, c.format), c.expected) << c.path;
  EXPECT_EQ(tab_export_file_name("response_codes", ExportFormat::Csv), "brinvalk-response-codes.csv");
  EXPECT_EQ(suggested_export_name("response_codes.client_error_4xx", ExportFormat::Csv),
            "brinvalk-response_codes-client_error_4xx.csv");
  EXPECT_EQ(suggested_export_name("findings", ExportFormat::Xlsx), "brinvalk-findings.xlsx");
  EXPECT_EQ(kExportTabs[21], "mobile");
  EXPECT_EQ(kExportTabs[22], "performance");
  EXPECT_FALSE(export_format_hint(ExportFormat::Ndjson).empty());
}

TEST(Sidebar, CurveAndWidthRule) {
  EXPECT_DOUBLE_EQ(sidebar_curve(0), 0);
  EXPECT_DOUBLE_EQ(sidebar_curve(0.5), 0.5);
  EXPECT_DOUBLE_EQ(sidebar_curve(1), 1);
  EXPECT_DOUBLE_EQ(sidebar_curve(-3), 0);
  EXPECT_DOUBLE_EQ(sidebar_curve(7), 1);
  EXPECT_TRUE(sidebar_collapsed(SidebarOverride::Unset, 1179.9));
  EXPECT_FALSE(sidebar_collapsed(SidebarOverride::Unset, 1180));
  EXPECT_FALSE(sidebar_collapsed(SidebarOverride::Expanded, 900));
  EXPECT_TRUE(sidebar_collapsed(SidebarOverride::Collapsed, 2000));
}

TEST(Notices, PrivateFileThatNoPlantedLinkRedirects) {
  const auto root = std::filesystem::temp_directory_path() / ("brinvalk-notices-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  auto first = write_notices_file(root);
  ASSERT_TRUE(first) << first.error();
  auto second = write_notices_file(root);
  ASSERT_TRUE(second);
  EXPECT_NE(first->parent_path(), second->parent_path());  // each press writes a fresh copy
  struct stat dir{}, file{};
  ASSERT_EQ(stat(first->parent_path().c_str(), &dir), 0);
  ASSERT_EQ(stat(first->c_str(), &file), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  const auto text = third_party_notices_text();
  EXPECT_TRUE(text.starts_with("Brinvalk - third-party software notices\n" + std::string(37, '=') + "\n"));
  EXPECT_NE(text.find("Applies to: libqt6core6"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(*first), text.size());
  std::filesystem::remove_all(root);

  auto missing = write_notices_file(root / "not-there");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace brinvalk::desktop::app
