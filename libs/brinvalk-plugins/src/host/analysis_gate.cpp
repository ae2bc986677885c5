/*
 * Lets hook threads block until open() is called: a flag under a mutex holds the state, a
 * condition variable wakes the waiters, and GateScope sets the gate per thread, so
 * wait_for_analysis() finds it without an argument and returns at once without one.
 */
#include "brinvalk/plugins/analysis_gate.hpp"

#include "brinvalk/plugins/budget.hpp"

namespace brinvalk::plugins {
namespace {
thread_local const AnalysisGate* t_gate = nullptr;
}

void AnalysisGate::open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  opened_.notify_all();
}

bool AnalysisGate::is_open() const {
  std::lock_guard lock(mu_);
  return open_;
}

void AnalysisGate::wait() const {
  std::unique_lock lock(mu_);
  opened_.wait(lock, [this] { return open_; });
}

const AnalysisGate* current_gate() { return t_gate; }

GateScope::GateScope(const AnalysisGate* gate) : previous_(t_gate) { t_gate = gate; }
GateScope::~GateScope() { t_gate = previous_; }

void wait_for_analysis() {
  const auto* gate = current_gate();
  if (!gate || gate->is_open()) return;
  OutsideBudget outside;
  gate->wait();
}

}  // namespace brinvalk::plugins
