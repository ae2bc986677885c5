// The updater's state and last check as the settings screen words them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/update_texts.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

using updater::UpdateSnapshot;
using K = updater::UpdateStatus::Kind;

UpdateSnapshot with(K kind, std::string reason = {}) {
  UpdateSnapshot s;
  s.status = {kind, std::move(reason)};
  return s;
}

TEST(UpdateTexts, EveryStateAndFailureReasonHasItsSentence) {
  i18n::set_current_locale("en");
  UpdateSnapshot ready = with(K::Ready);
  ready.available = updater::AvailableUpdate{"1.4.0", ""};
  const std::pair<std::optional<UpdateSnapshot>, std::string> cases[] = {
      {std::nullopt, "Updates are only available in the installed app."},
      {with(K::Idle), "No update available."},
      {with(K::Checking), "Checking for updates…"},
      {with(K::Downloading), "Downloading the update…"},
      {ready, "Version 1.4.0 is ready. Restart to apply it."},
      {with(K::Ready), "Version  is ready. Restart to apply it."},
      {with(K::Failed, "network"), "Could not reach the update feed."},
      {with(K::Failed, "no_build"), "This release has no build for this platform."},
      {with(K::Failed, "checksum"), "The download is damaged."},
      {with(K::Failed, "signature"), "The update feed's signature is not valid."},
      {with(K::Failed, "invalid_feed"), "The update feed is not valid."},
      {with(K::Failed, "download_from_site"), "Download the new version from the website."},
      {with(K::Failed, "Network"), "Network"},
      {with(K::Failed, "disk full"), "disk full"},
      {with(K::Unavailable), "Updates are only available in the installed app."},
  };
  for (const auto& [snapshot, text] : cases) EXPECT_EQ(update_state_text(snapshot), text);
}

TEST(UpdateTexts, LastCheckInTheLocalZone) {
  i18n::set_current_locale("en");
  EXPECT_EQ(last_check_text(std::nullopt), "Never");
  // 2025-12-31 23:30 UTC
  const std::chrono::sys_seconds new_year_eve{std::chrono::seconds(1767223800)};
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(last_check_text(new_year_eve), "2025-12-31 23:30");
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(last_check_text(new_year_eve), "2026-01-01 08:30");
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(last_check_text(new_year_eve), "2025-12-31 18:30");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace brinvalk::desktop::app
