/*
 * Supplies starting values for the three settings types and tells the JSON layer which of their
 * members are stored. Each describe block pairs members with string keys and passes a default
 * function as a template argument, so the descriptor can build a default object by itself. The
 * member list is the contract between the structs and the stored JSON.
 */
#include "brinvalk/core/config/settings.hpp"

namespace brinvalk::core {

// Overrides a single member; the others keep what the initialisers in Settings give them. Code
// that wants these two patterns has to start from here or through the descriptor below, which uses
// this function.
Settings default_settings() {
  Settings s;
  s.issue_exclude_patterns = {"/wp-admin/", "/wp-login.php"};
  return s;
}

}  // namespace brinvalk::core

using namespace brinvalk::core;
using json::field;

namespace {
// The empty braces leave each value to the initialisers in McpSettings, so a changed initialiser
// there changes the JSON default too.
McpSettings default_mcp() { return {}; }
CliSettings default_cli() { return {}; }
}  // namespace

// The keys are literals, independent of the member names: renaming a member keeps the JSON as it
// is, while editing a literal changes the stored format.
BRINVALK_JSON_DESCRIBE(McpSettings) {
  using T = McpSettings;
  return json::record_with_default<T, default_mcp>("McpSettings", {
                                                                      field<&T::enabled>("enabled"),
                                                                      field<&T::port>("port"),
                                                                      field<&T::token>("token"),
                                                                      field<&T::import_dir>("import_dir"),
                                                                  });
}

BRINVALK_JSON_DESCRIBE(CliSettings) {
  return json::record_with_default<CliSettings, default_cli>("CliSettings", {field<&CliSettings::enabled>("enabled")});
}

BRINVALK_JSON_DESCRIBE(Settings) {
  using T = Settings;
  return json::record_with_default<T, default_settings>("Settings",
                                                        {
                                                            field<&T::theme>("theme"),
                                                            field<&T::data_dir>("data_dir"),
                                                            field<&T::chromium_dir>("chromium_dir"),
                                                            field<&T::default_profile>("default_profile"),
                                                            field<&T::issue_exclude_patterns>("issue_exclude_patterns"),
                                                            field<&T::schedules>("schedules"),
                                                            field<&T::mcp>("mcp"),
                                                            field<&T::cli>("cli"),
                                                            field<&T::recent_crawls>("recent_crawls"),
                                                            field<&T::disabled_plugins>("disabled_plugins"),
                                                            field<&T::cli_path>("cli_path"),
                                                            field<&T::language>("language"),
                                                        });
}
