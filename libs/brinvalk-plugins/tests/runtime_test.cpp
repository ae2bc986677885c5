#include <gtest/gtest.h>
#include <malloc.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "brinvalk/core/cancel_scope.hpp"
#include "brinvalk/core/json/writer.hpp"

#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/runtime.hpp"
#include "lua/engine.hpp"
#include "lua/pool.hpp"
#include "lua/values.hpp"

namespace brinvalk::plugins {
namespace {

namespace fs = std::filesystem;

std::string header(std::string_view id = "t", std::string_view extra = "") {
  return "//! id = \"" + std::string(id) + "\"\n//! name = \"Test\"\n" + std::string(extra);
}

std::shared_ptr<LoadedPlugin> load(const std::string& text, PluginLimits limits = {}) {
  auto p = load_plugin(text, std::nullopt, limits, std::nullopt, [&](const Manifest& m) {
    auto c = PluginContext::create(m.id, limits, std::nullopt);
    c->update_settings(m.settings);
    return c;
  });
  EXPECT_TRUE(p) << p.error().message;
  return p ? *p : nullptr;
}

// For hooks whose subject is not their time: the page hook's 500 ms of wall
// clock only guards, and a loaded machine stalled a quick hook past it.
PluginLimits guarded(PluginLimits limits = {}) {
  limits.page_hook_time = std::chrono::seconds(60);
  return limits;
}

core::PageRecord page(std::string url = "http://127.0.0.1/") {
  core::PageRecord r;
  r.url = std::move(url);
  r.fetch.status = 200;
  return r;
}

TEST(HookLimits, FailureKinds) {
  struct Case {
    const char* name;
    const char* body;
    HookFailureKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      // Lua instructions are cheap: an endless loop meets the deadline
      // before the budget only when each turn does native work.
      {"endless loop", "while true do local s = string.rep('ab', 200000):upper() end", HookFailureKind::Timeout,
       "plugin-timeout"},
      {"endless loop inside pcall",
       "while true do pcall(function() while true do local s = string.rep('ab', 200000):upper() end end) end",
       HookFailureKind::Timeout, "plugin-timeout"},
      {"tight loop", "while true do end", HookFailureKind::OperationLimit, "plugin-operation-budget"},
      {"budget", "local n = 0 for i = 1, 1e7 do n = n + 1 end", HookFailureKind::OperationLimit,
       "plugin-operation-budget (after 1000064 operations)"},
      {"recursion", "local function f(n) return 1 + f(n + 1) end return f(1)", HookFailureKind::StackOverflow,
       "stack overflow"},
      {"huge string", "local s = string.rep('x', 1 << 30)", HookFailureKind::DataTooLarge, "data too large"},
      {"growing string", "local s = 'x' for i = 1, 30 do s = s .. s end", HookFailureKind::DataTooLarge,
       "data too large"},
      {"script error", "nosuchfunction()", HookFailureKind::Script, "attempt to call a nil value"},
      {"thrown string", "error('plugin-operation-budget', 0)", HookFailureKind::Script, "plugin-operation-budget"},
      {"error object", "error(setmetatable({}, { __tostring = function() return 'bad input' end }))",
       HookFailureKind::Script, "bad input"},
      {"error object whose text fails", "error(setmetatable({}, { __tostring = function() error('no') end }))",
       HookFailureKind::Script, "(error object is a table value)"},
      {"error object whose text loops", "error(setmetatable({}, { __tostring = function() while true do end end }))",
       HookFailureKind::Script, "(error object is a table value)"},
      {"self-referencing column", "local t = {} t.me = t return { columns = { c = t } }", HookFailureKind::Script,
       "column 'c': value cannot be converted to JSON: a table contains itself"},
      {"string result", "return 'x'", HookFailureKind::Script, "on_page must return () or a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + "function on_page(page)\n" + c.body + "\nend\n");
    ASSERT_TRUE(p);
    auto r = call_on_page(*p, page());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << r.error().message;
    EXPECT_FALSE(current_budget().has_value());
  }
}

// The string limit is exact: a string of the limit's length passes, one
// byte more is too large, however it is built.
TEST(HookLimits, StringLimitIsExact) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"string.rep('x', 1048576)", true},
      {"string.rep('x', 1048575) .. 'y'", true},
      {"string.rep('x', 1048577)", false},
      {"string.rep('x', 1048576) .. 'y'", false},
      {"table.concat({ string.rep('x', 1048576), 'y' })", false},
  };
  for (const auto& [expr, passes] : cases) {
    SCOPED_TRACE(expr);
    auto q = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + "function on_page(page)\nlocal s = " + expr +
                      "\nreturn { columns = { c = #s } }\nend\n",
                  guarded());
    ASSERT_TRUE(q);
    auto r = call_on_page(*q, page());
    if (passes) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->columns[0].second, core::json::Value(1048576));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, HookFailureKind::DataTooLarge) << r.error().message;
    }
  }
}

// A hook nests up to 16 script functions below it; the library and API
// functions they call take no level, and a tail call reuses its caller's.
TEST(HookLimits, CallLevelsCountScriptFunctions) {
  const std::string nest = "local function r(n, f) if n == 0 then return (f()) end return 1 + r(n - 1, f) end\n";
  const std::vector<std::pair<std::string, bool>> cases = {
      // r(n, f) nests n + 1 frames of r, then f.
      {"r(14, function() return 0 end)", true},
      {"r(15, function() return 0 end)", false},
      {"r(14, function() return #string.format('%s', tostring(normalize_space(' x '))) end)", true},
      {"r(13, function() return #tostring(pcall(function() return 1 end)) end)", true},
      {"r(14, function() return #tostring(pcall(function() return 1 end)) end)", false},
      // Under a dozen library frames (pcall calling pcall), and after errors
      // caught in nested calls, the script's levels are counted the same.
      {"select('#', pcall(pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, "
       "function() return (r(13, function() return 0 end)) end))",
       true},
      {"select('#', pcall(pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, pcall, "
       "function() return (r(14, function() return 0 end)) end))",
       false},
      {"(function() for i = 1, 50 do pcall(r, 3, function() error('x') end) end "
       "return r(13, function() return 0 end) end)()",
       true},
      // Tail calls, into C or script functions, leave the count where it was.
      {"(function() local function t(i) return tostring(i) end for i = 1, 100 do t(i) end "
       "local function loop(n) if n == 0 then return 0 end return loop(n - 1) end loop(1000) "
       "return r(14, function() return 0 end) end)()",
       true},
  };
  for (const auto& [expr, passes] : cases) {
    SCOPED_TRACE(expr);
    auto q = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + nest + "function on_page(page)\nreturn { columns = { c = " +
                      expr + " } }\nend\n",
                  guarded());
    ASSERT_TRUE(q);
    auto r = call_on_page(*q, page());
    if (passes) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, HookFailureKind::StackOverflow) << r.error().message;
    }
  }
}

// A page value past the string limit (a title of megabytes) reaches the
// hook cut to the limit at a character boundary; building the page object
// once aborted the whole program on it.
TEST(HookLimits, APageValuePastTheStringLimitIsCut) {
  auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") +
                "function on_page(page)\n"
                    "return { columns = { c = #page.title .. (utf8.len(page.title) and ' whole' or ' broken') } }\nend\n",
                guarded());
  ASSERT_TRUE(p);
  auto huge = page("http://127.0.0.1/huge");
  std::string title = "x";
  for (int i = 0; i < 1'500'000; ++i) title += "\u00e9";
  huge.data.emplace().titles = {title};
  auto r = call_on_page(*p, huge);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->columns.size(), 1u);
  EXPECT_EQ(r->columns[0].second, core::json::Value("1048575 whole"));
}

// Links that do not fit the plugin's limits fail each read the hook makes,
// not only the first: a caught failure leaves them still to be built.
TEST(HookLimits, PageLinksPastTheLimitsFailEveryRead) {
  PluginLimits limits = guarded();
  limits.string_size = 200;
  limits.array_size = 10;
  auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") +
                    "function on_page(page)\n"
                    "local first = pcall(function() return page.links end)\n"
                    "local second = pcall(function() return page.links end)\n"
                    "return { columns = { c = tostring(first) .. ' ' .. tostring(second) } }\nend\n",
                limits);
  ASSERT_TRUE(p);
  auto many = page();
  auto& links = many.data.emplace().links;
  for (int i = 0; i < 300; ++i) {
    core::Link l;
    l.from = many.url;
    l.to = "http://127.0.0.1/" + std::to_string(i);
    links.push_back(l);
  }
  auto r = call_on_page(*p, many);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->columns.size(), 1u);
  EXPECT_EQ(r->columns[0].second, core::json::Value("false false"));
}

// Work that Lua does in C, where the instruction hook never runs: each
// hook ends at its deadline (or at once), as a failure of the plugin.
// A hook that waits for the analysis beside it (or for nothing) keeps the
// time it had left.
TEST(HookLimits, TimeWaitedOutsideTheBudgetMovesTheDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  BudgetScope scope(HookBudget{deadline, 0});
  {
    OutsideBudget outside;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(current_budget()->deadline - deadline, std::chrono::milliseconds(5));
}

TEST(HookLimits, LibraryWorkInCEndsAtTheDeadline) {
  struct Case {
    const char* body;
    HookFailureKind kind;
    const char* text;
    std::chrono::milliseconds deadline = std::chrono::milliseconds(100);
  };
  const std::string bomb = "local s, p = ('a'):rep(26), ('a?'):rep(26) .. ('a'):rep(26) .. 'b'\n";
  const std::vector<Case> cases = {
      {"setmetatable({}, { __gc = function() while true do end end }) local t = {} for i = 1, 1e5 do t[i] = {} end",
       HookFailureKind::Script, "'__gc' metamethods are not available"},
      {"setmetatable({}, { __mode = 'k' })", HookFailureKind::Script, "weak keys (__mode 'k') are not available"},
      // Weak keys added to the metatable afterwards reach no table: without
      // them, the collector's marking of this chain was quadratic (minutes).
      {"local mt, ts, prev = {}, {}, {} for j = 1, 4 do ts[j] = setmetatable({}, mt) end mt.__mode = 'k' "
       "for i = 1, 240000 do local k = {} ts[i % 4 + 1][prev] = k prev = k end",
       HookFailureKind::OperationLimit, "plugin-operation-budget", std::chrono::seconds(30)},
      {"string.find(('a'):rep(1e5), ('.-'):rep(12) .. 'b')", HookFailureKind::Timeout, "plugin-timeout (in string.find)"},
      {"string.find(s, p)", HookFailureKind::Timeout, "plugin-timeout (in string.find)"},
      {"string.match(s, p)", HookFailureKind::Timeout, "plugin-timeout (in string.match)"},
      {"for m in s:gmatch(p) do end", HookFailureKind::Timeout, "plugin-timeout (in string.gmatch)"},
      {"s:gsub(p, '')", HookFailureKind::Timeout, "plugin-timeout (in string.gsub)"},
      {"string.find(('('):rep(1 << 20), '%b()')", HookFailureKind::Timeout, "plugin-timeout (in string.find)"},
      {"pcall(string.find, s, p) while true do end", HookFailureKind::Timeout, "plugin-timeout (in string.find)"},
      {"xpcall(string.find, function(e) return 'caught' end, s, p)", HookFailureKind::Timeout, "plugin-timeout"},
      {"table.move({}, 1, math.maxinteger - 1, 2, {})", HookFailureKind::Timeout, "plugin-timeout (in table.move)"},
      {"table.insert(setmetatable({}, { __len = function() return math.maxinteger - 1 end }), 1, 0)",
       HookFailureKind::Timeout, "plugin-timeout (in table.insert)"},
      {"table.remove(setmetatable({}, { __len = function() return math.maxinteger - 1 end }), 1)",
       HookFailureKind::Timeout, "plugin-timeout (in table.remove)"},
      // Each element read through an __index chain of 2,000 tables, in C
      // (seconds past a deadline that the set-up leaves room for, also on a
      // loaded machine).
      {"local t = {} for i = 1, 1999 do t = setmetatable({}, { __index = t }) end table.unpack(t, 1, 999000)",
       HookFailureKind::Timeout, "plugin-timeout (in table.unpack)", std::chrono::seconds(3)},
      {"local t = { string.byte(('\\0'):rep(999000), 1, -1) } "
       "for i = 1, 1999 do t = setmetatable({}, { __index = t }) end table.concat(t, '', 1, 999000)",
       HookFailureKind::Timeout, "plugin-timeout (in table.concat)", std::chrono::seconds(3)},
      // strcoll between NULs: a MiB of them in every comparison. The sort of
      // the 100 strings alone ended within the deadline on a fast machine:
      // the 3,000 places hold them again and again.
      {"local s, u, t = ('\\0'):rep(1000000), {}, {} for i = 1, 100 do u[i] = s .. i end "
       "for i = 1, 3000 do t[i] = u[i % 100 + 1] end table.sort(t)",
       HookFailureKind::Timeout, "plugin-timeout (in table.sort)", std::chrono::seconds(3)},
      // Lua runs a message handler with the hooks off when the hook raises.
      {"xpcall(function() while true do end end, function(e) while true do end end)",
       HookFailureKind::OperationLimit, "plugin-operation-budget", std::chrono::seconds(30)},
      {"xpcall(error, function(e) while true do local s = string.rep('ab', 200000):upper() end end)",
       HookFailureKind::Timeout, "plugin-timeout"},
      {"local x <close> = setmetatable({}, { __close = function() while true do end end }) while true do end",
       HookFailureKind::OperationLimit, "plugin-operation-budget", std::chrono::seconds(30)},
      {"local n, s = {}, ('a'):rep(4000) .. 'b' for i = 1, 1e5 do n[i] = s end contains_any_ci(('a'):rep(1 << 20), n)",
       HookFailureKind::Timeout, "plugin-timeout (in contains_any_ci)"},
      // One string reached from every element: JSON would copy it each time.
      {"local s, t = ('x'):rep(1 << 20), {} for i = 1, 100 do t[i] = s end return json_stringify(t)",
       HookFailureKind::Script, "larger than 64 MiB", std::chrono::seconds(30)},
      // Each empty match adds the whole replacement.
      {"regex_replace(('a'):rep(1 << 16), '', ('x'):rep(1 << 16))", HookFailureKind::Script,
       "result of regex_replace exceeds the string size limit", std::chrono::seconds(30)},
      {"local t = {} for i = 1, 60 do t = { t, t } end return { columns = { c = t } }", HookFailureKind::Timeout,
       "plugin-timeout (in a conversion to JSON)"},
      {"print(setmetatable({}, { __tostring = function() while true do end end }))", HookFailureKind::OperationLimit,
       "plugin-operation-budget", std::chrono::seconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    PluginLimits limits;
    limits.page_hook_time = c.deadline;
    auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + "function on_page(page)\n" + bomb +
                      "if page.url:find('/ok', 1, true) then return nil end\n" + c.body + "\nend\n",
                  limits);
    ASSERT_TRUE(p);
    auto r = call_on_page(*p, page());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << r.error().message;
    EXPECT_EQ(p->stats().consecutive_errors, 1u);
    // The state that ran it serves the next call.
    EXPECT_TRUE(call_on_page(*p, page("http://127.0.0.1/ok")));
  }
}

// A crawl's stop drops the page its hooks run on: a hook with no limits to
// meet ends once the flag is set, and the plugin counts no failure for it.
TEST(HookLimits, DroppedRunEndsWithoutCountingAsFailure) {
  PluginLimits limits;
  limits.page_hook_time = std::chrono::seconds(60);  // a failure guard only
  limits.page_hook_ops = 0;
  limits.other_hook_ops = 0;
  limits.failure_threshold = 1;
  for (const char* body : {"while true do end", "while true do local s = string.rep('ab', 1000):upper() end"}) {
    SCOPED_TRACE(body);
    auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + "function on_page(page)\n" + body + "\nend\n",
                  limits);
    ASSERT_TRUE(p);
    std::atomic<bool> dropped{false};
    std::optional<tl::expected<PageHookResult, HookFailure>> r;
    std::thread run([&] {
      core::CancelScope scope(&dropped);
      r = call_on_page(*p, page());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dropped = true;
    run.join();
    ASSERT_TRUE(r && !*r);
    EXPECT_NE(r->error().message.find("the crawl stopped"), std::string::npos) << r->error().message;
    EXPECT_EQ(p->stats().consecutive_errors, 0u);
    EXPECT_TRUE(p->enabled());
  }
}

// RE2 cannot be interrupted, and falls back to a search of text length ×
// program size steps when its DFA gives up ((?:a*)*a{1000}b over 64 KiB of
// "a" takes about 2 s): a search the time left may not cover runs on a
// helper, and the hook ends at its deadline. The quick searches' texts are
// of the largest size a string may have, so that a limit that leaves them
// room on a loaded machine still may not cover them.
TEST(HookLimits, LongRegexSearchesEndAtTheDeadline) {
  PluginLimits limits;
  limits.page_hook_time = std::chrono::milliseconds(250);
  auto p = load(header("t", "//! [[columns]]\n//! id = \"c\"\n") + R"(
local slow = '(?:a*)*a{1000}b'
function on_page(page)
  local kind = page.url:match('/(%a+)$')
  if kind == 'match' then return { c = regex_match(('a'):rep(1 << 16), slow) } end
  if kind == 'captures' then return { c = regex_captures(('a'):rep(1 << 16), slow) } end
  if kind == 'short' then return { c = regex_match(('a'):rep(100), slow) } end
  -- Long, but quick for RE2: the helper's answer comes back.
  return { c = { regex_match(('a'):rep((1 << 20) - 1) .. 'b', 'a+b$'),
                 #regex_find_all(('a'):rep((1 << 20) - 3) .. 'bab', 'b') } }
end
)",
                limits);
  auto r = call_on_page(*p, page("http://127.0.0.1/long"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(core::json::to_compact_text(r->columns.at(0).second), "[true,2]");

  r = call_on_page(*p, page("http://127.0.0.1/match"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HookFailureKind::Timeout);
  EXPECT_EQ(r.error().message, "terminated: plugin-timeout (in regex_match)");
  // While that search still runs, the plugin starts no other long one.
  r = call_on_page(*p, page("http://127.0.0.1/captures"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HookFailureKind::Timeout);
  EXPECT_EQ(r.error().message,
            "terminated: plugin-timeout (regex_captures: a search of this plugin that ran out of time still runs)");
  // Searches the time covers run as before.
  r = call_on_page(*p, page("http://127.0.0.1/short"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->columns.at(0).second, core::json::Value(false));
  // The search given up on ends on its own.
  const auto& given_up = *p->context()->searches_given_up();
  for (int i = 0; i < 6000 && given_up.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(given_up.load(), 0);
}

TEST(HookLimits, TwentyFailuresInARowSwitchThePluginOff) {
  auto p = load(header() + "function on_page(page)\n if page.url:find('ok') then return nil end error('boom', 0)\nend\n");
  for (int i = 0; i < 19; ++i) ASSERT_FALSE(call_on_page(*p, page()));
  ASSERT_TRUE(call_on_page(*p, page("http://127.0.0.1/ok")));
  for (int i = 0; i < 19; ++i) ASSERT_FALSE(call_on_page(*p, page()));
  EXPECT_TRUE(p->enabled());
  ASSERT_FALSE(call_on_page(*p, page()));
  EXPECT_FALSE(p->enabled());
  EXPECT_EQ(p->stats().consecutive_errors, 20u);
  EXPECT_EQ(p->disabled_reason(), "auto-disabled after 20 consecutive failures; last: boom");
  auto log = p->context()->log_entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, "plugin auto-disabled after repeated failures");
  EXPECT_EQ(log.back().level, 3);
  // Switched on again, the counters stay: the next failure switches it off at once.
  p->set_enabled(true);
  ASSERT_FALSE(call_on_page(*p, page()));
  EXPECT_FALSE(p->enabled());
  EXPECT_EQ(p->stats().consecutive_errors, 21u);
}

// A failure's message is kept as a log line is: its first 2000 characters
// and its length, wherever it goes (the failure, the stats).
TEST(HookLimits, AHugeErrorMessageIsCut) {
  auto p = load(header() + "function on_page(page) error(string.rep('e', 1000000), 0) end\n");
  auto r = call_on_page(*p, page());
  ASSERT_FALSE(r);
  const std::string shown = std::string(2000, 'e') + "\xE2\x80\xA6 (1000000 bytes in all)";
  EXPECT_EQ(r.error().message, shown);
  EXPECT_EQ(p->stats().last_error, shown);
}

TEST(HookLimits, ThresholdZeroNeverSwitchesOff) {
  PluginLimits limits;
  limits.failure_threshold = 0;
  auto p = load(header() + "function on_page(page) error('x') end\n", limits);
  for (int i = 0; i < 25; ++i) (void)call_on_page(*p, page());
  EXPECT_TRUE(p->enabled());
}

// A page hook runs on every crawl thread at once: the memory one plugin's
// states hold is capped together, and what a call left behind is not kept
// by the idle state it returns to.
TEST(HookLimits, MemoryIsCappedAcrossAPluginsStatesAndNotKeptAfterACall) {
  // 150 MB takes longer than a page call's time on a loaded machine: this
  // is about memory alone.
  PluginLimits limits;
  limits.page_hook_time = std::chrono::seconds(120);
  auto p = load(header() + "function on_page(page)\n local t = {}\n"
                           " for i = 1, 150 do t[i] = string.rep('x', 1000000) .. i end\n"
                           " return nil\nend\n",
                limits);
  ASSERT_TRUE(call_on_page(*p, page()));
  EXPECT_LT(p->state_bytes(), std::size_t{16} << 20);

  auto bytecode = lua::compile("x = 1", "cap");
  ASSERT_TRUE(bytecode) << bytecode.error();
  lua::StatePool pool(*bytecode, "cap", {}, nullptr, std::size_t{64} << 20);
  auto a = pool.take();
  auto b = pool.take();
  ASSERT_TRUE(a && b);
  auto run = [](lua::State& s, const char* code) {
    lua_State* L = s.L();
    if (luaL_loadstring(L, code) != LUA_OK) return std::string(lua_tostring(L, -1));
    int status = lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    return status == LUA_OK ? std::string("ok") : std::string("failed");
  };
  // Each state alone may hold 200 MB (its own cap is 256 MiB); the two together may not.
  const char* fill = "keep = {} for i = 1, 200 do keep[i] = string.rep('x', 1000000) .. i end";
  EXPECT_EQ(run(**a, fill), "ok");
  EXPECT_EQ(run(**b, fill), "failed");
  EXPECT_EQ(run(**a, "keep = nil"), "ok");
  lua_gc((*a)->L(), LUA_GCCOLLECT);
  lua_gc((*b)->L(), LUA_GCCOLLECT);
  EXPECT_EQ(run(**b, fill), "ok");
  EXPECT_GT(pool.memory(), std::size_t{200} << 20);
}

// A call that fails frees what it held: Lua raises by longjmp, past the
// destructors of the C++ objects of the function it leaves, so a call that
// failed an argument check after it had made its copies, or whose result
// Lua could not make (the state at its memory cap), kept them for good:
// some 55 MB here, outside every limit of the plugin. Near the cap the
// script allocates nothing outside a pcall, which would fail the hook.
TEST(HookLimits, FailedCallsFreeWhatTheyHeld) {
  const auto held = [] {
    const auto m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  auto limits = guarded();
  limits.page_hook_ops = limits.other_hook_ops;  // the fill takes more than a page's
  auto p = load(header() +
                    "function on_page(page)\n"
                    " local big = ('X '):rep(400000)\n"
                    " for i = 1, 10 do\n"
                    "  assert(not pcall(contains_ci, big, {}))\n"
                    "  assert(not pcall(starts_with_ci, big, {}))\n"
                    "  assert(not pcall(ends_with_ci, big, {}))\n"
                    " end\n"
                    " local keep, i, size = {}, 0, 0\n"
                    " local function fill() i = i + 1 keep[i] = ('y'):rep(size) .. i end\n"
                    " for _, s in ipairs({ 1000000, 10000, 100 }) do\n"
                    "  size = s\n"
                    "  while pcall(fill) do end\n"
                    " end\n"
                    " for k = 1, 10 do\n"
                    "  assert(not pcall(normalize_space, big))\n"
                    "  assert(not pcall(string.upper, big))\n"
                    "  assert(not pcall(regex_replace, big, 'X', 'Y'))\n"
                    "  assert(not pcall(json_stringify, big))\n"
                    " end\n"
                    " return nil\n"
                    "end\n",
                limits);
  ASSERT_TRUE(p);
  const auto before = held();
  auto r = call_on_page(*p, page());
  ASSERT_TRUE(r) << r.error().message;
  // The state the pool keeps holds a few MB once collected.
  EXPECT_LT(held(), before + (std::size_t{16} << 20));
}

TEST(Sandbox, EscapesFailAndWriteNothing) {
  auto marker = fs::temp_directory_path() / ("brinvalk-sandbox-" + std::to_string(::getpid()));
  fs::remove(marker);
  const std::string m = marker.string();
  const std::vector<std::string> bodies = {
      "io.open('" + m + "', 'w'):write('x')",
      "os.execute('touch " + m + "')",
      "require('io').open('" + m + "', 'w')",
      "load(\"io.open('" + m + "', 'w')\")()",
      "loadfile('/etc/hostname')()",
      "dofile('/etc/hostname')",
      "string.dump(function() end)",
      "debug.sethook(function() end, '', 0)",
      "package.loadlib('libc.so.6', 'system')",
      "collectgarbage('stop')",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto p = load(header() + "function on_page(page)\n" + body + "\nend\n");
    ASSERT_TRUE(p);
    auto r = call_on_page(*p, page());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HookFailureKind::Script);
    EXPECT_FALSE(fs::exists(marker));
  }
  // A binary chunk does not compile.
  auto binary = load_plugin(std::string("\x1bLua\x54\x00", 6) + "rest", std::nullopt, {}, std::nullopt,
                            [](const Manifest& mf) { return PluginContext::create(mf.id, {}, std::nullopt); });
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().kind, PluginError::Kind::Compile);
}

TEST(PageResults, ColumnsAndIssues) {
  auto p = load(header("seo", "//! [[columns]]\n//! id = \"a\"\n//! [[columns]]\n//! id = \"b\"\n"
                             "//! [[columns]]\n//! id = \"c\"\n") + R"(
function on_page(page)
  return { b = 2, other = 1, columns = { a = 1.0, b = 1, c = { [string.char(255)] = "x" .. string.char(254) }, zz = 3 },
           issues = { { id = "thin" }, { id = "x", kind = " Warning ", impact = "HIGH", detail = "d", url = "u" },
                      { id = "bytes", description = "caf\233", detail = string.char(255, 65) },
                      { id = "kinds", priority = "low", detail = 5, fix = "f", description = true, extra = "e" } } }
end
)");
  auto r = call_on_page(*p, page());
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->columns.size(), 3u);
  EXPECT_EQ(r->columns[0].first, "a");
  EXPECT_EQ(r->columns[0].second, core::json::Value(1.0));
  EXPECT_EQ(r->columns[1].second, core::json::Value(2));  // the top-level value wins
  // Bytes that are no UTF-8 text become U+FFFD, in keys and strings alike.
  EXPECT_EQ(r->columns[2].second, core::json::Value(core::json::Value::Object{{"\xEF\xBF\xBD", "x\xEF\xBF\xBD"}}));
  ASSERT_EQ(r->issues.size(), 4u);
  EXPECT_EQ(r->issues[0], (PluginIssue{"plugin.seo.thin", "", "", std::nullopt, std::nullopt, 0, 1}));
  EXPECT_EQ(r->issues[1], (PluginIssue{"plugin.seo.x", "", "", "d", "u", 1, 2}));
  EXPECT_EQ(r->issues[2].description, "caf\xEF\xBF\xBD");
  EXPECT_EQ(r->issues[2].detail, "\xEF\xBF\xBD" "A");
  // Only string values are read; other keys are passed over.
  EXPECT_EQ(r->issues[3], (PluginIssue{"plugin.seo.kinds", "", "f", std::nullopt, std::nullopt, 0, 0}));
  // One warning for the undeclared column, not repeated on the next page.
  ASSERT_TRUE(call_on_page(*p, page()));
  int warnings = 0;
  for (const auto& e : p->context()->log_entries())
    warnings += e.message == "ignoring undeclared column 'zz' (declare it in the manifest)";
  EXPECT_EQ(warnings, 1);
}

// What a script logs or raises may be any bytes; it leaves as UTF-8 text.
TEST(PageResults, LoggedAndRaisedBytesBecomeUtf8) {
  auto p = load(header() + R"(
function on_page(page)
  warn("log " .. string.char(255))
  error("boom " .. string.char(254) .. "\0end", 0)
end
)");
  auto r = call_on_page(*p, page());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, std::string("boom \xEF\xBF\xBD\0end", 12));
  ASSERT_FALSE(p->context()->log_entries().empty());
  EXPECT_EQ(p->context()->log_entries().front().message, "log \xEF\xBF\xBD");
}

// An API function's error names the line of its call in the hook's failure;
// a script that catches it gets the text as the function raised it, and an
// error the script raised keeps the place it gave, or none.
TEST(PageResults, AnApiErrorNamesTheLineOfItsCall) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"local x = 1\n  regex_match('a', '(')", "<memory>:6: invalid regex: missing ): ("},
      {"json_parse('[1] x')", "<memory>:5: invalid JSON: trailing characters at line 1 column 5"},
      {"local ok, e = pcall(regex_match, 'a', '(') error(e, 0)", "invalid regex: missing ): ("},
      {"print(setmetatable({}, { __tostring = function() error('no text', 0) end }))", "no text"},
      {"error('mine')", "<memory>:5: mine"},
      // A thrown table shows what it holds; one without a JSON form does not.
      {"error({ code = 42, why = 'bad' })", "(error object is a table value: {\"code\":42,\"why\":\"bad\"})"},
      {"error({ f = print })", "(error object is a table value)"},
  };
  for (const auto& [body, text] : cases) {
    auto p = load(header() + "\nfunction on_page(page)\n  " + body + "\nend\n");
    auto r = call_on_page(*p, page());
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().message, text) << body;
  }
}

// The desktop program runs under the user's locale; in tr_TR.UTF-8 the C
// library lowers "I" to itself, and de_DE collates "Z" after "a". Scripts
// see the "C" locale, in their top-level code and in hooks alike.
TEST(PageResults, ScriptsSeeTheCLocaleWhateverTheProgramRunsUnder) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "tr_TR.UTF-8 is not generated";
  auto p = load(header("loc", "//! [[columns]]\n//! id = \"lower\"\n//! [[columns]]\n//! id = \"upper\"\n"
                              "//! [[columns]]\n//! id = \"order\"\n//! [[columns]]\n//! id = \"at_load\"\n") + R"(
local at_load = string.lower("INTRO")
function on_page(page)
  local words = { "b", "Z", "a" }
  table.sort(words)
  return { columns = { lower = string.lower("Intro INDEX"), upper = ("title"):upper(),
                       order = table.concat(words, ","), at_load = at_load } }
end
)");
  auto r = call_on_page(*p, page());
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(r) << r.error().message;
  std::map<std::string, std::string> got;
  for (const auto& [id, value] : r->columns) got[id] = value.is_string() ? value.as_string() : "(not a text)";
  EXPECT_EQ(got["lower"], "intro index");
  EXPECT_EQ(got["upper"], "TITLE");
  EXPECT_EQ(got["order"], "Z,a,b");
  EXPECT_EQ(got["at_load"], "intro");
}

TEST(PageResults, IssueErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{ 'x' }", "issue must be a map"},
      {"{ { id = 'a', 'b' } }", "issue must be a map"},
      {"{ { id = 7 } }", "issue is missing a string `id`"},
      {"{ { kind = 'error' } }", "issue is missing a string `id`"},
      {"{ { id = 'a b' } }", "invalid issue id 'a b' (use letters, digits, _ - .)"},
      {"{ { id = '' } }", "invalid issue id '' (use letters, digits, _ - .)"},
      {"{ { id = 'a', kind = 'bad' } }", "invalid issue kind 'bad' (error|notice|improvement)"},
      {"{ { id = 'a', impact = ' high' } }", "invalid issue impact ' high' (low|medium|high)"},
      {"{ { id = 'a', impact = 'urgent', priority = 'low' } }", "invalid issue impact 'urgent' (low|medium|high)"},
      {"'x'", "`issues` must be an array"},
      // One long string reached from every issue, or from the columns and
      // the issues, is copied out each time: the result's room bounds them.
      {"(function() local s, l = ('x'):rep(1 << 20), {} for i = 1, 100 do l[i] = { id = 'a', detail = s } end "
       "return l end)()",
       "the issues hold more than 64 MiB of text"},
      {"(function() local s, l = ('x'):rep(1 << 20), {} for i = 1, 40 do l[i] = { id = 'a', fix = s } end "
       "return l end)(), v = (function() local s, t = ('y'):rep(1 << 20), {} for i = 1, 40 do t[i] = s end "
       "return t end)()",
       "the issues hold more than 64 MiB of text"},
  };
  for (const auto& [issues, text] : cases) {
    auto p = load(header("t", "//! [[columns]]\n//! id = \"v\"\n") + "function on_page(page) return { issues = " +
                  issues + " } end\n");
    auto r = call_on_page(*p, page());
    ASSERT_FALSE(r) << issues;
    EXPECT_EQ(r.error().message, text);
  }
  // A number under impact and low under priority; entries past 100 are not read.
  std::string many = "local l = {} for i = 1, 150 do l[i] = { id = 'i' .. i, impact = 1, priority = 'low' } end l[101] = 'x'";
  auto p = load(header() + "function on_page(page) " + many + " return { issues = l } end\n");
  auto r = call_on_page(*p, page());
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->issues.size(), 100u);
  EXPECT_EQ(r->issues[0].impact, 0);
}

// `//!` lines the manifest block does not hold are named with their line:
// past a blank line inside the block, their columns would just be missing;
// under a comment above the block, Lua's error alone names '//'.
TEST(Loading, ManifestLinesOutsideTheBlockAreNamed) {
  const std::string outside =
      "line 4: a `//!` line outside the manifest block; the block must open the script and ends at its first line "
      "that is not `//!`, so separate its sections with a bare `//!` line";
  auto gap = load(header() + "\n//! [[columns]]\n//! id = \"c\"\nfunction on_page(p) return { c = 1 } end\n");
  ASSERT_TRUE(gap);
  EXPECT_TRUE(gap->manifest().columns.empty());
  std::vector<std::string> warnings;
  for (const auto& e : gap->context()->log_entries())
    if (e.level == 2) warnings.push_back(e.message);
  EXPECT_EQ(warnings, std::vector<std::string>{outside + ": what it declares is not in the manifest"});

  auto commented = load_plugin("-- Copyright\n--\n\n" + header(), std::nullopt, {}, std::nullopt,
                               [](const Manifest&) { return std::shared_ptr<PluginContext>(); });
  ASSERT_FALSE(commented);
  EXPECT_EQ(commented.error().message,
            "<memory>: compile error: <memory>:4: unexpected symbol near '//' (" + outside + ")");

  // A block with bare `//!` separators, the way the built-in scripts write it, names nothing.
  auto separated = load("\n" + header("s", "//!\n//! [[columns]]\n//! id = \"c\"\n") + "function on_page(p) end\n");
  ASSERT_TRUE(separated);
  EXPECT_EQ(separated->manifest().columns.size(), 1u);
  EXPECT_TRUE(separated->context()->log_entries().empty());
}

TEST(Loading, ManifestFormsAndHooks) {
  auto ok = load("function manifest() return { id = 'f', name = 'F' } end\n"
                 "function on_page(p) end\nfunction on_load() end\nfunction on_tab_activate(a, b) end\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->manifest().id, "f");
  EXPECT_EQ(ok->hooks(), std::vector<std::string>{"on_page"});
  // A function under a hook's name with another number of parameters is no
  // hook; the plugin's log says why it never runs.
  std::vector<std::string> warnings;
  for (const auto& e : ok->context()->log_entries())
    if (e.level == 2) warnings.push_back(e.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "function on_load takes 0 parameters and is never called: a hook takes exactly one "
                          "(`function on_load(ctx)`)",
                          "function on_tab_activate takes 2 parameters and is never called: a hook takes exactly "
                          "one (`function on_tab_activate(ctx)`)"}));
  // Empty lists in the function form are empty tables.
  auto empty = load("function manifest() return { id = 'e', name = 'E', columns = {}, settings = {} } end\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->manifest().columns.empty());
  auto varargs = load(header() + "function on_page(page, ...) end\n");
  ASSERT_TRUE(varargs);
  EXPECT_TRUE(varargs->hooks().empty());
  ASSERT_EQ(varargs->context()->log_entries().size(), 1u);
  EXPECT_EQ(varargs->context()->log_entries()[0].message,
            "function on_page takes 1 parameter and '...' and is never called: a hook takes exactly one "
            "(`function on_page(page)`)");
  // A misspelt hook is named with the hook it was meant to be; helpers whose
  // names lie further from every hook, and local functions, are no hooks.
  auto misspelt = load(header() +
                       "function on_pgae(page) end\nfunction onPage(page) end\nfunction on_crawl_completed(ctx) end\n"
                       "function on_link(l) end\nfunction page_words(p) end\nlocal function on_laod(c) end\n"
                       "function on_tab_activate(ctx) end\n");
  ASSERT_TRUE(misspelt);
  EXPECT_EQ(misspelt->hooks(), std::vector<std::string>{"on_tab_activate"});
  warnings.clear();
  for (const auto& e : misspelt->context()->log_entries())
    if (e.level == 2) warnings.push_back(e.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "function onPage is not a hook and is never called: did you mean on_page?",
                          "function on_crawl_completed is not a hook and is never called: did you mean "
                          "on_crawl_complete?",
                          "function on_pgae is not a hook and is never called: did you mean on_page?"}));
  auto fail = [](const std::string& text, PluginLimits limits = {}) {
    auto p = load_plugin(text, std::nullopt, limits, std::nullopt,
                         [&](const Manifest& m) { return PluginContext::create(m.id, limits, std::nullopt); });
    return p ? std::string("loaded") : p.error().message;
  };
  EXPECT_EQ(fail("// note\n//! id = \"a\"\n//! name = \"A\"\n"),
            "<memory>: invalid manifest: no manifest: add a leading `//!` TOML block or a `function manifest()`");
  // Top-level code that fails above manifest() never defines it: the failure
  // is named, not only the missing manifest.
  for (const auto& [top, cause] : std::vector<std::pair<std::string, std::string>>{
           {"local limit = setting('limit')\n", "<memory>:1: the plugin API is not available while the script loads"},
           {"local cfg = nil\nlocal max = cfg.max\n", "<memory>:2: attempt to index a nil value (local 'cfg')"}}) {
    EXPECT_EQ(fail(top + "function manifest() return { id = 'f', name = 'F' } end\n"),
              "<memory>: invalid manifest: no manifest: add a leading `//!` TOML block or a `function manifest()` "
              "(the top-level code failed before it defined one: " + cause + ")");
  }
  EXPECT_EQ(fail(header("a", "//! tab_title = \"T\"\n") + "local cfg = nil\nlocal max = cfg.max\n" +
                 "function on_tab_activate(ctx) end\n"),
            "<memory>: invalid manifest: tab_title is set but `function on_tab_activate(ctx)` is not defined "
            "(the top-level code failed before it defined it: <memory>:5: attempt to index a nil value (local 'cfg'))");
  // A script's long error or id is cut in the load error as in a hook's failure.
  for (const char* text : {"function manifest() error(('x'):rep(1000000), 0) end\n",
                           "error(('x'):rep(1000000), 0)\nfunction manifest() return { id = 'f', name = 'F' } end\n",
                           "function manifest() return { id = ('x'):rep(1000000), name = 'F' } end\n"}) {
    const auto message = fail(text);
    EXPECT_LT(message.size(), 2300u) << text;
    EXPECT_NE(message.find(std::string(1800, 'x') + "\xE2\x80\xA6 (100"), std::string::npos) << text;
    EXPECT_TRUE(message.ends_with(" bytes in all)")) << text;
  }
  EXPECT_EQ(fail("function manifest() while true do local s = string.rep('ab', 200000):upper() end end\n"),
            "<memory>: invalid manifest: manifest(): terminated: plugin-timeout");
  // The top-level code before manifest() may take what a hook call's may;
  // manifest() itself keeps its own budget.
  EXPECT_EQ(fail("local t = {}\nfor i = 1, 40000 do t['k' .. i] = i end\n"
                 "function manifest() return { id = 'f', name = 'F' } end\n",
                 guarded()),
            "loaded");
  EXPECT_EQ(fail("local t = {}\nfor i = 1, 40000 do t['k' .. i] = i end\n"
                 "function manifest() while true do end end\n",
                 guarded())
                .rfind("<memory>: invalid manifest: manifest(): terminated: plugin-operation-budget", 0),
            0u);
  EXPECT_EQ(fail("function manifest() return 1 end\n"),
            "<memory>: invalid manifest: invalid type: integer `1`, expected struct Manifest");
  EXPECT_EQ(fail(header("a", "//! tab_title = \"T\"\n") + "function on_tab_activate() end\n"),
            "<memory>: invalid manifest: tab_title is set but `function on_tab_activate(ctx)` is not defined");
  EXPECT_EQ(fail(header() + "function manifest() return { id = 'x', name = 'x' } end\n"), "loaded");
  EXPECT_NE(fail(header() + "x = = 1\n").find("<memory>: compile error: <memory>:3:"), std::string::npos);
  EXPECT_EQ(fail(std::string(524'289, ' ')), "<memory>: script is 524289 bytes, limit is 524288");
  // Top-level code that fails fails every call before the hook runs.
  auto broken = load(header() + "function on_page(p) return nil end\nnosuch()\n");
  ASSERT_TRUE(broken);
  auto r = call_on_page(*broken, page());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("nosuch"), std::string::npos);
  // Failing before any hook is defined, it never runs: its log says so.
  for (const char* top : {"error('no config', 0)\n", "while true do end\n"}) {
    auto hookless = load(header() + top + "function on_page(p) return nil end\n");
    ASSERT_TRUE(hookless);
    EXPECT_TRUE(hookless->hooks().empty());
    ASSERT_EQ(hookless->context()->log_entries().size(), 1u) << top;
    EXPECT_EQ(hookless->context()->log_entries()[0].message.rfind(
                  "the top-level code failed before it defined any hook, so the plugin never runs: ", 0),
              0u);
  }
  EXPECT_EQ(load(header() + "error('no config', 0)\n")->context()->log_entries()[0].message,
            "the top-level code failed before it defined any hook, so the plugin never runs: no config");
  EXPECT_EQ(load(header() + "json_parse('x')\n")->context()->log_entries()[0].message.substr(0, 99),
            "the top-level code failed before it defined any hook, so the plugin never runs: <memory>:3: invalid");
  // Top-level work that fits the page hook's budget, done before the hooks
  // are defined (some 200,000 operations here), leaves them found. The time
  // limit only guards: the operations are counted, the clock runs on with load.
  PluginLimits counted_only;
  counted_only.page_hook_time = std::chrono::seconds(30);
  auto table_first = load(header("t", "//! [[columns]]\n//! id = \"n\"\n") +
                              "local words = {}\nfor i = 1, 40000 do words['w' .. i] = true end\n"
                              "function on_page(p) local n = 0 for _ in pairs(words) do n = n + 1 end "
                              "return { columns = { n = n } } end\n",
                          counted_only);
  ASSERT_TRUE(table_first);
  EXPECT_EQ(table_first->hooks(), std::vector<std::string>{"on_page"});
  EXPECT_TRUE(table_first->context()->log_entries().empty());
  auto counted = call_on_page(*table_first, page());
  ASSERT_TRUE(counted) << counted.error().message;
  ASSERT_EQ(counted->columns.size(), 1u);
  EXPECT_EQ(counted->columns[0].second, core::json::Value(40000));
  // Top-level code that reads a setting or logs defines its hooks all the
  // same, and loading leaves nothing in the plugin's log or state.
  auto api = load(header("t", "//! [[settings]]\n//! id = \"word\"\n//! default = \"hi\"\n") +
                  "local word = setting('word')\nlog('top ' .. word)\nstate_set('loaded', true)\n"
                  "function on_page(p) return { issues = { { id = 'w', detail = word } } } end\n");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->hooks(), std::vector<std::string>{"on_page"});
  EXPECT_TRUE(api->context()->log_entries().empty());
  EXPECT_FALSE(api->context()->state_has("loaded"));
  auto said = call_on_page(*api, page());
  ASSERT_TRUE(said) << said.error().message;
  EXPECT_EQ(said->issues[0].detail, "hi");
}

// Every start loads every script, disabled or not: top-level code that never
// ends holds a load for a page call's time, not for the other hooks' hour here.
// What the host does with a state outside a protected call (reading a
// value whose long keys it makes anew, making a numeric error a text)
// needs no room under the state's caps: a memory
// error outside a protected call is Lua's panic, which ended the program
// (a manifest() that left its state at the cap did so at every start).
TEST(HookLimits, HostWorkOnAStateAtItsCapNeedsNoRoom) {
  auto state = lua::State::create(PluginLimits{});
  ASSERT_TRUE(state);
  lua_State* L = state->L();
  lua_newtable(L);
  for (int i = 0; i < 20; ++i) {
    const std::string key = std::string(5000, 'k') + std::to_string(i);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushinteger(L, i);
    lua_rawset(L, -3);
  }
  lua_pushnumber(L, 2.5);
  lua_gc(L, LUA_GCCOLLECT);
  auto& d = lua::data(L);
  d.total_cap = d.used;  // not a byte left
  EXPECT_EQ(lua::error_with_place(L), "2.5");
  lua_pop(L, 1);
  auto json = lua::script_to_json(L, -1);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json->as_object().size(), 20u);
  lua_pop(L, 1);
}

TEST(Loading, EndlessTopLevelCodeEndsAtAPageCallsTime) {
  PluginLimits limits;
  limits.other_hook_time = std::chrono::hours(1);
  const std::string endless = "while true do local s = string.rep('x', 100000) end\n";
  auto p = load(header() + endless + "function on_page(p) return nil end\n", limits);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->hooks().empty());
  ASSERT_EQ(p->context()->log_entries().size(), 1u);
  EXPECT_EQ(p->context()->log_entries()[0].message,
            "the top-level code failed before it defined any hook, so the plugin never runs: terminated: "
            "plugin-timeout");
  auto no_block = load_plugin(endless + "function manifest() return { id = 'f', name = 'F' } end\n", std::nullopt,
                              limits, std::nullopt,
                              [&](const Manifest& m) { return PluginContext::create(m.id, limits, std::nullopt); });
  ASSERT_FALSE(no_block);
  EXPECT_NE(no_block.error().message.find("(the top-level code failed before it defined one: terminated: plugin-timeout)"),
            std::string::npos);
}

TEST(Loading, EachCallRunsInAFreshScope) {
  auto p = load(header() + "counter = (counter or 0) + 1\nfunction on_page(p) return { issues = { { id = 'n' .. counter } } } end\n");
  for (int i = 0; i < 3; ++i) {
    auto r = call_on_page(*p, page());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->issues[0].id, "plugin.t.n1");
  }
  // The library tables and `unit` are the same in every call: what a call
  // writes into them, replaces or takes out does not reach the next one.
  auto libs = load(header() +
                   "function on_page(p)\n"
                   "  local seen = tostring(string.seen) .. tostring(rawget(unit, 'seen')) .. type(table.insert) ..\n"
                   "    tostring(math.pi ~= 3) .. tostring(getmetatable(utf8))\n"
                   "  string.seen, table.insert, math.pi = 1, nil, 3\n"
                   "  rawset(unit, 'seen', 1)\n"
                   "  setmetatable(utf8, {})\n"
                   "  return { issues = { { id = 'i', detail = seen } } }\n"
                   "end\n");
  for (int i = 0; i < 3; ++i) {
    auto r = call_on_page(*libs, page());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->issues[0].detail, "nilnilfunctiontruenil");
  }
}

}  // namespace
}  // namespace brinvalk::plugins
