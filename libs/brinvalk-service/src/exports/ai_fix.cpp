/*
 * Turns a crawl's findings into instructions for an AI, either as one text for a single URL or as
 * a zip archive for the whole crawl. Both ways flush the plugin data before reading, merge
 * built-in and plugin findings into one list of AiFixFinding, and hand that list to the export
 * library for the wording. The archive holds the guide first and then one CSV of affected URLs for
 * each finding, under the name the finding carries.
 */
#include "brinvalk/service/ai_fix.hpp"

#include <algorithm>
#include <map>

#include "../queries/csv_file.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/zip_writer.hpp"
#include "brinvalk/export/ai_fix.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::exports {

namespace ai = brinvalk::exports::ai_fix;

namespace {

// Kind and priority are stored as the numbers of their enums. The fields count, csv and detail are
// left for the callers, as the prompt needs only the last and the package the other two.
ai::AiFixFinding finding(std::string_view id, std::string_view label, std::string_view description,
                         std::string_view fix, analysis::FilterKind kind, analysis::FilterPriority priority) {
  ai::AiFixFinding f;
  f.id = std::string(id);
  f.label = std::string(label);
  f.description = std::string(description);
  f.fix = std::string(fix);
  f.finding_class = static_cast<std::uint8_t>(kind);
  f.priority = static_cast<std::uint8_t>(priority);
  return f;
}

ai::AiFixFinding finding_of(const analysis::FilterDef& def) {
  return finding(def.id, def.label, def.description, def.fix, def.kind, def.priority);
}

// A plugin's finding has no label of its own: its description stands for
// one, its id when the description is blank.
std::string_view plugin_label(std::string_view description, std::string_view id) {
  const auto label = core::trim_unicode_ws(description);
  return label.empty() ? id : label;
}

ai::AiFixFinding finding_of(const PluginIssueDef& def) {
  return finding(def.id, plugin_label(def.description, def.id), def.description, def.fix, def.kind, def.priority);
}

// The file system refusing the archive (a folder that cannot be written, a
// full disk) is an I/O failure; the archive's own limits are not.
ServiceError zip_error(const core::CoreError& e) {
  return ServiceError::make(e.os_error != 0 ? ServiceErrorKind::Io : ServiceErrorKind::Internal, "zip: " + e.message);
}

}  // namespace

// Works in two passes: the first groups the URL's issues by id and gathers their distinct details,
// the second joins each group's details into one text.
Result<std::string> ai_fix_prompt(const Service& service, OpenCrawlHandle& crawl, std::string_view url) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto context = plugin_data::issue_defs_for_crawl(service, crawl);
  if (!context) return unexpected(context.error());
  auto issues = crawl.store->issues_for_url(url);
  if (!issues) return unexpected(error::from_store_error(issues.error()));
  std::vector<ai::AiFixFinding> findings;
  std::vector<std::vector<std::string>> details;
  // Maps an issue id to its index in both findings and details, which must grow together. The
  // findings keep the order in which their ids first appear.
  std::map<std::string, std::size_t, std::less<>> at;
  for (const auto& issue : *issues) {
    const auto* def = analysis::find_filter(issue.issue_id);
    auto plugin = context->plugin_issue_defs.find(issue.issue_id);
    // A built-in definition takes precedence over a plugin's with the same id, so a built-in
    // filter that is no issue is skipped even then. An id known to neither is skipped too.
    if (def ? !def->is_issue : plugin == context->plugin_issue_defs.end()) continue;
    // The size before the push is the index the new finding will have; a repeated id keeps its
    // first one. Ids a, b, a give 0, 1, 0.
    auto [it, fresh] = at.emplace(issue.issue_id, findings.size());
    if (fresh) {
      findings.push_back(def ? finding_of(*def) : finding_of(plugin->second));
      details.emplace_back();
    }
    if (!issue.detail || core::trim_unicode_ws(*issue.detail).empty()) continue;
    // Only an equal detail is a repeat, as in the package's CSV: one that a
    // longer one happens to contain ("/gone" beside "/gone1") is a finding
    // of its own.
    auto& seen = details[it->second];
    if (std::find(seen.begin(), seen.end(), *issue.detail) == seen.end()) seen.push_back(*issue.detail);
  }
  // Details "/gone" and "/gone1" become "/gone; /gone1"; a finding without details keeps its field
  // unset.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    for (const auto& d : details[i]) {
      if (!findings[i].detail) findings[i].detail = d;
      else *findings[i].detail += "; " + d;
    }
  }
  return ai::write_instructions(url, findings);
}

// Answers the sum of the rows the queries report for the CSVs, not the number of findings.
Result<std::uint64_t> write_ai_fix_package(const Service& service, OpenCrawlHandle& crawl,
                                           const std::filesystem::path& path) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  // The summary holds the plugins' findings too, already in package order.
  auto summary = queries::summarize_issues(service, crawl);
  if (!summary) return unexpected(summary.error());
  auto exclusions = queries::issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  std::vector<ai::AiFixFinding> findings;
  for (const auto& c : summary->issues) {
    auto f = finding(c.id, c.plugin_id ? plugin_label(c.filter, c.id) : std::string_view(c.filter), c.description,
                     c.fix, c.kind, c.impact);
    f.count = c.count;
    findings.push_back(std::move(f));
  }
  // Set before the guide is written, because the guide is made from these findings and the entries
  // below are opened under the same names. The numbers start at 1.
  for (std::size_t i = 0; i < findings.size(); ++i) findings[i].csv = ai::write_findings_folder(i + 1, findings[i].id);

  // Reached once the summary and the exclusions have been read, so a failure there leaves no new
  // folder behind.
  if (auto made = create_parent_dirs(path); !made) return unexpected(made.error());
  auto zip = core::ZipWriter::create(path);
  if (!zip) return unexpected(zip_error(zip.error()));
  if (auto ok = zip->begin_entry(kAiFixGuideEntry); !ok) return unexpected(zip_error(ok.error()));
  if (auto ok = zip->write(ai::write_ai_fix_package(findings)); !ok) return unexpected(zip_error(ok.error()));
  std::uint64_t rows = 0;
  // One buffer serves every record and is cleared for each, which saves an allocation per row.
  std::string buffer;
  for (const auto& f : findings) {
    if (auto ok = zip->begin_entry(*f.csv); !ok) return unexpected(zip_error(ok.error()));
    auto written = queries::issue_url_records(crawl, f.id, *exclusions, [&](const std::vector<std::string_view>& fields) -> Status {
      buffer.clear();
      queries::append_csv_record(buffer, fields);
      if (auto ok = zip->write(buffer); !ok) return unexpected(zip_error(ok.error()));
      return {};
    });
    if (!written) return unexpected(written.error());
    rows += *written;
  }
  // The export counts as done only after this step: a failure here is returned even though the
  // rows were written.
  if (auto ok = zip->finish(); !ok) return unexpected(zip_error(ok.error()));
  return rows;
}

}  // namespace brinvalk::service::exports
