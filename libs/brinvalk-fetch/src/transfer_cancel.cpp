/*
 * Holds one cancel flag per thread; scopes nest, a null flag leaves the outer one in force, and
 * destruction restores the previous.
 */
#include "brinvalk/fetch/transfer_cancel.hpp"

namespace brinvalk::fetch {

namespace {
thread_local const std::atomic<bool>* t_flag = nullptr;
}  // namespace

TransferCancelScope::TransferCancelScope(const std::atomic<bool>* flag) : previous_(t_flag) {
  if (flag != nullptr) t_flag = flag;
}

TransferCancelScope::~TransferCancelScope() { t_flag = previous_; }

const std::atomic<bool>* TransferCancelScope::current() { return t_flag; }

}  // namespace brinvalk::fetch
