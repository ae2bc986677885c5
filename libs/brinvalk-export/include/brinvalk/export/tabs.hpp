#pragma once
// Tab and filter exports: the column set of every tab, one cell per column
// and page, and the rows a tab (narrowed by a filter) shows.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/export/listed_view.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}
namespace brinvalk::exports::util {
struct PageLinkFacts;
}

namespace brinvalk::exports {

using core::TabId;

// The tab's written word ("internal", "response_codes", …, "logs").
std::string_view tab_slug(TabId tab);

namespace columns {

inline constexpr std::size_t kBuiltinColumns = 146;
inline constexpr std::uint8_t kAddressColumn = 0;  // the URL
inline constexpr std::uint8_t kFindingsColumn = 142;

struct Builtin {
  std::uint8_t id = 0;
};
struct HreflangLanguage {
  std::uint8_t n = 0;
};
struct HreflangUrl {
  std::uint8_t n = 0;
};
struct CustomSearch {
  std::string name;
};
struct CustomExtractor {
  std::string name;
};
struct CustomScript {
  std::string name;
};
struct Imported {
  std::string source;
  std::string column;
  // Place in the source's column list: two columns of one source may share a name.
  std::uint16_t position = 0;
};
using ColumnSource =
    std::variant<Builtin, HreflangLanguage, HreflangUrl, CustomSearch, CustomExtractor, CustomScript, Imported>;

struct ExportColumn {
  std::string key;
  std::string header;
  ColumnSource source;
  bool numeric = false;
};

struct ImportedCell {
  std::optional<double> number;
  std::string text;
};

// What an export loads once before its rows.
struct TabExtras {
  std::unordered_map<std::string, std::uint32_t> finding_counts;  // page URL to findings
  // Source, column position, page URL to the imported value.
  std::unordered_map<std::string, std::unordered_map<std::uint16_t, std::unordered_map<std::string, ImportedCell>>>
      imported;
  std::uint64_t page_count = 0;
  bool audit_off = false;  // the crawl ran no accessibility audit
};

// The key, header and numeric flag of a built-in column.
struct BuiltinInfo {
  std::string_view key;
  std::string_view header;
  bool numeric;
};
const BuiltinInfo& builtin_info(std::uint8_t id);

// The tab's built-in columns (for Hreflang with its ten language and URL columns).
std::vector<ExportColumn> base_columns(TabId tab);
// The base columns, then custom rule names (three tabs) or imported columns (Internal).
core::Result<std::vector<ExportColumn>> build_tab_columns(store::StoreReadSeam& reader, TabId tab);

// `links`, when given, are the page's link facts read for the row; without
// them the cells shown from the page's links come from the record's own.
Cell page_cell_value(const ExportColumn& column, const core::PageRecord& page, const TabExtras& extras,
                     const util::PageLinkFacts* links = nullptr);
// Whether a row of these columns for the page shows a cell from its links.
bool cells_read_page_links(const std::vector<ExportColumn>& cols, const core::PageRecord& page);
// Whether the columns show the rendered HTML or the screenshot, which a stored
// page record leaves out: the row then reads them from the crawl file.
bool cells_read_page_files(const std::vector<ExportColumn>& cols);

bool has_non_ascii(std::string_view url);
// The value of the first entry whose property, lower-cased, is the name or ends in ":" name.
Cell meta_property_value(const std::vector<std::pair<std::string, std::string>>* entries, std::string_view name);

// Console messages that read as errors.
std::uint64_t count_console_errors(const std::vector<std::string>& messages);

}  // namespace columns

// 1 when the page matches the quick-filter keyword, 0 when not, 2 when the
// keyword is none.
int quick_filter_match(std::string_view keyword, const core::PageRecord& page);

// Whether a tab export takes the filter without a catalogue entry: blank,
// "all" or "logs.all" (any case), or a quick-filter keyword such as html or
// 4xx, alone or as the last segment after a "." or "/".
bool is_quick_filter(std::string_view filter);

// The table of one tab, optionally narrowed by a filter (a finding id with
// stored findings, else its last segment as a quick-filter keyword) and, when
// given, to the pages of a view, in the view's order.
core::Result<ExportTable> tab_export_rows(store::StoreReadSeam& reader, TabId tab,
                                          const std::optional<std::string>& filter,
                                          const UrlExclusion& excluded = {},
                                          std::shared_ptr<const ListedView> listed = nullptr);

}  // namespace brinvalk::exports
