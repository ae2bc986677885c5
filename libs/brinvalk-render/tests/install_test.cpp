// Unpacking an archive into the version folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brinvalk/render/chromium/install.hpp"
#include "brinvalk/render/chromium/manager.hpp"
#include "brinvalk/render/chromium/marker.hpp"
#include "support.hpp"
#include "brinvalk/testkit/zip_fixture.hpp"

namespace brinvalk::render::chromium {
namespace {

namespace fs = std::filesystem;

// These tests build a zip entry by entry, unpack it with install_from_archive into a managed
// folder under a temporary directory, then check the disk, the error text and the progress
// reports. The fixture's install helper writes the archive afresh on every call, which matters
// because a refused install deletes it while a successful one leaves it. Progress pairs pile up in
// a shared vector across calls, so a test that counts them has to clear it first. The refusal
// tests plant an old version beforehand and check that its executable still has its old content
// afterwards.
class Install : public ::testing::Test {
 protected:
  // Must stay the first member: the archive path and the manager below are initialized from its
  // path, in declaration order.
  test::TempDir tmp;
  fs::path archive = tmp.path / "downloads" / "a.zip.part";
  ChromiumManager m = *ChromiumManager::with_dir(tmp.path / "chromium");

  void SetUp() override { fs::create_directories(archive.parent_path()); }
  RenderStatus install(const std::vector<testkit::ZipEntry>& entries) {
    testkit::write_zip(archive, entries);
    // 42 and "ab12" are neither the real length nor the real digest of the archive. The install
    // records them in the marker as given, so the caller has to pass true values.
    return install_from_archive(m, archive, 42, "ab12", [&](std::uint64_t d, std::uint64_t t) {
      reports.emplace_back(d, t);
    });
  }
  // Sits beside the linux64 version folder, not inside it, so a half-unpacked archive never mixes
  // with an installed version.
  fs::path staging() const { return m.dir / m.version / ".linux64.installing"; }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

TEST_F(Install, UnpacksMarksAndReplacesAnOldFolder) {
  test::write_file(version_dir(m) / "stale", "old");  // a broken install without a marker
  // Imitates an interrupted earlier run: an existing staging folder must neither stop the install
  // nor survive it.
  test::write_file(staging() / "left-over", "x");
  auto entries = testkit::browser_archive();
  entries.push_back({"chrome-linux64/lib/", "", S_IFDIR | 0755});
  // A name ending in a backslash counts as a folder too; it has to come out as the directory
  // "win".
  entries.push_back({"chrome-linux64/win\\", "", S_IFDIR | 0755});
  // Carries the set-user-ID bit, which must not reach the disk.
  entries.push_back({"chrome-linux64/setuid", "s", S_IFREG | 04755});
  // For a symlink entry the body is the link's target.
  entries.push_back({"chrome-linux64/link", "resources.pak", S_IFLNK | 0777});
  // The second install call runs only when the assertion fails, to print the error. On success the
  // archive is unpacked once and reports holds a single run.
  ASSERT_TRUE(install(entries)) << install(entries).error().display();
  EXPECT_TRUE(is_installed(m));
  EXPECT_EQ(installed_version(m), "157.0.8103.38");
  auto marker = *read_marker(test::read_file(version_dir(m) / "installed.json"));
  EXPECT_EQ(marker, (InstallMarker{"157.0.8103.38", ChromiumPlatform::Linux64, "ab12", 42}));
  EXPECT_FALSE(fs::exists(version_dir(m) / "stale"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_TRUE(fs::exists(archive));  // left for the caller
  struct stat st {};
  ASSERT_EQ(::stat((version_dir(m) / "chrome-linux64/setuid").c_str(), &st), 0);
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits in view: an unfiltered
  // 04755 would fail here, while 0777 would hide it.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ::stat(managed_executable_path(m).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::is_directory(version_dir(m) / "chrome-linux64/win"));
  EXPECT_EQ(fs::read_symlink(version_dir(m) / "chrome-linux64/link"), fs::path("resources.pak"));
  ASSERT_FALSE(reports.empty());
  // Progress counts entries, not bytes, and the last report has done equal to total.
  EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t>{entries.size(), entries.size()}));
}

TEST_F(Install, RefusalsLeaveNothingOutsideStagingAndKeepTheOldVersion) {
  test::write_file(version_dir(m) / "installed.json", "{}");
  test::write_file(managed_executable_path(m), "old browser");
  struct Case {
    std::vector<testkit::ZipEntry> extra;
    std::string error;
  };
  // Each case adds entries that would land outside staging. For the link "up", the four ".." climb
  // from chrome-linux64 to staging, the version folder, the managed folder and the temporary root.
  // In the paired links, l2 resolves to the staging root, so "l2/../escape" really means the
  // version folder's "escape", although read as plain text it is d1/d2/escape. Links therefore
  // have to be judged by resolving them through each other, whichever comes first.
  std::vector<Case> cases = {
      {{{"../escape", "x"}}, "install failed: unsafe path in archive: ../escape"},
      {{{"a/../../escape", "x"}}, "install failed: unsafe path in archive: a/../../escape"},
      {{{"/abs", "x"}}, "install failed: unsafe path in archive: /abs"},
      {{{"chrome-linux64/up", "../../../../escape", S_IFLNK | 0777}},
       "install failed: unsafe symlink in archive: chrome-linux64/up -> ../../../../escape"},
      {{{"chrome-linux64/abs", tmp.path.string(), S_IFLNK | 0777}},
       "install failed: unsafe symlink in archive: chrome-linux64/abs -> " + tmp.path.string()},
      // An inside link followed by an entry written through it.
      {{{"chrome-linux64/dir", ".", S_IFLNK | 0777}, {"chrome-linux64/dir/x", "through"}},
       "install failed: unsafe path in archive: chrome-linux64/dir/x"},
      // Links that stay inside one by one but lead out together, in either order.
      {{{"d1/d2/l2", "../..", S_IFLNK | 0777}, {"chrome-linux64/out", "../d1/d2/l2/../escape", S_IFLNK | 0777}},
       "install failed: unsafe symlink in archive: chrome-linux64/out -> ../d1/d2/l2/../escape"},
      {{{"chrome-linux64/out", "../d1/d2/l2/../escape", S_IFLNK | 0777}, {"d1/d2/l2", "../..", S_IFLNK | 0777}},
       "install failed: unsafe symlink in archive: chrome-linux64/out -> ../d1/d2/l2/../escape"},
  };
  for (const auto& c : cases) {
    auto entries = testkit::browser_archive();
    // The extras follow a complete browser archive, so only they can be the reason for the
    // refusal.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    auto r = install(entries);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
    EXPECT_FALSE(fs::exists(staging()));
    // A refused archive is deleted, unlike after a success, so it cannot be picked up again.
    EXPECT_FALSE(fs::exists(archive));
    // The three checks cover climbs of one, two and three levels above staging: "../escape" would
    // land in the version folder, the link "up" in the temporary root.
    EXPECT_FALSE(fs::exists(m.dir / m.version / "escape"));
    EXPECT_FALSE(fs::exists(m.dir / "escape"));
    EXPECT_FALSE(fs::exists(tmp.path / "escape"));
    EXPECT_EQ(test::read_file(managed_executable_path(m)), "old browser");
  }
}

TEST_F(Install, MissingExecutableAndBrokenArchives) {
  test::write_file(version_dir(m) / "installed.json", "{}");
  test::write_file(managed_executable_path(m), "old browser");
  // A well-formed archive without chrome-linux64/chrome: unpacking works, but the result must not
  // replace the old version.
  auto r = install({{"chrome-linux64/other", "x"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "install failed: archive does not contain the expected executable chrome-linux64/chrome");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(test::read_file(managed_executable_path(m)), "old browser");

  // The call above has already added its own reports.
  reports.clear();
  EXPECT_FALSE(install({}));  // no entries: no progress, no executable
  EXPECT_TRUE(reports.empty());

  test::write_file(archive, "not a zip at all");
  // An empty progress callback is accepted.
  auto bad = install_from_archive(m, archive, 1, "x", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("install failed: invalid archive: ")) << bad.error().display();

  // A corrupted entry body: the CRC check fails as an I/O error.
  testkit::write_zip(archive, testkit::browser_archive());
  auto bytes = test::read_file(archive);
  // The run of 100 'r' can be found only if the entry's body is stored uncompressed; otherwise the
  // test stops here instead of damaging some unrelated byte.
  auto at = bytes.find(std::string(100, 'r'));
  ASSERT_NE(at, std::string::npos);  // stored, not compressed? then corrupt it
  // Offset 10 lies inside the run, so headers and lengths stay valid and only the checksum can
  // reveal the change.
  bytes[at + 10] = 's';
  test::write_file(archive, bytes);
  auto crc = install_from_archive(m, archive, 1, "x", {});
  ASSERT_FALSE(crc);
  EXPECT_TRUE(crc.error().display().starts_with("io: ")) << crc.error().display();
  EXPECT_EQ(test::read_file(managed_executable_path(m)), "old browser");
}

// Links through links that stay inside, as in a framework bundle.
TEST_F(Install, LinksThroughLinksInsideAreKept) {
  auto entries = testkit::browser_archive();
  entries.push_back({"chrome-linux64/F/Versions/A/lib", "code"});
  entries.push_back({"chrome-linux64/F/Versions/Current", "A", S_IFLNK | 0777});
  entries.push_back({"chrome-linux64/F/lib", "Versions/Current/lib", S_IFLNK | 0777});
  // Resolves as Current -> A, then ".." to Versions, then A/lib, which is the file holding "code".
  // A rule that refused every ".." or every link through a link would break this layout.
  entries.push_back({"chrome-linux64/lib", "F/Versions/Current/../A/lib", S_IFLNK | 0777});
  ASSERT_TRUE(install(entries));
  EXPECT_EQ(test::read_file(version_dir(m) / "chrome-linux64/lib"), "code");
}

// A small archive whose headers (local and central) declare close to 4 GB
// for every entry: what a zip bomb announces.
void write_declared_bomb(const fs::path& path) {
  // Includes the expected executable, so the archive cannot be refused for lacking it.
  testkit::write_zip(path, {{"chrome-linux64/chrome", "#!/bin/sh\n", S_IFREG | 0755},
                            {"chrome-linux64/a.pak", std::string(4000, 'a')},
                            {"chrome-linux64/b.pak", std::string(4000, 'b')}});
  auto bytes = test::read_file(path);
  auto patch = [&](std::string_view signature, std::size_t at) {
    // Steps through every header with this signature. The bodies hold only a short script and runs
    // of 'a' and 'b', so none of them can match by chance.
    for (auto i = bytes.find(signature); i != std::string::npos; i = bytes.find(signature, i + 1))
      for (int k = 0; k < 4; ++k) bytes[i + at + std::size_t(k)] = "\x00\x00\x00\xF0"[k];
  };
  // The uncompressed size sits 22 bytes into a local header and 24 bytes into a central one. Both
  // are set to little-endian 0xF0000000, which is 4026531840, so the two records agree.
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  test::write_file(path, bytes);
}

TEST_F(Install, RefusesAnArchiveThatUnpacksTooLarge) {
  test::write_file(version_dir(m) / "installed.json", "{}");
  test::write_file(managed_executable_path(m), "old browser");
  write_declared_bomb(archive);
  auto r = install_from_archive(m, archive, 1, "x", {});
  ASSERT_FALSE(r);
  // One entry's 4026531840 bytes stay below the limit of 4294967296, but two make 8053063680. The
  // limit therefore applies to the sum over the archive, and declared sizes are enough to refuse
  // it.
  EXPECT_EQ(r.error().display(), "install failed: invalid archive: it unpacks to more than 4294967296 bytes");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(test::read_file(managed_executable_path(m)), "old browser");
}

}  // namespace
}  // namespace brinvalk::render::chromium
