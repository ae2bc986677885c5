/*
 * Carries failures at two levels: the hook calls of runtime.hpp return a HookFailure, while the
 * host's operations return a PluginError, which has room for a HookFailure inside it.
 */
#pragma once
// The failure of one hook call and the error of every host operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace brinvalk::plugins {

// Timeout and OperationLimit correspond to the two limits in HookBudget, its deadline and its
// operation count.
enum class HookFailureKind : std::uint8_t { Timeout, OperationLimit, StackOverflow, DataTooLarge, Panic, Script };
std::string_view hook_failure_kind_name(HookFailureKind kind);

struct HookFailure {
  std::string plugin_id;
  std::string hook;
  std::string message;
  // Optional because some hooks run without a page: call_on_load, for one, is given none.
  std::optional<std::string> url;
  HookFailureKind kind = HookFailureKind::Script;
  // "plugin '{}' hook '{}' failed ({}): {}"
  std::string text() const;
};

struct PluginError {
  enum class Kind : std::uint8_t {
    Io, TooLarge, Compile, Manifest, DuplicateId, NotLoaded, Disabled, MissingHook, InvalidSetting, Hook, State
  };
  // An error built without a kind reads as Io, so code filling one by hand must set this.
  Kind kind = Kind::Io;
  std::string message;  // the display text
  std::optional<HookFailure> hook;

  // The views passed to these functions need not outlive the error, whose members own their
  // strings.
  static PluginError io(std::string_view path, std::string_view error);
  static PluginError too_large(std::string_view path, std::uint64_t size, std::uint64_t limit);
  static PluginError compile(std::string_view source, std::string_view message);
  static PluginError manifest(std::string_view source, std::string_view message);
  static PluginError duplicate_id(std::string_view id, std::string_view loaded_from);
  static PluginError not_loaded(std::string_view id);
  static PluginError disabled(std::string_view id);
  static PluginError missing_hook(std::string_view id, std::string_view hook);
  static PluginError from_hook(HookFailure failure);
};

}  // namespace brinvalk::plugins
