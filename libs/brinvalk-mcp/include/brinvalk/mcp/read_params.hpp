#pragma once
// Reading a tool call's or prompt request's arguments into its record, and the
// argument list a prompt publishes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/source.hpp"

namespace brinvalk::mcp {

inline constexpr std::string_view kToolParamsPrefix = "failed to deserialize parameters: ";
// A null given where another type is wanted, as argument errors name it.
inline constexpr std::string_view kArgumentNull = "unit value";

// The record from a JSON value (an object by key, an array by position); the
// error is the reader's message alone.
template <class T>
tl::expected<T, std::string> read_record_value(const core::json::Value& v) {
  auto r = core::json::from_value<T>(v, kArgumentNull);
  if (!r) return tl::unexpected(std::move(r.error().message));
  return std::move(*r);
}

// The record of a call's arguments, always read by key: an array, which a
// nested record may be given as, would fill the fields by position.
template <class T>
tl::expected<T, std::string> read_arguments(const core::json::Value* arguments) {
  static const core::json::Value empty = core::json::Value::object();
  if (arguments && !arguments->is_object())
    return tl::unexpected("invalid type: " + core::json::describe_value(*arguments, kArgumentNull) + ", expected " +
                          core::json::Codec<T>::desc().expecting);
  return read_record_value<T>(arguments ? *arguments : empty);
}

// A tool's record from its arguments (none counts as {}); the error text is
// the -32602 message, prefix included.
template <class T>
tl::expected<T, std::string> read_tool_params(const core::json::Value* arguments) {
  auto r = read_arguments<T>(arguments);
  if (!r) return tl::unexpected(std::string(kToolParamsPrefix) + r.error());
  return r;
}

// A prompt's record; the prefix tells whether the request carried arguments.
template <class T>
tl::expected<T, std::string> read_prompt_args(const core::json::Value* arguments) {
  auto r = read_arguments<T>(arguments);
  if (!r)
    return tl::unexpected(std::string(arguments ? "Failed to parse parameters: " : "Missing required parameters: ") +
                          r.error());
  return r;
}

struct PromptArgument {
  std::string name;
  std::optional<std::string> description;
  bool required = false;
};

// One argument per property of the record's root schema, in order.
std::vector<PromptArgument> prompt_arguments(const core::json::RecordDesc& record);

// The 40 records whose root schema is published (the tools' in router order,
// then the prompts').
const std::vector<const core::json::RecordDesc*>& published_records();

}  // namespace brinvalk::mcp
