#pragma once
// Texts that hand a crawl's findings to an AI coding agent: the prompt for
// one page, and the contents of the AI-fix package (its guide and one CSV
// path per finding). Nothing here reads a crawl or writes a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::exports::ai_fix {

struct AiFixFinding {
  std::string id;
  std::string label;
  std::string description;
  std::string fix;
  std::optional<std::string> detail;  // the page prompt's detail
  std::optional<std::string> csv;     // the package's CSV path
  std::uint64_t count = 0;            // distinct affected URLs
  std::uint8_t finding_class = 0;     // 0 error, 1 notice, 2 improvement
  std::uint8_t priority = 0;          // 0 low, 1 medium, 2 high
};

// One affected URL of a finding, as its CSV lists it.
struct AiFixRow {
  std::string url;
  std::string detail;
};

struct AiFixFile {
  std::string path;  // inside the package
  std::string bytes;
};

struct AiFixPackage {
  std::string guide_path;  // "AI-FIX-INSTRUCTIONS.md"
  std::string guide;
  std::vector<AiFixFile> files;  // one CSV per finding, in the guide's order
};

std::string write_instructions(std::string_view url, const std::vector<AiFixFinding>& findings);
std::string write_ai_fix_package(const std::vector<AiFixFinding>& findings);
std::string write_findings_list(const std::vector<AiFixFinding>& findings, bool package);
std::string collapse_lines(std::string_view text);
// "findings/001-page_titles-duplicate.csv".
std::string write_findings_folder(std::uint64_t number, std::string_view id);

// The package's contents: every finding numbered from 1 in the guide's
// order, its CSV ("URL", "Finding ID", "Detail", one row per distinct URL)
// and the guide naming those CSVs. `rows[i]` belongs to `findings[i]`.
AiFixPackage ai_fix_package_contents(std::vector<AiFixFinding> findings, const std::vector<std::vector<AiFixRow>>& rows);

}  // namespace brinvalk::exports::ai_fix
