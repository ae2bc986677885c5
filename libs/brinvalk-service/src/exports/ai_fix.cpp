#include "brinvalk/service/ai_fix.hpp"

#include <algorithm>
#include <map>

#include "../queries/csv_file.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/zip_writer.hpp"
#include "brinvalk/export/ai_fix.hpp"
#include "brinvalk/service/export_files.hpp"
#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::exports {

namespace ai = brinvalk::exports::ai_fix;

namespace {

ai::AiFixFinding finding_of(const analysis::FilterDef& def) {
  ai::AiFixFinding f;
  f.id = std::string(def.id);
  f.label = std::string(def.label);
  f.description = std::string(def.description);
  f.fix = std::string(def.fix);
  f.finding_class = static_cast<std::uint8_t>(def.kind);
  f.priority = static_cast<std::uint8_t>(def.priority);
  return f;
}

ServiceError zip_error(const core::CoreError& e) { return ServiceError::make(ServiceErrorKind::Io, e.message); }

}  // namespace

Result<std::string> ai_fix_prompt(const Service& service, OpenCrawlHandle& crawl, std::string_view url) {
  (void)service;
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto issues = crawl.store->issues_for_url(url);
  if (!issues) return unexpected(error::from_store_error(issues.error()));
  std::vector<ai::AiFixFinding> findings;
  std::map<std::string, std::size_t, std::less<>> at;
  for (const auto& issue : *issues) {
    const auto* def = analysis::find_filter(issue.issue_id);
    if (!def || !def->is_issue) continue;
    auto [it, fresh] = at.emplace(issue.issue_id, findings.size());
    if (fresh) findings.push_back(finding_of(*def));
    auto& f = findings[it->second];
    if (!issue.detail || issue.detail->empty()) continue;
    if (!f.detail) {
      f.detail = *issue.detail;
    } else if (f.detail->find(*issue.detail) == std::string::npos) {
      *f.detail += "; " + *issue.detail;
    }
  }
  return ai::write_instructions(url, findings);
}

Result<std::uint64_t> write_ai_fix_package(const Service& service, OpenCrawlHandle& crawl,
                                           const std::filesystem::path& path) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto counts = queries::issue_summary(service, crawl);
  if (!counts) return unexpected(counts.error());
  auto exclusions = queries::issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  std::map<std::string, std::uint64_t, std::less<>> by_id;
  for (const auto& c : *counts) by_id[c.issue_id] = static_cast<std::uint64_t>(std::max<std::int64_t>(c.count, 0));
  std::vector<ai::AiFixFinding> findings;
  for (const auto& def : analysis::catalogue()) {
    if (!def.is_issue) continue;
    auto it = by_id.find(def.id);
    if (it == by_id.end() || it->second == 0) continue;
    auto f = finding_of(def);
    f.count = it->second;
    findings.push_back(std::move(f));
  }
  std::sort(findings.begin(), findings.end(), [](const ai::AiFixFinding& a, const ai::AiFixFinding& b) {
    if (a.finding_class != b.finding_class) return a.finding_class < b.finding_class;
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.count != b.count) return a.count > b.count;
    return a.id < b.id;
  });
  for (std::size_t i = 0; i < findings.size(); ++i) findings[i].csv = ai::write_findings_folder(i + 1, findings[i].id);

  if (auto made = create_parent_dirs(path); !made) return unexpected(made.error());
  auto zip = core::ZipWriter::create(path);
  if (!zip) return unexpected(zip_error(zip.error()));
  if (auto ok = zip->begin_entry(kAiFixGuideEntry); !ok) return unexpected(zip_error(ok.error()));
  if (auto ok = zip->write(ai::write_ai_fix_package(findings)); !ok) return unexpected(zip_error(ok.error()));
  std::uint64_t rows = 0;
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
  if (auto ok = zip->finish(); !ok) return unexpected(zip_error(ok.error()));
  return rows;
}

}  // namespace brinvalk::service::exports
