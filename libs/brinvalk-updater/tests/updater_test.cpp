/*
 * Runs whole update checks against a local HTTPS server: the feed and its signature are fetched,
 * the build is downloaded beside the program file and put in its place, and the scheduler is
 * restarted. Tests judge the outcome by the snapshot, the files on disk, the requests the server
 * counted and the log of a fake systemctl. The clock is a number the tests move by hand, and most
 * checks run on the test's own thread, which fixes the order of events. The environment belongs to
 * the whole process, so these tests cannot share one process in parallel.
 */
#include "brinvalk/updater/updater.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <elf.h>

#include <csignal>
#include <fstream>
#include <condition_variable>
#include <future>
#include <cstdlib>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "brinvalk/testkit/http_server.hpp"
#include "brinvalk/testkit/sync_log.hpp"
#include "brinvalk/updater/install.hpp"
#include "signing.hpp"
#include "temp_dir.hpp"

namespace brinvalk::updater {
namespace {

namespace fs = std::filesystem;
using testkit::Response;
using testing::slurp;
using testing::spit;
using Kind = UpdateStatus::Kind;

// The clock's starting point in Unix seconds. It is fixed so that state file text such as
// 1800000000 can be compared literally.
constexpr std::int64_t kNow = 1'800'000'000;

// Computes the digest with OpenSSL directly; n comes back as 32, which gives 64 hex digits.
std::string sha256_hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return hex_digest(std::string_view(reinterpret_cast<const char*>(d), n));
}

// The head of this test program's own ELF file with its processor
// replaced (`other`: one it is not), then a body.
std::string elf_build(bool other) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  // 64 bytes are the size of a 64-bit ELF header.
  std::string head(64, '\0');
  self.read(head.data(), static_cast<std::streamsize>(head.size()));
  // The processor field follows the 16 identification bytes and the two-byte file type, so its low
  // byte is at 18 on a little-endian machine. EM_X86_64 (62) and EM_AARCH64 (183) both fit in that
  // byte; the cast keeps 183 from turning negative.
  const bool arm = static_cast<unsigned char>(head[EI_NIDENT + 2]) == EM_AARCH64;
  if (other) head[EI_NIDENT + 2] = static_cast<char>(arm ? EM_X86_64 : EM_AARCH64);
  return head + std::string(4096, 'E');
}

// A program file run "from its AppImage", a data directory, a config
// directory, a recording systemctl first on PATH, and an HTTPS feed.
class UpdaterTest : public ::testing::Test {
 public:
  // Declared first and therefore destroyed last, after the server.
  testing::TempDir dir;
  testing::Signer signer;
  testkit::HttpServer server{testkit::TlsOptions{}};
  // Shared with the updater's clock function, so a thread that outlives the fixture still reads
  // valid memory.
  std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(kNow);
  // 300,009 bytes, well above the 64 KiB file size limit that the full-disk test sets.
  const std::string build = std::string(300'000, 'B') + "new build";
  std::string feed_document;  // the last one published

  fs::path program() const { return dir / "Brinvalk.AppImage"; }
  fs::path data() const { return dir / "data"; }
  // Exists only if the fake systemctl was run, so its mere presence tells whether a restart was
  // asked for.
  fs::path systemctl_log() const { return dir / "systemctl.log"; }
  fs::path unit() const { return dir / "config/systemd/user/brinvalk-scheduler.service"; }

  // Sets everything before any updater starts, and again for each test, because some tests change
  // these variables and do not put them back.
  void SetUp() override {
    spit(program(), "old build");
    ::setenv("APPIMAGE", program().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    fs::create_directories(dir / "bin");
    // Adds one line with its arguments per call, so the log shows how often and with what it was
    // called.
    spit(dir / "bin/systemctl", "#!/bin/sh\necho \"$@\" >> '" + systemctl_log().string() + "'\n");
    fs::permissions(dir / "bin/systemctl", fs::perms::owner_all);
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    server.route("/build", Response::text(build, 200, "application/octet-stream"));
  }

  // Publishes a signed feed offering `version` of `build` at /build.
  void publish(const std::string& version, std::string sha = {}, std::optional<std::uint64_t> size = {},
               std::string path = "/build") {
    // A caller that gives no digest gets the true one of `build`. One that serves something else
    // at `path` has to pass the digest of that.
    if (sha.empty()) sha = sha256_hex(build);
    // The digest goes into the JSON text as it stands, so an escape in it is decoded by the
    // reader. Without a size the key is left out, and the digest alone decides.
    std::string doc = R"({"version":")" + version + R"(","notes":"Faster crawls","platforms":{"linux":{"url":")" +
                      server.url(path) + R"(","sha256":")" + sha + "\"" +
                      (size ? ",\"size\":" + std::to_string(*size) : "") + "}}}\n";
    // The signature covers the document's last line feed too, so the server has to send exactly
    // these bytes.
    publish_document(doc, signer.sign(doc));
  }
  // Takes the signature separately so that a test can pair a document with one that does not fit
  // it. The line feed added to the signature must be trimmed by the reader.
  void publish_document(const std::string& doc, const std::string& sig) {
    feed_document = doc;
    server.route("/latest.json", Response::text(doc, 200, "application/json"));
    server.route("/latest.json.sig", Response::text(sig + "\n"));
  }

  UpdaterOptions options() {
    UpdaterOptions o;
    o.feed_url = server.url("/latest.json");
    o.public_key = signer.key_text();
    // The test server's certificate comes from a test authority that no system trusts, so it has
    // to be named here.
    o.extra_ca_pem = testkit::test_ca_pem();
    // Captures the shared pointer and not `this`, which leaves the function independent of the
    // fixture's lifetime.
    o.now_unix = [c = clock] { return c->load(); };
    o.sleep = [](std::chrono::seconds) {};
    // No thread of its own: a check happens when the test asks for one or calls loop_pass.
    o.background = false;
    return o;
  }

  // Each call reads the state file afresh, so a second one stands for a program started again or
  // for another window.
  std::shared_ptr<Updater> start() {
    auto u = start_updater(data(), options());
    EXPECT_TRUE(u);
    return u;
  }

  // One check, as the background thread runs it.
  UpdateSnapshot check(Updater& u) {
    // begin_check claims the one check that may run at a time and has to succeed before
    // check_for_update does the work.
    EXPECT_TRUE(u.begin_check());
    u.check_for_update();
    return u.snapshot();
  }

  std::string state_text() const { return slurp(data() / "update-state.json"); }
};

// The same version or an older one: never a downgrade, and no build fetched.
TEST_F(UpdaterTest, UpToDateRequestsNoBuild) {
  // 01.0.002 equals the running 1.0.2 by value, and 0.99.99 is older because its first part
  // already decides.
  for (const char* version : {"1.0.2", "01.0.002", "1.0.1", "0.9.9", "0.99.99"}) {
    SCOPED_TRACE(version);
    // Every round begins with the first-run state and an empty request log, so the counts belong
    // to this version alone.
    fs::remove_all(data());
    server.clear_log();
    publish(version);
    auto u = start();
    auto s = check(*u);
    EXPECT_EQ(s.status, (UpdateStatus{Kind::Idle, {}}));
    EXPECT_FALSE(s.available);
    EXPECT_EQ(server.request_count("/build"), 0u);
    EXPECT_EQ(slurp(program()), "old build");
    // A check that finds nothing newer is still a success: it records its time and leaves the
    // failure count at 0.
    EXPECT_NE(state_text().find("\"last_check_unix\": 1800000000,"), std::string::npos) << state_text();
    EXPECT_NE(state_text().find("\"failed_attempts\": 0"), std::string::npos);
    for (auto& r : server.requests()) EXPECT_EQ(r.header("user-agent"), "Brinvalk/1.0.2");
  }
}

TEST_F(UpdaterTest, FailuresKeepTheProgramFile) {
  // `reason` is the code the snapshot must carry, `build_requested` tells whether the check got as
  // far as the download, and `staging_left` whether the .new file is still there afterwards.
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    const char* reason;
    bool build_requested;
    bool staging_left;
  };
  // Routes persist from case to case. The cut-off answer therefore stays at /build for the cases
  // after it, which stop at the feed, until the processor case replaces it. The case without a
  // linux build offers the running version and still ends as no_build, so a missing build is
  // noticed before versions are compared.
  const Case cases[] = {
      {"signature 404", [](UpdaterTest& t) { t.publish("1.0.3"); t.server.route("/latest.json.sig", Response::text("", 404)); },
       "network", false, false},
      {"tampered feed",
       [](UpdaterTest& t) {
         t.publish("1.0.3");
         std::string doc = R"({"version":"1.0.4","platforms":{"linux":{"url":")" + t.server.url("/build") +
                           R"(","sha256":")" + sha256_hex(t.build) + "\"}}}\n";
         // The signature is genuine but made over the text without its last line feed, so one byte
         // of white space is all that separates it from the document served.
         t.publish_document(doc, t.signer.sign(doc.substr(0, doc.size() - 1)));
       },
       "signature", false, false},
      // Intact, but signed by a key other than the program's.
      {"signed with another key",
       [](UpdaterTest& t) {
         t.publish("1.0.3");
         t.publish_document(t.feed_document, testing::Signer(9).sign(t.feed_document));
       },
       "signature", false, false},
      {"feed 404", [](UpdaterTest& t) { t.server.route("/latest.json", Response::text("", 404)); }, "network", false, false},
      {"wrong sha256", [](UpdaterTest& t) { t.publish("1.0.3", std::string(64, 'a')); }, "checksum", true, false},
      {"wrong size", [](UpdaterTest& t) { t.publish("1.0.3", {}, t.build.size() + 1); }, "checksum", true, false},
      {"size too small", [](UpdaterTest& t) { t.publish("1.0.3", {}, 10); }, "checksum", true, false},
      {"cut off",
       [](UpdaterTest& t) {
         t.publish("1.0.3");
         auto r = Response::text(t.build, 200, "application/octet-stream");
         // Announces 600,018 bytes and sends 300,009, as when a connection drops halfway. This is
         // the one case in which the partial copy stays on disk.
         r.announced_length = t.build.size() * 2;
         t.server.route("/build", r);
       },
       "network", true, true},
      {"2 MiB feed",
       [](UpdaterTest& t) {
         // 2 << 20 is 2 MiB of notes. The document is correctly signed and well-formed, and a
         // small one without a version would be no_build, so only its size explains invalid_feed.
         std::string doc = "{\"notes\":\"" + std::string(2 << 20, 'n') + "\"}";
         t.publish_document(doc, t.signer.sign(doc));
       },
       "invalid_feed", false, false},
      {"no linux build", [](UpdaterTest& t) { std::string doc = R"({"version":"1.0.2","platforms":{"linux":null}})"; t.publish_document(doc, t.signer.sign(doc)); },
       "no_build", false, false},
      {"empty feed", [](UpdaterTest& t) { t.publish_document("{}", t.signer.sign("{}")); }, "no_build", false, false},
      {"signed feed with a leading BOM",
       [](UpdaterTest& t) {
         // The signature covers the BOM and holds; it is the manifest reader that refuses the
         // document.
         std::string doc = "\xEF\xBB\xBF{\"version\":\"1.0.3\"}";
         t.publish_document(doc, t.signer.sign(doc));
       },
       "invalid_feed", false, false},
      {"feed version not a version",
       [](UpdaterTest& t) {
         std::string doc = R"({"version":"v2","platforms":{"linux":{"url":"x","sha256":"y"}}})";
         t.publish_document(doc, t.signer.sign(doc));
       },
       "invalid_feed", false, false},
      // Last, as they take the build away. Signed and intact, but it would
      // not start here: the program file stays.
      {"build for another processor",
       [](UpdaterTest& t) {
         // Digest and size are the true ones, so the processor in the header is the only thing
         // left to object to.
         auto other = elf_build(true);
         t.server.route("/build", Response::text(other, 200, "application/octet-stream"));
         t.publish("1.0.3", sha256_hex(other), other.size());
       },
       "no_build", true, false},
      // An error answer writes no staging file.
      {"build 404", [](UpdaterTest& t) { t.publish("1.0.3"); t.server.route("/build", Response::text("gone", 404)); },
       "network", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting without a state file makes the failure count below exactly 1.
    fs::remove_all(data());
    // Removes what the cut-off case leaves behind, or the next case would seem to have left it.
    fs::remove(program().string() + ".new");
    spit(program(), "old build");
    // With the time as well as the content compared, even a rewrite with the same bytes would be
    // noticed.
    auto mtime = fs::last_write_time(program());
    server.clear_log();
    c.arrange(*this);
    auto u = start();
    auto s = check(*u);
    EXPECT_EQ(s.status, (UpdateStatus{Kind::Failed, c.reason}));
    EXPECT_EQ(s.error, std::optional<std::string>(c.reason));
    EXPECT_EQ(server.request_count("/build") > 0, c.build_requested);
    EXPECT_EQ(slurp(program()), "old build");
    EXPECT_EQ(fs::last_write_time(program()), mtime);
    EXPECT_EQ(fs::exists(program().string() + ".new"), c.staging_left);
    EXPECT_NE(state_text().find("\"failed_attempts\": 1"), std::string::npos) << state_text();
    EXPECT_FALSE(fs::exists(systemctl_log()));
  }
}

TEST_F(UpdaterTest, InstallsTheBuildAndRestartsTheScheduler) {
  // Upper-case digest with a line feed, and a redirect to the build.
  server.route("/download", Response::redirect(302, server.url("/build")));
  auto upper = sha256_hex(build);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The two characters \n become a line feed when the JSON is read, so the digest comparison has
  // to ignore both white space at the end and letter case.
  publish("1.0.10", upper + "\\n", build.size(), "/download");
  fs::create_directories(unit().parent_path());
  // The restart depends on this file being there; its content plays no part in the test.
  spit(unit(), "[Unit]\n");
  ::chmod(program().c_str(), 0600);
  auto u = start();
  int calls = 0;
  // Set after the start, so only changes made by the check are counted.
  u->set_listener([&] { ++calls; });
  // Has to be in place before the check, since it observes how the program file is replaced.
  testkit::SyncLog synced(program());
  auto s = check(*u);
  EXPECT_EQ(s.status, (UpdateStatus{Kind::Ready, {}}));
  EXPECT_EQ(s.available, (AvailableUpdate{"1.0.10", "Faster crawls"}));
  EXPECT_EQ(slurp(program()), build);
  // After a power cut the program file is the old build or the whole new one.
  EXPECT_TRUE(synced.replaced_durably(build));
  struct stat st {};
  ASSERT_EQ(::stat(program().c_str(), &st), 0);
  // The new file must be executable whatever the old one was: it had mode 0600 and its replacement
  // gets 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(program().string() + ".new"));
  EXPECT_NE(state_text().find("\"staged_version\": \"1.0.10\","), std::string::npos) << state_text();
  EXPECT_EQ(slurp(systemctl_log()), "--user restart brinvalk-scheduler.service\n");
  EXPECT_EQ(calls, 3);  // checking, downloading, ready
  // The next start keeps the staged version while this build still runs.
  EXPECT_EQ(load_state(data(), Version{1, 0, 2}).staged_version, std::optional<std::string>("1.0.10"));
}

// The counterpart of the refused build for another processor: the same kind of file with its
// header unchanged passes. Builds that are not ELF at all, such as the text used elsewhere here,
// pass as well.
TEST_F(UpdaterTest, BuildForThisProcessorIsInstalled) {
  auto same = elf_build(false);
  server.route("/same", Response::text(same, 200, "application/octet-stream"));
  publish("1.0.3", sha256_hex(same), same.size(), "/same");
  auto u = start();
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  EXPECT_EQ(slurp(program()), same);
}

TEST_F(UpdaterTest, SchedulerUnitDecidesTheRestart) {
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    // True if systemctl was run, whether or not it succeeded.
    bool restarted;
  };
  const Case cases[] = {
      {"no unit", [](UpdaterTest&) {}, false},
      {"unit is a folder", [](UpdaterTest& t) { fs::create_directories(t.unit()); }, false},
      {"unit is a link to a file",
       [](UpdaterTest& t) {
         fs::create_directories(t.unit().parent_path());
         spit(t.dir / "real.service", "[Unit]\n");
         // A link is followed when looking for the unit, unlike at the names the updater writes
         // to.
         fs::create_symlink(t.dir / "real.service", t.unit());
       },
       true},
      {"relative XDG_CONFIG_HOME falls back to ~/.config",
       [](UpdaterTest& t) {
         ::setenv("XDG_CONFIG_HOME", "config", 1);
         // A relative XDG_CONFIG_HOME is ignored, as it would depend on the working directory, so
         // the unit is sought below HOME, which is set to dir/home.
         fs::create_directories(t.dir / "home/.config/systemd/user");
         spit(t.dir / "home/.config/systemd/user/brinvalk-scheduler.service", "[Unit]\n");
       },
       true},
      {"systemctl fails",
       [](UpdaterTest& t) {
         fs::create_directories(t.unit().parent_path());
         spit(t.unit(), "[Unit]\n");
         // Logs the call first and then fails, which shows that the restart was tried.
         spit(t.dir / "bin/systemctl", "#!/bin/sh\necho \"$@\" >> '" + t.systemctl_log().string() + "'\nexit 3\n");
       },
       true},
      {"systemctl missing",
       [](UpdaterTest& t) {
         fs::create_directories(t.unit().parent_path());
         spit(t.unit(), "[Unit]\n");
         ::setenv("PATH", (t.dir / "nowhere").c_str(), 1);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case did to the fake command, both configuration folders, the log
    // and the environment, so the order of cases does not matter.
    spit(dir / "bin/systemctl", "#!/bin/sh\necho \"$@\" >> '" + systemctl_log().string() + "'\n");
    fs::remove_all(dir / "config");
    fs::remove_all(dir / "home");
    fs::remove(systemctl_log());
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    spit(program(), "old build");
    publish("1.0.3");
    c.arrange(*this);
    auto u = start();
    // Ready in every case: once the build is installed, a restart that fails or is not attempted
    // does not turn the check into a failure.
    EXPECT_EQ(check(*u).status.kind, Kind::Ready);
    EXPECT_EQ(fs::exists(systemctl_log()), c.restarted);
  }
}

// The restarted service starts the file that was just installed.
TEST_F(UpdaterTest, RestartedSchedulerRunsTheNewBuild) {
  // A shell script serves as the build because it can really be run and leaves a trace.
  const std::string script = "#!/bin/sh\necho new build ran >> '" + (dir / "ran.log").string() + "'\n";
  server.route("/script", Response::text(script, 200, "application/octet-stream"));
  publish("1.0.3", sha256_hex(script), script.size(), "/script");
  fs::create_directories(unit().parent_path());
  spit(unit(), "[Unit]\n");
  // Starts the program file as the service would. That works only if the new file is already in
  // place, executable and no longer open for writing, because Linux refuses to run a file that
  // someone is still writing. So the restart has to be the last step.
  spit(dir / "bin/systemctl", "#!/bin/sh\n\"$APPIMAGE\" 2>> '" + systemctl_log().string() + "'\n");
  auto u = start();
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  // The shell's own error output went to the log, which is printed to explain a failure.
  EXPECT_EQ(slurp(dir / "ran.log"), "new build ran\n") << slurp(systemctl_log());
}

// Ready does not stop checks: the same build is installed again; a later
// failure keeps it staged but refuses the restart; up to date clears it.
TEST_F(UpdaterTest, StagedBuildThroughLaterChecks) {
  // Exits at once, because restart_into_update really starts the installed file.
  const std::string script = "#!/bin/sh\nexit 0\n";
  server.route("/script", Response::text(script, 200, "application/octet-stream"));
  publish("1.0.3", sha256_hex(script), script.size(), "/script");
  auto u = start();
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  EXPECT_TRUE(u->restart_into_update());
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  // Versions are compared with the running 1.0.2 and not with the staged 1.0.3, so the second
  // check downloads the build again.
  EXPECT_EQ(server.request_count("/script"), 2u);
  EXPECT_EQ(slurp(program()), script);

  server.route("/latest.json", Response::text("", 503));
  auto failed = check(*u);
  EXPECT_EQ(failed.error, std::optional<std::string>("network"));
  // The failed check keeps the earlier offer visible, as the build it names is still installed.
  EXPECT_EQ(failed.available, (AvailableUpdate{"1.0.3", "Faster crawls"}));
  EXPECT_NE(state_text().find("\"staged_version\": \"1.0.3\","), std::string::npos) << state_text();
  // Restarting requires the Ready status itself; a staged version alone is not enough.
  EXPECT_FALSE(u->restart_into_update());
  EXPECT_EQ(slurp(program()), script);

  // The feed goes back to the running version, which withdraws the offer and clears the staged
  // entry without another download.
  publish("1.0.2");
  auto idle = check(*u);
  EXPECT_EQ(idle.status.kind, Kind::Idle);
  EXPECT_FALSE(idle.available);
  EXPECT_NE(state_text().find("\"staged_version\": null,"), std::string::npos) << state_text();
  EXPECT_EQ(server.request_count("/script"), 2u);
}

// A disk that fills up during the download (here a file size limit): the
// check fails and takes its cut copy away instead of leaving the disk full.
TEST_F(UpdaterTest, FullDiskLeavesNoStagingFile) {
  publish("1.0.3");
  auto u = start();
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with an
  // error, much as on a full disk.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // 64 KiB leaves room for the state file but not for the 300,009 byte build. Only the soft limit
  // is lowered, so it can be raised again afterwards.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_TRUE(u->begin_check());
  u->check_for_update();
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Limit and handler are restored before the results are examined, so that the rest of the
  // program is not affected.
  std::signal(SIGXFSZ, old_handler);
  // A failed local write is reported with the same reason as a failed transfer.
  EXPECT_EQ(u->snapshot().error, std::optional<std::string>("network"));
  // A dropped connection leaves its partial copy behind, while a failed write must not.
  EXPECT_FALSE(fs::exists(program().string() + ".new"));
  EXPECT_EQ(slurp(program()), "old build");
}

TEST_F(UpdaterTest, ProgramFileThatCannotBeReplaced) {
  publish("1.0.3");
  auto u = start();
  // Done after the start, because no updater is given out when APPIMAGE names a folder. A file
  // cannot be renamed over a directory, so the download succeeds and only the last step fails.
  fs::remove(program());
  fs::create_directories(program() / "inside");
  auto s = check(*u);
  EXPECT_EQ(s.status, (UpdateStatus{Kind::Failed, "download_from_site"}));
  EXPECT_FALSE(fs::exists(program().string() + ".new"));
  EXPECT_FALSE(u->restart_into_update());
}

// A second window of the same AppImage installing at the same moment holds
// the staging file: this check neither cuts nor renames that copy.
TEST_F(UpdaterTest, StagingFileHeldByAnotherProgram) {
  publish("1.0.3");
  const fs::path staging = program().string() + ".new";
  spit(staging, "half of the other program's download");
  // A flock lock belongs to the open file, not to the process, so this descriptor conflicts with
  // the updater's own as if another program held it. Opening without O_TRUNC keeps the content.
  int other = ::open(staging.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto u = start();
  // The check must give up at once: waiting for the lock would hang here, since it is released
  // only further down.
  EXPECT_EQ(check(*u).error, std::optional<std::string>("network"));
  EXPECT_EQ(slurp(staging), "half of the other program's download");
  EXPECT_EQ(slurp(program()), "old build");

  // The other program renames its copy into place and lets go: the next
  // check downloads into a staging file of its own.
  ASSERT_EQ(::rename(staging.c_str(), (dir / "installed by the other").c_str()), 0);
  ::close(other);
  // The rename took the locked file away from the staging name, so this check can create a new one
  // there.
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  EXPECT_EQ(slurp(program()), build);
  // The renamed file is untouched, so the second check did not write through to the old copy.
  EXPECT_EQ(slurp(dir / "installed by the other"), "half of the other program's download");
}

// Links planted at the names the updater writes (the staging file beside
// the program, the state file's temporary one): the files they point at stay
// as they were, and the program file becomes the build itself.
TEST_F(UpdaterTest, LinksAtTheWrittenNamesAreNotFollowed) {
  publish("1.0.3");
  spit(dir / "victim", "someone's file");
  fs::create_symlink(dir / "victim", program().string() + ".new");
  fs::create_directories(data());
  spit(dir / "other victim", "another file");
  fs::create_symlink(dir / "other victim", data() / "update-state.json.tmp");
  auto u = start();
  EXPECT_EQ(check(*u).status.kind, Kind::Ready);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing whole files, which matters
  // for the 300,009 byte build below.
  EXPECT_TRUE(slurp(dir / "victim") == "someone's file");
  EXPECT_TRUE(slurp(dir / "other victim") == "another file");
  // Making the staging file executable must not reach through the link either.
  EXPECT_EQ(fs::status(dir / "victim").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Renaming the planted link into place would have left the program as a link to someone else's
  // file.
  EXPECT_FALSE(fs::is_symlink(program()));
  EXPECT_TRUE(slurp(program()) == build);
  EXPECT_NE(state_text().find("\"staged_version\": \"1.0.3\","), std::string::npos) << state_text();
}

TEST_F(UpdaterTest, NoUpdaterOutsideTheAppImage) {
  const std::function<void()> arrangements[] = {
      [] { ::unsetenv("APPIMAGE"); },
      [] { ::setenv("APPIMAGE", "", 1); },
      [this] { ::setenv("APPIMAGE", dir.path().c_str(), 1); },
      [this] { ::setenv("APPIMAGE", (dir / "missing").c_str(), 1); },
  };
  for (const auto& arrange : arrangements) {
    arrange();
    EXPECT_FALSE(start_updater(data(), options()));
    // Refusal comes before anything is written: not even the data directory is created.
    EXPECT_FALSE(fs::exists(data()));
  }
  ::setenv("APPIMAGE", program().c_str(), 1);
  auto no_key = options();
  no_key.public_key = "";
  EXPECT_FALSE(start_updater(data(), no_key));
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(UpdaterTest, FirstRunChecksAtOnceInTheBackground) {
  publish("1.0.2");
  auto slept = std::make_shared<std::promise<void>>();
  auto o = options();
  o.background = true;
  // The loop's first sleep comes after its first pass; it then sleeps for good.
  o.sleep = [slept, forever = std::make_shared<std::promise<void>>()](std::chrono::seconds s) {
    // The loop wakes every 15 minutes and decides each time whether a check is due.
    EXPECT_EQ(s, std::chrono::seconds(900));
    // A promise can be fulfilled only once, so this function must not run a second time; the wait
    // below sees to that.
    slept->set_value();
    // Nobody fulfils this promise, so the thread stays here. The function owns both promises
    // through shared pointers, which keeps them valid after the test has returned.
    forever->get_future().wait();
  };
  // Taken before the updater starts, because its thread may finish the first pass at any moment
  // afterwards.
  auto done = slept->get_future();
  auto u = start_updater(data(), o);
  ASSERT_TRUE(u);
  done.wait();
  EXPECT_EQ(server.request_count("/latest.json"), 1u);
  auto s = u->snapshot();
  EXPECT_TRUE(s.auto_update);
  EXPECT_EQ(s.status.kind, Kind::Idle);
}

TEST_F(UpdaterTest, AutomaticChecksFollowTheClock) {
  publish("1.0.2");
  fs::create_directories(data());
  // Ten hours ago leaves 50,400 seconds until a day has passed, which is exactly 56 wakes of 900
  // seconds.
  const std::int64_t last = kNow - 10 * 3600;
  spit(data() / "update-state.json", R"({"auto":true,"last_check_unix":)" + std::to_string(last) + "}");
  auto u = start();
  u->loop_pass();
  EXPECT_EQ(server.request_count("/latest.json"), 0u);
  // Wakes every 900 s: the first check comes at the first wake a day after the last.
  int wakes = 0;
  // The bound of 200 wakes ends the loop if no check ever comes.
  while (server.request_count("/latest.json") == 0 && wakes < 200) {
    *clock += 900;
    ++wakes;
    u->loop_pass();
  }
  EXPECT_GE(clock->load() - last, 86400);
  // Waking in steps of 900 seconds can delay a due check by less than one step.
  EXPECT_LT(clock->load() - last, 86400 + 900);
  EXPECT_EQ(u->snapshot().last_checked, std::chrono::sys_seconds(std::chrono::seconds(clock->load())));

  // A clock set back before the last check: nothing is due.
  *clock = kNow - 5 * 86400;
  // The last check now lies in the future. The elapsed time must not be computed as an unsigned
  // difference, which would wrap to a huge number and start a check.
  u->loop_pass();
  EXPECT_EQ(server.request_count("/latest.json"), 1u);
}

TEST_F(UpdaterTest, ThreeFailuresStopAutomaticChecksUntilOneByHandSucceeds) {
  publish("1.0.2");
  fs::create_directories(data());
  // With no last check on record the next one is long overdue, so only the three failures can be
  // holding it back.
  spit(data() / "update-state.json", R"({"auto":true,"failed_attempts":3})");
  auto u = start();
  *clock += 10 * 86400;
  u->loop_pass();
  EXPECT_EQ(server.request_count("/latest.json"), 0u);
  // A check by hand ignores the failure count, and its success sets the count back to 0.
  check(*u);  // by hand
  EXPECT_NE(state_text().find("\"failed_attempts\": 0"), std::string::npos);
  *clock += 86400;
  u->loop_pass();
  // One request from the check by hand and one from the automatic check a day later.
  EXPECT_EQ(server.request_count("/latest.json"), 2u);
}

// The state file accepts counts up to 255. One more would be unreadable there, or would wrap to 0
// and let automatic checks start again.
TEST_F(UpdaterTest, FailureCountStopsAt255) {
  server.route("/latest.json", Response::text("", 500));
  fs::create_directories(data());
  spit(data() / "update-state.json", R"({"auto":true,"failed_attempts":255})");
  auto u = start();
  EXPECT_EQ(check(*u).error, std::optional<std::string>("network"));
  EXPECT_NE(state_text().find("\"failed_attempts\": 255"), std::string::npos);
}

TEST_F(UpdaterTest, OneCheckAtATime) {
  publish("1.0.2");
  // The feed answers once the second request was refused: the first check
  // is still running then, however fast loopback is.
  std::promise<void> refused;
  // The handler may be copied and called more than once, which a shared future allows and a plain
  // one does not.
  server.route("/latest.json", [doc = feed_document, held = refused.get_future().share()](const testkit::Request&) {
    held.wait();
    return Response::text(doc, 200, "application/json");
  });
  auto u = start();
  std::mutex mu;
  std::condition_variable cv;
  u->set_listener([&] {
    std::lock_guard lock(mu);  // else the last change could come between the wait's test and its sleep
    cv.notify_all();
  });
  // Returns while the feed is still held back, so the work goes on in another thread.
  EXPECT_TRUE(u->check_now());
  EXPECT_FALSE(u->check_now());
  EXPECT_FALSE(u->can_check());
  refused.set_value();
  {
    std::unique_lock lock(mu);
    // The condition calls snapshot while `mu` is held, and the listener takes `mu` too. The
    // updater must therefore not hold a lock that snapshot needs while it calls the listener, or
    // the two threads would wait for each other.
    cv.wait(lock, [&] { return !u->snapshot().status.busy(); });
  }
  EXPECT_EQ(server.request_count("/latest.json"), 1u);
  EXPECT_TRUE(u->can_check());
  EXPECT_FALSE(u->restart_into_update());  // Idle
}

TEST_F(UpdaterTest, SwitchingAutomaticChecks) {
  auto u = start();
  int calls = 0;
  u->set_listener([&] { ++calls; });
  // With the file gone, any write by the next call would bring it back and show up.
  fs::remove(data() / "update-state.json");
  // Setting the value it already has neither writes the file nor calls the listener.
  u->set_auto_update(true);  // already on
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(data() / "update-state.json"));
  u->set_auto_update(false);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(state_text().find("\"auto\": false,"), std::string::npos);
  EXPECT_FALSE(u->snapshot().auto_update);
  *clock += 10 * 86400;
  u->loop_pass();
  EXPECT_EQ(server.request_count("/latest.json"), 0u);
}

// Two windows of the program on one data directory: automatic checks
// switched off in one stay off when the other ends a check, and a switch
// made in the other afterwards is that window's to make.
TEST_F(UpdaterTest, AutomaticChecksSwitchedInAnotherWindowStaySwitched) {
  publish("1.0.2");
  // Both windows load the state while checks are on, so the second holds an outdated value once
  // the first switches them off.
  auto first = start();
  auto second = start();
  first->set_auto_update(false);
  // Ending a check writes the state file. The setting has to be read from the file again first, or
  // the second window's old value would switch checks back on.
  check(*second);
  EXPECT_NE(state_text().find("\"auto\": false,"), std::string::npos) << state_text();
  EXPECT_FALSE(second->snapshot().auto_update);
  *clock += 10 * 86400;
  second->loop_pass();
  // The one request is the check above; the pass ten days later made none.
  EXPECT_EQ(server.request_count("/latest.json"), 1u);
  // The same in the other direction: the later switch wins, and the first window picks it up with
  // its next check.
  second->set_auto_update(true);
  check(*first);
  EXPECT_NE(state_text().find("\"auto\": true,"), std::string::npos) << state_text();
  EXPECT_TRUE(first->snapshot().auto_update);
}

// The failure has to reach the caller as false, or the program could act as though its successor
// were running.
TEST(SpawnProgram, MissingFileIsNotStarted) { EXPECT_FALSE(spawn_program("/nonexistent/brinvalk")); }

}  // namespace
}  // namespace brinvalk::updater
