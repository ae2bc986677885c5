#pragma once
// The error value of the URL policy, the fetch client, the crawl engine and
// the URL-list reader. Errors are values: nothing is thrown across libraries.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

namespace brinvalk::core {

enum class ErrorKind : std::uint8_t { Io, InvalidUrl, Config, Storage, Network, Parse, Other };

struct CoreError {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // for Io: the operating system's text of the error
  int os_error = 0;     // errno value for Io, else 0

  static CoreError io(std::error_code ec);
  static CoreError io(int err);
  static CoreError io_message(std::string msg) { return {ErrorKind::Io, std::move(msg), 0}; }
  static CoreError invalid_url(std::string msg) { return {ErrorKind::InvalidUrl, std::move(msg), 0}; }
  static CoreError config(std::string msg) { return {ErrorKind::Config, std::move(msg), 0}; }
  static CoreError storage(std::string msg) { return {ErrorKind::Storage, std::move(msg), 0}; }
  static CoreError network(std::string msg) { return {ErrorKind::Network, std::move(msg), 0}; }
  static CoreError parse(std::string msg) { return {ErrorKind::Parse, std::move(msg), 0}; }
  static CoreError other(std::string msg) { return {ErrorKind::Other, std::move(msg), 0}; }

  // "io: …", "invalid url: …", "config: …", "storage: …", "network: …",
  // "parse: …", or the message alone for Other.
  std::string display() const;
};

std::string fmt_core_error(const CoreError& e);

template <class T>
using Result = tl::expected<T, CoreError>;
using Status = tl::expected<void, CoreError>;
using tl::unexpected;

// Index 0..6 of the indexability reason a label names, or 255.
std::uint8_t status_category_from_label(std::string_view text);
// The label of the recognised reason, else the input unchanged.
std::string canonical_status_category_label(std::string_view text);
// The seven labels in index order.
std::string_view indexability_reason_label(std::uint8_t index);
// Class byte 0 error, 1 notice, 2 improvement, or 255.
std::uint8_t finding_class_from_word(std::string_view text);

}  // namespace brinvalk::core
