#pragma once
// The per-thread run limits of the hook runner: a deadline and an operation
// budget, set for one call and restored after it so that calls may nest.
#include <chrono>
#include <cstdint>
#include <optional>

namespace brinvalk::plugins {

struct HookBudget {
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t ops = 0;  // 0: no budget
};

// The calling thread's budget; none outside a call.
const std::optional<HookBudget>& current_budget();

class BudgetScope {
 public:
  explicit BudgetScope(std::optional<HookBudget> budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  std::optional<HookBudget> previous_;
};

// While it lives, the calling thread's deadline moves on with the clock:
// time spent waiting for what the hook reads is not the hook's.
class OutsideBudget {
 public:
  OutsideBudget();
  ~OutsideBudget();
  OutsideBudget(const OutsideBudget&) = delete;
  OutsideBudget& operator=(const OutsideBudget&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

// The stop tokens of the budget check.
inline constexpr const char* kBudgetToken = "plugin-operation-budget";
inline constexpr const char* kTimeoutToken = "plugin-timeout";

}  // namespace brinvalk::plugins
