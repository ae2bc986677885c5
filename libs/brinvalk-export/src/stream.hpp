#pragma once
// Hands rows built inside a store walk to a sink. The walk's visitor stops
// at the sink's first error; afterwards a store error wins over that error.
#include <utility>

#include "brinvalk/export/table.hpp"

namespace brinvalk::exports {

class Emitter {
 public:
  explicit Emitter(RowSink& sink) : sink_(sink) {}

  // False once the sink refused a row: the visitor answers stop.
  bool operator()(Row row) {
    if (auto st = sink_.write_row(std::move(row)); !st) {
      error_ = std::move(st);
      return false;
    }
    return true;
  }

  // The outcome of a walk that ended with `store_status`.
  core::Status finish(core::Status store_status) {
    if (!store_status) return store_status;
    return std::move(error_);
  }

 private:
  RowSink& sink_;
  core::Status error_;
};

}  // namespace brinvalk::exports
