// One hook call: limits chosen and installed for the thread, the script's
// top-level code run in a fresh scope, then the hook; the outcome read,
// classified and counted.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "api/records.hpp"
#include "api/register.hpp"
#include "brinvalk/core/c_locale.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"
#include "lua/pool.hpp"
#include "lua/values.hpp"
#include "runtime/message_text.hpp"
#include "runtime/results.hpp"

namespace brinvalk::plugins {

namespace {
thread_local SiteSource* t_site = nullptr;

class SiteScope {
 public:
  explicit SiteScope(SiteSource* site) : previous_(t_site), changed_(site != nullptr) {
    if (changed_) t_site = site;
  }
  ~SiteScope() {
    if (changed_) t_site = previous_;
  }

 private:
  SiteSource* previous_;
  bool changed_;
};

struct Failed {
  HookFailureKind kind;
  std::string message;
};

Failed from_stop(lua::StopKind kind, const std::string& text) {
  switch (kind) {
    case lua::StopKind::Terminate:
      return {text.find(kBudgetToken) != std::string::npos ? HookFailureKind::OperationLimit : HookFailureKind::Timeout,
              text};
    case lua::StopKind::OperationLimit: return {HookFailureKind::OperationLimit, text};
    case lua::StopKind::StackOverflow: return {HookFailureKind::StackOverflow, text};
    case lua::StopKind::DataTooLarge: return {HookFailureKind::DataTooLarge, text};
    case lua::StopKind::Panic: return {HookFailureKind::Panic, text};
  }
  return {HookFailureKind::Panic, text};
}

// The error value on top of the stack, classified.
Failed classify(lua_State* L, int status) {
  if (auto stop = lua::as_stop(L, -1)) return from_stop(stop->first, stop->second);
  if (status == LUA_ERRMEM) return {HookFailureKind::DataTooLarge, lua::kDataTooLarge};
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    // The message reaches logs, JSON answers and the crawl summary: UTF-8.
    return {HookFailureKind::Script, core::lossy_utf8(lua::error_with_place(L))};
  }
  // An error object with __tostring says what went wrong through it, as in
  // Lua's own interpreter; it runs under what is left of the hook's limits.
  const int top = lua_gettop(L);
  if (luaL_getmetafield(L, top, "__tostring") != LUA_TNIL) {
    lua_pop(L, 1);
    auto text = api::display_text(L, top);
    const bool stopped = lua::data(L).stopped;
    lua_settop(L, top);
    if (text && !stopped) return {HookFailureKind::Script, core::lossy_utf8(*text)};
  } else if (lua_type(L, top) == LUA_TTABLE) {
    // A plain table thrown as the error (error({ code = 42 })) is shown as
    // JSON: the author learns what was thrown, not only that it was a table.
    auto json = lua::script_to_json(L, top);
    const bool stopped = lua::data(L).stopped;
    lua_settop(L, top);
    if (json && !stopped)
      return {HookFailureKind::Script,
              "(error object is a table value: " + core::json::to_compact_text(*json) + ")"};
  }
  return {HookFailureKind::Script, fmt::format("(error object is a {} value)", luaL_typename(L, -1))};
}

using Reader = std::function<Expected<void>(lua_State*, int)>;

struct HookCall {
  const char* hook;
  const std::function<void(lua_State*)>* push_arg;
};

// Looks the hook up in the environment (argument 2), builds its argument and
// calls it, all inside one protected call: building the argument can raise
// too (a page value past the size limits, such as a title of megabytes, is a
// memory error), and a Lua error outside protection ends the whole program.
int call_hook(lua_State* L) {
  const auto* c = static_cast<const HookCall*>(lua_touserdata(L, 1));
  lua_getfield(L, 2, c->hook);
  (*c->push_arg)(L);
  lua_call(L, 1, 1);
  return 1;
}

}  // namespace

SiteSource* current_site() { return t_site; }

// A page hook's state holds a few MiB at most: the chunk, the API and the page.
constexpr std::size_t kCollectAbove = std::size_t{16} << 20;

struct Runner {
  static tl::expected<void, HookFailure> call(LoadedPlugin& p, const char* hook,
                                              const std::function<void(lua_State*)>& push_arg, SiteSource* site,
                                              const std::optional<std::string>& url, const Reader& read) {
    const bool page = std::string_view(hook) == "on_page";
    const auto limit = page ? p.limits_.page_hook_time : p.limits_.other_hook_time;
    const auto ops = page ? p.limits_.page_hook_ops : p.limits_.other_hook_ops;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Failed> failed;
    std::pair<std::uint64_t, std::uint64_t> used{0, 0};  // operations run, and added for the site data read
    {
      BudgetScope budget(HookBudget{start + limit, ops});
      core::CLocaleScope script_locale;  // Lua's string.lower, string.upper and comparisons
      SiteScope site_scope(site);
      auto lease = p.pool_->take();
      if (!lease) {
        failed = Failed{HookFailureKind::Panic, lease.error()};
      } else {
        auto& state = **lease;
        lua_State* L = state.L();
        {
          // Outside the protected call: the state may start at the plugin's
          // shared memory cap, which other threads' calls fill (engine.hpp).
          lua::Uncapped setting_up(L);
          state.begin_run();
          lua::push_chunk(L);
          lua::push_fresh_env(L);
          lua_pushvalue(L, -1);
          lua_setupvalue(L, -3, 1);
          lua_insert(L, -2);  // env, chunk
        }
        int status = lua_pcall(L, 0, 0, 0);
        if (status != LUA_OK) {
          failed = classify(L, status);
        } else {
          HookCall c{hook, &push_arg};
          lua_pushcfunction(L, call_hook);
          lua_pushlightuserdata(L, &c);
          lua_pushvalue(L, 1);
          status = lua_pcall(L, 2, 1, 0);
          // Reading the result converts numbers to text inside the state,
          // where no protected call is around: the script's caps are off.
          std::optional<lua::Uncapped> uncapped;
          if (status == LUA_OK) uncapped.emplace(L);
          if (status != LUA_OK) {
            failed = classify(L, status);
          } else if (auto ok = read(L, lua_gettop(L)); !ok) {
            // Reading the result ran into the deadline, or failed.
            const auto& d = lua::data(L);
            failed = d.stopped ? from_stop(d.stop_kind, d.stop_text) : Failed{HookFailureKind::Script, ok.error()};
          }
        }
        used = {lua::data(L).ops, lua::data(L).granted};
        lua_settop(L, 0);
        // What a site-wide hook built goes now, not at the pooled state's
        // next collection (50 MiB kept after the H1 groups of 300,000 pages);
        // so does what a page hook left past kCollectAbove: an idle state
        // would keep it, and its room in the plugin's shared memory cap.
        if (site || lua::data(L).used > kCollectAbove) lua_gc(L, LUA_GCCOLLECT);
      }
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) elapsed = {};
    // What a site-wide hook needs of its limits, for the script's author (-vv).
    if (site)
      spdlog::debug("plugin '{}' hook '{}' ran {} operations of {} + {} for the site data it read, in {:.2f} s",
                    p.manifest_.id, hook, used.first, ops, used.second,
                    std::chrono::duration<double>(elapsed).count());
    // The message goes to the log, the stats, the failure lists and the
    // crawl's answer: a script's error(string.rep('x', 1e6)) on every other
    // page wrote a megabyte to each.
    if (failed) failed->message = runtime::shown_message(failed->message);
    // A run its caller dropped says nothing of the script: no failure counts
    // towards switching the plugin off.
    if (failed && core::CancelScope::cancelled())
      return tl::unexpected(HookFailure{p.manifest_.id, hook, failed->message, url, failed->kind});
    bool switched_off = false;
    {
      std::lock_guard lock(p.stats_mu_);
      auto& s = p.stats_;
      ++s.calls;
      s.total_micros += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
      if (!failed) {
        s.consecutive_errors = 0;
      } else {
        ++s.errors;
        ++s.consecutive_errors;
        s.last_error = failed->message;
        auto threshold = p.limits_.failure_threshold;
        if (threshold != 0 && s.consecutive_errors >= threshold && p.enabled_.load()) {
          p.enabled_.store(false);
          p.disabled_reason_ =
              fmt::format("auto-disabled after {} consecutive failures; last: {}", threshold, failed->message);
          switched_off = true;
        }
      }
    }
    if (switched_off) p.context_->log(3, "plugin auto-disabled after repeated failures");
    if (!failed) return {};
    return tl::unexpected(HookFailure{p.manifest_.id, hook, failed->message, url, failed->kind});
  }
};

LoadedPlugin::~LoadedPlugin() = default;

bool LoadedPlugin::has_hook(std::string_view name) const {
  return std::find(hooks_.begin(), hooks_.end(), name) != hooks_.end();
}

PluginStats LoadedPlugin::stats() const {
  std::lock_guard lock(stats_mu_);
  return stats_;
}

std::optional<std::string> LoadedPlugin::disabled_reason() const {
  std::lock_guard lock(stats_mu_);
  return disabled_reason_;
}

void LoadedPlugin::set_enabled(bool on) {
  std::lock_guard lock(stats_mu_);
  enabled_.store(on);
  if (on) disabled_reason_.reset();
}

bool LoadedPlugin::warn_once(const std::string& key) {
  std::lock_guard lock(warned_mu_);
  return warned_.insert(key).second;
}

std::size_t LoadedPlugin::state_count() const { return pool_ ? pool_->created() : 0; }
std::size_t LoadedPlugin::state_bytes() const { return pool_ ? pool_->idle_bytes() : 0; }

tl::expected<void, HookFailure> call_on_load(LoadedPlugin& plugin) {
  return Runner::call(
      plugin, "on_load", [&](lua_State* L) { api::push_hook_context(L, plugin, false); }, nullptr, std::nullopt,
      [](lua_State*, int) -> Expected<void> { return {}; });
}

namespace {

Expected<void> column_entry(lua_State* L, int value, const std::string& key, LoadedPlugin& plugin,
                            ColumnValues& out, lua::JsonRoom& room) {
  const auto& cols = plugin.manifest().columns;
  bool declared = std::any_of(cols.begin(), cols.end(), [&](const ColumnSpec& c) { return c.id == key; });
  if (!declared) {
    if (plugin.warn_once("col:" + key)) plugin.context()->log(2, fmt::format("ignoring undeclared column '{}' (declare it in the manifest)", key));
    return {};
  }
  auto v = lua::script_to_json(L, value, room);
  if (!v) return tl::unexpected(fmt::format("column '{}': {}", key, v.error()));
  for (auto& [k, existing] : out)
    if (k == key) {
      existing = std::move(*v);
      return {};
    }
  out.emplace_back(key, std::move(*v));
  return {};
}

// The string keys of a table, ascending.
std::vector<std::string> sorted_keys(lua_State* L, int idx) {
  std::vector<std::string> keys;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) {
      std::size_t n;
      const char* s = lua_tolstring(L, -1, &n);
      keys.emplace_back(s, n);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

struct PageReader {
  static Expected<void> read(lua_State* L, int r, LoadedPlugin& plugin, PageHookResult& out) {
    if (lua_isnil(L, r)) return {};
    auto shape = runtime::table_shape(L, r);
    if (shape != runtime::TableShape::Map && shape != runtime::TableShape::Empty)
      return tl::unexpected(std::string("on_page must return () or a map"));
    // One room for the whole result: columns and issues alike can reach one
    // long string many times.
    lua::JsonRoom room;
    ColumnValues cols;
    lua_pushliteral(L, "columns");
    lua_rawget(L, r);
    int c = lua_gettop(L);
    if (!lua_isnil(L, c)) {
      auto cshape = runtime::table_shape(L, c);
      if (cshape != runtime::TableShape::Map && cshape != runtime::TableShape::Empty)
        return tl::unexpected(std::string("`columns` must be a map"));
      for (const auto& key : sorted_keys(L, c)) {
        lua_pushlstring(L, key.data(), key.size());
        lua_rawget(L, c);
        auto ok = column_entry(L, lua_gettop(L), key, plugin, cols, room);
        lua_pop(L, 1);
        if (!ok) return ok;
      }
    }
    lua_pop(L, 1);
    const auto& declared = plugin.manifest().columns;
    for (const auto& key : sorted_keys(L, r)) {
      if (key == "columns" || key == "issues") continue;
      if (std::none_of(declared.begin(), declared.end(), [&](const ColumnSpec& d) { return d.id == key; })) continue;
      lua_pushlstring(L, key.data(), key.size());
      lua_rawget(L, r);
      auto ok = column_entry(L, lua_gettop(L), key, plugin, cols, room);
      lua_pop(L, 1);
      if (!ok) return ok;
    }
    lua_pushliteral(L, "issues");
    lua_rawget(L, r);
    if (!lua_isnil(L, -1)) {
      auto issues = runtime::read_issue_list(L, -1, plugin, room);
      if (!issues) return tl::unexpected(issues.error());
      out.issues = std::move(*issues);
    }
    lua_pop(L, 1);
    out.columns = std::move(cols);
    return {};
  }
};

tl::expected<PageHookResult, HookFailure> call_on_page(LoadedPlugin& plugin, const core::PageRecord& page) {
  return call_on_page(plugin, api::page_view(page));
}

tl::expected<PageHookResult, HookFailure> call_on_page(LoadedPlugin& plugin, const api::PageView& page) {
  PageHookResult out;
  api::LazyPageScope lazy(page);
  auto ok = Runner::call(
      plugin, "on_page", [&](lua_State* L) { api::push_page_lazily(L, page, plugin.limits().page_object_limit); },
      nullptr,
      page.record->url, [&](lua_State* L, int r) {
        return PageReader::read(L, r, plugin, out);
      });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

tl::expected<std::vector<PluginIssue>, HookFailure> call_on_crawl_complete(LoadedPlugin& plugin, SiteSource& site) {
  std::vector<PluginIssue> out;
  auto ok = Runner::call(
      plugin, "on_crawl_complete", [&](lua_State* L) { api::push_hook_context(L, plugin, true); }, &site, std::nullopt,
      [&](lua_State* L, int r) -> Expected<void> {
        if (lua_isnil(L, r)) return {};
        auto shape = runtime::table_shape(L, r);
        if (shape == runtime::TableShape::Array || shape == runtime::TableShape::Empty) {
          auto issues = runtime::read_issue_list(L, r, plugin);
          if (!issues) return tl::unexpected(issues.error());
          out = std::move(*issues);
          return {};
        }
        if (shape == runtime::TableShape::Map) {
          lua_pushliteral(L, "issues");
          lua_rawget(L, r);
          if (!lua_isnil(L, -1)) {
            auto issues = runtime::read_issue_list(L, -1, plugin);
            if (!issues) return tl::unexpected(issues.error());
            out = std::move(*issues);
          }
          lua_pop(L, 1);
          return {};
        }
        return tl::unexpected(std::string("on_crawl_complete must return (), an array of issues or a map"));
      });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

tl::expected<PluginTabData, HookFailure> call_on_tab_activate(LoadedPlugin& plugin, SiteSource& site) {
  PluginTabData out;
  out.plugin_id = plugin.manifest().id;
  out.title = plugin.manifest().tab_title.value_or(plugin.manifest().name);
  auto ok = Runner::call(
      plugin, "on_tab_activate", [&](lua_State* L) { api::push_hook_context(L, plugin, true); }, &site, std::nullopt,
      [&](lua_State* L, int r) -> Expected<void> {
        auto shape = runtime::table_shape(L, r);
        if (shape != runtime::TableShape::Map && shape != runtime::TableShape::Empty)
          return tl::unexpected(std::string("on_tab_activate must return { headers = {...}, rows = {{...}} }"));
        lua_pushliteral(L, "headers");
        lua_rawget(L, r);
        int h = lua_gettop(L);
        auto hshape = runtime::table_shape(L, h);
        if (hshape != runtime::TableShape::Array && hshape != runtime::TableShape::Empty)
          return tl::unexpected(std::string("`headers` must be an array"));
        // The headers and cells share one room: a table can reach one
        // long string from every cell.
        lua::JsonRoom room;
        for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, h)); i <= n; ++i) {
          lua_rawgeti(L, h, i);
          auto text = api::display_text(L, -1);
          if (!text) return tl::unexpected("`headers`: " + classify(L, LUA_ERRRUN).message);
          if (text->size() + 16 > room.left) return tl::unexpected(std::string("`headers` are too long"));
          room.left -= text->size() + 16;
          out.headers.push_back(std::move(*text));
          lua_pop(L, 1);
        }
        lua_pushliteral(L, "rows");
        lua_rawget(L, r);
        int rows = lua_gettop(L);
        if (lua_isnil(L, rows)) return tl::unexpected(std::string("`rows` is missing"));
        auto rshape = runtime::table_shape(L, rows);
        if (rshape != runtime::TableShape::Array && rshape != runtime::TableShape::Empty)
          return tl::unexpected(std::string("`rows` must be an array"));
        auto n = std::min<std::uint64_t>(lua_rawlen(L, rows), plugin.limits().tab_rows);
        for (lua_Integer i = 1; i <= static_cast<lua_Integer>(n); ++i) {
          lua_rawgeti(L, rows, i);
          int row = lua_gettop(L);
          auto shape_row = runtime::table_shape(L, row);
          if (shape_row != runtime::TableShape::Array && shape_row != runtime::TableShape::Empty)
            return tl::unexpected(std::string("every row must be an array"));
          std::vector<core::json::Value> cells;
          for (std::size_t c = 0; c < out.headers.size(); ++c) {
            lua_rawgeti(L, row, static_cast<lua_Integer>(c + 1));
            auto v = lua::script_to_json(L, -1, room);
            if (!v && (room.left == 0 || lua::data(L).stopped)) return tl::unexpected("rows: " + v.error());
            cells.push_back(v ? std::move(*v) : core::json::Value());
            lua_pop(L, 1);
          }
          out.rows.push_back(std::move(cells));
          lua_pop(L, 1);
        }
        return {};
      });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace brinvalk::plugins
