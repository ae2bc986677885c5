#pragma once
// File names and folders of the window's exports: the format chosen in the
// format dialog, its extension and hint, suggested names, the 30 tabs of
// "export all tabs" and where a save dialog starts.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brinvalk::desktop::app {

enum class ExportFormat : std::uint8_t { Csv = 0, Xlsx = 1, Json = 2, Ndjson = 3, Xml = 4 };

std::string_view export_extension(ExportFormat format);
// The translated hint the format dialog shows beside a format.
std::string export_format_hint(ExportFormat format);
// The path with the format's extension, unless it already ends in the
// extension of any export format (in any ASCII case).
std::string with_export_extension(const std::filesystem::path& path, ExportFormat format);

// The all-tabs export's tabs, in the order it writes them.
inline constexpr std::array<std::string_view, 30> kExportTabs{
    "internal",        "external",      "security",         "response_codes", "url",         "page_titles",
    "meta_description", "meta_keywords", "h1",               "h2",             "content",     "images",
    "canonicals",      "directives",    "hreflang",         "javascript",     "links",       "amp",
    "structured_data", "social",        "sitemaps",         "mobile",         "performance", "accessibility",
    "validation",      "custom_search", "custom_extraction", "custom_js",     "geo",         "logs"};

// "brinvalk-response-codes.xlsx" for the tab "response_codes".
std::string tab_export_file_name(std::string_view tab, ExportFormat format);
// "brinvalk-<stem>.<ext>"; a view key's dots become dashes
// ("brinvalk-internal-all.csv", "brinvalk-findings.csv").
std::string suggested_export_name(std::string_view stem, ExportFormat format);
// The user's download folder, else home, else TMPDIR or /tmp.
std::filesystem::path export_start_folder();

}  // namespace brinvalk::desktop::app
