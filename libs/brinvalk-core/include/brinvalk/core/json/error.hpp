#pragma once
// The error of a JSON read or write: a message and, for reads from text, the
// line and column at which the reader stopped (line 0: no position).
#include <cstddef>
#include <string>

#include <tl/expected.hpp>

namespace brinvalk::core::json {

struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // message, then " at line L column C" when a position is known.
  std::string display() const;
};

template <class T>
using Result = tl::expected<T, Error>;

}  // namespace brinvalk::core::json
