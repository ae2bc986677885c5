/*
 * Stores a crawl configuration as compact JSON text and reads it back, turning any JSON error into
 * a storage error that carries the JSON error's display text, so callers handle one kind of error.
 */
#include "brinvalk/store/codec/config.hpp"

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/json.hpp"

namespace brinvalk::store::codec {

core::Result<std::string> encode_config(const core::CrawlConfig& config) {
  auto text = core::json::to_compact(config);
  if (!text) return core::unexpected(core::CoreError::storage(text.error().display()));
  return std::move(*text);
}

core::Result<core::CrawlConfig> decode_config(std::string_view text) {
  auto config = core::json::from_text<core::CrawlConfig>(text);
  if (!config) return core::unexpected(core::CoreError::storage(config.error().display()));
  return std::move(*config);
}

}  // namespace brinvalk::store::codec
