#include "lua/engine.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/plugins/budget.hpp"
#include "lua/library.hpp"

namespace brinvalk::plugins {

namespace {
thread_local std::optional<HookBudget> t_budget;
}

const std::optional<HookBudget>& current_budget() { return t_budget; }

BudgetScope::BudgetScope(std::optional<HookBudget> budget) : previous_(std::move(t_budget)) { t_budget = budget; }
BudgetScope::~BudgetScope() { t_budget = std::move(previous_); }

OutsideBudget::OutsideBudget() : start_(std::chrono::steady_clock::now()) {}
OutsideBudget::~OutsideBudget() {
  if (t_budget) t_budget->deadline += std::chrono::steady_clock::now() - start_;
}

namespace lua {
namespace {

constexpr const char* kStopMeta = "brinvalk.stop";
constexpr const char* kChunkKey = "brinvalk.chunk";
constexpr const char* kHiddenGlobals = "brinvalk.globals";
constexpr const char* kEnvMeta = "brinvalk.envmeta";

struct Stop {
  StopKind kind;
  char text[1];  // NUL-terminated, allocated with the userdata
};

// Lua names the type of a new object in `osize`; strings are made whole.
constexpr std::size_t kShortString = LUA_TSTRING;
constexpr std::size_t kLongString = LUA_TSTRING | (1 << 4);

// The plugin's shared count is taken in steps of kShareStep, not on every
// block: every crawl thread runs the plugin's hooks, allocating at once.
constexpr std::size_t kShareStep = std::size_t{1} << 20;

std::size_t share_rounded(std::size_t bytes) { return (bytes + kShareStep - 1) / kShareStep * kShareStep; }

// Gives back what this state took of the shared count beyond a step of room.
void release_share(StateData& d) {
  if (!d.shared_used || d.shared_taken <= d.used + 2 * kShareStep) return;
  const std::size_t keep = share_rounded(d.used + kShareStep);
  d.shared_used->fetch_sub(d.shared_taken - keep, std::memory_order_relaxed);
  d.shared_taken = keep;
}

void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* d = static_cast<StateData*>(ud);
  const bool string = !ptr && (osize == kShortString || osize == kLongString);
  if (!ptr) osize = 0;
  if (string) d->last_string = nsize;
  if (nsize == 0) {
    d->used -= osize;
    release_share(*d);
    std::free(ptr);
    return nullptr;
  }
  const std::size_t after = d->used - osize + nsize;
  if (d->capped && nsize > osize &&
      (nsize > (string ? d->string_cap : d->single_cap) || after > d->total_cap))
    return nullptr;  // Lua raises its memory error
  // Taken before the block, so that states growing at once never pass the cap together.
  if (d->shared_used && after > d->shared_taken) {
    const std::size_t step = share_rounded(after - d->shared_taken);
    if (d->shared_used->fetch_add(step, std::memory_order_relaxed) + step > d->shared_cap && d->capped) {
      d->shared_used->fetch_sub(step, std::memory_order_relaxed);
      return nullptr;
    }
    d->shared_taken += step;
  }
  void* out = std::realloc(ptr, nsize);
  if (!out) return nullptr;
  d->used = after;
  if (nsize < osize) release_share(*d);
  return out;
}

void mark_stop(StateData& d, StopKind kind, std::string text) {
  d.stopped = true;
  d.stop_kind = kind;
  d.stop_text = std::move(text);
}

bool deadline_passed() {
  const auto& budget = current_budget();
  return budget && std::chrono::steady_clock::now() >= budget->deadline;
}

// The caller dropped the run (a crawl's stop): its result would be thrown away.
void stop_if_dropped(StateData& d) {
  if (!d.stopped && core::CancelScope::cancelled()) mark_stop(d, StopKind::Terminate, kDroppedText);
}

// "f" only pushes the function: cheaper than "S", which copies its source name.
bool is_c_function(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "f", ar);
  const bool c = lua_iscfunction(L, -1);
  lua_pop(L, 1);
  return c;
}

// Whether more than `most` script functions run, the one being called among
// them (library and API functions take no level). The stack is read only
// when it holds more than `most` functions of any kind: a count kept through
// a return hook, with a look at every function called and returned from,
// took a tenth of a page hook's time, and calls are seldom that deep.
bool too_deep(lua_State* L, std::uint64_t most) {
  lua_Debug probe;
  if (most >= static_cast<std::uint64_t>(INT_MAX) || !lua_getstack(L, static_cast<int>(most), &probe)) return false;
  std::uint64_t script = 0;
  for (int level = 0; lua_getstack(L, level, &probe); ++level)
    if (!is_c_function(L, &probe) && ++script > most) return true;
  return false;
}

void on_hook(lua_State* L, lua_Debug* ar) {
  auto& d = data(L);
  // A stop that the script caught is raised again at once; the texts live
  // in the state data so that nothing on this frame needs destroying.
  if (d.stopped) raise_pending_stop(L);
  switch (ar->event) {
    case LUA_HOOKCOUNT: {
      d.ops += 64;
      const auto& budget = current_budget();
      if (budget) {
        if (budget->ops != 0 && d.ops > budget->ops + d.granted)
          mark_stop(d, StopKind::Terminate,
                    std::string("terminated: ") + kBudgetToken + " (after " + std::to_string(d.ops) + " operations)");
        else if (std::chrono::steady_clock::now() >= budget->deadline)
          mark_stop(d, StopKind::Terminate, std::string("terminated: ") + kTimeoutToken);
      }
      if (!d.stopped && d.limits.other_hook_ops != 0 && d.ops > d.limits.other_hook_ops + d.granted)
        mark_stop(d, StopKind::OperationLimit, "too many operations");
      stop_if_dropped(d);
      if (d.stopped) raise_pending_stop(L);
      break;
    }
    case LUA_HOOKCALL:
      // The outermost function (the chunk or the hook) is level 0, so a hook
      // may nest call_depth functions below it.
      if (too_deep(L, d.limits.call_depth + 1)) {
        mark_stop(d, StopKind::StackOverflow,
                  "stack overflow: more than " + std::to_string(d.limits.call_depth) + " nested calls");
        raise_pending_stop(L);
      }
      if ((++d.calls & 63) == 0) {
        if (deadline_passed()) mark_stop(d, StopKind::Terminate, std::string("terminated: ") + kTimeoutToken);
        stop_if_dropped(d);
        if (d.stopped) raise_pending_stop(L);
      }
      break;
    default:
      break;
  }
}

}  // namespace

void grant_allowance(lua_State* L, std::uint64_t ops, std::chrono::nanoseconds time) {
  auto& d = data(L);
  d.granted = ops > UINT64_MAX - d.granted ? UINT64_MAX : d.granted + ops;
  if (t_budget) t_budget->deadline += time;
}

namespace {

int stop_tostring(lua_State* L) {
  auto* s = static_cast<Stop*>(luaL_checkudata(L, 1, kStopMeta));
  lua_pushstring(L, s->text);
  return 1;
}

// How often xpcall runs a handler again on its own error before giving
// "error in error handling" (Lua nests the runs, up to its C stack of 200).
constexpr int kHandlerRuns = 200;

// The message handler of xpcall, on the error value on top: replaces it by
// the handler's result. Lua would run the handler where the error is raised,
// and a stop of the budget check is raised from inside the hook, where Lua
// runs no hook: a handler that loops there never ends. So it runs here,
// after the unwinding, as any other call; without the debug library a
// script cannot tell the difference.
void run_message_handler(lua_State* L, int handler) {
  auto& d = data(L);
  for (int run = 0; run < kHandlerRuns; ++run) {
    lua_pushvalue(L, handler);
    lua_insert(L, -2);
    const int status = lua_pcall(L, 1, 1, 0);
    if (d.stopped) raise_pending_stop(L);
    if (status == LUA_OK || status == LUA_ERRMEM) return;  // Lua runs no handler for a memory error
  }
  lua_pop(L, 1);
  lua_pushliteral(L, "error in error handling");
}

// pcall and xpcall that do not let a script catch a stop of the budget
// check. No Lua message handler is ever set in a plugin's state (see
// run_message_handler).
int protected_call(lua_State* L, bool with_handler) {
  auto& d = data(L);
  if (with_handler) {
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_replace(L, 1);
    lua_replace(L, 2);  // handler at 1, function at 2
  } else {
    luaL_checkany(L, 1);
  }
  const int base = with_handler ? 2 : 1;
  int status = lua_pcall(L, lua_gettop(L) - base, LUA_MULTRET, 0);
  if (d.stopped) raise_pending_stop(L);
  if (status != LUA_OK) {
    d.raised = nullptr;  // caught: the script has the text as it was raised
    if (with_handler && status != LUA_ERRMEM) run_message_handler(L, 1);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, base);
  return lua_gettop(L) - base + 1;
}

int safe_pcall(lua_State* L) { return protected_call(L, false); }
int safe_xpcall(lua_State* L) { return protected_call(L, true); }

int env_newindex(lua_State* L) {
  lua_rawset(L, 1);
  return 0;
}

}  // namespace

StateData& data(lua_State* L) { return **static_cast<StateData**>(lua_getextraspace(L)); }

void push_stop(lua_State* L, StopKind kind, std::string_view text) {
  auto* s = static_cast<Stop*>(lua_newuserdatauv(L, sizeof(Stop) + text.size(), 0));
  s->kind = kind;
  std::memcpy(s->text, text.data(), text.size());
  s->text[text.size()] = '\0';
  luaL_setmetatable(L, kStopMeta);
}

void raise_stop(lua_State* L, StopKind kind, const char* text) {
  push_stop(L, kind, text);
  lua_error(L);
  std::abort();  // not reached
}

bool out_of_time(lua_State* L, const char* where) {
  auto& d = data(L);
  if (!d.stopped && deadline_passed()) stop_for_time(L, std::string("in ") + where);
  stop_if_dropped(d);
  return d.stopped;
}

void stop_for_time(lua_State* L, std::string_view why) {
  mark_stop(data(L), StopKind::Terminate, std::string("terminated: ") + kTimeoutToken + " (" + std::string(why) + ")");
}

void push_pending_stop(lua_State* L) {
  auto& d = data(L);
  push_stop(L, d.stop_kind, d.stop_text);
}

void raise_pending_stop(lua_State* L) {
  push_pending_stop(L);
  lua_error(L);
  std::abort();  // not reached
}

namespace {

// Whether a text begins as Lua's positioned errors do ("name:12: ...").
bool has_place(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t i = colon + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > colon + 1 && i < text.size() && text[i] == ':';
}

}  // namespace

void note_raise(lua_State* L) {
  if (lua_type(L, -1) != LUA_TSTRING) return;
  auto& d = data(L);
  const void* raised = lua_topointer(L, -1);
  // A walk raising its callback's error again keeps the callback's place.
  if (raised == d.raised) return;
  std::size_t n;
  const char* text = lua_tolstring(L, -1, &n);
  if (has_place(std::string_view(text, n))) return;
  // As luaL_where, without a Lua string: the state may be at its memory cap.
  lua_Debug ar;
  if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) return;
  d.raised_where = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
  d.raised = raised;
}

void pass_through_raise(lua_State* L) {
  if (lua_type(L, -1) != LUA_TSTRING) return;
  auto& d = data(L);
  const void* raised = lua_topointer(L, -1);
  if (raised == d.raised) return;
  d.raised = raised;
  d.raised_where.clear();
}

namespace {
int push_string_body(lua_State* L) {
  const auto* text = static_cast<const std::string_view*>(lua_touserdata(L, 1));
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}
}  // namespace

bool push_string_protected(lua_State* L, std::string_view text) {
  lua_pushcfunction(L, push_string_body);
  lua_pushlightuserdata(L, &text);
  return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

std::string error_with_place(lua_State* L) {
  std::size_t n;
  const char* text;
  {
    // A number becomes a string here, where no protected call is around.
    Uncapped converting(L);
    text = lua_tolstring(L, -1, &n);
  }
  std::string out(text, n);
  const auto& d = data(L);
  if (d.raised && d.raised == lua_topointer(L, -1) && !d.raised_where.empty()) out.insert(0, d.raised_where);
  return out;
}

std::optional<std::pair<StopKind, std::string>> as_stop(lua_State* L, int idx) {
  auto* s = static_cast<Stop*>(luaL_testudata(L, idx, kStopMeta));
  if (!s) return std::nullopt;
  return std::pair{s->kind, std::string(s->text)};
}

std::unique_ptr<State> State::create(const PluginLimits& limits) {
  std::unique_ptr<State> s(new State());
  s->data_ = std::make_unique<StateData>();
  auto& d = *s->data_;
  d.limits = limits;
  // A string of the string limit; any other block, as much or eight times an
  // array part of the array limit (16 MiB): room too for the engine's string
  // table (8 bytes a string) of a large site, since a table that may not grow
  // makes every new string collect all garbage first (a hook holding the keys
  // of 300,000 pages timed out).
  std::size_t array_bytes = 16;
  while (array_bytes < limits.array_size * 16) array_bytes <<= 1;
  d.string_cap = limits.string_size + 64;  // until the string header is known
  d.single_cap = std::max(d.string_cap, 8 * array_bytes + 64);
  // A state near its cap collects its garbage at every allocation: a
  // site-wide hook holding 50 MiB of a 300,000-page site under a 64 MiB cap
  // ran twenty times longer than one of 100,000 pages.
  d.total_cap = std::max<std::size_t>(std::size_t{256} << 20, 8 * d.single_cap);
  s->L_ = lua_newstate(allocate, &d);
  if (!s->L_) return nullptr;
  lua_State* L = s->L_;
  *static_cast<StateData**>(lua_getextraspace(L)) = &d;

  // A __close of the script sees the stop value: its metatable must stay out
  // of reach, or a __gc written there would run with the hooks off at the
  // next stop's collection.
  luaL_newmetatable(L, kStopMeta);
  lua_pushcfunction(L, stop_tostring);
  lua_setfield(L, -2, "__tostring");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);

  // A string's block is its header, its bytes and a terminating zero: the
  // cap of one string is the string limit exactly, not a few bytes more.
  {
    constexpr std::size_t probe = 100;  // a long string, not interned
    const std::string bytes(probe, 'x');
    lua_pushlstring(L, bytes.data(), probe);
    lua_pop(L, 1);
    if (d.last_string > probe + 1) d.string_cap = limits.string_size + (d.last_string - probe);
  }
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_settop(L, 0);
  open_bounded_patterns(L);
  open_bounded_strings(L);
  open_bounded_table(L);
  open_bounded_metatables(L);

  lua_pushglobaltable(L);
  for (const char* name : {"load", "loadfile", "dofile", "require", "collectgarbage", "print", "_G"}) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  lua_pushcfunction(L, safe_pcall);
  lua_setfield(L, -2, "pcall");
  lua_pushcfunction(L, safe_xpcall);
  lua_setfield(L, -2, "xpcall");
  lua_getfield(L, -1, "string");
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  lua_pop(L, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, kHiddenGlobals);

  // Strings share one metatable: keep scripts from changing it.
  lua_pushliteral(L, "");
  lua_getmetatable(L, -1);
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 2);

  lua_newtable(L);  // the metatable of every fresh environment
  lua_getfield(L, LUA_REGISTRYINDEX, kHiddenGlobals);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, env_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setfield(L, LUA_REGISTRYINDEX, kEnvMeta);

  lua_sethook(L, on_hook, LUA_MASKCOUNT | LUA_MASKCALL, 64);
  // Generational, with a young collection after the heap has grown by half
  // (Lua's default is a fifth): a site walk makes a page object and its
  // link maps for every page and drops them at once, and the E-E-A-T walk
  // of the JDK docs spent about 15 % less of its thread's time. A state
  // short of memory still collects in full before it fails.
  lua_gc(L, LUA_GCGEN, 50, 0);
  d.capped = true;
  return s;
}

State::~State() {
  if (L_) lua_close(L_);
  if (data_ && data_->shared_used) data_->shared_used->fetch_sub(data_->shared_taken, std::memory_order_relaxed);
}

void State::share_memory(std::atomic<std::size_t>& used, std::size_t cap) {
  auto& d = *data_;
  d.shared_taken = share_rounded(d.used);
  used.fetch_add(d.shared_taken, std::memory_order_relaxed);
  d.shared_used = &used;
  d.shared_cap = std::max(cap, d.total_cap);
}

namespace {

constexpr const char* kSharedTables = "brinvalk.shared";

// The tables every run reaches through the globals (the libraries, `unit`)
// are the state's own, not the run's: a run that wrote into them would hand
// its values to whichever later run takes this state. The first run notes
// their entries and metatables; every run after puts them back.
void restore_shared_tables(lua_State* L) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kSharedTables) == LUA_TNIL) {
    lua_pop(L, 1);
    lua_newtable(L);  // { { table, copy, metatable or false }, ... }
    lua_getfield(L, LUA_REGISTRYINDEX, kHiddenGlobals);
    lua_Integer n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      if (lua_type(L, -1) == LUA_TTABLE) {
        lua_createtable(L, 4, 0);
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, 1);
        lua_newtable(L);
        lua_Integer entries = 0;
        lua_pushnil(L);
        while (lua_next(L, -4)) {
          lua_pushvalue(L, -2);
          lua_insert(L, -2);
          lua_rawset(L, -4);
          ++entries;
        }
        lua_rawseti(L, -2, 2);
        if (!lua_getmetatable(L, -2)) lua_pushboolean(L, 0);
        lua_rawseti(L, -2, 3);
        lua_pushinteger(L, entries);
        lua_rawseti(L, -2, 4);
        lua_rawseti(L, -5, ++n);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSharedTables);
    return;
  }
  const int list = lua_gettop(L);
  for (lua_Integer i = 1; lua_rawgeti(L, list, i) == LUA_TTABLE; ++i) {
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    const int table = lua_gettop(L) - 1, copy = table + 1;
    // Changing or clearing a present key is allowed while the walk goes on.
    lua_Integer kept = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
      lua_pushvalue(L, -2);
      lua_rawget(L, copy);
      if (!lua_rawequal(L, -1, -2)) {
        lua_pushvalue(L, -3);
        lua_insert(L, -2);
        lua_rawset(L, table);
        lua_pop(L, 1);
      } else {
        lua_pop(L, 2);
        ++kept;
      }
    }
    // Every entry of the copy still there as it was (the usual run): none
    // was taken out, and the walk over the copy would put nothing back.
    lua_rawgeti(L, table - 1, 4);
    const bool whole = lua_tointeger(L, -1) == kept;
    lua_pop(L, 1);
    if (!whole) {
      lua_pushnil(L);
      while (lua_next(L, copy)) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, table) == LUA_TNIL) {
          lua_pop(L, 1);
          lua_pushvalue(L, -2);
          lua_insert(L, -2);
          lua_rawset(L, table);
        } else {
          lua_pop(L, 2);
        }
      }
    }
    lua_rawgeti(L, -3, 3);
    if (lua_toboolean(L, -1))
      lua_setmetatable(L, table);
    else {
      lua_pop(L, 1);
      lua_pushnil(L);
      lua_setmetatable(L, table);
    }
    lua_pop(L, 3);
  }
  lua_settop(L, list - 1);
}

}  // namespace

void State::begin_run() {
  auto& d = *data_;
  d.raised = nullptr;
  d.ops = 0;
  d.calls = 0;
  d.granted = 0;
  d.walks = 0;
  d.stopped = false;
  d.state_taken_up = false;
  lua_settop(L_, 0);
  restore_shared_tables(L_);
  begin_metatables_run(L_);
}

void push_fresh_env(lua_State* L) {
  lua_newtable(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kEnvMeta);
  lua_setmetatable(L, -2);
}

namespace {
int write_dump(lua_State*, const void* p, std::size_t sz, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
  return 0;
}
}  // namespace

Expected<std::string> compile(const std::string& text, const std::string& chunk_name) {
  PluginLimits loose;
  auto state = State::create(loose);
  if (!state) return tl::unexpected(std::string("cannot create a script engine"));
  lua_State* L = state->L();
  std::string name = "=" + chunk_name;
  int rc = luaL_loadbufferx(L, text.data(), text.size(), name.c_str(), "t");
  if (rc != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    return tl::unexpected(std::string(msg ? msg : "syntax error"));
  }
  std::string out;
  lua_dump(L, write_dump, &out, 0);
  return out;
}

Expected<void> load_chunk(State& state, const std::string& bytecode, const std::string& chunk_name) {
  lua_State* L = state.L();
  std::string name = "=" + chunk_name;
  if (luaL_loadbufferx(L, bytecode.data(), bytecode.size(), name.c_str(), "b") != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "cannot load the compiled script";
    lua_pop(L, 1);
    return tl::unexpected(text);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, kChunkKey);
  return {};
}

void push_chunk(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kChunkKey); }

std::string blank_comment_block(std::string_view script) {
  // The leading lines that are blank or `//` comments (the manifest block
  // among them) become empty lines; the rest is Lua.
  std::string out;
  out.reserve(script.size());
  std::size_t pos = 0;
  bool leading = true;
  while (pos < script.size()) {
    auto end = script.find('\n', pos);
    auto line = script.substr(pos, end == std::string_view::npos ? script.size() - pos : end - pos);
    if (leading) {
      auto trimmed = core::trim_unicode_ws(line);
      if (trimmed.empty() || trimmed.substr(0, 2) == "//") {
        line = {};
      } else {
        leading = false;
      }
    }
    out.append(line);
    if (end == std::string_view::npos) break;
    out += '\n';
    pos = end + 1;
  }
  return out;
}

}  // namespace lua
}  // namespace brinvalk::plugins
