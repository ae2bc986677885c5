// What the service can do beside crawling: its loaded plugins and whether a
// Chromium is there for rendering.
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/render/chromium/download.hpp"
#include "brinvalk/service/chromium.hpp"
#include "brinvalk/service/plugins.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;

// An absent value becomes null, so the key is still there for the client to read.
json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }
// A path may hold bytes that are not valid UTF-8, which JSON text must be, so it goes through the
// lossy conversion first.
json::Value optional_path(const std::optional<std::filesystem::path>& p) {
  return p ? json::Value(core::lossy_utf8(p->string())) : json::Value();
}

// Awaits nothing: it is a coroutine because add_plain_tool needs a body that returns an awaitable.
// It therefore runs on the runtime itself, not on the blocking pool as jobs on a crawl do.
asio::awaitable<ToolOutcome> list_plugins(ToolContext c) {
  json::Value::Array list;
  for (const auto& plugin : service::plugins::list_plugins(*c.service)) {
    json::Value::Array hooks, columns;
    for (const auto& h : plugin.hooks) hooks.emplace_back(h);
    for (const auto& col : plugin.columns)
      columns.push_back(json::Value::Object{
          {"id", col.id}, {"label", col.label}, {"type", plugins::column_type_word(col.type)}});
    json::Value one = json::Value::Object{{"id", plugin.id}, {"name", plugin.name}};
    one.set("version", plugin.version);
    one.set("description", plugin.description);
    // No plugin is skipped by this loop; a disabled one is listed with the flag false.
    one.set("enabled", plugin.enabled);
    one.set("tab", optional_text(plugin.tab_title));
    one.set("hooks", std::move(hooks));
    one.set("columns", std::move(columns));
    list.push_back(std::move(one));
  }
  co_return json::Value::Object{{"plugins", std::move(list)}};
}

// The phase's name in lower case, so renaming a phase in the renderer also changes what clients
// read here.
std::string phase_word(render::InstallPhase phase) { return core::ascii_lowercase(render::phase_name(phase)); }

asio::awaitable<ToolOutcome> chromium_status(ToolContext c) {
  // The status is read once, so all fields of the answer come from the same reading.
  const auto s = service::chromium::status(*c.service);
  json::Value answer = json::Value::Object{{"installed", s.installed}, {"version", optional_text(s.version)}};
  answer.set("target_version", optional_text(s.target_version));
  answer.set("executable", optional_path(s.executable));
  answer.set("install_dir", core::lossy_utf8(s.install_dir.string()));
  answer.set("system_chrome", optional_path(s.system_chrome));
  answer.set("platform_unsupported", s.platform_unsupported);
  answer.set("installing", s.installing);
  // Stays null unless the status carries progress. Within it, the total is null as long as it is
  // not known, so a client cannot take done and total for a fraction without looking.
  json::Value progress;
  if (s.progress)
    progress = json::Value::Object{{"phase", phase_word(s.progress->phase)},
                                   {"done", s.progress->done},
                                   {"total", s.progress->total ? json::Value(*s.progress->total) : json::Value()}};
  answer.set("progress", std::move(progress));
  // Must follow the last set, since it cuts only the strings already in the answer. A path of 350
  // characters keeps its first 300 and gets an ellipsis.
  truncate_json_strings(answer, 300);
  co_return answer;
}

}  // namespace

void add_status_tools(ToolBodies& bodies, const ToolContext& context) {
  add_plain_tool(bodies, context, "list_plugins", list_plugins);
  add_plain_tool(bodies, context, "chromium_status", chromium_status);
}

}  // namespace brinvalk::mcp::tools
