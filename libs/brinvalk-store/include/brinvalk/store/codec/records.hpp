#pragma once
// Stored forms of the page record and of the crawl file's small records.
// Decoding failures are Storage errors carrying the JSON reader's message
// with " at line L column C".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/page_fields.hpp"

namespace brinvalk::store::codec {

// The blob of the page_blobs `data` column: compact JSON of the record with
// the fetch result's body, rendered HTML and screenshot left out (they are
// kept in their own tables), compressed.
core::Result<std::string> encode_page_record(const core::PageRecord& record);
// The compact JSON alone, as encode_page_record writes it before compressing.
core::Result<std::string> page_record_json(const core::PageRecord& record);
core::Result<core::PageRecord> decode_page_record(std::string_view blob);
// The record with only what a comparison of two crawls reads: the URL, depth,
// indexability, inlinks and outlinks, the fetch result's status and redirect
// chain, and the page data's titles, meta descriptions, H1s, word count and
// structured data types. Every other field keeps its starting value; its
// JSON is passed over (it must be well-formed), not read, which is most of
// a record's decoding (the page text, headers, directives).
core::Result<core::PageRecord> decode_page_brief(std::string_view blob);
// The record with only what a link's target shows of its answer: the URL,
// whether it is internal or blocked by robots.txt, and the fetch result's
// status, size and redirect chain; the rest as decode_page_brief leaves it.
core::Result<core::PageRecord> decode_page_status(std::string_view blob);
// The record with only what the hreflang and canonical reports read of a
// page or of a target: the URL, indexability, the fetch result's status and
// redirect chain, and the page data's hreflang annotations, language,
// directives and canonicals (with which of them lie outside the head); the
// rest as decode_page_brief leaves it.
core::Result<core::PageRecord> decode_page_alternates(std::string_view blob);
// The decoder of the record with only `fields` (see PageFields); the rest as
// decode_page_brief leaves it.
using PageDecoder = core::Result<core::PageRecord> (*)(std::string_view blob);
PageDecoder page_fields_decoder(PageFields fields);

std::string encode_health_record(const core::HealthRecord& v);
core::Result<core::HealthRecord> decode_health_record(std::string_view text);
std::string encode_site_facts(const core::SiteFacts& v);
core::Result<core::SiteFacts> decode_site_facts(std::string_view text);
std::string encode_import_priority(const core::ImportPriority& v);
core::Result<core::ImportPriority> decode_import_priority(std::string_view text);
std::string encode_string_list(const std::vector<std::string>& v);
core::Result<std::vector<std::string>> decode_string_list(std::string_view text);
std::string encode_recommendation_list(const std::vector<core::Recommendation>& v);
core::Result<std::vector<core::Recommendation>> decode_recommendation_list(std::string_view text);

// Bare words ("idle" … "failed"), matched exactly.
std::string_view encode_crawl_state(core::CrawlState state);
core::Result<core::CrawlState> decode_crawl_state(std::string_view word);

// The issue catalogue's tab words ("internal" 0 … "logs" 29), matched exactly.
core::Result<std::uint8_t> decode_tab_word(std::string_view word);

}  // namespace brinvalk::store::codec
