#pragma once
// The crawl's custom searches and custom extractors, run on every page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/json/codec.hpp"
#include "brinvalk/parse/html.hpp"

namespace brinvalk::parse {

// One entry per search name, in configuration order (a repeated name keeps
// its first place and its last value). `lowered` is the source lower-cased,
// needed only by plain-text searches.
core::json::OrderedMap<bool> run_custom_searches(const std::vector<core::CustomSearch>& searches,
                                                 std::string_view source, std::string_view lowered);
bool matches_custom_search(const core::CustomSearch& search, std::string_view source, std::string_view lowered);

core::json::OrderedMap<std::vector<std::string>> run_custom_extractors(
    const std::vector<core::CustomExtractor>& extractors, const html::Document& doc, std::string_view source);

std::vector<std::string> extract_by_css(const html::Document& doc, std::string_view expr,
                                        const std::optional<std::string>& attribute);
std::vector<std::string> extract_by_regex(std::string_view source, std::string_view expr);
// Parses the source again with an HTML parser that offers XPath (network and
// entity loading off).
std::vector<std::string> extract_by_xpath(std::string_view source, std::string_view expr,
                                          const std::optional<std::string>& attribute);
// The message of an expression that does not compile ("Error parsing
// expression: …"), checked without a page; none when it compiles.
std::optional<std::string> xpath_expression_error(std::string_view expr);

// What a crawl would only log on every page, or lose: a search or an
// extractor that does not compile with the crawl's own engines, or a name
// given twice (a crawl keeps one result per name). The first such, named;
// none when all are sound.
std::optional<std::string> custom_rules_error(const std::vector<core::CustomSearch>& searches,
                                              const std::vector<core::CustomExtractor>& extractors);

// Full Unicode lower-casing of a whole text.
std::string unicode_lowercase(std::string_view s);

}  // namespace brinvalk::parse
