#pragma once
// What an AI assistant needs to fix a crawl's findings: the prompt for one
// page, and the package of the whole crawl (a guide and one CSV of affected
// URLs per finding in one ZIP file). Both block: run them on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::exports {

inline constexpr std::string_view kAiFixGuideEntry = "AI-FIX-INSTRUCTIONS.md";

// The page's findings (ids merged, their details joined with "; ") as the
// Markdown prompt; a page without findings gets the prompt's frame alone.
Result<std::string> ai_fix_prompt(const Service& service, OpenCrawlHandle& crawl, std::string_view url);

// Every finding with URLs after the exclusion patterns, errors first, then by
// impact, URL count and id. Each CSV is deflated straight into its entry.
// Returns the URL rows written into all CSVs.
Result<std::uint64_t> write_ai_fix_package(const Service& service, OpenCrawlHandle& crawl,
                                           const std::filesystem::path& path);

}  // namespace brinvalk::service::exports
