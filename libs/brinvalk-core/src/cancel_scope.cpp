/*
 * Keeps a per-thread pointer to the current cancel flag; scopes nest, and a null flag leaves the
 * outer one in force.
 */
#include "brinvalk/core/cancel_scope.hpp"

namespace brinvalk::core {

namespace {
thread_local const std::atomic<bool>* t_flag = nullptr;
}  // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(t_flag) {
  if (flag != nullptr) t_flag = flag;
}

CancelScope::~CancelScope() { t_flag = previous_; }

const std::atomic<bool>* CancelScope::current() { return t_flag; }

}  // namespace brinvalk::core
