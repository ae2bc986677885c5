/*
 * Checks the trip of the update state between memory and update-state.json: load_state reads it,
 * write_state_file replaces it. A missing file or one that cannot be understood gives the
 * first-run state with automatic checks on, while a readable file that leaves out auto means off.
 * Each case works in a TempDir of its own, so no file carries over.
 */
#include "brinvalk/updater/state.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "brinvalk/testkit/sync_log.hpp"
#include "temp_dir.hpp"

namespace brinvalk::updater {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempDir;

const Version kRunning{1, 0, 2};
// The exact text of the first-run state: fixed key order, two spaces of indent and no line feed at
// the end.
const char* kFresh = "{\n  \"auto\": true,\n  \"last_check_unix\": 0,\n  \"staged_version\": null,\n  \"failed_attempts\": 0\n}";

TEST(StateFile, MissingFileGivesChecksOnAndSixLines) {
  TempDir dir;
  auto s = load_state(dir.path() / "no-such-dir", kRunning);
  EXPECT_TRUE(s.auto_update);
  EXPECT_EQ(s.last_check_unix, 0u);
  EXPECT_FALSE(s.staged_version);
  EXPECT_EQ(s.failed_attempts, 0);
  // The directory was never made by the test, so writing has to create it.
  write_state_file(dir.path() / "no-such-dir", s);
  EXPECT_EQ(slurp(dir.path() / "no-such-dir" / "update-state.json"), kFresh);
}

TEST(StateFile, Reading) {
  struct Case {
    std::string text;
    Persisted want;
  };
  // A default Persisted has checks off. Turning them on here lets the table tell a refused file
  // from one that was read but held nothing.
  Persisted fresh;
  fresh.auto_update = true;
  // One bad value discards the whole file: {"auto":false,"failed_attempts":null} yields auto on,
  // not the false that was written. The failure count ends at 255, so 256 is refused. The array
  // form may stop early, as [false] does, but a fifth element is too many. Keys are
  // case-sensitive, so "Auto" is skipped as unknown and checks stay off.
  const Case cases[] = {
      {"{}", Persisted{}},  // a readable file without `auto`: checks off
      {R"({"auto":false,"last_check_unix":17,"staged_version":null,"failed_attempts":2,"other":[1]})",
       Persisted{false, 17, std::nullopt, 2}},
      {R"({"failed_attempts":256})", fresh},
      {R"({"auto":1})", fresh},
      {R"({"auto":true,})", fresh},
      {R"({"auto":true,"auto":false})", fresh},
      {R"({"last_check_unix":-1})", fresh},
      {R"({"last_check_unix":1.5})", fresh},
      {R"({"auto":true} x)", fresh},
      {"[true,5,null,1]", Persisted{true, 5, std::nullopt, 1}},
      {"[false]", Persisted{}},
      {"[true,5,null,1,0]", fresh},
      {"\"auto\"", fresh},
      {R"({"auto":null})", fresh},
      {R"({"auto":false,"last_check_unix":null})", fresh},
      {R"({"auto":false,"failed_attempts":null})", fresh},
      {R"({"auto":false,"staged_version":5})", fresh},
      {R"({"auto":false,"last_check_unix":1e3})", fresh},
      {R"({"auto":false,"last_check_unix":18446744073709551616})", fresh},
      {R"({"auto":false,"last_check_unix":18446744073709551615})",
       Persisted{false, 18446744073709551615u, std::nullopt, 0}},
      {R"({"Auto":false})", Persisted{}},
      {"", fresh},
  };
  for (const auto& c : cases) {
    TempDir dir;
    spit(dir / "update-state.json", c.text);
    auto got = load_state(dir.path(), kRunning);
    EXPECT_EQ(got.auto_update, c.want.auto_update) << c.text;
    EXPECT_EQ(got.last_check_unix, c.want.last_check_unix) << c.text;
    EXPECT_EQ(got.staged_version, c.want.staged_version) << c.text;
    EXPECT_EQ(got.failed_attempts, c.want.failed_attempts) << c.text;
  }
  // A pipe in the file's place is not waited on.
  TempDir dir;
  // Opening a pipe to read normally blocks until someone opens it to write, which would hang the
  // program's start.
  ASSERT_EQ(::mkfifo((dir / "update-state.json").c_str(), 0600), 0);
  EXPECT_TRUE(load_state(dir.path(), kRunning).auto_update);
}

// Once the staged build is the running one, or older, the entry has served its purpose and is
// dropped. Text that is not a plain three-part version is dropped too, even 1.0.3-rc1.
TEST(StateFile, StagedVersionKeptOnlyWhenNewer) {
  const std::pair<const char*, bool> cases[] = {
      {"1.0.10", true}, {"1.0.2", false}, {"0.9.9", false}, {"v1.0.3", false}, {"1.1", false}, {"1.0.3-rc1", false}};
  for (auto [version, kept] : cases) {
    TempDir dir;
    spit(dir / "update-state.json", std::string(R"({"auto":true,"staged_version":")") + version + "\"}");
    EXPECT_EQ(load_state(dir.path(), kRunning).staged_version.has_value(), kept) << version;
  }
}

TEST(StateFile, WritesReplaceAndNeverFail) {
  TempDir dir;
  // If the temporary file were not emptied before writing, the end of this longer text would
  // follow the new state.
  spit(dir / "update-state.json.tmp", "left over from a failed write, and longer than the next one");
  Persisted s{true, 1700000000, "1.0.10", 3};
  write_state_file(dir.path(), s);
  EXPECT_EQ(slurp(dir / "update-state.json"),
            "{\n  \"auto\": true,\n  \"last_check_unix\": 1700000000,\n  \"staged_version\": \"1.0.10\",\n"
            "  \"failed_attempts\": 3\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "update-state.json.tmp"));
  // On the disk before it takes the name: a power cut after the rename
  // leaves these values, not an empty file that reads as the defaults.
  {
    Persisted later{false, 1700000100, std::nullopt, 0};
    // Set up before the write it has to observe, and asked only afterwards.
    testkit::SyncLog log(dir / "update-state.json");
    write_state_file(dir.path(), later);
    EXPECT_TRUE(log.replaced_durably(render_state(later)));
  }
  // A data directory that is a file: nothing written, nothing thrown.
  spit(dir / "file", "x");
  // No file can be created below a regular file, so every step of this write fails, and the call
  // must still return normally.
  write_state_file(dir / "file", s);
  EXPECT_EQ(slurp(dir / "file"), "x");
}

}  // namespace
}  // namespace brinvalk::updater
