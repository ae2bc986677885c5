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

// Prints the plugins as one JSON array, or as a table with a row each. An empty list still prints
// an empty array or a bare header.
CliStatus print_list(const CliContext& ctx, const std::vector<plugins::PluginInfo>& list) {
  if (ctx.json) {
    json::Value::Array items;
    for (const auto& p : list) items.push_back(plugins::plugin_info_to_json(p));
    return print_json_value(json::Value(std::move(items)));
  }
  auto table = util::new_table({"Plugin", "Name", "Version", "Enabled", "Hooks"});
  for (const auto& p : list) {
    std::string hooks;
    // The comma goes in front of each hook but the first, so two hooks a and b give "a,b" and no
    // hooks give an empty cell.
    for (const auto& h : p.hooks) hooks += (hooks.empty() ? "" : ",") + h;
    util::table_add_row(table, {p.id, p.name, p.version, p.enabled ? "yes" : "no", hooks});
  }
  return util::print_table(table, 60);
}

}  // namespace

// The word serves twice: as the key of the JSON object and as the verb of the sentence. Enabling
// "seo" gives {"enabled": "seo"} or "enabled plugin 'seo'".
CliStatus print_toggled(bool as_json, std::string_view word, const std::string& id) {
  if (as_json) return print_json_value(json::Value(json::Value::Object{{std::string(word), id}}));
  return print_stdout_line(fmt::format("{} plugin '{}'", word, id));
}

awaitable<CmdResult> run_plugins(PluginsCommand cmd, const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  if (std::holds_alternative<PluginsListArgs>(cmd)) co_return done(print_list(ctx, service::plugins::list_plugins(**svc)));
  // The pointer leads into cmd, which the coroutine holds by value, so it stays good until the
  // function returns.
  if (auto* a = std::get_if<PluginsEnableArgs>(&cmd)) {
    if (auto ok = service::plugins::enable_plugin(**svc, a->id); !ok) co_return fail(ok.error());
    co_return done(print_toggled(ctx.json, "enabled", a->id));
  }
  // Disable is what remains after the two tests above. A further alternative in PluginsCommand
  // needs its own branch before this line, or std::get throws.
  const auto& id = std::get<PluginsDisableArgs>(cmd).id;
  if (auto ok = service::plugins::disable_plugin(**svc, id); !ok) co_return fail(ok.error());
  co_return done(print_toggled(ctx.json, "disabled", id));
}

}  // namespace brinvalk::cli::commands
