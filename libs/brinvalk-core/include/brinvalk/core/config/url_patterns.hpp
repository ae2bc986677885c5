#pragma once
// The regular expressions of a crawl configuration that decide which URLs a
// crawl reaches: the include and exclude lists and the URL rewrite rules. The
// engine treats one that does not compile as matching nothing (an include
// that admits no URL, a rewrite rule that refuses every URL), so the programs
// refuse such a configuration before a crawl starts.
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::core {

// "invalid regex '<pattern>': <reason>" for a pattern that does not compile;
// none when it does.
std::optional<std::string> invalid_regex_message(std::string_view pattern);

// The message of the first pattern that does not compile: include, then
// exclude, then the rewrite rules, each in list order.
std::optional<std::string> url_pattern_error(const CrawlConfig& config);

}  // namespace brinvalk::core
