#pragma once
// The crawl-complete hooks start when the crawl ends, beside the post-crawl
// analysis, and see the crawl as they would after it: what a hook reads of
// the analysis's results (the values it writes into the pages, the findings,
// links by target) waits until the gate opens. The wait is not the hook's
// time.
#include <condition_variable>
#include <mutex>

namespace brinvalk::plugins {

class AnalysisGate {
 public:
  // The analysis is done (or failed): every wait ends.
  void open();
  bool is_open() const;
  void wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// The gate of the current thread's hook call, or none (nothing to wait for).
const AnalysisGate* current_gate();

class GateScope {
 public:
  explicit GateScope(const AnalysisGate* gate);
  ~GateScope();
  GateScope(const GateScope&) = delete;
  GateScope& operator=(const GateScope&) = delete;

 private:
  const AnalysisGate* previous_;
};

// Waits for the current thread's gate, if any, outside the hook's time budget.
void wait_for_analysis();

}  // namespace brinvalk::plugins
