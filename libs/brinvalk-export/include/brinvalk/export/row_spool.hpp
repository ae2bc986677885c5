#pragma once
// Rows kept in an unnamed temporary file (in TMPDIR, else /tmp) and read back
// in any order: a table put in another order whole holds a handle of 8 bytes
// a row in memory, not the rows.
#include <cstdint>
#include <string>

#include "brinvalk/core/error.hpp"
#include "brinvalk/export/table.hpp"

namespace brinvalk::exports {

class RowSpool {
 public:
  static core::Result<RowSpool> create();
  RowSpool(RowSpool&& other) noexcept;
  RowSpool& operator=(RowSpool&&) = delete;
  ~RowSpool();

  // The handle to read the row back with.
  core::Result<std::uint64_t> append(const Row& row);
  core::Result<Row> read(std::uint64_t handle);

 private:
  explicit RowSpool(int fd) : fd_(fd) {}
  core::Status flush();

  int fd_ = -1;
  std::uint64_t size_ = 0;  // bytes appended, the buffer's included
  std::string buf_;
  std::string record_;
};

}  // namespace brinvalk::exports
