// Loading a script: size check, compile, manifest (comment block or
// manifest()), hooks (functions of one parameter the top-level code
// defines), context, and the pool of states for its calls.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "brinvalk/core/c_locale.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"
#include "lua/pool.hpp"
#include "lua/values.hpp"
#include "runtime/message_text.hpp"

namespace brinvalk::plugins {
namespace {

// A function of exactly one fixed parameter under that name in the env at 1.
bool defines(lua_State* L, const char* name, int params) {
  lua_pushstring(L, name);
  lua_rawget(L, 1);
  bool ok = false;
  if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) {
    lua_Debug ar;
    lua_getinfo(L, ">u", &ar);  // pops the function
    return ar.nparams == params && !ar.isvararg;
  }
  lua_pop(L, 1);
  return ok;
}

// Why a script function under a hook's name is not taken as the hook (it
// takes another number of parameters), or nothing.
std::optional<std::string> misfit_hook(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, 1);
  if (!lua_isfunction(L, -1) || lua_iscfunction(L, -1)) {
    lua_pop(L, 1);
    return std::nullopt;
  }
  lua_Debug ar;
  lua_getinfo(L, ">u", &ar);  // pops the function
  if (ar.nparams == 1 && !ar.isvararg) return std::nullopt;
  const std::string_view hook = name;
  const char* arg = hook == "on_page" ? "page" : hook == "settings_changed" ? "settings" : "ctx";
  std::string takes = fmt::format("{} parameter{}", ar.nparams, ar.nparams == 1 ? "" : "s");
  if (ar.isvararg) takes += " and '...'";
  return fmt::format("function {} takes {} and is never called: a hook takes exactly one (`function {}({})`)", name,
                     takes, name, arg);
}

// Edit distance of two short names, for a misspelt hook.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The script's global functions whose names are one or two letters off a
// hook's (on_pgae, onPage, on_crawl_completed): a misspelt hook is never
// called, without a word otherwise. In name order.
std::vector<std::string> misspelt_hooks(lua_State* L) {
  std::vector<std::string> out;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) {
      std::string name = lua_tostring(L, -2);
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
      const char* nearest = nullptr;
      std::size_t best = 3;
      for (const char* hook : kHookNames) {
        if (name == hook) {
          nearest = nullptr;
          break;
        }
        if (auto d = distance(lower, hook); d < best) best = d, nearest = hook;
      }
      if (nearest && name.size() <= 64)
        out.push_back(fmt::format("function {} is not a hook and is never called: did you mean {}?", name, nearest));
    }
    lua_pop(L, 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string error_text(lua_State* L) {
  if (auto stop = lua::as_stop(L, -1)) return stop->second;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) return lua::error_with_place(L);
  return fmt::format("(error object is a {} value)", luaL_typename(L, -1));
}

// Cut as a hook's failure is: a script's error(string.rep('x', 1e6)), or
// an id of a megabyte, made a load error that size, logged at every start.
PluginError invalid_manifest(const std::string& source, std::string_view text) {
  return PluginError::manifest(source, runtime::shown_message(text));
}

// What manifest() may take.
constexpr auto kLoadTime = std::chrono::milliseconds(250);
constexpr std::uint64_t kLoadOperations = 100'000;

// The run that finds the hooks: every hook call runs the same top-level code
// first, within the hook's own limits, so this run may count as many
// operations as the most generous hook. Within fewer, top-level work that
// every call does (a lookup table built before the functions) ends the run
// before the hooks are defined, and a plugin that would work never runs.
// Its time is a page call's, not the 120 s of the other hooks: every start
// and reload loads every script, disabled or not, and top-level code that
// loops on library work would hold each of them that long.
HookBudget hook_search_budget(const PluginLimits& limits) {
  const auto ops = limits.page_hook_ops == 0 || limits.other_hook_ops == 0
                       ? 0
                       : std::max(limits.page_hook_ops, limits.other_hook_ops);
  return {std::chrono::steady_clock::now() + limits.page_hook_time, ops};
}

// Runs the chunk's top-level code in a fresh environment, left at 1, under
// the thread's budget; its error, if it failed.
std::optional<std::string> run_top_level(lua::State& state) {
  lua_State* L = state.L();
  {
    lua::Uncapped setting_up(L);  // outside the protected call (engine.hpp)
    state.begin_run();
    lua::push_fresh_env(L);
    lua::push_chunk(L);
    lua_pushvalue(L, 1);
    lua_setupvalue(L, -2, 1);
  }
  core::CLocaleScope script_locale;  // Lua's string.lower, string.upper and comparisons
  if (lua_pcall(L, 0, 0, 0) == LUA_OK) return std::nullopt;
  auto error = error_text(L);
  lua_pop(L, 1);
  return error;
}

// The first `//!` line (1-based) that is not part of the manifest block: the
// block is the script's first lines that are `//!` (blank lines before it
// aside) and ends at its first other line, so a blank line inside it, or a
// comment above it, leaves the `//!` lines after out of the manifest (where
// Lua then meets them, a compile error).
std::optional<std::size_t> stray_manifest_line(std::string_view text) {
  enum { Before, In, After } at = Before;
  std::size_t pos = 0, number = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    auto line = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    auto trimmed = core::trim_unicode_ws(line);
    const bool block_line = trimmed.substr(0, 3) == "//!";
    if (at == Before && trimmed.empty()) continue;
    if (at != After && block_line) {
      at = In;
      continue;
    }
    if (at == After && block_line) return number;
    at = After;
  }
  return std::nullopt;
}

std::string stray_manifest_text(std::size_t line) {
  return fmt::format(
      "line {}: a `//!` line outside the manifest block; the block must open the script and ends at its first "
      "line that is not `//!`, so separate its sections with a bare `//!` line",
      line);
}

}  // namespace

tl::expected<std::shared_ptr<LoadedPlugin>, PluginError> load_plugin(const std::string& text,
                                                                     const std::optional<std::filesystem::path>& path,
                                                                     const PluginLimits& limits,
                                                                     const std::optional<FileTime>& modified,
                                                                     const ContextCallback& context) {
  const std::string source = path ? path->string() : "<memory>";
  if (text.size() > limits.script_size) return tl::unexpected(PluginError::too_large(source, text.size(), limits.script_size));
  const std::string chunk_name = path ? path->filename().string() : "<memory>";
  auto bytecode = lua::compile(lua::blank_comment_block(text), chunk_name);
  const auto stray = stray_manifest_line(text);
  if (!bytecode) {
    auto message = bytecode.error();
    if (stray) message += " (" + stray_manifest_text(*stray) + ")";
    return tl::unexpected(PluginError::compile(source, message));
  }

  Manifest m;
  if (auto block = manifest::extract_comment_block(text)) {
    auto parsed = manifest::parse_toml(*block);
    if (!parsed) return tl::unexpected(invalid_manifest(source, parsed.error()));
    m = std::move(*parsed);
  } else {
    // Without a manifest the plugin has no context yet: its API refuses to
    // work while this top-level run defines manifest().
    auto first = lua::StatePool::make_state(*bytecode, chunk_name, limits, nullptr);
    if (!first) return tl::unexpected(PluginError::compile(source, first.error()));
    lua_State* L = (*first)->L();
    std::optional<std::string> failure;
    std::optional<std::string> top_level_error;
    {
      BudgetScope budget(hook_search_budget(limits));
      top_level_error = run_top_level(**first);
    }
    // What the loader reads of the state runs outside a protected call, and
    // the top-level code may have left it at its memory cap (engine.hpp).
    std::optional<lua::Uncapped> reading(std::in_place, L);
    if (!defines(L, "manifest", 0)) {
      std::string text = "no manifest: add a leading `//!` TOML block or a `function manifest()`";
      // Lua defines manifest() only when the top-level code reaches it: a
      // failure above the definition is what the author has to fix.
      if (top_level_error) text += " (the top-level code failed before it defined one: " + *top_level_error + ")";
      return tl::unexpected(invalid_manifest(source, text));
    }
    if (top_level_error) {
      failure = "manifest(): " + *top_level_error;
    } else {
      // manifest() itself has its own limits, counted from where the
      // top-level code left off.
      BudgetScope budget(
          HookBudget{std::chrono::steady_clock::now() + kLoadTime, lua::data(L).ops + kLoadOperations});
      core::CLocaleScope script_locale;  // Lua's string.lower, string.upper and comparisons
      lua_getfield(L, 1, "manifest");
      reading.reset();  // manifest() itself runs within the caps
      const int status = lua_pcall(L, 0, 1, 0);
      reading.emplace(L);
      if (status != LUA_OK) failure = "manifest(): " + error_text(L);
    }
    if (failure) return tl::unexpected(invalid_manifest(source, *failure));
    auto json = lua::script_to_json(L, -1);
    lua_pop(L, 1);
    if (!json) return tl::unexpected(invalid_manifest(source, json.error()));
    auto read = manifest::from_json(*json);
    if (!read) return tl::unexpected(invalid_manifest(source, read.error()));
    m = std::move(*read);
  }
  auto valid = manifest::validate(std::move(m));
  if (!valid) return tl::unexpected(invalid_manifest(source, valid.error()));

  // The top-level code defines the hooks, and may read a setting or the
  // state as it does (local limit = setting("max")): it runs with the API
  // bound to a context of its own, with the manifest's defaults and no
  // state, so that loading changes nothing of the plugin's. An error there
  // is not a load failure (every hook call reports it); the functions
  // defined before it count.
  auto probe_context = PluginContext::create(valid->id, limits, std::nullopt);
  probe_context->update_settings(valid->settings);
  auto probe = lua::StatePool::make_state(*bytecode, chunk_name, limits, probe_context.get());
  if (!probe) return tl::unexpected(PluginError::compile(source, probe.error()));
  lua_State* L = (*probe)->L();
  std::optional<std::string> top_level_error;
  {
    BudgetScope budget(hook_search_budget(limits));
    top_level_error = run_top_level(**probe);
  }

  lua::Uncapped reading(L);  // as for the first state above
  std::vector<std::string> hooks;
  std::vector<std::string> misfits;
  // Not a load failure (the block is what it is), but what those lines
  // declare (a column, a setting) is not there, without a word otherwise.
  if (stray) misfits.push_back(stray_manifest_text(*stray) + ": what it declares is not in the manifest");
  for (const char* name : kHookNames) {
    if (defines(L, name, 1)) hooks.emplace_back(name);
    else if (auto why = misfit_hook(L, name)) misfits.push_back(std::move(*why));
  }
  for (auto& why : misspelt_hooks(L)) misfits.push_back(std::move(why));
  // Failing before it defined any hook, the script never runs again: no
  // call would ever report the error.
  if (top_level_error && hooks.empty())
    misfits.push_back("the top-level code failed before it defined any hook, so the plugin never runs: " +
                      core::lossy_utf8(*top_level_error));
  if (valid->tab_title && std::find(hooks.begin(), hooks.end(), "on_tab_activate") == hooks.end()) {
    std::string text = "tab_title is set but `function on_tab_activate(ctx)` is not defined";
    // As for manifest(): the definition may lie below the failure.
    if (top_level_error) text += " (the top-level code failed before it defined it: " + *top_level_error + ")";
    return tl::unexpected(invalid_manifest(source, text));
  }

  std::shared_ptr<LoadedPlugin> p(new LoadedPlugin());
  p->context_ = context(*valid);
  // Not a load failure, but the author has to learn why the hook never runs.
  for (const auto& why : misfits) {
    if (p->context_) p->context_->log(2, why);  // which also writes it to the program's log
    else spdlog::warn("plugin '{}': {}", valid->id, why);
  }
  p->manifest_ = std::move(*valid);
  p->hooks_ = std::move(hooks);
  p->source_path_ = path;
  p->modified_ = modified;
  p->limits_ = limits;
  p->pool_ = std::make_unique<lua::StatePool>(std::move(*bytecode), chunk_name, limits, p->context_.get());
  return p;
}

}  // namespace brinvalk::plugins
