// The AI-fix prompt and package texts.
#include "brinvalk/export/ai_fix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/export/cards.hpp"

namespace brinvalk::exports::ai_fix {

namespace {

// Turns findings into Markdown meant for an AI coding assistant, either as one page's instructions
// or as a crawl package of a guide plus one CSV per finding. Both forms share one list writer,
// whose flag adds the affected-URL count and CSV path for packages. The package builder works in a
// fixed order: it counts distinct URLs, sorts by those counts, numbers and fills the CSVs, and
// renders the guide last, because the guide reads the counts and paths stored in the findings on
// the way.
int class_rank(std::uint8_t c) { return c <= 1 ? c : 2; }
// Priority 2 sorts first and 1 second; 0 shares the last rank with any value above 2.
int priority_rank(std::uint8_t p) { return p == 2 ? 0 : p == 1 ? 1 : 2; }

// Class decides first, then priority, then the larger count; the id breaks remaining ties, so the
// order does not depend on the input order unless ids repeat too.
bool finding_before(const AiFixFinding* a, const AiFixFinding* b) {
  if (class_rank(a->finding_class) != class_rank(b->finding_class))
    return class_rank(a->finding_class) < class_rank(b->finding_class);
  if (priority_rank(a->priority) != priority_rank(b->priority))
    return priority_rank(a->priority) < priority_rank(b->priority);
  if (a->count != b->count) return a->count > b->count;
  return a->id < b->id;
}

// The pointers refer into the caller's vector, which must outlive them and must not be resized
// while they are in use.
std::vector<const AiFixFinding*> sorted(const std::vector<AiFixFinding>& findings) {
  std::vector<const AiFixFinding*> out;
  for (const auto& f : findings) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(), finding_before);
  return out;
}

}  // namespace

std::string collapse_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // `<=` lets a final pass run on the empty piece after a trailing newline; `start` then becomes
  // size + 1 and the loop ends. "a\n\n b " gives "a b".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = core::trim_unicode_ws(text.substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out += ' ';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

std::string write_findings_list(const std::vector<AiFixFinding>& findings, bool package) {
  static constexpr std::string_view class_words[] = {"Error", "Notice", "Improvement"};
  static constexpr std::uint8_t priorities[] = {2, 1, 0};
  static constexpr std::string_view priority_words[] = {"Low", "Medium", "High"};
  auto order = sorted(findings);
  std::string out;
  for (std::uint8_t cls = 0; cls < 3; ++cls) {
    bool any_class = std::any_of(order.begin(), order.end(), [&](auto* f) { return f->finding_class == cls; });
    if (!any_class) continue;
    out += fmt::format("## {}\n\n", class_words[cls]);
    for (std::uint8_t prio : priorities) {
      // The impact heading waits for the first matching finding, so an impact level without
      // findings leaves no empty heading.
      bool any = false;
      for (const AiFixFinding* f : order) {
        if (f->finding_class != cls || f->priority != prio) continue;
        if (!any) out += fmt::format("### {} impact\n\n", priority_words[prio]);
        any = true;
        out += fmt::format("#### {}\n\n", f->label);
        out += fmt::format("- **Finding ID:** `{}`\n", f->id);
        if (package) {
          out += fmt::format("- **Affected URLs:** {}\n", f->count);
          if (f->csv) out += fmt::format("- **CSV:** `{}`\n", *f->csv);
        }
        if (f->detail && !core::trim_unicode_ws(*f->detail).empty())
          out += fmt::format("- **Detail:** {}\n", collapse_lines(*f->detail));
        std::string description = collapse_lines(f->description);
        // A description that only repeats the label, apart from surrounding whitespace, is left
        // out.
        if (!description.empty() && core::trim_unicode_ws(f->description) != core::trim_unicode_ws(f->label))
          out += fmt::format("- **Description:** {}\n", description);
        out += fmt::format("- **Suggested fix:** {}\n", collapse_lines(f->fix));
        out += '\n';
      }
    }
  }
  return out;
}

std::string write_instructions(std::string_view url, const std::vector<AiFixFinding>& findings) {
  std::string out = fmt::format("# Fix the findings on {}\n\n", url);
  out +=
      "Brinvalk found the following findings on this page. Each one lists the detail found here, what it means and "
      "the suggested fix.\n\n";
  out += write_findings_list(findings, false);
  out +=
      "## Instructions\n"
      "\n"
      "Fix the confirmed findings above in the website project you have open. Work by impact (high first), and:\n"
      "\n"
      "1. Find the code or content that causes each finding before changing anything.\n"
      "2. Keep the required change minimal and consistent with the existing project.\n"
      "3. Do not make unrelated changes and do not invent content, URLs or facts that are not in the project.\n"
      "4. Explain which files you changed and how you verified each fix (rebuild, test or manual check).\n"
      "\n"
      "If a finding is ambiguous or the cause is not in the project, ask before editing.\n";
  return out;
}

std::string write_ai_fix_package(const std::vector<AiFixFinding>& findings) {
  std::string out = "# Resolve Brinvalk findings with AI\n\n";
  out +=
      "This package groups every finding of the crawl by type and impact. The CSV of each finding lists its affected "
      "URLs, one row per distinct URL, with the finding id and the detail found on the page.\n\n";
  out += write_findings_list(findings, true);
  out +=
      "## How to use this package\n"
      "\n"
      "1. Read every finding below, highest impact first.\n"
      "2. Open its CSV: one row per affected URL, with the finding id and the detail found on that page (after the "
      "crawl's exclusion patterns). A URL appears once even when the finding hit it more than once.\n"
      "3. Find the code or content of those URLs in the website project you have open and fix the cause.\n"
      "4. Verify the change (rebuild, test or manual check) and keep every edit related to the findings above.\n"
      "\n"
      "Do not invent URLs, content or facts. Ask before ambiguous edits, and report which files changed and how each "
      "finding was verified.\n";
  return out;
}

// The number is padded to three digits and simply grows wider from 1000 on. With 7 and
// "page_titles.missing" the path is "findings/007-page_titles-missing.csv". Different ids can
// reduce to the same text, so the number is what keeps paths apart.
std::string write_findings_folder(std::uint64_t number, std::string_view id) {
  std::string part;
  for (char c : id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    // Works byte by byte: a multi-byte UTF-8 character becomes several hyphens.
    part += keep ? c : '-';
  }
  std::size_t b = part.find_first_not_of('-');
  // Cuts hyphens from both ends: "--a-b-" has b = 2 and last = 4, so 3 characters remain, "a-b".
  // The npos case is handled first because substr would throw on that position.
  part = b == std::string::npos ? std::string() : part.substr(b, part.find_last_not_of('-') - b + 1);
  return fmt::format("findings/{:03}-{}.csv", number, part);
}

// `rows[i]` belongs to `findings[i]`, so both vectors must be in the same order. `findings` is
// taken by value because its counts and CSV paths are filled in here.
AiFixPackage ai_fix_package_contents(std::vector<AiFixFinding> findings, const std::vector<std::vector<AiFixRow>>& rows) {
  // Distinct URLs first: the count orders the guide, and the numbers follow it.
  std::vector<std::vector<const AiFixRow*>> distinct(findings.size());
  for (std::size_t i = 0; i < findings.size() && i < rows.size(); ++i) {
    // URLs are compared byte for byte and the first row of each wins; a repeat's detail is
    // dropped. The views and row pointers stay valid because `rows` is not changed.
    std::set<std::string_view> seen;
    for (const auto& row : rows[i])
      if (seen.insert(row.url).second) distinct[i].push_back(&row);
    findings[i].count = distinct[i].size();
  }
  AiFixPackage out;
  out.guide_path = "AI-FIX-INSTRUCTIONS.md";
  std::uint64_t number = 0;
  for (const AiFixFinding* f : sorted(findings)) {
    // The sorted pointers point into `findings`, so the subtraction recovers the original index,
    // which `distinct` shares.
    const std::size_t index = static_cast<std::size_t>(f - findings.data());
    AiFixFile file;
    file.path = write_findings_folder(++number, f->id);
    file.bytes = "URL,Finding ID,Detail\n";
    for (const AiFixRow* row : distinct[index])
      file.bytes += fmt::format("{},{},{}\n", cards::csv_field(row->url), cards::csv_field(f->id),
                                cards::csv_field(row->detail));
    // Safe during the loop: the vector keeps its size, and the path is not a sort key.
    findings[index].csv = file.path;
    out.files.push_back(std::move(file));
  }
  // Sorts again by the same unchanged keys, so the guide follows the order of the file numbers.
  out.guide = write_ai_fix_package(findings);
  return out;
}

}  // namespace brinvalk::exports::ai_fix
