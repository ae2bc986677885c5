/*
 * Turns failures from error codes, JSON, the store, background work, rendering and CSV into a
 * ServiceError: a kind, a message and, where one is known, the system's error number. The
 * converters build on one another, so that from_errno and cannot_create get their kind and wording
 * from from_io_error, and job and task failures theirs from from_boxed_error.
 */
#include "brinvalk/service/error.hpp"

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "brinvalk/store/files.hpp"

namespace brinvalk::service {

namespace {
// Indexed by the numeric value of ServiceErrorKind, so the order here must follow the enum's.
constexpr std::array<std::string_view, 10> kKindNames = {"NotFound", "InvalidInput", "Conflict", "Io",     "Storage",
                                                         "Network",  "Config",       "Render",   "Plugin", "Internal"};
// Indexed by the numeric value of a CoreError's kind; two of those kinds become InvalidInput.
constexpr std::array<ServiceErrorKind, 7> kCoreKinds = {
    ServiceErrorKind::Io,      ServiceErrorKind::InvalidInput, ServiceErrorKind::Config,  ServiceErrorKind::Storage,
    ServiceErrorKind::Network, ServiceErrorKind::InvalidInput, ServiceErrorKind::Internal};
}  // namespace

std::string_view kind_name(ServiceErrorKind kind) {
  auto i = static_cast<std::size_t>(kind);
  // A value past the end of the table reads as its last name, "Internal".
  return i < kKindNames.size() ? kKindNames[i] : kKindNames.back();
}

std::string ServiceError::display() const { return fmt::format("{}: {}", kind_name(kind), message); }

namespace error {

ServiceError cannot_create(const std::filesystem::path& dir, std::error_code ec) {
  // Kind and error number stay those of the cause: a missing path gives NotFound with "cannot
  // create /a/b: No such file or directory (os error 2)".
  auto e = from_io_error(ec);
  e.message = fmt::format("cannot create {}: {}", dir.string(), e.message);
  return e;
}

ServiceError from_io_error(std::error_code ec) {
  auto kind = ec == std::errc::no_such_file_or_directory ? ServiceErrorKind::NotFound : ServiceErrorKind::Io;
  // In these two categories the value is a system error number; in another it would mean something
  // else, so it is left out.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return {kind, fmt::format("{} (os error {})", ec.message(), ec.value()), ec.value()};
  return {kind, ec.message()};
}

ServiceError from_errno(int err) { return from_io_error(std::error_code(err, std::generic_category())); }

ServiceError from_json_error(const core::json::Error& e) {
  return {ServiceErrorKind::InvalidInput, "json: " + e.display()};
}

ServiceError from_store_error(const core::CoreError& e) {
  // As the service's own checks before a run or a file move word it.
  if (store::is_written_elsewhere(e)) return ServiceError::conflict(e.message);
  auto i = static_cast<std::size_t>(e.kind);
  auto kind = i < kCoreKinds.size() ? kCoreKinds[i] : ServiceErrorKind::Internal;
  return {kind, e.display(), e.os_error};
}

ServiceError from_boxed_error(std::string_view failure) {
  return {ServiceErrorKind::Internal, fmt::format("background task failed: {}", failure)};
}

ServiceError from_job_failure(const core::async::JobFailure& f) { return from_boxed_error(f.display()); }
ServiceError from_task_failure(const core::async::TaskFailure& f) { return from_boxed_error(f.message); }

ServiceError from_render_error(std::string message) { return {ServiceErrorKind::Render, std::move(message)}; }

ServiceError from_csv_error(std::string_view message) {
  return {ServiceErrorKind::Internal, fmt::format("csv: {}", message)};
}

}  // namespace error
}  // namespace brinvalk::service
