#include "util/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace brinvalk::cli {

CliError CliError::msg(std::string message) { return CliError{std::move(message), {}, std::nullopt, false}; }

CliError CliError::from_service(service::ServiceError error) {
  return CliError{std::move(error.message), {}, error.kind, error.os_error == EPIPE};
}

CliError CliError::from_errno(std::string message, int err) {
  CliError e = msg(std::move(message));
  e.causes.push_back(fmt::format("{} (os error {})", std::strerror(err), err));
  e.broken_pipe = err == EPIPE;
  return e;
}

CliError CliError::context(std::string outer) && {
  CliError e{std::move(outer), {}, kind, broken_pipe};
  e.causes.reserve(causes.size() + 1);
  e.causes.push_back(std::move(message));
  for (auto& c : causes) e.causes.push_back(std::move(c));
  return e;
}

std::string CliError::full() const {
  std::string out = message;
  for (const auto& c : causes) {
    out += ": ";
    out += c;
  }
  return out;
}

}  // namespace brinvalk::cli
