#pragma once
// The error of every service operation: a message for the user and a kind.
// Failures of the layers below (files, JSON, the crawl store, background
// tasks, CSV) are turned into it by the conversions here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/async/task.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/json/error.hpp"

namespace brinvalk::service {

enum class ServiceErrorKind : std::uint8_t {
  NotFound,
  InvalidInput,
  Conflict,
  Io,
  Storage,
  Network,
  Config,
  Render,
  Plugin,
  Internal,
};

// "NotFound" … "Internal".
std::string_view kind_name(ServiceErrorKind kind);

struct ServiceError {
  ServiceErrorKind kind = ServiceErrorKind::Internal;
  std::string message;
  // The system's errno behind it, 0 when none: a closed pipe on an export
  // to standard output ends the command quietly.
  int os_error = 0;

  static ServiceError make(ServiceErrorKind kind, std::string message) { return {kind, std::move(message)}; }
  static ServiceError not_found(std::string m) { return {ServiceErrorKind::NotFound, std::move(m)}; }
  static ServiceError invalid_input(std::string m) { return {ServiceErrorKind::InvalidInput, std::move(m)}; }
  static ServiceError conflict(std::string m) { return {ServiceErrorKind::Conflict, std::move(m)}; }
  static ServiceError internal(std::string m) { return {ServiceErrorKind::Internal, std::move(m)}; }

  // The kind's name, ": ", the message.
  std::string display() const;
  bool operator==(const ServiceError&) const = default;
};

template <class T>
using Result = tl::expected<T, ServiceError>;
using Status = tl::expected<void, ServiceError>;
using tl::unexpected;

namespace error {

// NotFound for "no such file or directory", else Io; the system's text and
// " (os error N)".
ServiceError from_io_error(std::error_code ec);
// The same, naming the folder that could not be made: "cannot create <dir>: <reason>".
ServiceError cannot_create(const std::filesystem::path& dir, std::error_code ec);
// The same for the current errno.
ServiceError from_errno(int err);
// "json: " + the reader's or writer's message (with its position).
ServiceError from_json_error(const core::json::Error& e);
// The error's own text; the kind by its variant.
ServiceError from_store_error(const core::CoreError& e);
// "background task failed: " + the failure's text.
ServiceError from_boxed_error(std::string_view failure);
ServiceError from_job_failure(const core::async::JobFailure& f);
ServiceError from_task_failure(const core::async::TaskFailure& f);
ServiceError from_render_error(std::string message);
ServiceError from_csv_error(std::string_view message);

}  // namespace error

// A blocking job's outcome as a service result: a failed job becomes the
// background-task error.
template <class T>
Result<T> job_result(core::async::JobOutcome<Result<T>> outcome) {
  if (!outcome) return unexpected(error::from_job_failure(outcome.error()));
  return std::move(*outcome);
}

}  // namespace brinvalk::service
