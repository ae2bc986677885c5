// `plugins list|enable|disable`.
#include <fmt/format.h>

#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/plugins.hpp"
#include "commands/commands.hpp"
#include "commands/on_crawl.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {
namespace {

namespace json = core::json;

constexpr std::size_t kMaxCell = 60;

// On a terminal at most kMaxCell characters: a longer cell keeps
// kMaxCell - 1 and "…". A pipe or a file takes whole cells.
std::string cell(std::string text) {
  if (!util::stdout_line_width()) return text;
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxCell - 1) cut = i;
    if (++chars > kMaxCell) return text.substr(0, cut) + "…";
  }
  return text;
}

CliStatus print_list(const CliContext& ctx, const std::vector<plugins::PluginInfo>& list) {
  if (ctx.json) {
    json::Value::Array items;
    for (const auto& p : list) items.push_back(plugins::plugin_info_to_json(p));
    return print_json_value(json::Value(std::move(items)));
  }
  auto table = util::new_table({"Plugin", "Name", "Version", "Enabled", "Hooks"});
  for (const auto& p : list) {
    std::string hooks;
    for (const auto& h : p.hooks) hooks += (hooks.empty() ? "" : ",") + h;
    util::table_add_row(table, {cell(p.id), cell(p.name), cell(p.version), p.enabled ? "yes" : "no", cell(hooks)});
  }
  return util::print_table(table);
}

}  // namespace

CliStatus print_toggled(bool as_json, std::string_view word, const std::string& id) {
  if (as_json) return print_json_value(json::Value(json::Value::Object{{std::string(word), id}}));
  return print_stdout_line(fmt::format("{} plugin '{}'", word, id));
}

awaitable<CmdResult> run_plugins(PluginsCommand cmd, const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  if (std::holds_alternative<PluginsListArgs>(cmd)) co_return done(print_list(ctx, service::plugins::list_plugins(**svc)));
  if (auto* a = std::get_if<PluginsEnableArgs>(&cmd)) {
    if (auto ok = service::plugins::enable_plugin(**svc, a->id); !ok) co_return fail(ok.error());
    co_return done(print_toggled(ctx.json, "enabled", a->id));
  }
  const auto& id = std::get<PluginsDisableArgs>(cmd).id;
  if (auto ok = service::plugins::disable_plugin(**svc, id); !ok) co_return fail(ok.error());
  co_return done(print_toggled(ctx.json, "disabled", id));
}

}  // namespace brinvalk::cli::commands
