#pragma once
// Naming new crawl files: <UTC %Y%m%d-%H%M%S>-<label>.brinvalk in the data
// directory's crawls folder, "-2", "-3", … when the name is taken.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service::crawls {

inline constexpr std::size_t kMaxSlugLength = 80;

// ASCII letters, digits, "-", "." and "_" kept, every other character "-",
// no "-" or "." at the ends, then the first 80 characters; none when
// nothing is left.
std::optional<std::string> slug_from_name(std::string_view name);
// The host of the first start URL, else "crawl".
std::string default_crawl_label(const core::CrawlConfig& config);
// Same mode and the same first start URL (site; never without one) or the
// same list in any order, duplicates counting (list).
bool same_crawl_target(const core::CrawlConfig& a, const core::CrawlConfig& b);

// The name's slug, else the slug of the default label, else "crawl".
std::string crawl_label(const std::optional<std::string>& name, const core::CrawlConfig& config);
// "<%Y%m%d-%H%M%S>-<label>" of the UTC time.
std::string crawl_file_stem(core::DateTime time, std::string_view label);

// Claims <folder>/<stem>.brinvalk, else <stem>-2.brinvalk, … by creating an
// empty file that nothing else can take, held (store::hold_while_made) until
// the claim is settled; the crawl file is then built in its place. Two starts
// in one second never share a name.
Result<std::filesystem::path> claim_crawl_file(const std::filesystem::path& folder, std::string_view stem);
// The claim is over: the crawl file stands in its place, or it was dropped.
void settle_claim(const std::filesystem::path& path);
// Removes the empty placeholders of the claims this process has not settled,
// and the half-built crawl files beside them: for a process that ends while
// a crawl is being set up, so that nothing of that start stays behind.
void abandon_unsettled_claims();
// Removes from `folder` what starts killed before their crawl file stood left:
// empty placeholders and half-built crawl files no running start holds.
void remove_abandoned_claims(const std::filesystem::path& folder);

}  // namespace brinvalk::service::crawls
