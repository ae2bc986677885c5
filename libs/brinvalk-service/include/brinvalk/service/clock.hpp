#pragma once
// The source of the current UTC time for crawl file names and schedule
// times, handed to the service at start so that tests can fix it.
#include "brinvalk/core/time.hpp"

namespace brinvalk::service {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual core::DateTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  core::DateTime now() const override { return core::DateTime::now(); }
};

}  // namespace brinvalk::service
