#include <sys/stat.h>

#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "support.hpp"

namespace brinvalk::service::settings {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;

const std::string kRule =
    "profile names may contain letters, digits, spaces and _ - . ( ) (max 80 characters, no leading dot)";

TEST(BuiltinProfiles, FoundByTrimmedCaseFoldedName) {
  for (const char* name : {"QUICK AUDIT", " Quick Audit ", "quick audit"}) {
    auto p = builtin_profile(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->max_urls, 500u);
    EXPECT_EQ(p->max_depth, 3u);
    EXPECT_EQ(p->threads, core::default_crawl_config().threads);
  }
  for (const char* name : {"quick-audit", "quickaudit", ""}) EXPECT_FALSE(builtin_profile(name)) << name;

  auto shop = builtin_profile("E-COMMERCE");
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->url_rewrite.remove_parameters,
            (std::vector<std::string>{"utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "gclid",
                                      "fbclid"}));
  EXPECT_FALSE(shop->url_rewrite.lowercase);
  EXPECT_FALSE(shop->url_rewrite.remove_all_parameters);
  EXPECT_TRUE(shop->url_rewrite.regex_replace.empty());

  auto large = builtin_profile("Large site");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->max_urls, core::default_crawl_config().max_urls);
  EXPECT_EQ(large->max_rps, 30.0);
  EXPECT_EQ(large->threads, 8u);
  EXPECT_EQ(builtin_profile("javascript-heavy SITE")->render, core::RenderMode::JavaScript);
}

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(ProfileNames, RuleAcceptsLettersOfAnyScriptAndRefusesTheRest) {
  struct Case {
    std::string name;
    std::optional<std::string> accepted;
  };
  const std::vector<Case> cases = {
      {"  My profile (copy) ", "My profile (copy)"},
      {"Café 1", "Café 1"},
      {"日本語_テスト-2.v", "日本語_テスト-2.v"},
      {repeat("a", 80), repeat("a", 80)},
      {repeat("é", 80), repeat("é", 80)},
      {repeat("a", 81), std::nullopt},
      {repeat("é", 81), std::nullopt},
      {".hidden", std::nullopt},
      {"a/b", std::nullopt},
      {"a:b", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"tab\there", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = validate_profile_name(c.name);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, *c.accepted);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, kRule);
      EXPECT_EQ(r.error().kind, ServiceErrorKind::InvalidInput);
    }
  }
}

TEST(Profiles, SaveLoadAndBuiltinsWin) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto config = core::default_crawl_config();
  config.start_urls = {"https://shop.test/"};
  config.threads = 2;
  ASSERT_TRUE(save_profile(*svc, "  Mine ", config));
  auto file = tmp / "profiles" / "Mine.json";
  ASSERT_TRUE(fs::is_regular_file(file));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_profile(*svc, "Mine"), config);

  auto refused = save_profile(*svc, "QUICK AUDIT", config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "'QUICK AUDIT' is a built-in profile: save it under another name");

  // A user file under a built-in name is never read.
  service::testing::write_text(tmp / "profiles" / "Quick audit.json", *core::json::to_pretty(config));
  EXPECT_EQ(load_profile(*svc, "quick AUDIT")->max_urls, 500u);

  auto missing = load_profile(*svc, " Nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "profile ' Nope' does not exist");

  service::testing::write_text(tmp / "profiles" / "Bad.json", "{\"threads\": \"many\"}");
  auto bad = load_profile(*svc, "Bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("json: ", 0), 0u) << bad.error().message;
  EXPECT_TRUE(bad.error().message.ends_with(" (in " + (tmp / "profiles" / "Bad.json").string() + ")"))
      << bad.error().message;
}

// Saved, a proxy the crawl's HTTP client cannot read would refuse every crawl
// of the profile: the save is refused, whichever program asked for it.
TEST(Profiles, AProxyTheClientCannotReadIsNotSaved) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto config = core::default_crawl_config();
  for (const char* fine : {"http://proxy.test:3128", "proxy.test:3128", "socks5://u:p@proxy.test:1080", "  "}) {
    config.proxy = fine;
    ASSERT_TRUE(save_profile(*svc, "good", config)) << fine;
    EXPECT_EQ(load_profile(*svc, "good")->proxy, std::optional<std::string>(fine));
  }
  config.proxy = "http://editor:s3cret@bad host:80";
  auto refused = save_profile(*svc, "bad", config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().message.rfind("invalid proxy http://editor:", 0), 0u) << refused.error().message;
  EXPECT_EQ(refused.error().message.find("s3cret"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(fs::exists(tmp / "profiles" / "bad.json"));
  // Nor over a stored one.
  auto kept = save_profile(*svc, "good", config);
  ASSERT_FALSE(kept);
  EXPECT_EQ(load_profile(*svc, "good")->proxy, std::optional<std::string>("  "));
}

// Every program saves through here: the desktop, which checks no limits of
// its own, and agents and the command line, which check no custom rules.
TEST(Profiles, ConfigurationsNoCrawlCouldUseAreNotSaved) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto zero = core::default_crawl_config();
  zero.max_urls = 0u;
  auto threads = core::default_crawl_config();
  threads.threads = core::kMaxThreads + 1;
  auto xpath = core::default_crawl_config();
  xpath.custom_extractors = {{"price", core::ExtractorKind::XPath, "//span[", std::nullopt}};
  auto twice = core::default_crawl_config();
  twice.custom_extractors = {{"sku", core::ExtractorKind::CssPath, "h1", std::nullopt},
                             {"sku", core::ExtractorKind::CssPath, "h2", std::nullopt}};
  for (const auto& config : {zero, threads, xpath, twice}) {
    auto refused = save_profile(*svc, "limits", config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput);
  }
  EXPECT_FALSE(fs::exists(tmp / "profiles" / "limits.json"));
}

// The longest names the rule accepts fill most of a folder entry; the
// temporary file of the write must still fit one.
TEST(Profiles, TheLongestAcceptedNamesAreSavedAndLoaded) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  auto config = core::default_crawl_config();
  config.start_urls = {"https://long.test/"};
  for (const auto& name : {repeat("漢", 80), repeat("a", 80), repeat("é", 80)}) {
    auto saved = save_profile(*svc, name, config);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(load_profile(*svc, name), config);
  }
  EXPECT_EQ(list_profiles(*svc)->size(), 3u + 4u);
  for (const auto& entry : fs::directory_iterator(tmp / "profiles"))
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
}

TEST(Profiles, ListSortsUserProfilesCaseBlindThenBuiltins) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  for (const char* f : {"gamma.json", "Beta.json", "alpha.json", "UPPER.JSON", ".json", "notes.txt", "two.dots.json",
                        "Large site.json"})
    service::testing::write_text(tmp / "profiles" / f, "{}");
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.default_profile = "E-commerce"; }));
  auto list = list_profiles(*svc);
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "gamma", "two.dots", "Quick audit",
                                             "JavaScript-heavy site", "E-commerce", "Large site"}));
  EXPECT_TRUE((*list)[0].modified);
  EXPECT_FALSE((*list)[0].builtin);
  EXPECT_TRUE((*list)[6].builtin);
  EXPECT_TRUE((*list)[6].is_default);
  EXPECT_FALSE((*list)[4].modified);
}

TEST(Profiles, DeleteClearsTheDefaultAndGuardsBuiltins) {
  TempDir tmp;
  auto svc = service::testing::open_test_service(tmp.path());
  ASSERT_TRUE(save_profile(*svc, "Mine", core::default_crawl_config()));
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.default_profile = "Mine"; }));
  ASSERT_TRUE(delete_profile(*svc, "Mine"));
  EXPECT_FALSE(fs::exists(tmp / "profiles" / "Mine.json"));
  EXPECT_FALSE(read_settings_file(tmp.path())->default_profile);

  // Typed with blanks around it, the name still is the default's profile.
  ASSERT_TRUE(save_profile(*svc, "Mine", core::default_crawl_config()));
  ASSERT_TRUE(update_settings(*svc, [](core::Settings& s) { s.default_profile = "Mine"; }));
  ASSERT_TRUE(delete_profile(*svc, " Mine "));
  EXPECT_FALSE(read_settings_file(tmp.path())->default_profile);

  auto again = delete_profile(*svc, "Mine");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "profile 'Mine' does not exist");

  auto builtin = delete_profile(*svc, " large site ");
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error().message, "'large site' is a built-in profile and cannot be deleted");
  service::testing::write_text(tmp / "profiles" / "Large site.json", "{}");
  EXPECT_TRUE(delete_profile(*svc, "Large site"));
  EXPECT_FALSE(fs::exists(tmp / "profiles" / "Large site.json"));
}

}  // namespace
}  // namespace brinvalk::service::settings
