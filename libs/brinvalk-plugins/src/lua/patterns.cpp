// Lua's pattern functions with a step count. Lua's own matcher backtracks
// without a bound in C (string.find(("a"):rep(24), ("a?"):rep(24) ..
// ("a"):rep(24) .. "b") takes seconds, and a lazy item at every start
// position is quadratic), so a hook could run past its deadline inside one
// call. This is the same matcher, with the same results and error texts,
// that counts every attempt and ends the run when the hook's time is up.
// Errors are raised with longjmp from inside the matcher, as in Lua: no
// frame here holds anything that needs destroying.
#include <cstring>

#include "lua/engine.hpp"
#include "lua/library.hpp"

namespace brinvalk::plugins::lua {
namespace {

constexpr char kEsc = '%';
// A pattern with none of these bytes can be searched as plain text by string.find. A lone ')' is
// not among them, so string.find("a)", ")") finds it at 2, 2 and raises no capture error.
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;    // Lua's LUA_MAXCAPTURES
// Bounds how deeply match calls itself, and so the C stack one pattern can use.
constexpr int kMaxMatchDepth = 200;  // Lua's MAXCCALLS
// Both marks are negative, so neither can be mistaken for a capture's length, which is zero or
// more.
constexpr std::ptrdiff_t kUnfinished = -1;
constexpr std::ptrdiff_t kPosition = -2;

unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

// The state of one match: captures below `level` are in use, those from `level` on hold leftovers.
// The pointers lead into Lua's strings, so those must stay referenced for as long as the state is
// used.
struct MatchState {
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* L;
  int matchdepth;
  int level;
  struct {
    const char* init;
    std::ptrdiff_t len;
  } capture[kMaxCaptures];
  StepMeter* meter;
};

// Leaves `level` unset: restart must run before each attempt at a start position. The meter is
// kept by address and must live as long as ms.
void prepare(MatchState& ms, lua_State* L, StepMeter& meter, const char* s, std::size_t ls, const char* p,
             std::size_t lp) {
  ms.L = L;
  ms.matchdepth = kMaxMatchDepth;
  ms.src_init = s;
  ms.src_end = s + ls;
  ms.p_end = p + lp;
  ms.meter = &meter;
}

// Drops the captures of the attempt before. The step meter is left alone, so the steps of all
// start positions add up.
void restart(MatchState& ms) {
  ms.level = 0;
  ms.matchdepth = kMaxMatchDepth;
}

// The C library's classes of the "C" locale, byte by byte.
bool in_class(int c, int cl) {
  // c is a byte from 0 to 255. Those from 128 on are in no lower-case class, and so in every
  // negated one: the bytes of a UTF-8 "é" match %A, not %a.
  bool res;
  switch (cl | 0x20) {
    case 'a': res = (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; break;
    case 'c': res = c < 32 || c == 127; break;
    case 'd': res = c >= '0' && c <= '9'; break;
    case 'g': res = c > 32 && c < 127; break;
    case 'l': res = c >= 'a' && c <= 'z'; break;
    case 'p':
      res = c > 32 && c < 127 && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && !(c >= '0' && c <= '9');
      break;
    case 's': res = c == ' ' || (c >= '\t' && c <= '\r'); break;
    case 'u': res = c >= 'A' && c <= 'Z'; break;
    case 'w': res = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9'); break;
    case 'x': res = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); break;
    case 'z': res = c == 0; break;  // Lua 5.1's name for \0, which Lua 5.4 still matches
    // Not a class letter, so the escaped character stands for itself ("%." matches "."); this
    // returns before the negation below.
    default: return cl == c;
  }
  // An upper-case letter is the complement of its class: %D is whatever %d is not.
  if (cl >= 'A' && cl <= 'Z') res = !res;
  return res;
}

// Turns the digit of a back reference into an index: '1' gives 0, and '0' gives -1, which is
// refused. A capture still open is refused too, as it has no length yet.
int check_capture(MatchState& ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms.level || ms.capture[l].len == kUnfinished)
    return luaL_error(ms.L, "invalid capture index %%%d", l + 1);
  return l;
}

// The innermost open capture is closed first. Position captures carry kPosition and are passed
// over: in "(()a)" the last ')' closes capture 0, not 1.
int capture_to_close(MatchState& ms) {
  for (int level = ms.level - 1; level >= 0; --level)
    if (ms.capture[level].len == kUnfinished) return level;
  return luaL_error(ms.L, "invalid pattern capture");
}

// Returns the place just after one pattern item, where a repetition suffix may stand. For a set
// that is one past its ']', so callers pass `ep - 1` as the set's end.
const char* class_end(MatchState& ms, const char* p) {
  switch (*p++) {
    case kEsc:
      if (p == ms.p_end) luaL_error(ms.L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // One character is taken before ']' is looked for, so a ']' right after '[' or '[^' belongs
      // to the set: "[]]" is the set of ']' alone.
      do {  // look for a ']'
        if (p == ms.p_end) luaL_error(ms.L, "malformed pattern (missing ']')");
        if (*(p++) == kEsc && p < ms.p_end) p++;  // skip escapes (e.g. '%]')
      } while (*p != ']');
      return p + 1;
    default: return p;
  }
}

// p is at the '[' and ec at the closing ']'. The answer is `sig` on a hit and its opposite when
// nothing in the set fits.
bool in_bracket_class(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == kEsc) {
      p++;
      if (in_class(c, uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      // A range needs a character on both sides of the '-'. In "[a-]" p + 2 is ec, so 'a' and '-'
      // are each taken literally.
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool single_match(MatchState& ms, const char* s, const char* p, const char* ep) {
  // At the end of the subject nothing matches, not even '.'; the loops that expand a repetition
  // rely on this to stop.
  if (s >= ms.src_end) return false;
  int c = uchar(*s);
  switch (*p) {
    case '.': return true;
    case kEsc: return in_class(c, uchar(*(p + 1)));
    case '[': return in_bracket_class(c, p, ep - 1);
    default: return uchar(*p) == c;
  }
}

const char* match(MatchState& ms, const char* s, const char* p);

// p is at the two delimiters after "%b". On "(a(b)c)" with "%b()" the count goes 1, 2, 1, 0, and
// the result is the place after the last ')'.
const char* match_balance(MatchState& ms, const char* s, const char* p) {
  if (p >= ms.p_end - 1) luaL_error(ms.L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms.src_end || *s != *p) return nullptr;
  const char b = *p, e = *(p + 1);
  int cont = 1;
  while (++s < ms.src_end) {
    ms.meter->step();
    // The closing delimiter is tested first, so that with two equal ones, as in "%b''", the next
    // quote closes and does not nest.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

// For '+' the caller has already taken one repetition and passes s + 1, so zero more is a valid
// outcome here.
const char* max_expand(MatchState& ms, const char* s, const char* p, const char* ep) {
  std::ptrdiff_t i = 0;
  while (single_match(ms, s + i, p, ep)) {
    ms.meter->step();
    i++;
  }
  // Tries the most repetitions first.
  while (i >= 0) {
    // Gives back one repetition at a time: "a*ab" on "aab" first takes both a's, fails on the
    // rest, then succeeds with one.
    if (const char* res = match(ms, s + i, ep + 1)) return res;
    i--;
  }
  return nullptr;
}

// Tries the rest of the pattern before taking one more character, so the shortest repetition wins.
// The step is counted by match.
const char* min_expand(MatchState& ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* res = match(ms, s, ep + 1)) return res;
    if (!single_match(ms, s, p, ep)) return nullptr;
    s++;
  }
}

const char* start_capture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what) {
  int level = ms.level;
  if (level >= kMaxCaptures) luaL_error(ms.L, "too many captures");
  ms.capture[level].init = s;
  ms.capture[level].len = what;
  ms.level = level + 1;
  const char* res = match(ms, s, p);
  // Undone on failure, so that another path tried by a caller finds the capture list as it was.
  if (!res) ms.level--;
  return res;
}

const char* end_capture(MatchState& ms, const char* s, const char* p) {
  int l = capture_to_close(ms);
  ms.capture[l].len = s - ms.capture[l].init;
  const char* res = match(ms, s, p);
  // Opened again on failure: a caller that backtracks may close the same capture at another place.
  if (!res) ms.capture[l].len = kUnfinished;
  return res;
}

// Matches the text a capture took earlier. A position capture's kPosition becomes a huge size
// here, more than the subject can have left, so such a reference fails to match.
const char* match_capture(MatchState& ms, const char* s, int l) {
  l = check_capture(ms, l);
  auto len = static_cast<std::size_t>(ms.capture[l].len);
  if (static_cast<std::size_t>(ms.src_end - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0)
    return s + len;
  return nullptr;
}

// Returns the end of the match of p at s, or null. Items that need no backtracking go round the
// loop; captures and repetitions recurse, since they must learn whether the rest matched.
const char* match(MatchState& ms, const char* s, const char* p) {
  if (ms.matchdepth-- == 0) luaL_error(ms.L, "pattern too complex");
  for (;;) {
    ms.meter->step();
    if (p == ms.p_end) break;
    switch (*p) {
      case '(':
        s = *(p + 1) == ')' ? start_capture(ms, s, p + 2, kPosition) : start_capture(ms, s, p + 1, kUnfinished);
        break;
      case ')': s = end_capture(ms, s, p + 1); break;
      case '$':
        // A '$' before the end of the pattern is an ordinary character.
        if (p + 1 != ms.p_end) goto dflt;
        s = s == ms.src_end ? s : nullptr;
        break;
      case kEsc:
        switch (*(p + 1)) {
          case 'b':
            s = match_balance(ms, s, p + 2);
            if (s) {
              // Skips "%b" and its two delimiters.
              p += 4;
              continue;
            }
            break;
          // A frontier: the character before s must be outside the set and the one at s inside it.
          // Both ends of the subject count as '\0', so "%f[%w]" matches before the first letter of
          // "the". It takes no character.
          case 'f': {
            p += 2;
            if (*p != '[') luaL_error(ms.L, "missing '[' after '%%f' in pattern");
            const char* ep = class_end(ms, p);
            const char previous = s == ms.src_init ? '\0' : *(s - 1);
            const char current = s < ms.src_end ? *s : '\0';
            if (!in_bracket_class(uchar(previous), p, ep - 1) && in_bracket_class(uchar(current), p, ep - 1)) {
              p = ep;
              continue;
            }
            s = nullptr;
            break;
          }
          case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9':
            s = match_capture(ms, s, uchar(*(p + 1)));
            if (s) {
              p += 2;
              continue;
            }
            break;
          default: goto dflt;
        }
        break;
      default:
      dflt: {
        // ep may be the end of the pattern; Lua ends its strings with '\0', so reading `*ep` there
        // finds no suffix.
        const char* ep = class_end(ms, p);  // at the optional suffix
        if (!single_match(ms, s, p, ep)) {
          // '+' is left out, as it needs at least one repetition.
          if (*ep == '*' || *ep == '?' || *ep == '-') {  // may match nothing
            p = ep + 1;
            continue;
          }
          s = nullptr;
        } else {
          switch (*ep) {
            case '?': {
              // First with the character, then without it by going on in the loop.
              if (const char* res = match(ms, s + 1, ep + 1)) {
                s = res;
              } else {
                p = ep + 1;
                continue;
              }
              break;
            }
            case '+': s = max_expand(ms, s + 1, p, ep); break;
            case '*': s = max_expand(ms, s, p, ep); break;
            case '-': s = min_expand(ms, s, p, ep); break;
            default:
              // No suffix: a long literal pattern uses no depth.
              s++;
              p = ep;
              continue;
          }
        }
        break;
      }
    }
    break;
  }
  // Gives the level back on matches and failures alike; errors jump past this, and the state is
  // then abandoned.
  ms.matchdepth++;
  return s;
}

// Index 0 with no captures means the whole match, s to e. For a position capture the integer is
// pushed here and kPosition returned, so the caller must not push `*cap` as well.
std::ptrdiff_t get_one_capture(MatchState& ms, int i, const char* s, const char* e, const char** cap) {
  if (i >= ms.level) {
    if (i != 0) luaL_error(ms.L, "invalid capture index %%%d", i + 1);
    *cap = s;
    return e - s;
  }
  std::ptrdiff_t capl = ms.capture[i].len;
  *cap = ms.capture[i].init;
  if (capl == kUnfinished)
    luaL_error(ms.L, "unfinished capture");
  else if (capl == kPosition)
    lua_pushinteger(ms.L, (ms.capture[i].init - ms.src_init) + 1);
  return capl;
}

void push_one_capture(MatchState& ms, int i, const char* s, const char* e) {
  const char* cap;
  std::ptrdiff_t l = get_one_capture(ms, i, s, e, &cap);
  if (l != kPosition) lua_pushlstring(ms.L, cap, static_cast<std::size_t>(l));
}

int push_captures(MatchState& ms, const char* s, const char* e) {
  // With a null s, as string.find passes it, a pattern without captures yields nothing extra;
  // otherwise the whole match stands in for them.
  int n = (ms.level == 0 && s) ? 1 : ms.level;
  luaL_checkstack(ms.L, n, "too many captures");
  for (int i = 0; i < n; i++) push_one_capture(ms, i, s, e);
  return n;
}

bool no_specials(const char* p, std::size_t l) {
  std::size_t upto = 0;
  do {
    // strpbrk stops at a '\0', so the text is searched piece by piece: in "a\0%d" the first piece
    // is plain, and the second, from index 2, holds the '%'.
    if (std::strpbrk(p + upto, kSpecials)) return false;
    upto += std::strlen(p + upto) + 1;  // may go on after a \0
  } while (upto <= l);
  return true;
}

// Lua's start position rule: negative from the end, clipped to 1.
std::size_t relative_start(lua_Integer pos, std::size_t len) {
  // May lie past the end; callers test that.
  if (pos > 0) return static_cast<std::size_t>(pos);
  if (pos == 0) return 1;
  if (pos < -static_cast<lua_Integer>(len)) return 1;
  // The unsigned sum wraps round to the right place: -2 in a text of 5 gives 4.
  return len + static_cast<std::size_t>(pos) + 1;
}

int find_aux(lua_State* L, bool find) {
  std::size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  std::size_t init = relative_start(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init > ls) {
    luaL_pushfail(L);
    return 1;
  }
  StepMeter meter{L, find ? "string.find" : "string.match"};
  if (find && (lua_toboolean(L, 4) || no_specials(p, lp))) {
    // glibc's memmem is linear in both lengths.
    if (const void* at = ::memmem(s + init, ls - init, p, lp)) {
      auto start = static_cast<const char*>(at) - s;
      lua_pushinteger(L, start + 1);
      lua_pushinteger(L, start + static_cast<lua_Integer>(lp));
      return 2;
    }
  } else {
    MatchState ms;
    const char* s1 = s + init;
    const bool anchor = *p == '^';
    if (anchor) {
      p++;
      lp--;
    }
    prepare(ms, L, meter, s, ls, p, lp);
    do {
      restart(ms);
      if (const char* res = match(ms, s1, p)) {
        if (find) {
          lua_pushinteger(L, (s1 - s) + 1);
          lua_pushinteger(L, res - s);
          // string.find("key=val", "(%w+)=(%w+)") returns 1, 7, "key", "val": the two positions
          // and two captures.
          return push_captures(ms, nullptr, nullptr) + 2;
        }
        return push_captures(ms, s1, res);
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  luaL_pushfail(L);
  return 1;
}

int str_find(lua_State* L) { return find_aux(L, true); }
int str_match(lua_State* L) { return find_aux(L, false); }

struct GMatchState {
  const char* src;
  const char* p;
  const char* lastmatch;
  MatchState ms;
  StepMeter meter;
};

int gmatch_aux(lua_State* L) {
  auto* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
  // The iterator may be called from another coroutine than the one that made it; results and
  // errors must go to the caller's stack.
  gm->ms.L = L;
  gm->meter.L = L;
  gm->meter.left = StepMeter::kStride;
  for (const char* src = gm->src; src <= gm->ms.src_end; src++) {
    restart(gm->ms);
    const char* e = match(gm->ms, src, gm->p);
    // An empty match right where the last one ended is passed over, otherwise the iterator would
    // return it for ever.
    if (e && e != gm->lastmatch) {
      gm->src = gm->lastmatch = e;
      return push_captures(gm->ms, src, e);
    }
  }
  return 0;
}

int str_gmatch(lua_State* L) {
  std::size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  std::size_t init = relative_start(luaL_optinteger(L, 3, 1), ls) - 1;
  lua_settop(L, 2);  // the strings stay alive as upvalues
  auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
  // One past the end makes the iterator's loop end before its first attempt.
  if (init > ls) init = ls + 1;  // no overflow in s + init
  gm->meter = StepMeter{L, "string.gmatch"};
  // The meter's address stays valid because Lua does not move userdata.
  prepare(gm->ms, L, gm->meter, s, ls, p, lp);
  gm->src = s + init;
  // A leading '^' is not stripped as in the other functions: match takes it as a literal
  // character.
  gm->p = p;
  gm->lastmatch = nullptr;
  // The three values on the stack become upvalues 1 to 3; gmatch_aux finds its state in the third.
  lua_pushcclosure(L, gmatch_aux, 3);
  return 1;
}

void add_s(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
  std::size_t l;
  lua_State* L = ms.L;
  const char* news = lua_tolstring(L, 3, &l);
  const char* p;
  // Copies the replacement up to each '%', then expands what follows it. A '%' at the very end
  // meets the closing '\0' and raises the error below.
  while ((p = static_cast<const char*>(std::memchr(news, kEsc, l))) != nullptr) {
    luaL_addlstring(b, news, static_cast<std::size_t>(p - news));
    p++;  // the escape
    if (*p == kEsc) {
      luaL_addchar(b, *p);
    } else if (*p == '0') {
      luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    } else if (*p >= '0' && *p <= '9') {
      const char* cap;
      // "%1" in a pattern without captures gives the whole match. A position capture has left its
      // integer on the stack, which luaL_addvalue takes.
      std::ptrdiff_t resl = get_one_capture(ms, *p - '1', s, e, &cap);
      if (resl == kPosition)
        luaL_addvalue(b);
      else
        luaL_addlstring(b, cap, static_cast<std::size_t>(resl));
    } else {
      luaL_error(L, "invalid use of '%c' in replacement string", kEsc);
    }
    l -= static_cast<std::size_t>(p + 1 - news);
    news = p + 1;
  }
  luaL_addlstring(b, news, l);
}

// Returns whether the match was replaced. The buffer may keep a value of its own on the stack, so
// each branch must leave exactly one result on top, to be popped or added.
bool add_value(MatchState& ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
  lua_State* L = ms.L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = push_captures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      // The first capture, or the whole match, is the key; the lookup honours __index.
      push_one_capture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
    default:  // a number or a string
      add_s(ms, b, s, e);
      return true;
  }
  if (!lua_toboolean(L, -1)) {  // nil or false: the text stays
    lua_pop(L, 1);
    luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    return false;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  luaL_addvalue(b);
  return true;
}

int str_gsub(lua_State* L) {
  std::size_t srcl, lp;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checklstring(L, 2, &lp);
  const char* lastmatch = nullptr;
  const int tr = lua_type(L, 3);
  // By default no limit in effect: each match ends at a different place, and there are srcl + 1 of
  // them. An empty pattern on "abc" matches 4 times.
  const lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
  const bool anchor = *p == '^';
  lua_Integer n = 0;
  bool changed = false;
  luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                   "string/function/table");
  StepMeter meter{L, "string.gsub"};
  MatchState ms;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  if (anchor) {
    p++;
    lp--;
  }
  prepare(ms, L, meter, src, srcl, p, lp);
  while (n < max_s) {
    restart(ms);
    const char* e = match(ms, src, p);
    // ("abc"):gsub("b*", "-") gives "-a-c-" and 3: where a match would end at the same place as
    // the last, the branch below copies one character and moves on.
    if (e && e != lastmatch) {
      n++;
      changed = add_value(ms, &b, src, e, tr) || changed;
      src = lastmatch = e;
    } else if (src < ms.src_end) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  if (!changed) {
    // Nothing was replaced, so the subject itself is returned and the buffer is dropped.
    lua_pushvalue(L, 1);
  } else {
    luaL_addlstring(&b, src, static_cast<std::size_t>(ms.src_end - src));
    luaL_pushresult(&b);
  }
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace

// Replaces four fields of the existing string table, so the string library must be open before
// this runs.
void open_bounded_patterns(lua_State* L) {
  lua_getglobal(L, LUA_STRLIBNAME);
  const luaL_Reg fns[] = {
      {"find", str_find}, {"match", str_match}, {"gmatch", str_gmatch}, {"gsub", str_gsub}, {nullptr, nullptr},
  };
  luaL_setfuncs(L, fns, 0);
  lua_pop(L, 1);
}

}  // namespace brinvalk::plugins::lua
