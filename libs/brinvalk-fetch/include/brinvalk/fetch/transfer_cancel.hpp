#pragma once
// Ends the requests the calling thread sends while a scope is open, once its
// flag is set: a caller that drops a fetch (a crawl's stop) need not wait
// out the request under way. The flag is looked at about once a second and
// whenever data arrives; a request ended this way fails ("Callback aborted").
#include <atomic>

namespace brinvalk::fetch {

class TransferCancelScope {
 public:
  // A null flag opens no scope.
  explicit TransferCancelScope(const std::atomic<bool>* flag);
  ~TransferCancelScope();
  TransferCancelScope(const TransferCancelScope&) = delete;
  TransferCancelScope& operator=(const TransferCancelScope&) = delete;

  // The flag of the calling thread's innermost scope, or null.
  static const std::atomic<bool>* current();

 private:
  const std::atomic<bool>* previous_;
};

}  // namespace brinvalk::fetch
