// The managed folder's layout, the install marker, the system browser search
// and the browser choice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/render/chromium/marker.hpp"
#include "support.hpp"

namespace brinvalk::render::chromium {
namespace {

namespace fs = std::filesystem;

// Checks where a managed browser is kept, how its marker is written and parsed, when it counts as
// installed, and which executable a search or a browser choice ends at. The first tests compare
// paths and text; the later ones create small files in a temporary folder and look them up.
// Several lookups read environment variables, which belong to the whole process, so each test sets
// them through scoped objects that have to stay alive until the lookup is done. The last test
// joins the parts: a marker and an executable written into the default folder change what the
// automatic choice returns.
TEST(Layout, PathsOfThePinnedLinuxBuild) {
  auto m = *ChromiumManager::with_dir("/data/chromium");
  EXPECT_EQ(m.version, "157.0.8103.38");
  EXPECT_EQ(version_dir(m), fs::path("/data/chromium/157.0.8103.38/linux64"));
  EXPECT_EQ(managed_executable_path(m), fs::path("/data/chromium/157.0.8103.38/linux64/chrome-linux64/chrome"));
  // Partial downloads live outside the version folders, and the name carries platform and version,
  // so different builds do not share a file.
  EXPECT_EQ(partial_download_path(m), fs::path("/data/chromium/downloads/chrome-linux64-157.0.8103.38.zip.part"));
  // Both trailing slashes of the base are dropped before the version is appended; otherwise the
  // URL would contain an empty path segment.
  EXPECT_EQ(download_url("https://b.test/chrome-for-testing-public//", m.platform, m.version),
            "https://b.test/chrome-for-testing-public/157.0.8103.38/linux64/chrome-linux64.zip");
  EXPECT_EQ(archive_executable_path(ChromiumPlatform::MacX64),
            fs::path("chrome-mac-x64/Google Chrome for Testing.app/Contents/MacOS/Google Chrome for Testing"));
  EXPECT_EQ(archive_executable_path(ChromiumPlatform::Win32), fs::path("chrome-win32/chrome.exe"));
  // Only the scheme and the ending are fixed here, so the host can change without touching this
  // test. The base has no trailing slash.
  EXPECT_TRUE(m.base_url.starts_with("https://"));
  EXPECT_TRUE(m.base_url.ends_with("/chrome-for-testing-public"));
}

TEST(Layout, DefaultFolderFollowsXdgThenHome) {
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(default_chromium_dir(), fs::path("/xdg/Brinvalk/chromium"));
  }
  // The XDG rules say a relative path is to be ignored, so the lookup falls back to .local/share
  // under HOME rather than a folder that depends on the working directory.
  test::ScopedEnv xdg("XDG_DATA_HOME", "relative");
  test::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(default_chromium_dir(), fs::path("/home/u/.local/share/Brinvalk/chromium"));
}

TEST(InstallMarkerForm, WrittenAndReadForms) {
  InstallMarker marker{"157.0.8103.38", ChromiumPlatform::Linux64, std::string(64, 'a'), 170000000};
  // The text is exact: fixed key order, two-space indent, size as a bare number and no newline at
  // the end.
  EXPECT_EQ(*write_marker(marker), "{\n  \"version\": \"157.0.8103.38\",\n  \"platform\": \"linux64\",\n  \"sha256\": \"" +
                                       std::string(64, 'a') + "\",\n  \"size\": 170000000\n}");
  struct Case {
    std::string text;
    bool ok;
  };
  // The accepted text has its keys in another order, an unknown key with an array value, and
  // whitespace after the object. The rejected ones each break one rule: a missing field, an
  // unknown platform name, a repeated key, a number in place of a string, a negative size, or text
  // after the closing brace.
  std::vector<Case> cases = {
      {R"({"size": 3, "sha256": "x", "platform": "mac_arm64", "version": "1", "extra": [1]} )"
       "\n",
       true},
      {R"({"version": "1", "platform": "linux64", "sha256": "x"})", false},                       // no size
      {R"({"version": "1", "platform": "linux-64", "sha256": "x", "size": 1})", false},           // platform
      {R"({"version": "1", "version": "2", "platform": "linux64", "sha256": "x", "size": 1})", false},
      {R"({"version": 1, "platform": "linux64", "sha256": "x", "size": 1})", false},
      {R"({"version": "1", "platform": "linux64", "sha256": "x", "size": -1})", false},
      {R"({"version": "1", "platform": "linux64", "sha256": "x", "size": 1} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_marker(c.text).has_value(), c.ok) << c.text;
  // Platform names in the marker use an underscore, as in mac_arm64, and must match exactly:
  // "linux-64" was refused above.
  EXPECT_EQ(read_marker(cases[0].text)->platform, ChromiumPlatform::MacArm64);
}

TEST(Installed, NeedsMarkerAndExecutableAndReadsTheVersion) {
  test::TempDir tmp;
  auto m = *ChromiumManager::with_dir(tmp.path);
  EXPECT_FALSE(is_installed(m));
  // A marker alone is not enough, whatever it contains.
  test::write_file(version_dir(m) / "installed.json", "not json");
  EXPECT_FALSE(is_installed(m));
  test::write_file(managed_executable_path(m), "#!/bin/sh\n");
  // The check looks for the two files and does not parse the marker, so a folder can count as
  // installed while its version is unknown.
  EXPECT_TRUE(is_installed(m));
  EXPECT_EQ(installed_version(m), std::nullopt);  // unreadable marker
  test::write_file(version_dir(m) / "installed.json",
                   R"({"version": "157.0.8103.38", "platform": "linux64", "sha256": "ab", "size": 4, "x": 1})");
  EXPECT_EQ(installed_version(m), "157.0.8103.38");
  // Removing the marker alone is enough: an executable without one counts as an unfinished
  // install.
  fs::remove(version_dir(m) / "installed.json");
  EXPECT_FALSE(is_installed(m));
}

class SystemChrome : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto d : {"a", "b", "c"}) fs::create_directories(tmp.path / d);
  }
  // Writes a small script, gives it execute permission and returns its full path, ready to compare
  // with a search result.
  fs::path exe(const std::string& rel) {
    test::write_file(tmp.path / rel, "#!/bin/sh\n");
    ::chmod((tmp.path / rel).c_str(), 0755);
    return tmp.path / rel;
  }
  test::TempDir tmp;
  // In place of the machine's fixed paths (/usr/bin/chromium exists here).
  std::vector<fs::path> fixed_paths() { return {tmp.path / "opt/chrome", tmp.path / "usr/chromium"}; }
};

TEST_F(SystemChrome, EnvironmentThenPathNamesInOrderThenFixedPaths) {
  auto a = (tmp.path / "a").string(), b = (tmp.path / "b").string(), c = (tmp.path / "c").string();
  exe("b/chromium");
  // Here chromium is in b, which comes earlier in PATH, and google-chrome-stable is in c. A search
  // going folder by folder would return b/chromium; one going name by name returns this file.
  exe("c/google-chrome-stable");
  {
    test::ScopedEnv chrome("BRINVALK_CHROME", std::nullopt);
    test::ScopedEnv path("PATH", a + ":" + b + ":" + c);
    // Every entry for the first name before the second name.
    EXPECT_EQ(find_system_chrome(fixed_paths()), tmp.path / "c/google-chrome-stable");
  }
  struct Case {
    std::optional<std::string> chrome;
    std::optional<std::string> path;
    std::optional<fs::path> want;
  };
  // Lies in none of the PATH folders, so only BRINVALK_CHROME can lead to it.
  auto direct = exe("direct/chrome");
  fs::create_symlink(direct, tmp.path / "link");
  // Created after the first lookup and second in the fixed list. The first fixed path, opt/chrome,
  // is never created, so a missing entry has to be passed over.
  auto fallback = exe("usr/chromium");
  // Columns are BRINVALK_CHROME, PATH and the expected result; nullopt leaves a variable unset. An
  // unusable BRINVALK_CHROME, even one that is not valid UTF-8, is not an error: the search moves
  // on to PATH. The value ":a::b:" splits into five entries, three of them empty, and still
  // reaches b. No case lists c, so google-chrome-stable cannot win here.
  std::vector<Case> cases = {
      {direct.string(), a, direct},
      {(tmp.path / "link").string(), std::nullopt, tmp.path / "link"},  // the link itself
      {(tmp.path / "a").string(), b, tmp.path / "b/chromium"},         // a folder is ignored
      {(tmp.path / "missing").string(), b, tmp.path / "b/chromium"},
      {std::string("\xff\xfe"), b, tmp.path / "b/chromium"},
      {std::nullopt, ":" + a + "::" + b + ":", tmp.path / "b/chromium"},  // empty entries skipped
      {std::nullopt, std::nullopt, fallback},
      {std::nullopt, a, fallback},
  };
  for (const auto& c : cases) {
    test::ScopedEnv chrome("BRINVALK_CHROME", c.chrome);
    test::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(find_system_chrome(fixed_paths()), c.want) << c.chrome.value_or("-") << " " << c.path.value_or("-");
  }
}

TEST_F(SystemChrome, EmptyPathEntryNeverFindsTheWorkingFolder) {
  auto cwd = fs::current_path();
  exe("a/google-chrome");
  // Shells read an empty PATH entry as the working folder, so the test moves into a folder holding
  // a browser. PATH ":" is two empty entries, and neither may find it.
  fs::current_path(tmp.path / "a");
  test::ScopedEnv chrome("BRINVALK_CHROME", std::nullopt);
  test::ScopedEnv path("PATH", ":");
  auto found = find_system_chrome(fixed_paths());
  // The working folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder is removed.
  fs::current_path(cwd);
  EXPECT_EQ(found, std::nullopt);
}

TEST_F(SystemChrome, ResolveBrowserFailureTexts) {
  test::ScopedEnv chrome("BRINVALK_CHROME", std::nullopt);
  test::ScopedEnv path("PATH", (tmp.path / "a").string());
  // Moves the default managed folder into the temporary one, so a browser installed for the
  // current user cannot change the results, and the install written further down stays out of the
  // real home.
  test::ScopedEnv xdg("XDG_DATA_HOME", (tmp.path / "xdg").string());
  // Folds success and failure into one string, so each expectation below can compare the whole
  // outcome.
  auto text = [&](const BrowserChoice& choice) {
    auto r = resolve_browser(choice, {});
    return r ? "ok " + r->string() : r.error().display();
  };
  EXPECT_EQ(text(browser::Managed{tmp.path / "none"}),
            "no Chromium available: the managed Chromium is not installed (call ChromiumManager::ensure_installed)");
  // A folder is not accepted as a browser: it gets the same text as the missing a/x.
  EXPECT_EQ(text(browser::Path{tmp.path / "a"}), "no Chromium available: " + (tmp.path / "a").string() + " does not exist");
  EXPECT_EQ(text(browser::Path{tmp.path / "a/x"}),
            "no Chromium available: " + (tmp.path / "a/x").string() + " does not exist");
  // Has to run before any browser is created below, since either kind would satisfy Auto.
  EXPECT_EQ(text(browser::Auto{}), "no Chromium available: neither the managed Chromium nor a system Chrome is installed");
  EXPECT_EQ(text(browser::System{}), "no Chromium available: no system Chrome/Chromium found (set BRINVALK_CHROME)");
  // With a managed install in the default folder, Auto takes it.
  auto m = *ChromiumManager::create();
  // An empty JSON object will do, because resolving a managed browser does not need the marker's
  // fields.
  test::write_file(version_dir(m) / "installed.json", "{}");
  test::write_file(managed_executable_path(m), "x");
  EXPECT_EQ(text(browser::Auto{}), "ok " + managed_executable_path(m).string());
  EXPECT_EQ(text(browser::Managed{}), "ok " + managed_executable_path(m).string());
  // Added only after the Auto check, so that result could come from nothing but the managed
  // install. System then returns this file even though a managed browser exists.
  auto sys = exe("a/chromium-browser");
  test::ScopedEnv chrome2("BRINVALK_CHROME", std::nullopt);
  EXPECT_EQ(text(browser::System{}), "ok " + sys.string());
}

}  // namespace
}  // namespace brinvalk::render::chromium
