#pragma once
// What the channels of the async kernel report instead of a value.
#include <cstdint>
#include <utility>

#include <tl/expected.hpp>

namespace brinvalk::core::async {

enum class RecvStatus : std::uint8_t {
  Empty,     // nothing to take now (non-waiting receives)
  Closed,    // every sender is gone and everything held was taken
  TimedOut,  // the deadline passed first
  Lagged,    // broadcast: `missed` values were overwritten before this receiver read them
};

struct RecvError {
  RecvStatus status = RecvStatus::Closed;
  std::uint64_t missed = 0;
  friend bool operator==(const RecvError&, const RecvError&) = default;
};

template <class T>
using RecvResult = tl::expected<T, RecvError>;

enum class SendStatus : std::uint8_t {
  Closed,  // nobody receives any more
  Full,    // non-waiting sends on a full channel
};

// A failed send hands the value back.
template <class T>
struct SendError {
  SendStatus status = SendStatus::Closed;
  T value;
};

template <class T>
tl::unexpected<SendError<T>> send_failed(SendStatus status, T&& value) {
  return tl::unexpected<SendError<T>>(SendError<T>{status, std::move(value)});
}

inline tl::unexpected<RecvError> recv_failed(RecvStatus status, std::uint64_t missed = 0) {
  return tl::unexpected<RecvError>(RecvError{status, missed});
}

}  // namespace brinvalk::core::async
