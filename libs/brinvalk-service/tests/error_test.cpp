/*
 * Checks how failures from system calls, the store, background jobs and the JSON parser turn into
 * service errors, each with a kind and a message. The conversion tests hand over one error and
 * compare what comes back, where display() puts the name of the kind in front of the message. The
 * two write tests provoke real failures in a temporary folder and expect the same text from every
 * writer they try. The error numbers and their wording are those of Linux.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "brinvalk/service/background.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/scheduler.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "support.hpp"

namespace brinvalk::service {
namespace {

// Both ways in end with the system's number in brackets. ENOENT (2) gets the kind NotFound so that
// callers can tell a missing file apart, while EACCES (13) stays a plain Io.
TEST(ServiceErrors, IoErrorsKeepTheSystemTextAndTellNotFoundApart) {
  auto missing = error::from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.kind, ServiceErrorKind::NotFound);
  EXPECT_EQ(missing.message, "No such file or directory (os error 2)");
  auto denied = error::from_errno(EACCES);
  EXPECT_EQ(denied.kind, ServiceErrorKind::Io);
  EXPECT_EQ(denied.display(), "Io: Permission denied (os error 13)");
}

// A folder that cannot be made (a file stands in its place) is named in the
// error of every write that would have made it.
TEST(ServiceErrors, AFolderThatCannotBeMadeIsNamed) {
  testing::TempDir tmp;
  const auto blocker = tmp / "blocker";
  std::ofstream(blocker) << "x";
  // The parent of this path is a regular file, so making the folder fails with ENOTDIR (20), even
  // for root.
  const auto folder = blocker / "sub";
  const std::string want = "cannot create " + folder.string() + ": Not a directory (os error 20)";
  std::vector<std::pair<std::string, Status>> writes;
  writes.emplace_back("changes file", scheduler::write_changes_file(folder / "changes.json", "{}"));
  writes.emplace_back("settings file", settings::write_file_atomic(folder / "settings.json", "{}", true));
  writes.emplace_back("service unit", background::apply_service_state({background::step::WriteFile{(folder / "unit").string(), "x"}}));
  auto crawl = crawls::create_crawl_file_task(folder / "a.brinvalk", core::CrawlConfig{}, {});
  // This task yields a different result type from the other writers, so only its error is carried
  // over to fit the shared list.
  writes.emplace_back("crawl file", crawl ? Status{} : unexpected(crawl.error()));
  for (const auto& [what, r] : writes) {
    SCOPED_TRACE(what);
    // Stops at the first write that succeeds, because the next line reads an error that would not
    // be there.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, want);
  }
}

// A file that cannot be written (a folder stands at its name) is named once.
TEST(ServiceErrors, AFileThatCannotBeWrittenIsNamedOnce) {
  testing::TempDir tmp;
  const auto target = tmp / "taken";
  // Makes the target itself a folder, so its parent exists and the failure comes from the write
  // (EISDIR, 21) and not from making folders.
  std::filesystem::create_directories(target / "inside");
  const std::string want = "cannot write " + target.string() + ": Is a directory (os error 21)";
  std::vector<std::pair<std::string, Status>> writes;
  writes.emplace_back("changes file", scheduler::write_changes_file(target, "{}"));
  writes.emplace_back("service unit", background::apply_service_state({background::step::WriteFile{target.string(), "x"}}));
  for (const auto& [what, r] : writes) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, want);
  }
}

TEST(ServiceErrors, StoreErrorsKeepTheirPrefixAndMapTheirKind) {
  struct Case {
    core::CoreError in;
    ServiceErrorKind kind;
    std::string display;
  };
  // The store's own prefix stays in the message, hence "Storage: storage: disk full". An error
  // made with other() has no prefix and becomes Internal, and both parse and invalid url fold into
  // InvalidInput.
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
  // The message gathers one prefix per layer, with the job's own text "boom" last.
  auto e = error::from_job_failure(core::async::JobFailure{"boom"});
  EXPECT_EQ(e.kind, ServiceErrorKind::Internal);
  EXPECT_EQ(e.message, "background task failed: worker thread failed: boom");
  EXPECT_EQ(error::from_json_error(core::json::Error{"expected value", 1, 2}).display(),
            "InvalidInput: json: expected value at line 1 column 2");
}

}  // namespace
}  // namespace brinvalk::service
