// The managed build's download and install against a loopback bucket.
#include <gtest/gtest.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/chromium/download.hpp"
#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/testkit/chromium_bucket.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/zip_fixture.hpp"
#include "support.hpp"

namespace brinvalk::render::chromium {
namespace {

namespace fs = std::filesystem;

// The archive stays on disk after its bytes are returned, so a test can take the digests of the
// very file the bucket serves.
std::string browser_zip(const fs::path& where, std::vector<testkit::ZipEntry> entries = testkit::browser_archive()) {
  testkit::write_zip(where, entries);
  return test::read_file(where);
}

// Starts from the default behaviour and lets f change just the fields a test is about, so the call
// fits inside an expression such as bucket.set(...).
template <class F>
testkit::ChromiumBucket::Behaviour behave(F f) {
  testkit::ChromiumBucket::Behaviour b;
  f(b);
  return b;
}

class Download : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Members are built in the order they are declared: the archive needs tmp, the bucket needs the
  // archive's bytes, and manager() needs both tmp and the bucket's address. Moving one of them up
  // would use an object that does not exist yet.
  std::string zip = browser_zip(tmp.path / "fixture.zip");
  testkit::ChromiumBucket bucket{zip};
  ChromiumManager m = manager();
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 4}};
  std::vector<InstallProgress> reports;
  std::mutex reports_mu;

  ChromiumManager manager() {
    auto out = *ChromiumManager::with_dir(tmp.path / "chromium");
    out.base_url = bucket.base_url();
    out.extra_ca_pem = testkit::test_ca_pem();
    // Failed attempts are repeated within the test, so the pause between them is kept to a
    // millisecond.
    out.retry_pause = std::chrono::milliseconds(1);
    // With no size or digest pinned, the MD5 announced by the bucket is what the archive is
    // checked against. Tests that need a pin set it on m themselves.
    out.expected_size.reset();
    out.expected_md5.reset();
    out.expected_sha256.reset();
    return out;
  }
  RenderResult<fs::path> install() {
    // The callback may run on a runtime thread, hence the lock. Tests read reports without it, but
    // only once block_on has returned.
    auto out = rt.block_on(m.ensure_installed([this](const InstallProgress& p) {
      std::lock_guard lock(reports_mu);
      reports.push_back(p);
    }));
    return std::move(*out);
  }
  // A success becomes "ok", so a test that expects a failure shows a plain mismatch instead of
  // reading an error that is not there.
  std::string error_of(const RenderResult<fs::path>& r) { return r ? "ok" : r.error().display(); }
  fs::path partial() const { return partial_download_path(m); }
};

TEST_F(Download, FreshInstallReportsEveryPhase) {
  auto exe = install();
  ASSERT_TRUE(exe) << exe.error().display();
  EXPECT_EQ(*exe, managed_executable_path(m));
  EXPECT_TRUE(is_installed(m));
  EXPECT_FALSE(fs::exists(partial()));
  // The bucket logs one entry for each archive request, holding its Range header, or an empty
  // string when there was none. The length of the list is therefore the number of attempts.
  EXPECT_EQ(bucket.ranges(), std::vector<std::string>{""});
  auto ua = bucket.server().requests().at(0).header("user-agent");
  EXPECT_TRUE(ua && ua->starts_with("Brinvalk/")) << ua.value_or("-");
  std::vector<InstallPhase> phases;
  // Repeated reports of one phase collapse into a single entry, since the number of Downloading
  // reports is not fixed. Going back to an earlier phase would still add an entry and fail the
  // comparison.
  for (auto& r : reports)
    if (phases.empty() || phases.back() != r.phase) phases.push_back(r.phase);
  EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Resolving, InstallPhase::Downloading,
                                               InstallPhase::Verifying, InstallPhase::Extracting, InstallPhase::Done}));
  auto first_download = std::find_if(reports.begin(), reports.end(),
                                     [](auto& r) { return r.phase == InstallPhase::Downloading; });
  // The first report of the download comes before any byte is counted, yet already carries the
  // full size.
  EXPECT_EQ(first_download->done, 0u);
  EXPECT_EQ(first_download->total, zip.size());
  // Installed: nothing more is fetched.
  reports.clear();
  ASSERT_TRUE(install());
  // The log was not cleared, so a count of one still means the request of the first install.
  EXPECT_EQ(bucket.ranges().size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].phase, InstallPhase::Done);
}

TEST_F(Download, ResumesACutBodyWithRange) {
  // The first answer breaks off after 700 bytes, numbers 0 to 699, so the second request has to
  // ask from byte 700.
  bucket.set(behave([](auto& b) { b.cut_at = 700; }));
  ASSERT_TRUE(install());
  EXPECT_EQ(bucket.ranges(), (std::vector<std::string>{"", "bytes=700-"}));
}

TEST_F(Download, RestartsFromZeroWhenTheServerWillNotResume) {
  struct Case {
    testkit::ChromiumBucket::Behaviour behaviour;
    std::vector<std::string> ranges;
  };
  std::vector<Case> cases = {
      // 200 to a Range: rewritten from byte 0 in the same attempt.
      {behave([](auto& b) { b.ignore_range = true; }), {"bytes=500-"}},
      // A Content-Range that starts elsewhere, then 416: the next attempt starts over.
      {behave([](auto& b) { b.wrong_range_answers = 1; }), {"bytes=500-", ""}},
      {behave([](auto& b) { b.statuses = {416}; }), {"bytes=500-", ""}},
  };
  for (auto& c : cases) {
    // The case before has left an installed browser, which would end this install at once without
    // a request.
    fs::remove_all(m.dir);
    // The 500 bytes are a true prefix of the archive, left as if by an interrupted download. That
    // is why each case opens with "bytes=500-"; an empty second entry is a fresh attempt without a
    // range.
    test::write_file(partial(), zip.substr(0, 500));
    bucket.server().clear_log();
    bucket.set(c.behaviour);
    auto r = install();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(bucket.ranges(), c.ranges);
  }
}

TEST_F(Download, GivesUpAfterFourAttempts) {
  // One more 503 is queued than there are attempts. A fifth request would fail as well, so the
  // count of four below shows the client stopping by itself.
  bucket.set(behave([](auto& b) { b.statuses = {503, 503, 503, 503, 503}; }));
  auto r = install();
  EXPECT_EQ(error_of(r), "download failed: " + bucket.base_url() +
                             "/157.0.8103.38/linux64/chrome-linux64.zip: HTTP 503 Service Unavailable");
  EXPECT_EQ(bucket.ranges().size(), 4u);
  EXPECT_FALSE(is_installed(m));
}

TEST_F(Download, IntegrityFailuresRemoveThePartialArchive) {
  // The body is intact but the announced digest belongs to other bytes. The header carries it in
  // base64, while the error shows both digests in hex.
  bucket.set(behave([](auto& b) { b.md5_base64 = testkit::md5_base64("other"); }));
  auto r = install();
  EXPECT_EQ(error_of(r), "integrity check failed for md5 (server): expected 795f3202b17cb6bc3d4b771d8c6c9eaf, got " +
                             *file_digests(tmp.path / "fixture.zip").map([](auto d) { return d.md5; }));
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_EQ(bucket.ranges().size(), 1u);  // no further attempt

  // Nothing pinned and nothing announced: refused.
  bucket.set(behave([](auto& b) { b.announce_md5 = false; }));
  EXPECT_EQ(error_of(install()),
            "integrity check failed for md5 (server): expected a digest announced by the server, got none");
  EXPECT_FALSE(fs::exists(partial()));

  // A pinned size that differs.
  bucket.set(behave([](auto& b) { b.announce_md5 = false; }));
  // The pin is one byte more than the body, so the body stays within the limit and the mismatch is
  // found when the whole archive is checked. The size is reported although a digest is missing
  // too.
  m.expected_size = zip.size() + 1;
  EXPECT_EQ(error_of(install()), "integrity check failed for size: expected " + std::to_string(zip.size() + 1) +
                                     ", got " + std::to_string(zip.size()));
  EXPECT_FALSE(fs::exists(partial()));
}

// A body longer than the archive may be is cut off at the limit, announced
// (Content-Length) or not (chunked), and never retried.
TEST_F(Download, StopsABodyLargerThanTheArchiveMayBe) {
  // The pinned size doubles as the upper limit for the body, here 100 bytes short of what the
  // bucket sends.
  auto limit = zip.size() - 100;
  for (auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(1)}) {
    SCOPED_TRACE(delay.count());
    fs::remove_all(m.dir);
    bucket.set(behave([&](auto& b) { b.chunk_delay = delay; }));
    m.expected_size = limit;
    // The log keeps growing over both rounds, so each one counts from where it began.
    auto before = bucket.ranges().size();
    auto r = install();
    // Only the start of the message is compared: how many bytes had arrived when the body was cut
    // off may vary.
    EXPECT_TRUE(error_of(r).starts_with("integrity check failed for size: expected at most " + std::to_string(limit) +
                                        ", got "))
        << error_of(r);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(bucket.ranges().size(), before + 1);
    EXPECT_FALSE(is_installed(m));
  }
}

TEST_F(Download, PinnedDigestsAndPlainHttp) {
  // The digests of the fixture serve as pins. With the MD5 pinned, the server need not announce
  // one, which is switched off here to prove it.
  auto d = *file_digests(tmp.path / "fixture.zip");
  bucket.set(behave([](auto& b) { b.announce_md5 = false; }));
  m.expected_size = d.size;
  m.expected_md5 = d.md5;
  // A partial archive of the pinned size is not downloaded again.
  test::write_file(partial(), zip);
  ASSERT_TRUE(install());
  EXPECT_TRUE(bucket.ranges().empty());
  // One larger than the pinned size is thrown away and fetched again whole.
  fs::remove_all(m.dir);
  // The four extra bytes make the file longer than the pin, so there is nothing to resume. The
  // single request without a range shows that it started over.
  test::write_file(partial(), zip + "more");
  ASSERT_TRUE(install());
  EXPECT_EQ(bucket.ranges(), std::vector<std::string>{""});

  // A fresh manager carries no pins, which is what makes plain http unacceptable. The error is
  // about the address and not about a failed connection.
  auto plain = manager();
  plain.base_url = "http://127.0.0.1:1/chrome-for-testing-public";
  // The browser installed above lives in m.dir; in that folder the install would succeed without
  // looking at the address.
  plain.dir = tmp.path / "other";
  m = plain;
  EXPECT_EQ(error_of(install()),
            "download failed: no archive digest is pinned, so the download needs an https address (got "
            "http://127.0.0.1:1/chrome-for-testing-public)");
}

TEST_F(Download, ClientAndFolderFailures) {
  // The proxy setting fails before the bucket sees a request, and the message does not repeat the
  // URL it was given.
  m.proxy = "socks9://bad proxy";
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "download failed: unsupported proxy URL (it needs a host and the scheme http, https, socks4, socks4a, "
            "socks5 or socks5h)");
  EXPECT_TRUE(bucket.ranges().empty());

  testkit::ClosedPorts closed(1);
  // Starting again from manager() drops the bad proxy, so the closed port is the one thing left to
  // fail.
  m = manager();
  m.base_url = "https://127.0.0.1:" + std::to_string(closed.ports[0]) + "/chrome-for-testing-public";
  auto refused = install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, RenderErrorKind::Download);

  m = manager();
  // A regular file stands where a parent folder is needed. This fails for root too, which missing
  // write permission would not.
  test::write_file(tmp.path / "file", "x");
  m.dir = tmp.path / "file" / "chromium";
  auto io = install();
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().display().starts_with("io: cannot create " + (m.dir / "downloads").string() +
                                               ": Not a directory"))
      << io.error().display();
}

TEST_F(Download, AnArchiveWithoutTheBrowserKeepsTheOlderVersion) {
  // The second bucket announces the digest of these same bytes, so the archive passes the
  // integrity check and is refused only for its contents.
  std::string bad = browser_zip(tmp.path / "bad.zip", {{"chrome-linux64/other", "x"}});
  testkit::ChromiumBucket other(bad);
  m.base_url = other.base_url();
  // Stands for an earlier install in the very folder the new one is meant for. It must survive, so
  // the new contents have to be checked before the old ones are replaced.
  test::write_file(version_dir(m) / "old-file", "kept");
  auto r = install();
  EXPECT_EQ(error_of(r), "install failed: archive does not contain the expected executable chrome-linux64/chrome");
  EXPECT_EQ(test::read_file(version_dir(m) / "old-file"), "kept");
}

}  // namespace
}  // namespace brinvalk::render::chromium
