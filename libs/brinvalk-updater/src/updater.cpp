/*
 * Runs the update cycle: fetch the feed and its signature, verify, compare versions, download the
 * newer build beside the program file and rename it into place. begin_check claims the work by
 * setting Checking, check_for_update does it, and record stores the result, saves it and tells the
 * listener. The background loop and check_now share this path, so one check runs at a time. mu_
 * guards the status, state, available update and listener, and is not held during network, disk or
 * listener calls. Where both locks are needed, write_mu_ is taken before mu_.
 */
#include "brinvalk/updater/updater.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include <openssl/evp.h>

#include "brinvalk/core/synced_rename.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/updater/install.hpp"
#include "http.hpp"
#include "locked_file.hpp"
#include "machine.hpp"

namespace brinvalk::updater {

namespace fs = std::filesystem;
using Kind = UpdateStatus::Kind;

namespace {

Version running_version() {
  // Parsed once and kept; version text that does not parse counts as a default Version.
  static const Version v = parse_version(core::kVersion).value_or(Version{});
  return v;
}

http::Settings http_settings(const UpdaterOptions& options) {
  http::Settings s;
  s.user_agent = "Brinvalk/" + std::string(core::kVersion);
  s.extra_ca_pem = options.extra_ca_pem;
  return s;
}

[[noreturn]] void spawn_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

// A thread that cannot be started ends the program. check_now has already set Checking by then,
// and with no thread to reach record the status would stay busy for good.
template <class F>
void detach_thread(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error&) {
    spawn_failed();
  }
}

// SHA-256 of the file read in 64 KiB blocks; none when it cannot be read.
std::optional<std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> block(65536);
  // The last, short read sets the stream's fail state but its bytes still count, so gcount is used
  // before the loop tests the stream again. A file of 100000 bytes is hashed as 65536 and then
  // 34464.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    auto n = in.gcount();
    if (n > 0 && EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
  }
  // Reaching the end also sets failure flags; only bad() tells a real read error, after which the
  // digest would cover just part of the file.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
  return hex_digest(std::string_view(reinterpret_cast<const char*>(digest), len));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

UpdaterOptions UpdaterOptions::from_build() {
  // The clock and the sleep function stay empty here and are filled in by start_updater.
  UpdaterOptions o;
  o.feed_url = BRINVALK_UPDATE_FEED_URL;
  o.public_key = BRINVALK_UPDATE_PUBLIC_KEY;
  return o;
}

// Members are initialised in the order the class declares them. saved_auto_ reads state_, so
// state_ must stay declared before it.
Updater::Updater(fs::path data_dir, fs::path target_path, PublicKey key, UpdaterOptions options, Persisted state)
    : data_dir_(std::move(data_dir)),
      target_path_(std::move(target_path)),
      key_(key),
      options_(std::move(options)),
      state_(std::move(state)),
      saved_auto_(state_.auto_update) {}

std::optional<fs::path> find_target_path() {
  const char* value = std::getenv("APPIMAGE");
  if (!value || !*value) return std::nullopt;
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fs::path(value);
}

std::shared_ptr<Updater> start_updater(const fs::path& data_dir) {
  return start_updater(data_dir, UpdaterOptions::from_build());
}

std::shared_ptr<Updater> start_updater(const fs::path& data_dir, UpdaterOptions options) {
  auto key = decode_public_key(options.public_key);
  if (!key) return nullptr;
  auto target = find_target_path();
  if (!target) return nullptr;
  // Done before the background thread exists, so the first request finds libcurl ready.
  if (!http::init()) return nullptr;
  if (!options.now_unix)
    options.now_unix = [] {
      return static_cast<std::int64_t>(
          std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count());
    };
  if (!options.sleep) options.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  auto state = load_state(data_dir, running_version());
  // Read now because options is moved into the updater on the next line.
  bool background = options.background;
  auto updater = std::make_shared<Updater>(data_dir, *target, *key, std::move(options), std::move(state));
  // Puts the loaded state on disk at once, so a first run gets its file and a staged version that
  // load_state dropped disappears there too.
  updater->save_state();
  // The thread's own shared_ptr keeps the updater alive for as long as the loop runs, which is
  // until the process ends.
  if (background) detach_thread([u = updater] { u->check_loop(); });
  return updater;
}

std::int64_t Updater::now() const { return options_.now_unix(); }

void Updater::set_listener(std::function<void()> listener) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
  std::lock_guard lock(mu_);
  listener_ = std::move(shared);
}

// The listener is copied under the lock and called outside it, so it may call snapshot() or other
// methods without deadlock. The shared copy also keeps it alive if set_listener replaces it
// meanwhile, which means an old listener can still be running after set_listener returns.
void Updater::notify_listener() {
  std::shared_ptr<const std::function<void()>> listener;
  {
    std::lock_guard lock(mu_);
    listener = listener_;
  }
  if (listener && *listener) (*listener)();
}

void Updater::save_state() {
  // The copy is taken once this write's turn has come: a copy taken before
  // and written after a newer one would leave the older values on disk.
  std::lock_guard writing(write_mu_);
  // This runs while the state file's lock is held. Say saved_auto_ is true: if the disk says false
  // and state_ still says true, the other program's false is taken over; if the disk says true and
  // state_ says false, the switch was made here and false is written.
  write_state_file(data_dir_, [this](const std::optional<Persisted>& on_disk) {
    std::lock_guard lock(mu_);
    // Another program on this data directory (a second window) switched
    // automatic checks since this one last read or wrote the file: the
    // user's choice stands, unless it was made here since.
    if (on_disk && on_disk->auto_update != saved_auto_ && state_.auto_update == saved_auto_)
      state_.auto_update = on_disk->auto_update;
    saved_auto_ = state_.auto_update;
    return state_;
  });
}

void Updater::set_auto_update(bool on) {
  {
    std::lock_guard lock(mu_);
    // An unchanged value causes neither a disk write nor a notification.
    if (state_.auto_update == on) return;
    state_.auto_update = on;
  }
  // Called after mu_ is released, because save_state locks it again and std::mutex is not
  // recursive.
  save_state();
  notify_listener();
}

// The answer can be out of date as soon as it is returned; begin_check is what actually claims a
// check.
bool Updater::can_check() const {
  std::lock_guard lock(mu_);
  return !status_.busy();
}

// The test and the change to Checking happen under one lock, so of two callers arriving together
// only one gets true. That caller must go on to check_for_update, since the status stays busy
// until record runs. Idle, Ready and Failed all allow a new check.
bool Updater::begin_check() {
  {
    std::lock_guard lock(mu_);
    if (status_.busy()) return false;
    status_ = UpdateStatus{Kind::Checking, {}};
  }
  notify_listener();
  return true;
}

bool Updater::check_now() {
  if (!begin_check()) return false;
  // The captured shared_ptr keeps the updater alive until the check has ended, even if the other
  // owners let go of it.
  detach_thread([u = shared_from_this()] { u->check_for_update(); });
  return true;
}

UpdateSnapshot Updater::snapshot() const {
  std::lock_guard lock(mu_);
  UpdateSnapshot s;
  s.status = status_;
  s.available = available_;
  if (status_.kind == Kind::Failed) s.error = status_.reason;
  // A stored 0 stands for "never checked" and leaves last_checked empty.
  if (state_.last_check_unix != 0) {
    // The limit is applied while the value is still unsigned; a number beyond the signed range
    // would turn negative in the cast below.
    auto secs = std::min<std::uint64_t>(state_.last_check_unix,
                                        static_cast<std::uint64_t>(std::chrono::sys_seconds::max().time_since_epoch().count()));
    s.last_checked = std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(secs)));
  }
  s.auto_update = state_.auto_update;
  return s;
}

bool Updater::restart_into_update() {
  {
    std::lock_guard lock(mu_);
    if (status_.kind != Kind::Ready) return false;
  }
  // By the time the status is Ready, the rename has put the new build at this path. The call only
  // starts it and does not end the current process.
  return spawn_program(target_path_);
}

void Updater::loop_pass() {
  bool due = false;
  {
    std::lock_guard lock(mu_);
    auto t = now();
    // Failures number 1 and 2 still allow another automatic try; the third in a row makes the
    // count 3 and stops them. check_now does not look at the count, and a check that succeeds sets
    // it back to 0. A clock before 1970 is left out because the casts below need a value that is
    // not negative.
    if (state_.auto_update && state_.failed_attempts <= kMaxAutomaticFailures && !status_.busy() && t >= 0) {
      // A stored time beyond what the clock reads (set back, or edited) is
      // not yet a day old.
      auto since = static_cast<std::uint64_t>(t) >= state_.last_check_unix
                       ? static_cast<std::uint64_t>(t) - state_.last_check_unix
                       : 0;
      // With a last check at 1000000, a check is due from 1086400 on, and at 1086399 it is not. A
      // stored 0 is due at once.
      due = state_.last_check_unix == 0 || since >= static_cast<std::uint64_t>(kCheckInterval.count());
    }
  }
  // mu_ was released after due was worked out, so a check by hand may have begun since.
  // begin_check tests again, and the pass then does nothing.
  if (due && begin_check()) check_for_update();
}

// The first pass runs at once, before any sleep. Waking every 900 seconds means a check can start
// about 15 minutes after it falls due.
void Updater::check_loop() {
  for (;;) {
    loop_pass();
    options_.sleep(kWakeInterval);
  }
}

// Both success and failure end in record, which is what takes the status out of its busy state.
void Updater::check_for_update() {
  auto result = run_check();
  if (result) {
    if (!*result) record(Outcome::UpToDate, std::nullopt, std::nullopt);
    else record(Outcome::Staged, std::nullopt, std::move(*result));
  } else {
    record(Outcome::Failed, result.error(), std::nullopt);
  }
}

// The staged build, none when up to date, or the error.
tl::expected<std::optional<AvailableUpdate>, UpdateError> Updater::run_check() {
  auto settings = http_settings(options_);
  auto document = http::fetch(settings, options_.feed_url, kMaxFeedBytes);
  if (!document)
    return tl::unexpected(document.error() == http::Failure::Oversized ? UpdateError::InvalidFeed
                                                                       : UpdateError::Network);
  // An oversized signature counts as a bad signature, while an oversized feed counts as an invalid
  // feed; other fetch failures are Network.
  auto signature = http::fetch(settings, options_.feed_url + ".sig", kMaxSignatureBytes);
  if (!signature)
    return tl::unexpected(signature.error() == http::Failure::Oversized ? UpdateError::Signature
                                                                        : UpdateError::Network);
  // The signature must match the exact bytes received before any of them are parsed, so version,
  // address and checksum are read only from a signed document.
  if (!verify_signature(key_, *document, core::lossy_utf8(*signature))) return tl::unexpected(UpdateError::Signature);
  auto manifest = parse_manifest(*document);
  if (!manifest) return tl::unexpected(UpdateError::InvalidFeed);
  // This comes before the version comparison, so a feed without a Linux build is an error even
  // when its version is not newer.
  if (!manifest->platforms.linux) return tl::unexpected(UpdateError::NoBuild);
  auto offered = parse_version(manifest->version);
  if (!offered) return tl::unexpected(UpdateError::InvalidFeed);
  // Only a strictly newer version goes on: while 1.4.0 runs, both 1.4.0 and 1.3.9 count as up to
  // date, so the feed cannot bring back an older build.
  if (!(*offered > running_version())) return std::nullopt;
  {
    std::lock_guard lock(mu_);
    // Downloading is busy as well, so no other check can slip in between the two phases.
    status_ = UpdateStatus{Kind::Downloading, {}};
  }
  notify_listener();
  if (auto error = install_update(*manifest->platforms.linux)) return tl::unexpected(*error);
  return AvailableUpdate{manifest->version, manifest->notes};
}

// None means success: the staging file is complete and matches the feed's digest, and staging
// still holds it for the caller.
std::optional<UpdateError> Updater::download_asset(const Asset& asset, LockedFile& staging) {
  std::error_code ec;
  fs::create_directories(staging.path().parent_path(), ec);
  if (ec) return UpdateError::Network;
  auto written = http::download(http_settings(options_), asset.url, staging, asset.size);
  if (!written) {
    if (written.error() == http::Failure::Oversized) {
      remove_quietly(staging.path());
      return UpdateError::Checksum;
    }
    // A build is never resumed, so a copy cut by a full disk is worth
    // nothing and would keep the disk full until the next check.
    if (written.error() == http::Failure::Unwritable) remove_quietly(staging.path());
    // After a network failure the partial file may stay; the next attempt cuts it to zero length
    // when it opens it.
    return UpdateError::Network;
  }
  // A size of 0 means the feed states none: the download then has no limit and this test is
  // skipped, leaving the digest to decide. With a size of 5000, a body of 4999 bytes is refused
  // here.
  if (asset.size != 0 && *written != asset.size) {
    remove_quietly(staging.path());
    return UpdateError::Checksum;
  }
  // The digest is taken by reading the file back, so it covers what was stored and not just what
  // arrived.
  auto digest = file_sha256(staging.path());
  if (!digest) return UpdateError::Network;
  auto expected = core::trim_unicode_ws(asset.sha256);
  // Letter case is ignored, so a feed may give the digest in upper-case hex.
  if (expected.size() != digest->size() || !core::iequals_ascii(expected, *digest)) {
    remove_quietly(staging.path());
    return UpdateError::Checksum;
  }
  return std::nullopt;
}

std::optional<UpdateError> Updater::install_update(const Asset& asset) {
  {
    // Held until the rename: another program updating the same file (a
    // second window of this AppImage) neither cuts nor renames this copy.
    // Closed before anything starts it: a file open for writing cannot run.
    LockedFile staging(target_path_.native() + ".new", false);
    if (auto error = download_asset(asset, staging)) return error;
    // Looked at only after the digest matched, and before the rename, so a build for another
    // processor leaves the installed program untouched.
    if (!runs_on_this_machine(staging.path())) {
      remove_quietly(staging.path());
      return UpdateError::NoBuild;
    }
    // The file was created without execute permission. Setting it before the rename means the
    // program path never names a build that cannot be started.
    if (::fchmod(staging.fd(), 0755) != 0) return UpdateError::Io;
    // Synced first: after a power cut the program file is the old build or
    // the whole new one, never a name for blocks that never reached the disk.
    if (core::rename_synced(staging.fd(), staging.path(), target_path_) != 0) {
      remove_quietly(staging.path());
      return UpdateError::Io;
    }
  }
  // Reached only after a successful rename. It reports nothing back, so a scheduler that fails to
  // restart does not turn the install into an error.
  restart_scheduler_if_installed();
  return std::nullopt;
}

// Failed needs an error and Staged needs an update, since both are dereferenced without a test;
// check_for_update passes them in matching pairs.
void Updater::record(Outcome outcome, std::optional<UpdateError> error, std::optional<AvailableUpdate> staged) {
  {
    std::lock_guard lock(mu_);
    auto t = now();
    // The time is stored after failures too, so the next automatic try waits a day instead of
    // coming at the next wake. A clock at or before 1970 stores 0, which loop_pass reads as never
    // checked.
    state_.last_check_unix = t > 0 ? static_cast<std::uint64_t>(t) : 0;
    switch (outcome) {
      case Outcome::Failed:
        // The count is held at 255, because a wrap to 0 would allow automatic checks again.
        if (state_.failed_attempts < 255) ++state_.failed_attempts;
        status_ = UpdateStatus{Kind::Failed, std::string(reason_label(*error))};
        break;
      case Outcome::UpToDate:
        status_ = UpdateStatus{Kind::Idle, {}};
        state_.staged_version.reset();
        available_.reset();
        state_.failed_attempts = 0;
        break;
      case Outcome::Staged:
        // The version is copied before the next line moves the update away; in the other order an
        // emptied string could be stored.
        state_.staged_version = staged->version;
        available_ = std::move(staged);
        state_.failed_attempts = 0;
        status_ = UpdateStatus{Kind::Ready, {}};
        break;
    }
  }
  // The state is saved before the listener hears of the result, and both calls come after mu_ is
  // released because each locks it again.
  save_state();
  notify_listener();
}

}  // namespace brinvalk::updater
