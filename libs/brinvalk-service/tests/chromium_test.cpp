// The managed Chromium folder, its status, and the browser a rendering job
// gets: downloaded only when the machine has none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/service/chromium.hpp"
#include "brinvalk/testkit/chromium_bucket.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/zip_fixture.hpp"
#include "support.hpp"

namespace brinvalk::service::chromium {
namespace {

namespace fs = std::filesystem;

// Writes the archive to disk and returns its bytes, which the bucket then serves as the download.
std::string browser_zip(const fs::path& at) {
  testkit::write_zip(at, testkit::browser_archive());
  return testing::read_text(at);
}

// Gives each test a private data folder, a local bucket to download from and an environment
// without a browser. Member order matters: zip is written into tmp, and bucket is built from zip,
// so both must be declared after what they use. The two ScopedEnv members clear the named browser
// and PATH, otherwise a browser on the developer's machine would be picked and nothing downloaded.
class ServiceChromium : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  std::string zip = browser_zip(tmp / "fixture.zip");
  testkit::ChromiumBucket bucket{zip};
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
  testing::ScopedEnv chrome{"BRINVALK_CHROME", std::nullopt};
  testing::ScopedEnv path{"PATH", std::nullopt};

  // Points the installer at the bucket, or at base when a test wants another address, and trusts
  // the test certificate authority for it. The empty list of fixed paths closes the last way a
  // real browser could be found, and the pause of 1 ms keeps failing downloads quick.
  std::shared_ptr<Service> open(std::optional<std::string> base = std::nullopt) {
    ServiceSeams seams;
    seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
    seams.chromium_hooks.base_url = base ? *base : bucket.base_url();
    seams.chromium_hooks.unpinned = true;
    seams.chromium_hooks.retry_pause = std::chrono::milliseconds(1);
    seams.chromium_hooks.fixed_browser_paths = std::vector<fs::path>{};
    return testing::open_test_service(tmp / "data", std::move(seams));
  }
  // The dereference unwraps the runtime's own result, leaving the Result of the install for the
  // test to check.
  Result<fs::path> install(Service& svc, std::optional<CrawlEventSender> events = std::nullopt) {
    return *rt.block_on(ensure_installed(svc, std::nullopt, std::move(events)));
  }
};

TEST_F(ServiceChromium, StatusBeforeAndAfterAnInstall) {
  auto svc = open();
  auto before = status(*svc);
  EXPECT_FALSE(before.installed);
  EXPECT_EQ(before.install_dir, tmp / "data" / "chromium");
  EXPECT_EQ(before.target_version, "157.0.8103.38");
  EXPECT_EQ(before.version, std::nullopt);
  EXPECT_EQ(before.executable, std::nullopt);
  EXPECT_FALSE(before.installing);
  EXPECT_EQ(before.progress, std::nullopt);
  auto text = *core::json::to_compact(before);
  EXPECT_TRUE(text.ends_with(R"("platform_unsupported":false,"installing":false,"progress":null})")) << text;

  // Subscribed before the install, since the first phase is checked too.
  auto receiver = subscribe_events(*svc);
  auto exe = install(*svc);
  ASSERT_TRUE(exe) << exe.error().display();
  auto after = status(*svc);
  EXPECT_TRUE(after.installed);
  EXPECT_EQ(after.version, "157.0.8103.38");
  EXPECT_EQ(after.executable, *exe);
  EXPECT_EQ(*exe, tmp / "data/chromium/157.0.8103.38/linux64/chrome-linux64/chrome");
  EXPECT_FALSE(after.installing);
  EXPECT_EQ(after.progress, std::nullopt);
  std::vector<render::InstallPhase> phases;
  // Empties the queue, so that an event found after the second install could only be its own.
  while (auto ev = receiver.try_recv())
    if (auto* p = std::get_if<event::ChromiumProgress>(&*ev)) phases.push_back(p->progress.phase);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), render::InstallPhase::Resolving);
  EXPECT_EQ(phases.back(), render::InstallPhase::Done);

  // Installed: no lock, no report, no request.
  auto again = install(*svc);
  EXPECT_EQ(again, exe);
  // Still the one download of the first install.
  EXPECT_EQ(bucket.ranges().size(), 1u);
  EXPECT_FALSE(receiver.try_recv());
}

TEST_F(ServiceChromium, ChromiumDirSettingMovesTheFolder) {
  auto svc = open();
  {
    // Settings are shared and changed under their mutex; the block releases it before the calls
    // below read them.
    std::unique_lock lock(svc->settings_mu);
    svc->settings.chromium_dir = tmp / "elsewhere";
  }
  // The folder is worked out from the settings on each call, so the change holds for a service
  // already open.
  EXPECT_EQ(status(*svc).install_dir, tmp / "elsewhere");
  EXPECT_EQ(managed_dir(*svc), tmp / "elsewhere");
}

TEST_F(ServiceChromium, TwoInstallsAtOnceDownloadOnce) {
  auto svc = open();
  // Both tasks are started before either is joined, so they can overlap on the two workers. Both
  // must succeed on a single download.
  auto a = rt.spawn(ensure_installed(*svc, std::nullopt, std::nullopt));
  auto b = rt.spawn(ensure_installed(*svc, std::nullopt, std::nullopt));
  auto ra = a.blocking_join();
  auto rb = b.blocking_join();
  ASSERT_TRUE(*ra);
  ASSERT_TRUE(*rb);
  EXPECT_EQ(bucket.ranges().size(), 1u);
}

TEST_F(ServiceChromium, CrawlLogLinesAtPhaseChangesAndFivePointSteps) {
  EXPECT_EQ(progress_line({render::InstallPhase::Downloading, 35, 100}), "Chromium Downloading: 35%");
  // More bytes than announced are capped at 100%. A total of 0 or none gives no percentage, which
  // also avoids a division by zero.
  EXPECT_EQ(progress_line({render::InstallPhase::Downloading, 150, 100}), "Chromium Downloading: 100%");
  EXPECT_EQ(progress_line({render::InstallPhase::Downloading, 5, 0}), "Chromium Downloading");
  EXPECT_EQ(progress_line({render::InstallPhase::Verifying, 0, std::nullopt}), "Chromium Verifying");

  auto svc = open();
  CrawlEventSender sender(64);
  auto crawl_log = sender.subscribe();
  ASSERT_TRUE(install(*svc, sender));
  std::vector<std::string> lines;
  while (auto ev = crawl_log.try_recv())
    if (auto* log = std::get_if<crawler::CrawlEvent::Log>(&ev->value)) lines.push_back(log->message);
  // Only a lower bound: the test fixes the first and last line and two in between, not how many
  // progress lines the download gives.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Chromium Resolving");
  EXPECT_EQ(lines.back(), "Chromium Done");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Chromium Verifying"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Chromium Extracting: 100%"), lines.end());
}

TEST_F(ServiceChromium, ABrowserOnTheMachineIsUsedWithoutADownload) {
  // No browser at all, and the bucket unreachable: the download's error.
  testkit::ClosedPorts closed(1);
  // Nothing listens on this port, so the connection fails and the error shows that a download was
  // really tried.
  auto unreachable = open("https://127.0.0.1:" + std::to_string(closed.ports[0]) + "/chrome-for-testing-public");
  auto none = install(*unreachable);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ServiceErrorKind::Render);
  EXPECT_TRUE(none.error().message.starts_with("download failed: ")) << none.error().message;
  // A folder under a file: an io error naming the folder it could not make.
  testing::write_text(tmp / "file", "x");
  {
    // The same service now fails earlier, at making its downloads folder, because a plain file
    // stands where a parent folder should be.
    std::unique_lock lock(unreachable->settings_mu);
    unreachable->settings.chromium_dir = tmp / "file" / "chromium";
  }
  auto io = install(*unreachable);
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().message.starts_with("io: cannot create " + (tmp / "file" / "chromium" / "downloads").string() +
                                             ": Not a directory"))
      << io.error().message;

  auto browser = [&](const std::string& where) {
    fs::create_directories(tmp / where);
    testing::write_text(tmp / where / "chromium", "#!/bin/sh\n");
    ::chmod((tmp / where / "chromium").c_str(), 0755);
    return tmp / where / "chromium";
  };
  auto svc = open();
  {
    // Lasts for this block only; PATH is cleared again for the steps that follow.
    testing::ScopedEnv on_path("PATH", (tmp / "bin").string());
    EXPECT_EQ(install(*svc), browser("bin"));
  }
  auto named = browser("named");
  testing::ScopedEnv chosen("BRINVALK_CHROME", named.string());
  EXPECT_EQ(install(*svc), named);
  EXPECT_EQ(status(*svc).system_chrome, named);
  EXPECT_TRUE(bucket.server().requests().empty());  // not one request
  // A browser found on the machine is usable but does not count as installed, which refers to the
  // managed folder alone.
  EXPECT_FALSE(status(*svc).installed);

  // Installed (as `chromium install` does), the managed build comes after
  // the named browser only.
  auto managed = rt.block_on(install_managed(*svc, std::nullopt, std::nullopt));
  ASSERT_TRUE(*managed);
  EXPECT_EQ(install(*svc), named);
  // Takes the named browser away again while chosen is still in scope. With PATH cleared as well,
  // the managed build is the only one left.
  testing::ScopedEnv unnamed("BRINVALK_CHROME", std::nullopt);
  EXPECT_EQ(install(*svc), **managed);
}

}  // namespace
}  // namespace brinvalk::service::chromium
