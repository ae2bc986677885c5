// The sandbox's own string pattern and table functions against Lua's, run
// in a plain state of Debian's liblua5.4: same results, same errors.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <regex>

#include "brinvalk/plugins/runtime.hpp"

namespace brinvalk::plugins {
namespace {

// Runs EXPR (in a function, so that it may be a statement list with a
// return) and writes every result, or the error, as one text.
const char* kProbe = R"(
local function show(ok, ...)
  local t = table.pack(...)
  local out = { ok and "ok" or "error" }
  for i = 1, t.n do
    local v = t[i]
    if type(v) == "table" then
      local items = {}
      for j = 1, #v do items[#items + 1] = type(v[j]) .. ":" .. tostring(v[j]) end
      v = "{" .. table.concat(items, ",") .. "}"
    end
    out[#out + 1] = type(t[i]) .. ":" .. tostring(v)
  end
  return table.concat(out, " ")
end
)";

// Defines a global probe() that runs CODE in an anonymous function under pcall, so an error raised
// by a case becomes text instead of ending the script. The body "return 1, 'a'" gives "ok number:1
// string:a". CODE stands on one line with the closing " end", so a return must be its last
// statement and a Lua line comment would swallow the rest.
std::string wrap(const std::string& code) {
  return std::string(kProbe) + "function probe() return show(pcall(function() " + code + " end)) end\n";
}

// Error texts carry the caller's chunk and line: dropped.
std::string without_positions(std::string text) {
  // Matches a run without spaces or colons, then a colon, digits, a colon and a space. In "error
  // string:probe:27: attempt" the run "string" is followed by no digits and stays, while
  // "probe:27: " matches, which leaves "error string:attempt". A chunk name holding a space would
  // be removed only in part. Being static, the expression is compiled once for all calls.
  static const std::regex where(R"([^ :]*:[0-9]+: )");
  // Replaces every match, so a message that gathered several positions loses all of them. A case
  // whose own result has this shape, such as 'a:1: b', loses that part as well.
  return std::regex_replace(text, where, "");
}

// Gives the reference text for one case: the same wrapped code as in in_sandbox, but with Lua's
// own libraries opened by luaL_openlibs.
std::string in_plain_lua(const std::string& code) {
  // A new state for each call keeps globals and changed library tables of one case from reaching
  // the next.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string out;
  // The chunk first defines probe and then returns what it gives, so the finished text is the
  // chunk's single result.
  const std::string chunk = wrap(code) + "return probe()";
  // Loading and running both leave one value on top of the stack, the result or the error message,
  // so both branches read index -1. Errors raised by the case were already caught inside probe.
  // The else branch is therefore for a chunk that does not compile or for a failure in show
  // itself, such as a __tostring that raises.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=probe") == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
    out = lua_tostring(L, -1);
  else
    out = std::string("chunk failed: ") + lua_tostring(L, -1);
  // The pointer from lua_tostring belongs to the state. The text has been copied into out by now,
  // so closing the state cannot leave it dangling.
  lua_close(L);
  return without_positions(out);
}

// Runs the same probe as a plugin's page hook and hands its text back through a column. Failures
// to load or to run come back as texts of their own. These start with neither "ok" nor "error", so
// they can't equal a reference text and show up as a mismatch that carries the message.
std::string in_sandbox(const std::string& code) {
  // The comment lines at the top are the manifest block and must come before the code. They
  // declare one column, v, which is the key of the table that on_page returns. Loading only
  // defines probe and on_page; the case itself runs when the hook is called, so its library calls
  // are made from inside a hook.
  auto p = load_plugin("//! id = \"t\"\n//! name = \"T\"\n//! [[columns]]\n//! id = \"v\"\n" + wrap(code) +
                           "function on_page(page) return { v = probe() } end\n",
                       std::nullopt, {}, std::nullopt,
                       [](const Manifest& m) { return PluginContext::create(m.id, {}, std::nullopt); });
  if (!p) return "load failed: " + p.error().message;
  // The hook needs a page to be called with. The wrapped code never looks at it, so a bare record
  // with a URL is enough.
  core::PageRecord page;
  page.url = "http://127.0.0.1/";
  auto r = call_on_page(**p, page);
  if (!r) return "hook failed: " + r.error().message;
  // Reads the value of the first column, the v declared in the block. Positions are stripped here
  // as in in_plain_lua, because the line numbers differ: the sandbox script has the manifest lines
  // in front.
  return without_positions(r->columns.at(0).second.as_string());
}

TEST(BoundedLibrary, AgreesWithLua) {
  // Each entry is a function body. A doubled backslash leaves the escape for Lua to read, so '\\0'
  // reaches it as \0. Neighbouring literals without a comma join into one entry, which the long
  // cases use; a forgotten comma would merge two cases. As an example, find('hello', 'l()') gives
  // "ok number:3 number:3 number:4", the last being a position capture. For rep('x', 1 << 30, 'y')
  // the size check counts 2 bytes times 2^30, or 2147483648, one more than INT_MAX, so Lua raises
  // an error before building anything.
  const char* cases[] = {
      // find: plain, special-free, anchors, starts, captures
      "return string.find('hello world', 'o w')",
      "return string.find('a.b', '.', 1, true)",
      "return string.find('a+b', '+', 1, true)",
      "return string.find('abc', '', 10)",
      "return string.find('abc', '', 4)",
      "return string.find('abc', 'b', -1)",
      "return string.find('abc', 'b', -10)",
      "return string.find('abcabc', 'c', 0)",
      "return string.find('a\\0b', '\\0b')",
      "return string.find('hello', '^h(.)(l+)')",
      "return string.find('hello', '^e')",
      "return string.find('hello', 'l()')",
      "return string.find('hello', 'o$')",
      "return string.find('a$b', '$b')",
      "return ('x'):find('x', 1, false)",
      // match: classes, sets, ranges, quantifiers, balance, frontier, back-references
      "return string.match('  key = value  ', '^%s*(%w+)%s*=%s*(%w+)%s*$')",
      "return string.match('2024-05-17', '(%d+)-(%d%d)-(%d%d)')",
      "return string.match('Hello World', '%u%l+', 2)",
      "return string.match('x=[[a]]', '%[(.-)%]')",
      "return string.match('a,b;c', '[,;]')",
      "return string.match('a-b', '[%-]')",
      "return string.match('hex: 0x1F', '0x(%x+)')",
      "return string.match('abc', '[^%a]')",
      "return string.match('a]b', '[]]')",
      "return string.match('a^b', '[b^]+')",
      "return string.match('f(a(b)c)d', '%b()')",
      "return string.match('THE (quick) fox', '%f[%a]%a+', 5)",
      "return string.match('the cat', '%f[%w]%w+$')",
      "return string.match('say \"hi\" or \\'ho\\'', '([\"\\'])(.-)%1')",
      "return string.match('aaa', 'a-b')",
      "return string.match('aaab', 'a-b')",
      "return string.match('ab', 'a?b?c?')",
      "return string.match('', '.*')",
      "return string.match('x', '()')",
      "return string.match('\\1\\127 \\t!~', '%c+%s+%p+')",
      "return string.match('AbC12_', '%W')",
      "return string.match('é', '%a')",
      // %z is NUL, %Z anything else; a plain z is not it
      "return string.find('a\\0b', '%z')",
      "return string.find('az', '%z')",
      "return string.find('\\0\\0x', '%Z')",
      "return string.match('a\\0b', '[%z]'):byte(), string.find('a\\0b', '[^%z]', 2)",
      "return string.gsub('a\\0b\\0', '%z', '.')",
      "return string.match('a\\0b\\0\\0', '()%z+$')",
      // gmatch: captures, empty matches, init, a caret is a plain character
      "local o = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do o[#o+1] = k .. v end return o",
      "local o = {} for w in string.gmatch('one two  three', '%a*') do o[#o+1] = w end return o",
      "local o = {} for w in string.gmatch('abc', '', 2) do o[#o+1] = w end return o",
      "local o = {} for w in string.gmatch('^a^b', '^%a') do o[#o+1] = w end return o",
      "local o = {} for p in string.gmatch('abc', '()') do o[#o+1] = p end return o",
      "local o = {} for w in string.gmatch('abc', '.', 10) do o[#o+1] = w end return o",
      // gsub: replacement strings, tables, functions, counts, anchors, empty matches
      "return string.gsub('hello world', 'o', '0')",
      "return string.gsub('hello world', '(%w+)', '<%1>')",
      "return string.gsub('hello', '', '-')",
      "return string.gsub('abc', '%w', '%0%0')",
      "return string.gsub('abc', '%w', '%%')",
      "return string.gsub('abc', 'b', 5)",
      "return string.gsub('abc', '()b', '%1')",
      "return string.gsub('$name is $age', '%$(%w+)', { name = 'Ann', age = 7 })",
      "return string.gsub('a b c', '%w', { a = false, b = 'B' })",
      "return string.gsub('a b c', '%w', function(c) if c ~= 'b' then return c:upper() end end)",
      "return string.gsub('a b c', '%w', 'x', 2)",
      "return string.gsub('a b c', '%w', 'x', 0)",
      "return string.gsub('aaa', '^a', 'b')",
      "return string.gsub('abc', '.-', '.')",
      "return string.gsub('x y', '(%w)', '%1%1', -1)",
      // errors
      "return string.find('a', '%')",
      "return string.find('a', '[a')",
      "return string.find('a', '(a')",
      "return string.find('a', 'a)')",
      "return string.find('a', '%1')",
      "return string.find('a', '(a)%2')",
      "return string.find('a', '%b')",
      "return string.find('a', '%fa')",
      "return string.find('a', string.rep('(', 33))",
      "return string.find(string.rep('a', 300), string.rep('a?', 300))",
      "return string.gsub('a', 'a', '%2')",
      "return string.gsub('a', 'a', '%x')",
      "return string.gsub('a', 'a', function() return {} end)",
      "return string.gsub('a', 'a', true)",
      "return string.match('a', '(()')",
      // table.insert, remove, move, sort
      "local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) return t",
      "local t = {1, 2} table.insert(t, 5, 9) return t",
      "local t = {1, 2} table.insert(t, 1, 2, 3) return t",
      "local t = {1, 2, 3} return table.remove(t), table.remove(t, 1), t",
      "local t = {} return table.remove(t), table.remove(t, 0), #t",
      "local t = {1, 2} return table.remove(t, 4)",
      "local t = {1, 2, 3, 4, 5} table.move(t, 2, 4, 1) return t",
      "local t = {1, 2, 3, 4, 5} table.move(t, 1, 3, 3) return t",
      "return table.move({1, 2, 3}, 1, 3, 2, {9})",
      "return table.move({}, 1, math.maxinteger, 2)",
      "return table.move({}, -1, math.maxinteger, 2)",
      "local t = {5, 2, 8, 1, 9, 3} table.sort(t) return t",
      "local t = {'pear', 'Apple', 'fig'} table.sort(t) return t",
      "local t = {5, 2, 8, 1, 9, 3} table.sort(t, function(a, b) return a > b end) return t",
      "local t = {} for i = 1, 300 do t[i] = (i * 7919) % 1000 end table.sort(t) return t[1], t[150], t[300]",
      "local t = {3, 1, 'x'} table.sort(t) return t",
      "local t = {} for i = 1, 20 do t[i] = i end table.sort(t, function() return true end) return t",
      "local t = {1, 2} table.sort(t, 3) return t",
      "return table.insert(nil, 1)",
      // table.concat and table.unpack
      "return table.concat({1, 2, 'x'}, ', ')",
      "return table.concat({1, 2, 3}, '', 2)",
      "return table.concat({1, 2, 3}, '-', 2, 3)",
      "return table.concat({}, 'x', 3, 1)",
      "return table.concat({1, {}, 3})",
      "return table.concat({1}, '', 1, 2)",
      "return table.concat({1}, '', math.maxinteger)",
      "return table.concat(setmetatable({}, { __index = function(_, i) return i end, __len = function() return 3 end }))",
      "return table.concat(1)",
      "return table.concat({}, {})",
      "return table.unpack({1, 2, 3})",
      "return table.unpack({1, 2, 3}, 2)",
      "return table.unpack({1, 2, 3}, -1, 1)",
      "return table.unpack({1, 2}, 3, 1)",
      "return table.unpack({}, 1, 3)",
      "return table.unpack({}, 1, 1e8)",
      "return table.unpack({}, math.mininteger, math.maxinteger)",
      "return table.unpack(setmetatable({}, { __index = function(_, i) return i * 2 end }), 1, 3)",
      "return table.unpack(1)",
      "return table.unpack('ab', 1, 2)",
      "return select('#', table.unpack({}, 1, 5000))",
      // string.rep
      "return string.rep('ab', 3, ',')",
      "return string.rep('ab', 1, ',')",
      "return string.rep('x', 0), string.rep('x', -1, 'y'), string.rep('', 5)",
      "return string.rep('', 3, 'x'), string.rep('a', 3, '')",
      "return #string.rep('abc', 1000, '--'), string.rep('abc', 1000, '--'):sub(-7)",
      "return string.rep('x', math.maxinteger)",
      "return string.rep('x', 1 << 30, 'y')",
      "return string.rep('x', 2.5)",
      "return string.rep({}, 2)",
      // xpcall: the handler's one result, its own errors, what it is given
      "return xpcall(error, function(e) return 'h:' .. e, 2 end, 'm')",
      "return xpcall(function(a, b) return a + b, a end, print, 1, 2)",
      "return xpcall(function() return nil + 1 end, function(e) return (e:gsub('^.-: ', '')) end)",
      "return xpcall(error, function() end)",
      "return xpcall(error, function(...) return select('#', ...) end, 'm')",
      "return xpcall(error, function(e) error('x') end)",
      "local n = 0 return xpcall(error, function(e) n = n + 1 if n == 1 then error('again', 0) end return n .. e end, 'm')",
      "return xpcall(function() local x <close> = setmetatable({}, { __close = function() error('c', 0) end }) "
      "error('b', 0) end, function(e) return 'h:' .. e end)",
      "return xpcall(error, function(e) return pcall(error, e .. '!') end, 'm')",
      "return pcall(xpcall, print)",
      "return pcall(xpcall)",
      "return xpcall(error, 1)",
      // setmetatable gives a stand-in: metamethods, getmetatable and protection as Lua has them
      "local mt = { __index = function(t, k) return k .. '!' end } local t = setmetatable({}, mt) "
      "return t.x, getmetatable(t) == mt, rawget(t, 'x')",
      "local mt = { __metatable = 'locked' } local t = setmetatable({}, mt) return getmetatable(t), pcall(setmetatable, t, {})",
      "local t = setmetatable({}, {}) return setmetatable(t, nil) == t, getmetatable(t)",
      "return setmetatable(1, {})",
      "return setmetatable({}, 1)",
      "return setmetatable({})",
      "local Base = {} Base.__index = Base function Base.hi() return 'base' end "
      "local Derived = setmetatable({}, { __index = Base }) Derived.__index = Derived "
      "local o = setmetatable({}, Derived) return o.hi(), getmetatable(o) == Derived",
      "local V = {} V.__index = V V.__add = function(a, b) return a.n + b.n end "
      "V.__eq = function(a, b) return a.n == b.n end V.__lt = function(a, b) return a.n < b.n end "
      "V.__le = function(a, b) return a.n <= b.n end V.__len = function() return 7 end "
      "V.__call = function(self, x) return x * 2 end V.__concat = function() return 'cat' end "
      "V.__unm = function(a) return -a.n end V.__tostring = function(v) return 'V' .. v.n end "
      "local a, b = setmetatable({ n = 1 }, V), setmetatable({ n = 2 }, V) "
      "return a + b, a == b, a < b, a <= b, #a, a(21), a .. b, -a, tostring(a)",
      "return (tostring(setmetatable({}, { __name = 'Thing' })):match('^Thing: ') ~= nil)",
      "local log = {} do local x <close> = setmetatable({}, { __close = function() log[1] = 'closed' end }) end "
      "return log[1]",
      "local mt = {} local a = setmetatable({}, mt) mt.__index = function() return 'late' end "
      "local b = setmetatable({}, mt) return a.x, b.x",
      "local n = 0 for k, v in pairs(setmetatable({}, { __pairs = function(t) return function(_, i) "
      "if not i then return 1, 'one' end end, t, nil end })) do n = n + 1 end return n",
      "return getmetatable(setmetatable({}, { __mode = 'v' })).__mode",
      "return table.sort(setmetatable({}, { __len = function() return math.maxinteger end }))",
  };
  // A case must not return a function or a table inside a table: show expands one level only and
  // tostring would write an address, which differs between the two states. Sequence items are
  // listed up to #v, so for {2} the text is "table:{number:2}" and keys outside the sequence go
  // unseen.
  for (const char* c : cases) {
    // All cases share the same assertion lines, so the trace adds the case's code to a failure
    // message.
    SCOPED_TRACE(c);
    // The expected text is computed on each run, not written down, so it follows the Lua library
    // the test is linked with.
    auto expected = in_plain_lua(std::string(c));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // case that does not compile in plain Lua has no reference result, and the assertion ends the
    // test there instead of comparing two failure texts.
    ASSERT_EQ(expected.rfind("chunk failed", 0), std::string::npos) << expected;
    EXPECT_EQ(in_sandbox(c), expected);
  }
}

// Lua copies an empty piece n times: these never end in plain Lua.
TEST(BoundedLibrary, EmptyRepeatsEndAtOnce) {
  // The expected text is written out because in_plain_lua can't be asked for it. The count 3e9 is
  // a float with an exact integer value, which Lua accepts as an integer, unlike the 2.5 among the
  // cases above. The third result is the empty string itself, so nothing follows "string:".
  EXPECT_EQ(in_sandbox("return #string.rep('', math.maxinteger), #string.rep('', 3e9, ''), string.rep('', 1 << 62, '')"),
            "ok number:0 number:0 string:");
}

// Lower and upper case as the program maps them elsewhere: every script's
// letters, not ASCII only; bytes that are no UTF-8 text keep Lua's mapping.
TEST(BoundedLibrary, CaseMappingsCoverEveryScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"return ('Intro INDEX'):lower(), ('title'):upper()", "ok string:intro index string:TITLE"},
      {"return string.lower('КОФЕ'), string.upper('кофе')",
       "ok string:кофе string:КОФЕ"},
      {"return string.lower('ÄPFEL ÖL'), string.upper('straße')", "ok string:äpfel öl string:STRASSE"},
      {"return string.lower('ΟΔΟΣ')", "ok string:οδος"},
      {"return string.lower('IŞIK İ'), string.upper('ışık')",
       "ok string:işik i̇ string:IŞIK"},
      {"return string.lower('ＣＯＦＦＥＥ'), string.lower('東京')",
       "ok string:ｃｏｆｆｅｅ string:東京"},
      {"return string.lower('AB\\xC4\\xFFCD') == 'ab\\xC4\\xFFcd', string.upper('a\\0b') == 'A\\0B'", "ok boolean:true boolean:true"},
  };
  // The loop gives all entries one line number, so the code of the entry is added to the message.
  for (const auto& [code, expected] : cases) EXPECT_EQ(in_sandbox(code), expected) << code;
}

}  // namespace
}  // namespace brinvalk::plugins
