#pragma once
// Regular-expression searches of a hook, bounded by its deadline. RE2 runs
// in time linear in the text, but when its DFA gives up it falls back to a
// search that costs up to text length × program size steps, and a call
// cannot be interrupted: (?:a*)*a{1000}b over 1 MiB of "a" takes 31 s. A
// search whose worst case the hook's remaining time may not cover runs on
// a helper thread over a copy of the text; the hook waits for it until its
// deadline, then stops, and the search gives up at its next step. Until a
// search given up on has ended, the plugin's next such searches stop at
// once, so a plugin keeps at most one of them running.
#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <re2/re2.h>

#include "lua/engine.hpp"

namespace brinvalk::plugins::api {

// Between its RE2 calls a search asks whether to go on.
using GoOn = std::function<bool()>;

// The longest one RE2 call may take over the text, in nanoseconds, for a
// search of `passes` passes (RE2 runs a second program backwards to find
// where a match starts, a third for groups).
double worst_call_nanos(const re2::RE2& re, std::string_view text, int passes);
// Whether the hook's time left covers that.
bool covered_here(double worst_nanos);
// The go_on of a search run here: false, with the run stopped as out of
// time, once the time left no longer covers one more call.
struct DeadlineCheck {
  lua_State* L;
  const char* where;
  double worst_nanos;
  bool operator()() const;
};
// Runs `search` on a helper thread over a copy of the text and waits for it
// until the deadline. False when the run must stop (lua::data(L).stopped).
bool run_on_helper(lua_State* L, const char* where, std::shared_ptr<const re2::RE2> re, std::string_view text,
                   std::function<void(const re2::RE2&, std::string_view, const GoOn&)> search);

// search(re, text, go_on) -> R, run here when the time left covers one of
// its RE2 calls, else on a helper; go_on is a DeadlineCheck or a GoOn. It may outlive this call, on a copy of the text: it holds
// what it needs by value, keeps what it finds as positions in the text it is
// given, and touches nothing of the Lua state. None when the run must stop.
template <class F>
auto bounded_search(lua_State* L, const char* where, const std::shared_ptr<const re2::RE2>& re, std::string_view text,
                    int passes, F search) -> std::optional<decltype(search(*re, text, DeadlineCheck{}))> {
  using R = decltype(search(*re, text, DeadlineCheck{}));
  if (const double worst = worst_call_nanos(*re, text, passes); covered_here(worst)) {
    R out = search(*re, text, DeadlineCheck{L, where, worst});
    if (lua::data(L).stopped) return std::nullopt;
    return out;
  }
  auto out = std::make_shared<std::optional<R>>();
  if (!run_on_helper(L, where, re, text,
                     [out, search](const re2::RE2& r, std::string_view t, const GoOn& go) { *out = search(r, t, go); }))
    return std::nullopt;
  return std::move(*out);
}

}  // namespace brinvalk::plugins::api
