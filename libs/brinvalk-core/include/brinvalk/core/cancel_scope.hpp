#pragma once
// Lets long work the calling thread does (a request under way, a plugin's
// script) end early once its caller has dropped it (a crawl's stop): the
// work looks at the innermost scope's flag now and then and gives up once
// it is set. Scopes nest; other threads keep theirs.
#include <atomic>

namespace brinvalk::core {

class CancelScope {
 public:
  // A null flag opens no scope.
  explicit CancelScope(const std::atomic<bool>* flag);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  // The flag of the calling thread's innermost scope, or null.
  static const std::atomic<bool>* current();
  // True once the innermost scope's flag is set.
  static bool cancelled() {
    const auto* f = current();
    return f != nullptr && f->load(std::memory_order_relaxed);
  }

 private:
  const std::atomic<bool>* previous_;
};

}  // namespace brinvalk::core
