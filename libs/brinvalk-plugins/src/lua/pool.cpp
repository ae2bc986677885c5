/*
 * Reuses idle Lua states and builds new ones only when none is left. take() pops the state
 * returned last or loads the stored bytecode into a fresh one, and the lease's destructor hands it
 * to give_back(). The mutex guards the idle list and the count; the slow build runs outside it.
 */
#include "lua/pool.hpp"

#include "api/register.hpp"

namespace brinvalk::plugins::lua {

Expected<std::unique_ptr<State>> StatePool::make_state(const std::string& bytecode, const std::string& chunk_name,
                                                       const PluginLimits& limits, PluginContext* context) {
  auto state = State::create(limits);
  if (!state) return tl::unexpected(std::string("cannot create a script engine"));
  api::register_api(state->L(), context);
  if (auto ok = load_chunk(*state, bytecode, chunk_name); !ok) return tl::unexpected(ok.error());
  return state;
}

Expected<StatePool::Lease> StatePool::take() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto s = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(s));
    }
    // Counted before the build, so a failed one counts too.
    ++created_;
  }
  auto s = make_state(bytecode_, chunk_name_, limits_, context_);
  if (!s) return tl::unexpected(s.error());
  (*s)->share_memory(memory_, memory_cap_);
  return Lease(this, std::move(*s));
}

void StatePool::give_back(std::unique_ptr<State> state) {
  lua_settop(state->L(), 0);
  std::lock_guard lock(mu_);
  // With kKeep states idle, a further one is destroyed instead.
  if (idle_.size() < kKeep) idle_.push_back(std::move(state));
}

std::size_t StatePool::idle_bytes() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& s : idle_) n += data(s->L()).used;
  return n;
}

std::size_t StatePool::created() const {
  std::lock_guard lock(mu_);
  return created_;
}

}  // namespace brinvalk::plugins::lua
