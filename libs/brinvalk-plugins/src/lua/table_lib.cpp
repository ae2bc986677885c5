// table.insert, table.remove, table.move, table.sort, table.concat and
// table.unpack as Lua has them, with a step count. Their loops run in C over
// a range the script chooses (a __len that answers math.maxinteger, or
// table.move({}, 1, math.maxinteger - 1, 2, {})), where moving nils never
// allocates and the instruction hook never runs; sorting compares long
// strings with strcoll.
// Errors are raised with longjmp, as in Lua: no frame here holds anything
// that needs destroying.
#include <algorithm>
#include <chrono>
#include <climits>

#include "lua/engine.hpp"
#include "lua/library.hpp"

namespace brinvalk::plugins::lua {
namespace {

constexpr int kRead = 1;
constexpr int kWrite = 2;
constexpr int kLength = 4;

bool has_field(lua_State* L, const char* key, int n) {
  lua_pushstring(L, key);
  return lua_rawget(L, -n) != LUA_TNIL;
}

// A table, or a value whose metatable gives what is asked for.
void check_table(lua_State* L, int arg, int what) {
  if (lua_type(L, arg) == LUA_TTABLE) return;
  int n = 1;
  if (lua_getmetatable(L, arg) && (!(what & kRead) || has_field(L, "__index", ++n)) &&
      (!(what & kWrite) || has_field(L, "__newindex", ++n)) && (!(what & kLength) || has_field(L, "__len", ++n))) {
    lua_pop(L, n);
  } else {
    luaL_checktype(L, arg, LUA_TTABLE);  // raises
  }
}

lua_Integer length_of(lua_State* L, int arg, int what) {
  check_table(L, arg, what | kLength);
  return luaL_len(L, arg);
}

int tinsert(lua_State* L) {
  StepMeter meter{L, "table.insert"};
  lua_Integer e = length_of(L, 1, kRead | kWrite);
  e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(e) + 1u);  // the first empty element
  lua_Integer pos;
  switch (lua_gettop(L)) {
    case 2: pos = e; break;
    case 3: {
      pos = luaL_checkinteger(L, 2);
      luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                    "position out of bounds");
      for (lua_Integer i = e; i > pos; i--) {
        meter.step();
        lua_geti(L, 1, i - 1);
        lua_seti(L, 1, i);
      }
      break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_seti(L, 1, pos);
  return 0;
}

int tremove(lua_State* L) {
  StepMeter meter{L, "table.remove"};
  lua_Integer size = length_of(L, 1, kRead | kWrite);
  lua_Integer pos = luaL_optinteger(L, 2, size);
  if (pos != size)
    luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,  // as Lua 5.4 says
                  "position out of bounds");
  lua_geti(L, 1, pos);
  for (; pos < size; pos++) {
    meter.step();
    lua_geti(L, 1, pos + 1);
    lua_seti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_seti(L, 1, pos);
  return 1;
}

int tmove(lua_State* L) {
  StepMeter meter{L, "table.move"};
  lua_Integer f = luaL_checkinteger(L, 2);
  lua_Integer e = luaL_checkinteger(L, 3);
  lua_Integer t = luaL_checkinteger(L, 4);
  int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
  check_table(L, 1, kRead);
  check_table(L, tt, kWrite);
  if (e >= f) {
    luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
    lua_Integer n = e - f + 1;
    luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
    if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
      for (lua_Integer i = 0; i < n; i++) {
        meter.step();
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
      }
    } else {
      for (lua_Integer i = n - 1; i >= 0; i--) {
        meter.step();
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
      }
    }
  }
  lua_pushvalue(L, tt);
  return 1;
}

// Every element is a step: lua_geti follows an __index chain of up to 2,000
// tables in C for each (table.unpack over one such chain took 37 s).
void add_field(lua_State* L, luaL_Buffer* b, lua_Integer i) {
  lua_geti(L, 1, i);
  if (!lua_isstring(L, -1))
    luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1), i);
  luaL_addvalue(b);
}

int tconcat(lua_State* L) {
  StepMeter meter{L, "table.concat"};
  lua_Integer last = length_of(L, 1, kRead);
  std::size_t lsep;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  lua_Integer i = luaL_optinteger(L, 3, 1);
  last = luaL_optinteger(L, 4, last);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i < last; i++) {
    meter.step();
    add_field(L, &b, i);
    luaL_addlstring(&b, sep, lsep);
  }
  if (i == last) add_field(L, &b, i);
  luaL_pushresult(&b);
  return 1;
}

int tunpack(lua_State* L) {
  StepMeter meter{L, "table.unpack"};
  lua_Integer i = luaL_optinteger(L, 2, 1);
  lua_Integer e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
  if (i > e) return 0;
  lua_Unsigned n = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);  // elements minus one
  if (n >= static_cast<unsigned int>(INT_MAX) || !lua_checkstack(L, static_cast<int>(++n)))
    return luaL_error(L, "too many results to unpack");
  for (; i < e; i++) {
    meter.step();
    lua_geti(L, 1, i);
  }
  lua_geti(L, 1, e);
  return static_cast<int>(n);
}

// Lua's quicksort: median of three, a random pivot once a partition comes
// out too uneven, and the error for order functions that are not one.
using Index = unsigned int;
constexpr Index kRandomLimit = 100;

struct Sorter {
  lua_State* L;
  StepMeter meter;

  // Lua compares strings with strcoll, piece by piece between NULs: a step
  // a KiB of the shorter (100 strings of a MiB of NULs took 6 s to sort).
  std::uint32_t compare_cost(int a, int b) {
    if (lua_type(L, a) != LUA_TSTRING || lua_type(L, b) != LUA_TSTRING) return 1;
    const std::size_t shorter = std::min(lua_rawlen(L, a), lua_rawlen(L, b));
    return static_cast<std::uint32_t>(std::min<std::size_t>(shorter >> 10, StepMeter::kStride)) + 1;
  }

  void set2(Index i, Index j) {
    lua_seti(L, 1, i);
    lua_seti(L, 1, j);
  }

  bool less(int a, int b) {
    if (lua_isnil(L, 2)) {
      meter.step(compare_cost(a, b));
      return lua_compare(L, a, b, LUA_OPLT);
    }
    meter.step();
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);  // -1 for the function
    lua_pushvalue(L, b - 2);  // -2 for the function and a
    lua_call(L, 2, 1);
    bool res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
  }

  Index partition(Index lo, Index up) {
    Index i = lo;      // incremented before first use
    Index j = up - 1;  // decremented before first use
    // a[lo .. i] <= P <= a[j .. up], a[up - 1] == P
    for (;;) {
      while (lua_geti(L, 1, ++i), less(-1, -2)) {
        if (i == up - 1) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_geti(L, 1, --j), less(-3, -1)) {
        if (j < i) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 1);
        set2(up - 1, i);
        return i;
      }
      set2(i, j);
    }
  }

  static Index choose_pivot(Index lo, Index up, unsigned int rnd) {
    Index r4 = (up - lo) / 4;
    return rnd % (r4 * 2) + (lo + r4);
  }

  static unsigned int random_pivot() {
    auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<unsigned int>(t ^ (t >> 32));
  }

  void sort(Index lo, Index up, unsigned int rnd) {
    while (lo < up) {
      lua_geti(L, 1, lo);
      lua_geti(L, 1, up);
      if (less(-1, -2))
        set2(lo, up);
      else
        lua_pop(L, 2);
      if (up - lo == 1) break;
      Index p = (up - lo < kRandomLimit || rnd == 0) ? (lo + up) / 2 : choose_pivot(lo, up, rnd);
      lua_geti(L, 1, p);
      lua_geti(L, 1, lo);
      if (less(-2, -1)) {
        set2(p, lo);
      } else {
        lua_pop(L, 1);
        lua_geti(L, 1, up);
        if (less(-1, -2))
          set2(p, up);
        else
          lua_pop(L, 2);
      }
      if (up - lo == 2) break;
      lua_geti(L, 1, p);  // the pivot
      lua_pushvalue(L, -1);
      lua_geti(L, 1, up - 1);
      set2(p, up - 1);
      p = partition(lo, up);
      Index n;
      if (p - lo < up - p) {
        sort(lo, p - 1, rnd);
        n = p - lo;
        lo = p + 1;
      } else {
        sort(p + 1, up, rnd);
        n = up - p;
        up = p - 1;
      }
      if ((up - lo) / 128 > n) rnd = random_pivot();
    }
  }
};

int tsort(lua_State* L) {
  lua_Integer n = length_of(L, 1, kRead | kWrite);
  if (n > 1) {
    luaL_argcheck(L, n < INT_MAX, 1, "array too big");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    Sorter sorter{L, StepMeter{L, "table.sort"}};
    sorter.sort(1, static_cast<Index>(n), 0);
  }
  return 0;
}

}  // namespace

void open_bounded_table(lua_State* L) {
  lua_getglobal(L, LUA_TABLIBNAME);
  const luaL_Reg fns[] = {
      {"insert", tinsert}, {"remove", tremove}, {"move", tmove},     {"sort", tsort},
      {"concat", tconcat}, {"unpack", tunpack}, {nullptr, nullptr},
  };
  luaL_setfuncs(L, fns, 0);
  lua_pop(L, 1);
}

}  // namespace brinvalk::plugins::lua
