// The commands that answer without a crawl: filters, serp and completions.
#include <fmt/format.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/analysis/serp.hpp"
#include "cli/completions.hpp"
#include "commands/commands.hpp"
#include "json/forms.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

// The tab list sets the order of the groups and the catalogue the order of filters inside one,
// since the whole catalogue is scanned again for each tab. A tab left without filters is dropped,
// so one tab combined with `issues_only` can give an empty vector: that is no error, and
// run_filters then prints no table.
std::vector<forms::TabInfo> filter_groups(std::optional<core::TabId> only, bool issues_only) {
  std::vector<forms::TabInfo> groups;
  for (auto tab : util::tab_list()) {
    if (only && *only != tab) continue;
    forms::TabInfo group{std::string(util::tab_name(tab)), std::string(core::tab_label(tab)), {}};
    for (const auto& f : analysis::catalogue()) {
      if (f.tab != tab || (issues_only && !f.is_issue)) continue;
      forms::FilterInfo info{std::string(f.id), std::string(f.label), std::nullopt, std::nullopt, f.is_issue,
                             std::string(f.description)};
      // Kind and impact stay unset for a filter that is no issue; the text table shows such a row
      // as "view" with a blank impact.
      if (f.is_issue) {
        info.kind = std::string(analysis::kind_text(f.kind));
        info.impact = std::string(analysis::priority_text(f.priority));
      }
      group.filters.push_back(std::move(info));
    }
    if (!group.filters.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace

CmdResult run_filters(const FiltersArgs& args, const CliContext& ctx) {
  std::optional<core::TabId> only;
  if (args.tab) {
    // Resolved before anything is printed, so an unknown tab name fails with no partial output.
    auto tab = util::parse_tab_name(*args.tab);
    if (!tab) return tl::unexpected(std::move(tab.error()));
    only = *tab;
  }
  auto groups = filter_groups(only, args.issues_only);
  // JSON output returns here, so the plugin note on stderr below goes with the text tables only.
  if (ctx.json) {
    if (auto ok = print_json(groups); !ok) return tl::unexpected(std::move(ok.error()));
    return 0;
  }
  for (const auto& g : groups) {
    if (auto ok = print_stdout_line(fmt::format("{} (--tab {})", g.label, g.tab)); !ok)
      return tl::unexpected(std::move(ok.error()));
    // The two leading spaces match those put before each id, which keeps the header in line with
    // its column.
    auto table = util::new_table({"  Filter id", "Name", "Kind", "Impact"});
    for (const auto& f : g.filters)
      util::table_add_row(table, {"  " + f.id, f.filter, f.kind.value_or("view"), f.impact.value_or("")});
    if (auto ok = util::print_table(table, 80); !ok) return tl::unexpected(std::move(ok.error()));
    if (auto ok = print_stdout_line(""); !ok) return tl::unexpected(std::move(ok.error()));
  }
  // Plugins name their findings as they run: a crawl knows them, the catalogue does not.
  write_stderr(fmt::format(
      "plugin findings (plugin.<plugin>.<finding>) are listed per crawl by `brinvalk-cli issues CRAWL`; pass one as "
      "--tab {} --filter plugin.<plugin>.<finding>\n",
      util::kPluginFindingsTab));
  return 0;
}

CmdResult run_serp(const SerpArgs& args, const CliContext& ctx) {
  // Like every command, it needs a usable data directory.
  auto svc = open_data_dir(ctx, Plugins::NotNeeded);
  if (!svc) return tl::unexpected(std::move(svc.error()));
  // Opening was only the check: the service is let go here, as the preview is built from the
  // arguments alone.
  svc->reset();
  // Default thresholds, not those of a crawl or a stored configuration, decide where title and
  // description are cut.
  auto preview = analysis::serp::build_serp_preview(args.title, args.description, args.url, core::Thresholds{});
  if (ctx.json) {
    if (auto ok = print_json(preview); !ok) return tl::unexpected(std::move(ok.error()));
    return 0;
  }
  const std::string lines[] = {
      preview.display_url,
      preview.title,
      preview.description,
      "",
      fmt::format("title        {} px{}", preview.title_px, preview.title_truncated ? "  (truncated)" : ""),
      fmt::format("description  {} px{}", preview.description_px,
                  preview.description_truncated ? "  (truncated)" : ""),
  };
  // The first failed write ends the command with its error; lines already printed stay.
  for (const auto& line : lines)
    if (auto ok = print_stdout_line(line); !ok) return tl::unexpected(std::move(ok.error()));
  return 0;
}

// Takes no context, so global options such as --json do not reach it, and unlike run_serp it opens
// no data directory.
CmdResult run_completions(const Completions& args) {
  if (auto ok = write_stdout(completion_script(args.shell)); !ok) return tl::unexpected(std::move(ok.error()));
  return 0;
}

}  // namespace brinvalk::cli::commands
