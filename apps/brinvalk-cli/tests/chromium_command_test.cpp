// chromium status|install and doctor's chromium entry, with the download
// bucket on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "brinvalk/testkit/chromium_bucket.hpp"
#include "brinvalk/testkit/zip_fixture.hpp"
#include "brinvalk/render/chromium/download.hpp"
#include "cli_env.hpp"
#include "commands/commands.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;

// A browser archive with a large body that does not compress, so a slow
// bucket keeps the download running for a while.
std::string archive_bytes(const fs::path& at, std::size_t filler) {
  auto entries = testkit::browser_archive();
  // The fixed seed gives the same bytes in every run. Random bytes hardly shrink when packed, so
  // the archive stays about as large as `filler`.
  std::mt19937 gen(7);
  std::string noise(filler, '\0');
  for (auto& c : noise) c = char(gen());
  entries.push_back({"chrome-linux64/noise.bin", noise});
  testkit::write_zip(at, entries);
  std::ifstream in(at, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a data directory and a bucket that serves the archive. Members are initialised
// in the order they are declared, and that order matters: `zip` is written under `data`, and
// `bucket` takes `zip`.
class ChromiumCommand : public ::testing::Test {
 protected:
  DataDir data;
  // 2 << 20 is 2097152 bytes, or 2 MiB.
  std::string zip = archive_bytes(data.root() / "fixture.zip", 2 << 20);
  testkit::ChromiumBucket bucket{zip};
  TempFile ca{testkit::test_ca_pem()};

  // Points a command at the local bucket and at the certificate authority of the test. Each run
  // that may download needs these options.
  RunOptions options() {
    RunOptions o;
    o.env = {{"BRINVALK_TEST_CHROMIUM_BUCKET", bucket.base_url()},
             {"BRINVALK_TEST_CA_FILE", ca.path()},
             {"BRINVALK_TEST_RETRY_MS", "1"}};
    return o;
  }
  fs::path version_dir() const { return data.dir() / "chromium/157.0.8103.38/linux64"; }
  // Where an unfinished download is kept. The version in both paths has to be the pinned one that
  // `chromium status` reports.
  fs::path partial() const { return data.dir() / "chromium/downloads/chrome-linux64-157.0.8103.38.zip.part"; }
  template <class F>
  static bool wait_for(F f) {
    // 600 tries 50 ms apart give up after about 30 seconds. The condition is tried before the
    // first pause, so one that already holds costs no time.
    for (int i = 0; i < 600; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(ChromiumCommand, StatusTextAndJsonBeforeAnInstall) {
  auto text = data.run({"chromium", "status"}, options());
  ASSERT_EQ(text.code, 0) << text.err;
  // The text is checked from both ends, because the system browser line between them depends on
  // the machine.
  EXPECT_TRUE(text.out.starts_with("managed Chromium   not installed\npinned version     157.0.8103.38\n"
                                   "install directory  " +
                                   (data.dir() / "chromium").string() + "\nsystem browser     "))
      << text.out;
  EXPECT_TRUE(text.out.ends_with("\ninstall it with    brinvalk-cli chromium install\n")) << text.out;
  auto json = data.run({"--json", "chromium", "status"}, options());
  EXPECT_NE(json.out.find("\"installed\": false,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"progress\": null\n}"), std::string::npos) << json.out;
  auto doctor = data.run({"--json", "doctor"}, options());
  EXPECT_NE(doctor.out.find("\"chromium\": {"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("\"target_version\": \"157.0.8103.38\""), std::string::npos);
  EXPECT_NE(data.run({"doctor"}, options()).out.find("chromium       not installed (brinvalk-cli chromium install)"),
            std::string::npos);
}

TEST_F(ChromiumCommand, InstallShowsOneLinePerStageThenTheStatus) {
  auto run = data.run({"chromium", "install"}, options());
  ASSERT_EQ(run.code, 0) << run.signal << run.err;
  for (std::string stage : {"Resolving\n", "Downloading\n", "Verifying\n", "Extracting\n", "Done\n"}) {
    auto at = run.err.find(stage);
    EXPECT_NE(at, std::string::npos) << stage << run.signal << run.err;
    // Searching again from just behind the first match must find nothing, so each stage is named
    // exactly once.
    EXPECT_EQ(run.err.find(stage, at + 1), std::string::npos) << stage << run.signal << run.err;
  }
  EXPECT_TRUE(run.out.starts_with("managed Chromium   installed\ninstalled version  157.0.8103.38\n")) << run.out;
  EXPECT_NE(run.out.find("executable         " + (version_dir() / "chrome-linux64/chrome").string()), std::string::npos);
  EXPECT_EQ(run.out.find("install it with"), std::string::npos);

  // The second install finds the browser in place. With -q it writes nothing to stderr, and the
  // bucket still counts a single request for both runs.
  auto again = data.run({"-q", "--json", "chromium", "install"}, options());
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_NE(again.out.find("\"installed\": true,"), std::string::npos) << again.out;
  EXPECT_EQ(bucket.ranges().size(), 1u);
  EXPECT_NE(data.run({"doctor"}, options()).out.find("chromium       installed 157.0.8103.38; system browser"),
            std::string::npos);
}

TEST(ChromiumInstallProgress, Text) {
  using render::InstallPhase;
  // 5767168 / 1048576 is 5.5 and 157286400 / 1048576 is 150; the share of 3.67% is rounded to 4%.
  EXPECT_EQ(commands::install_progress_text({InstallPhase::Downloading, 5767168, 157286400}),
            "Downloading: 5.5 MB / 150.0 MB (4%)");
  // A total of 0 is treated like no total: only the bare figure is printed, without a unit, and
  // nothing is divided by zero.
  EXPECT_EQ(commands::install_progress_text({InstallPhase::Downloading, 512, 0}), "Downloading: 512");
  EXPECT_EQ(commands::install_progress_text({InstallPhase::Extracting, 3, std::nullopt}), "Extracting: 3");
  EXPECT_EQ(commands::install_progress_text({InstallPhase::Extracting, 2, 3}), "Extracting: 2 B / 3 B (67%)");
}

TEST_F(ChromiumCommand, QuietInstallWritesNothingOnStderr) {
  auto run = data.run({"-q", "chromium", "install"}, options());
  ASSERT_EQ(run.code, 0) << run.signal << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(ChromiumCommand, FailuresAreTheCommandsError) {
  auto o = options();
  bucket.set([] {
    testkit::ChromiumBucket::Behaviour b;
    // The bucket announces the checksum of other content, so the download completes but fails its
    // check. The partial file must go as well, or a later install would resume from bytes that
    // were refused.
    b.md5_base64 = testkit::md5_base64("not it");
    return b;
  }());
  auto run = data.run({"chromium", "install"}, o);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("integrity check failed for md5 (server): expected "), std::string::npos) << run.signal << run.err;
  EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(ChromiumCommand, KilledMidDownloadResumesWithRange) {
  testkit::ChromiumBucket::Behaviour slow;
  // The pause between chunks keeps the download running long enough to be killed in the middle.
  slow.chunk_delay = std::chrono::milliseconds(150);
  bucket.set(slow);
  {
    Started install(data.argv({"chromium", "install"}), options());
    ASSERT_TRUE(wait_for([&] {
      std::error_code ec;
      // The form with an error code does not throw while the file does not exist yet. The wait
      // ends once 256 * 1024 = 262144 bytes are on disk.
      auto size = fs::file_size(partial(), ec);
      return !ec && size >= 256 * 1024;
    }));
    // SIGKILL cannot be handled, so the command has no chance to tidy up; the next run has to work
    // with whatever was already written.
    install.signal(SIGKILL);
    EXPECT_EQ(install.wait().signal, SIGKILL);
  }
  auto kept = fs::file_size(partial());
  // Shows that the kill came before the end of the download; otherwise the rest of the test would
  // not exercise resuming.
  ASSERT_LT(kept, zip.size());
  bucket.set({});
  auto run = data.run({"-q", "chromium", "install"}, options());
  ASSERT_EQ(run.code, 0) << run.signal << run.err;
  auto ranges = bucket.ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1].substr(0, 6), "bytes=");
  // stoull stops at the first character that is not a digit, so it reads the offset from a value
  // such as "bytes=262144-". The offset must not be below the size kept, or bytes already on disk
  // would be fetched again.
  EXPECT_GE(std::stoull(ranges[1].substr(6)), kept);
  EXPECT_TRUE(fs::exists(version_dir() / "installed.json"));
}

TEST_F(ChromiumCommand, LeftOverStagingIsRemovedAndTwoInstallsDownloadOnce) {
  // What a kill during unpacking leaves behind.
  fs::create_directories(data.dir() / "chromium/157.0.8103.38/.linux64.installing/chrome-linux64");
  std::ofstream(data.dir() / "chromium/157.0.8103.38/.linux64.installing/chrome-linux64/half", std::ios::binary)
      << "x";
  testkit::ChromiumBucket::Behaviour slow;
  // Slow enough for the second install to start while the first is still downloading.
  slow.chunk_delay = std::chrono::milliseconds(20);
  bucket.set(slow);
  Started first(data.argv({"-q", "chromium", "install"}), options());
  Started second(data.argv({"-q", "chromium", "install"}), options());
  auto a = first.wait();
  auto b = second.wait();
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(b.code, 0) << b.err;
  // Both commands succeed on one request, so the second used what the first installed instead of
  // fetching its own copy.
  EXPECT_EQ(bucket.ranges().size(), 1u);
  EXPECT_FALSE(fs::exists(data.dir() / "chromium/157.0.8103.38/.linux64.installing"));
  EXPECT_TRUE(fs::exists(version_dir() / "installed.json"));
  // The last entry of the archive is in place, so the unpacking went through to the end.
  EXPECT_TRUE(fs::exists(version_dir() / "chrome-linux64/noise.bin"));
}

}  // namespace
}  // namespace brinvalk::cli::test
