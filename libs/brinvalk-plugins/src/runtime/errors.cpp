/*
 * Builds the message texts of plugin errors and pairs each with its kind. The PluginError
 * factories format their own wording and pass it through make, the one place where the text is
 * turned into valid UTF-8. A hook failure takes one step more: its own text becomes the message,
 * and the failure itself is kept beside it.
 */
#include "brinvalk/plugins/errors.hpp"

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"

namespace brinvalk::plugins {

// Indexed by enumerator value, so the names must stay in the order of HookFailureKind.
std::string_view hook_failure_kind_name(HookFailureKind kind) {
  static constexpr std::string_view names[] = {"Timeout", "OperationLimit", "StackOverflow",
                                               "DataTooLarge", "Panic", "Script"};
  return names[static_cast<int>(kind)];
}

std::string HookFailure::text() const {
  return fmt::format("plugin '{}' hook '{}' failed ({}): {}", plugin_id, hook, hook_failure_kind_name(kind), message);
}

namespace {
// Paths and ids in the texts come from file names and the command line and
// need not be UTF-8; the texts reach JSON documents and the desktop.
PluginError make(PluginError::Kind kind, const std::string& message) {
  return PluginError{kind, core::lossy_utf8(message), {}};
}
}  // namespace

PluginError PluginError::io(std::string_view path, std::string_view error) {
  return make(Kind::Io, fmt::format("io error on {}: {}", path, error));
}
// Both sizes are printed as plain byte counts, not rounded.
PluginError PluginError::too_large(std::string_view path, std::uint64_t size, std::uint64_t limit) {
  return make(Kind::TooLarge, fmt::format("{}: script is {} bytes, limit is {}", path, size, limit));
}
PluginError PluginError::compile(std::string_view source, std::string_view message) {
  return make(Kind::Compile, fmt::format("{}: compile error: {}", source, message));
}
PluginError PluginError::manifest(std::string_view source, std::string_view message) {
  return make(Kind::Manifest, fmt::format("{}: invalid manifest: {}", source, message));
}
PluginError PluginError::duplicate_id(std::string_view id, std::string_view loaded_from) {
  return make(Kind::DuplicateId, fmt::format("plugin id '{}' is already loaded from {}", id, loaded_from));
}
PluginError PluginError::not_loaded(std::string_view id) {
  return make(Kind::NotLoaded, fmt::format("plugin '{}' is not loaded", id));
}
PluginError PluginError::disabled(std::string_view id) {
  return make(Kind::Disabled, fmt::format("plugin '{}' is disabled", id));
}
PluginError PluginError::missing_hook(std::string_view id, std::string_view hook) {
  return make(Kind::MissingHook, fmt::format("plugin '{}' has no '{}' hook", id, hook));
}
PluginError PluginError::from_hook(HookFailure failure) {
  // text() reads the failure, so it must run before the move on the next line.
  auto e = make(Kind::Hook, failure.text());
  // Kept so that callers can read kind, plugin and hook without parsing the message. Its strings
  // stay as they were given; only the joined message went through lossy_utf8.
  e.hook = std::move(failure);
  return e;
}

}  // namespace brinvalk::plugins
