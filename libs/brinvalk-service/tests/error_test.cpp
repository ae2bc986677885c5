#include <gtest/gtest.h>

#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
namespace {

TEST(ServiceErrors, IoErrorsKeepTheSystemTextAndTellNotFoundApart) {
  auto missing = error::from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.kind, ServiceErrorKind::NotFound);
  EXPECT_EQ(missing.message, "No such file or directory (os error 2)");
  auto denied = error::from_errno(EACCES);
  EXPECT_EQ(denied.kind, ServiceErrorKind::Io);
  EXPECT_EQ(denied.display(), "Io: Permission denied (os error 13)");
}

TEST(ServiceErrors, StoreErrorsKeepTheirPrefixAndMapTheirKind) {
  struct Case {
    core::CoreError in;
    ServiceErrorKind kind;
    std::string display;
  };
  const std::vector<Case> cases = {
      {core::CoreError::parse("bad list"), ServiceErrorKind::InvalidInput, "InvalidInput: parse: bad list"},
      {core::CoreError::storage("disk full"), ServiceErrorKind::Storage, "Storage: storage: disk full"},
      {core::CoreError::invalid_url("x"), ServiceErrorKind::InvalidInput, "InvalidInput: invalid url: x"},
      {core::CoreError::config("c"), ServiceErrorKind::Config, "Config: config: c"},
      {core::CoreError::network("n"), ServiceErrorKind::Network, "Network: network: n"},
      {core::CoreError::io_message("i"), ServiceErrorKind::Io, "Io: io: i"},
      {core::CoreError::other("cancelled"), ServiceErrorKind::Internal, "Internal: cancelled"},
  };
  for (const auto& c : cases) {
    auto e = error::from_store_error(c.in);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.display(), c.display);
  }
}

TEST(ServiceErrors, FailedBackgroundTasksAreInternal) {
  auto e = error::from_job_failure(core::async::JobFailure{"boom"});
  EXPECT_EQ(e.kind, ServiceErrorKind::Internal);
  EXPECT_EQ(e.message, "background task failed: worker thread failed: boom");
  EXPECT_EQ(error::from_json_error(core::json::Error{"expected value", 1, 2}).display(),
            "InvalidInput: json: expected value at line 1 column 2");
}

}  // namespace
}  // namespace brinvalk::service
