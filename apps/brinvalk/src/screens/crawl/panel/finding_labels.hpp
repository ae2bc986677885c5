#pragma once
// The texts of the findings tab and the accept dialog: finding names, the
// share of URLs, the type and impact menus, the accepted rows.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"
#include "screens/crawl/screen_state.hpp"

namespace brinvalk::desktop::i18n {

// "Titles: Missing" for a filter of the results tabs, else the id itself.
std::string issue_name_label(std::string_view id);
// A plugin finding's catalogue title, else the given title trimmed, else the id.
std::string finding_title(std::string_view id, std::string_view given);
// "Error  (3)": the kind's label and how many of `rows` are of that kind.
std::string kind_filter_option(analysis::FilterKind kind, const std::vector<backend::FindingRow>& rows);
std::string_view kind_key(analysis::FilterKind kind);
// 0 low, 1 medium, 2 high.
std::string_view priority_key(std::uint8_t priority);
std::array<std::string, 3> priority_labels(std::array<std::uint8_t, 3> priorities);

}  // namespace brinvalk::desktop::i18n

namespace brinvalk::desktop::screens::crawl {

// The row's base (the URLs its finding can apply to) as a float, 1 when it is 0.
double share_denominator(const backend::FindingRow& row);
// "12.5%", "<0.1%" for a share above 0 and below 0.1, at most "100.0%".
std::string share_text(std::uint64_t urls, double denominator);

// "%{tab}: %{filter}" of a row of the list, and of the details box.
std::string finding_row_name(const backend::FindingRow& row);
std::string finding_details_name(const backend::FindingRow& row);
std::string finding_description(const backend::FindingRow& row);
std::string finding_fix(const backend::FindingRow& row);
// "high impact · 12.5% of URLs".
std::string finding_meta(const backend::FindingRow& row);
// "–" without a sum, else at most four decimals in the UI locale.
std::string priority_sum_text(const std::optional<double>& sum);

// The URL or "Whole crawl", the URL count, then the note when there is one.
std::string accepted_second_line(const store::AcceptedFinding& entry);

// The rows that pass the type and impact choices, in order.
std::vector<const backend::FindingRow*> passing_findings(const CrawlScreenState& s);
// The section header of a kind, with n rows of that kind among `rows`.
std::string section_header(analysis::FilterKind kind, const std::vector<const backend::FindingRow*>& rows);

}  // namespace brinvalk::desktop::screens::crawl
