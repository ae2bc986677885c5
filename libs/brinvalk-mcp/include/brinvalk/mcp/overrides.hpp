#pragma once
// Setting any field of a configuration record by name: the overrides replace
// whole top-level members of the record's JSON form, which is then read back.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace brinvalk::mcp {

// "unknown <type> field(s): a, b. Valid fields: <sorted keys>", or empty when
// every override names a field of `form`.
std::string unknown_fields_text(std::string_view type_name, const core::json::Value& form,
                                const JsonObject& overrides);

// `type_name` names T in messages ("CrawlConfig", "MirrorOptions"); the base is never changed.
template <class T>
tl::expected<T, std::string> apply_config_overrides(std::string_view type_name, const T& base,
                                                    const JsonObject& overrides) {
  auto form = core::json::to_value(base);
  if (!form) return tl::unexpected("invalid value: " + form.error().message);
  if (!form->is_object()) return tl::unexpected(std::string("internal error: not an object"));
  if (auto unknown = unknown_fields_text(type_name, *form, overrides); !unknown.empty())
    return tl::unexpected(std::move(unknown));
  for (const auto& [key, value] : overrides) form->set(key, value);
  // Crawl settings are tool arguments in their own right; mirror options keep
  // the wording of their stored file.
  constexpr std::string_view null_word = std::is_same_v<T, core::CrawlConfig> ? kArgumentNull : "null";
  auto read = core::json::from_value<T>(*form, null_word);
  if (!read) return tl::unexpected("invalid " + std::string(type_name) + " value: " + read.error().message);
  return std::move(*read);
}

// The refusal of a configuration that still holds the mask of get_config in
// place of a secret (it would log in with the mask), or none.
std::optional<std::string> masked_secret_refusal(const core::CrawlConfig& config);
// The same for mirror options shown by mirror_status or list_mirrors.
std::optional<std::string> masked_secret_refusal(const core::MirrorOptions& options);

}  // namespace brinvalk::mcp
