#pragma once
// The Lua states of one plugin, all loaded from one compiled chunk. A hook
// call takes a state for its thread and gives it back afterwards, so hooks
// of one plugin can run on several crawl workers at once.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lua/engine.hpp"

namespace brinvalk::plugins {
class PluginContext;
}

namespace brinvalk::plugins::lua {

class StatePool {
 public:
  static constexpr std::size_t kKeep = 32;  // idle states kept
  // The memory of all the plugin's states together: a page hook runs on
  // every crawl thread at once, and a runaway one would take each state's
  // own cap as many times over.
  static constexpr std::size_t kMemoryCap = std::size_t{1} << 30;

  StatePool(std::string bytecode, std::string chunk_name, PluginLimits limits, PluginContext* context,
            std::size_t memory_cap = kMemoryCap)
      : bytecode_(std::move(bytecode)),
        chunk_name_(std::move(chunk_name)),
        limits_(limits),
        context_(context),
        memory_cap_(memory_cap) {}

  class Lease {
   public:
    Lease(StatePool* pool, std::unique_ptr<State> state) : pool_(pool), state_(std::move(state)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (state_) pool_->give_back(std::move(state_));
    }
    State& operator*() { return *state_; }
    State* operator->() { return state_.get(); }

   private:
    StatePool* pool_;
    std::unique_ptr<State> state_;
  };

  Expected<Lease> take();
  std::size_t created() const;
  // Lua memory of the idle states.
  std::size_t idle_bytes() const;
  // Lua memory of all its states, busy or idle.
  std::size_t memory() const { return memory_.load(std::memory_order_relaxed); }
  // A state whose API is bound to `context` (the loader's own, or none:
  // then the API is present but refuses to work).
  static Expected<std::unique_ptr<State>> make_state(const std::string& bytecode, const std::string& chunk_name,
                                                     const PluginLimits& limits, PluginContext* context);

 private:
  void give_back(std::unique_ptr<State> state);

  std::string bytecode_;
  std::string chunk_name_;
  PluginLimits limits_;
  PluginContext* context_;
  std::size_t memory_cap_;
  std::atomic<std::size_t> memory_{0};  // outlives the states, which count in it
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<State>> idle_;
  std::size_t created_ = 0;
};

}  // namespace brinvalk::plugins::lua
