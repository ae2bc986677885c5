/*
 * Checks which data folder is chosen when an environment variable, a pointer file and the default
 * compete. Each test directs XDG_DATA_HOME or HOME to a temporary folder, so the default and its
 * data_dir.txt lie inside it, and compares the resolved paths with the expected ones.
 */
#include <gtest/gtest.h>

#include "brinvalk/service/data_dir.hpp"
#include "support.hpp"

namespace brinvalk::service::settings {
namespace {

using service::testing::ScopedEnv;
using service::testing::TempDir;
namespace fs = std::filesystem;

TEST(DataDir, VariableThenPointerThenDefault) {
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  auto def = home / "Brinvalk";
  EXPECT_EQ(default_data_dir(), def);
  EXPECT_EQ(data_dir_pointer_path(), def / "data_dir.txt");

  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> pointer;
    fs::path want;
  };
  // An empty variable counts as unset, and a pointer of nothing but whitespace as absent. The
  // pointer's text is trimmed, while the variable keeps its outer spaces.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, def},
      {"", std::nullopt, def},
      {"", "  /data/moved \n", "/data/moved"},
      {std::nullopt, " \n\t", def},
      {std::nullopt, "", def},
      {" /with spaces ", "/ignored", " /with spaces "},
  };
  for (const auto& c : cases) {
    ScopedEnv var("BRINVALK_DATA_DIR", c.env);
    // Clears the pointer of the case before, which would otherwise decide a case that has none.
    fs::remove_all(def);
    if (c.pointer) {
      fs::create_directories(def);
      service::testing::write_text(def / "data_dir.txt", *c.pointer);
    }
    EXPECT_EQ(resolve_data_dir(), c.want) << c.env.value_or("<unset>") << " / " << c.pointer.value_or("<none>");
  }
}

// A relative pointer names a folder beside the pointer, whichever folder the
// program runs in.
TEST(DataDir, RelativePointerIsTakenFromThePointersFolder) {
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", home.path().string());
  ScopedEnv var("BRINVALK_DATA_DIR", std::nullopt);
  const auto def = home / "Brinvalk";
  fs::create_directories(def);
  fs::create_directories(home / "elsewhere");
  const auto cwd = fs::current_path();
  // "../shared data" climbs out of Brinvalk into home; paths compare by their text, so the result
  // must come back without the "..".
  const std::pair<std::string, fs::path> cases[] = {
      {" moved/here\n", def / "moved" / "here"},
      {"../shared data", home / "shared data"},
  };
  for (const auto& [pointer, want] : cases) {
    service::testing::write_text(def / "data_dir.txt", pointer);
    for (const auto& from : {home.path(), home / "elsewhere"}) {
      fs::current_path(from);
      EXPECT_EQ(resolve_data_dir(), want) << pointer << " from " << from;
      EXPECT_EQ(configured_data_dir(), want) << pointer << " from " << from;
    }
  }
  // Leaves the temporary folder before home is destroyed at the end of the test. The loop uses
  // EXPECT, so a mismatch still reaches this line.
  fs::current_path(cwd);
}

TEST(DataDir, RelativeXdgDataHomeIsIgnored) {
  TempDir home;
  // With the relative XDG_DATA_HOME passed over, the default is built from HOME.
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv xdg("XDG_DATA_HOME", "relative/share");
  ScopedEnv var("BRINVALK_DATA_DIR", std::nullopt);
  EXPECT_EQ(resolve_data_dir(), home / ".local" / "share" / "Brinvalk");
  EXPECT_EQ(data_dir_pointer_path(), home / ".local" / "share" / "Brinvalk" / "data_dir.txt");
}

}  // namespace
}  // namespace brinvalk::service::settings
