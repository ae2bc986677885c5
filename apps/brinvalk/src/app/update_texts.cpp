/*
 * Turns the updater's snapshot and its last check time into text in the interface language. The
 * state goes through one switch, and a failure's reason word is looked up in a small table on the
 * way. A missing snapshot or time gets a sentence of its own, so callers need not test for it.
 */
#include "app/update_texts.hpp"

#include <array>
#include <ctime>
#include <string_view>
#include <utility>

#include "i18n/translate.hpp"

namespace brinvalk::desktop::app {
namespace {

// The match is exact, so "network" finds its sentence while "Network" comes back unchanged.
std::string failure_text(const std::string& reason) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kReasons{{
      {"network", "shell.updates.failure.network"},
      {"no_build", "shell.updates.unavailable_platform"},
      {"checksum", "shell.updates.failure.checksum"},
      {"signature", "shell.updates.failure.signature"},
      {"invalid_feed", "shell.updates.failure.invalid_feed"},
      {"download_from_site", "shell.updates.failure.download_from_site"},
  }};
  for (auto [word, key] : kReasons)
    if (reason == word) return i18n::translate_key(key);
  return reason;
}

// Keeps the last two digits of a non-negative number: 7 gives "07" and 30 gives "30".
void two_digits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

}  // namespace

std::string update_state_text(const std::optional<updater::UpdateSnapshot>& snapshot) {
  if (!snapshot) return i18n::translate_key("shell.updates.unavailable_dev");
  using K = updater::UpdateStatus::Kind;
  switch (snapshot->status.kind) {
    case K::Idle: return i18n::translate_key("settings.updates.state.idle");
    case K::Checking: return i18n::translate_key("settings.updates.state.checking");
    case K::Downloading: return i18n::translate_key("settings.updates.state.downloading");
    case K::Ready:
      return i18n::translate_key("settings.updates.state.ready", std::nullopt,
                                 {{"version", snapshot->available ? snapshot->available->version : std::string()}});
    case K::Failed: return failure_text(snapshot->status.reason);
    // Leaves the switch for the shared return below, which a kind outside the listed ones would
    // reach too.
    case K::Unavailable: break;
  }
  return i18n::translate_key("shell.updates.unavailable_dev");
}

std::string last_check_text(const std::optional<std::chrono::sys_seconds>& checked) {
  if (!checked) return i18n::translate_key("shell.updates.never");
  const std::time_t t = static_cast<std::time_t>(checked->time_since_epoch().count());
  std::tm local{};
  // A time whose year does not fit gives null here and reads as never checked.
  if (!localtime_r(&t, &local)) return i18n::translate_key("shell.updates.never");
  // tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 0 prints as "2026-01".
  std::string out = std::to_string(local.tm_year + 1900);
  out.push_back('-');
  two_digits(out, local.tm_mon + 1);
  out.push_back('-');
  two_digits(out, local.tm_mday);
  out.push_back(' ');
  two_digits(out, local.tm_hour);
  out.push_back(':');
  two_digits(out, local.tm_min);
  return out;
}

}  // namespace brinvalk::desktop::app
