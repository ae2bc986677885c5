#pragma once
// The desktop program's self-updater: status, persisted state, a background
// thread that checks the signed feed about once a day, checks by hand, and the
// restart into an installed build. It exists only when the program runs from
// its AppImage file ($APPIMAGE).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "brinvalk/updater/error.hpp"
#include "brinvalk/updater/feed.hpp"
#include "brinvalk/updater/state.hpp"

namespace brinvalk::updater {

struct UpdateStatus {
  enum class Kind : std::uint8_t { Idle, Checking, Downloading, Ready, Failed, Unavailable };
  Kind kind = Kind::Idle;
  std::string reason;  // the reason label when Failed

  // No check may begin while busy.
  bool busy() const { return kind == Kind::Checking || kind == Kind::Downloading || kind == Kind::Unavailable; }
  bool operator==(const UpdateStatus&) const = default;
};

struct AvailableUpdate {
  std::string version;
  std::string notes;
  bool operator==(const AvailableUpdate&) const = default;
};

struct UpdateSnapshot {
  UpdateStatus status;
  std::optional<AvailableUpdate> available;
  std::optional<std::string> error;  // the reason label when Failed
  // None before the first check; a stored time beyond what a clock can hold
  // shows as the latest moment it can.
  std::optional<std::chrono::sys_seconds> last_checked;
  bool auto_update = false;
};

inline constexpr std::chrono::seconds kCheckInterval{86400};
inline constexpr std::chrono::seconds kWakeInterval{900};
inline constexpr std::uint8_t kMaxAutomaticFailures = 2;  // more in a row stop automatic checks
inline constexpr std::size_t kMaxFeedBytes = 1 << 20;
inline constexpr std::size_t kMaxSignatureBytes = 4096;

// The build's settings, and what tests put in their place.
struct UpdaterOptions {
  std::string feed_url;      // latest.json; the signature is at feed_url + ".sig"
  std::string public_key;    // base64 of the Ed25519 key
  std::string extra_ca_pem;  // tests: the CA their HTTPS server uses
  std::function<std::int64_t()> now_unix;              // seconds since 1970 (negative before)
  std::function<void(std::chrono::seconds)> sleep;      // the background thread's wait
  bool background = true;                               // start the background thread

  // The feed address and key this program was built with.
  static UpdaterOptions from_build();
};

class LockedFile;

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  // Public for make_shared; use start_updater.
  Updater(std::filesystem::path data_dir, std::filesystem::path target_path, PublicKey key, UpdaterOptions options,
          Persisted state);

  void set_listener(std::function<void()> listener);
  void set_auto_update(bool on);
  bool can_check() const;
  // Starts a check on a thread of its own; false when one is running.
  bool check_now();
  UpdateSnapshot snapshot() const;
  // Starts the installed build when the status is Ready.
  bool restart_into_update();

  // Marks the start of a check; false when busy.
  bool begin_check();
  // One check to its recorded end; runs after a successful begin_check.
  void check_for_update();
  // One pass of the background loop without its sleep: begins and runs a
  // check when one is due.
  void loop_pass();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& target_path() const { return target_path_; }

 private:
  enum class Outcome : std::uint8_t { Failed, UpToDate, Staged };

  [[noreturn]] void check_loop();
  void notify_listener();
  void save_state();
  std::int64_t now() const;
  tl::expected<std::optional<AvailableUpdate>, UpdateError> run_check();
  std::optional<UpdateError> install_update(const Asset& asset);
  std::optional<UpdateError> download_asset(const Asset& asset, LockedFile& staging);
  void record(Outcome outcome, std::optional<UpdateError> error, std::optional<AvailableUpdate> staged);

  const std::filesystem::path data_dir_;
  const std::filesystem::path target_path_;
  const PublicKey key_;
  const UpdaterOptions options_;

  mutable std::mutex mu_;
  Persisted state_;
  UpdateStatus status_;
  std::optional<AvailableUpdate> available_;
  std::shared_ptr<const std::function<void()>> listener_;

  // Keeps two state-file writes from interleaving, without holding mu_.
  std::mutex write_mu_;
  // `auto` as this program last read or wrote it (under write_mu_).
  bool saved_auto_;

  friend std::shared_ptr<Updater> start_updater(const std::filesystem::path&, UpdaterOptions);
};

// $APPIMAGE when it names a regular file (links followed).
std::optional<std::filesystem::path> find_target_path();

// The program's one updater, or none when updates are impossible here: no
// usable key, no AppImage, no HTTP client. Nothing is read or written then.
std::shared_ptr<Updater> start_updater(const std::filesystem::path& data_dir);
std::shared_ptr<Updater> start_updater(const std::filesystem::path& data_dir, UpdaterOptions options);

}  // namespace brinvalk::updater
