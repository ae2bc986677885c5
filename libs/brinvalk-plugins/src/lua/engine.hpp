#pragma once
// One Lua state of a plugin: the sandboxed libraries, the allocator cap
// that stands in for the string, array and map limits, and one hook that
// counts instructions (every 64, against the thread's HookBudget), bounds
// the depth of script calls, and reads the clock every 64 calls (C functions a library loop
// calls run no instruction). Library functions that loop in C count their
// own steps against the deadline (StepMeter). Failures are raised as stop
// values that the runner classifies.
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brinvalk/plugins/limits.hpp"
#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins::lua {

enum class StopKind : std::uint8_t { Terminate, OperationLimit, StackOverflow, DataTooLarge, Panic };
// The text of a run that ran out of room (Lua's memory error).
// The text of a run its caller dropped (a crawl's stop) while it ran.
inline constexpr const char* kDroppedText = "terminated: the crawl stopped";
inline constexpr const char* kDataTooLarge = "data too large: the value passes the plugin's size limits";

// The bookkeeping of one state, kept in its extra space.
struct StateData {
  PluginLimits limits;
  std::uint64_t ops = 0;
  std::size_t used = 0;
  std::size_t total_cap = 0;
  std::size_t single_cap = 0;  // one block: a table's parts, the engine's own vectors
  std::size_t string_cap = 0;  // one string
  std::size_t last_string = 0;  // the block size of the newest string
  bool capped = false;  // off while the libraries are set up
  // What all the states of one plugin hold together, and its cap: without
  // it a page hook's memory grows with the crawl's threads.
  std::atomic<std::size_t>* shared_used = nullptr;
  std::size_t shared_cap = 0;
  std::size_t shared_taken = 0;  // of shared_used, for this state: `used` and up to two steps more
  std::uint64_t calls = 0;
  // Operations a site walk has added to this run's budget for what it handed
  // the script (grant_allowance): the work of a site-wide hook grows with the crawl.
  std::uint64_t granted = 0;
  std::uint32_t walks = 0;  // site walks begun in this run
  bool stopped = false;  // a limit stopped the run: raised again until it ends
  bool state_taken_up = false;  // the plugin's state file looked at in this run
  StopKind stop_kind = StopKind::Terminate;
  std::string stop_text;
  // The last error text an API function raised, by its identity, and where
  // in the script that function was called: the text itself carries no line.
  const void* raised = nullptr;
  std::string raised_where;
  void* api = nullptr;  // what the plugin API functions are bound to
  std::shared_ptr<void> api_memo;  // what the API functions keep per state
};

StateData& data(lua_State* L);

// While it lives, the state's caps are off: for the host's own work on the
// state where no protected call is around (the environment of a run, a
// conversion to JSON that reads keys). A memory error there would end the
// whole program (Lua's panic); what that work makes is small, or bounded
// by what the script already holds.
class Uncapped {
 public:
  explicit Uncapped(lua_State* L) : d_(data(L)), was_(d_.capped) { d_.capped = false; }
  ~Uncapped() { d_.capped = was_; }
  Uncapped(const Uncapped&) = delete;
  Uncapped& operator=(const Uncapped&) = delete;

 private:
  StateData& d_;
  bool was_;
};

// While it lives, the state's caps are on again: for script code (a
// __tostring) that the host runs in a protected call while reading a
// result with the caps off.
class Capped {
 public:
  explicit Capped(lua_State* L) : d_(data(L)), was_(d_.capped) { d_.capped = true; }
  ~Capped() { d_.capped = was_; }
  Capped(const Capped&) = delete;
  Capped& operator=(const Capped&) = delete;

 private:
  StateData& d_;
  bool was_;
};

// Pushes a stop value and raises it; does not return.
[[noreturn]] void raise_stop(lua_State* L, StopKind kind, const char* text);
// Pushes a stop value (for C functions that raise after their C++ locals are gone).
void push_stop(lua_State* L, StopKind kind, std::string_view text);
// The stop value at idx, if it is one.
std::optional<std::pair<StopKind, std::string>> as_stop(lua_State* L, int idx);

// Adds `ops` to the running hook's operation budget (and the engine's cap)
// and `time` to its deadline, for the rest of the run.
void grant_allowance(lua_State* L, std::uint64_t ops, std::chrono::nanoseconds time);

// For library code that runs long in C: true once the run must end (a stop
// is pending, or the hook's deadline has passed, which then stops the run
// with `where` named in the text).
bool out_of_time(lua_State* L, const char* where);
// Stops the run as out of time, for the reason given.
void stop_for_time(lua_State* L, std::string_view why);
// Pushes the pending stop, for a C function to raise once its C++ locals
// are gone (return -1 from a guarded body).
void push_pending_stop(lua_State* L);
// Raises the pending stop; only where no frame holds anything to destroy.
[[noreturn]] void raise_pending_stop(lua_State* L);

// The steps of one library call: the clock is read every kStride steps.
// A step that costs more (a long string compared) counts as several.
// Raises from step(), so only for code without C++ objects to destroy.
struct StepMeter {
  static constexpr std::uint32_t kStride = 1024;
  lua_State* L;
  const char* where;
  std::uint32_t left = kStride;
  void step(std::uint32_t cost = 1) {
    if (cost < left) {
      left -= cost;
      return;
    }
    left = kStride;
    if (out_of_time(L, where)) raise_pending_stop(L);
  }
};

// Wraps a C function so that a C++ exception becomes a Panic stop and no
// exception crosses Lua's frames. F returns the result count, or -1 after
// pushing an error value to raise.
using Body = int (*)(lua_State*);
// Notes where the script called the function whose error text is on top.
void note_raise(lua_State* L);
// For the error on top that script code a library function called raised:
// raised again by that function, it keeps the place it has (or none).
void pass_through_raise(lua_State* L);
template <Body F>
int guarded(lua_State* L) {
  int r;
  try {
    r = F(L);
  } catch (const std::exception& e) {
    push_stop(L, StopKind::Panic, e.what());
    r = -1;
  } catch (...) {
    push_stop(L, StopKind::Panic, "panic");
    r = -1;
  }
  if (r < 0) {
    note_raise(L);
    return lua_error(L);
  }
  return r;
}
// Lua is built as C: its errors (a failed argument check, a memory error
// while it makes a value) are longjmps, which skip the destructors of the
// C++ objects on the frames they leave, so that what those hold is never
// freed. A guarded body therefore checks its arguments before it makes any,
// and pushes a result it holds this way: a copy of the text in a protected
// call; false, with the error value on top, when Lua could not make it.
bool push_string_protected(lua_State* L, std::string_view text);
// The error text on top, with the place note_raise noted when the text is
// the one it saw: a hook's failure then names the line of the call.
std::string error_with_place(lua_State* L);

class State {
 public:
  static std::unique_ptr<State> create(const PluginLimits& limits);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  lua_State* L() const { return L_; }
  // Makes a run start afresh: operation and call counts, stop flag.
  void begin_run();
  // Counts this state's memory in `used`, which all the states sharing it
  // may fill up to `cap` (at least one state's own cap) together.
  void share_memory(std::atomic<std::size_t>& used, std::size_t cap);

 private:
  State() = default;
  lua_State* L_ = nullptr;
  std::unique_ptr<StateData> data_;
};

// Compiles a script text (text chunks only) and dumps it; the error is
// Lua's syntax text, which carries the line.
Expected<std::string> compile(const std::string& text, const std::string& chunk_name);
// Loads a dumped chunk into the state and keeps it in the registry.
Expected<void> load_chunk(State& state, const std::string& bytecode, const std::string& chunk_name);
// Pushes the kept main chunk.
void push_chunk(lua_State* L);

// The script text with its `//!` manifest lines blanked, line numbers kept.
std::string blank_comment_block(std::string_view script);

// Pushes a fresh environment over the state's globals, read-only to scripts.
void push_fresh_env(lua_State* L);

}  // namespace brinvalk::plugins::lua
