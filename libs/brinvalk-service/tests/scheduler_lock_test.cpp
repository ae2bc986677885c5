/*
 * Checks that one service at a time holds the scheduler lock of a data folder, and that
 * scheduler.owner names the holder. Two services opened on one temporary folder stand in for two
 * processes, so both carry the same pid and only the mode tells them apart. A service claims with
 * take_scheduler_lock, gives up with hand_over_lock, and scheduler_lock_holder reports who has it.
 * Other tests put named pipes where the files belong, or feed texts straight to
 * read_scheduler_owner.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "brinvalk/service/scheduler_lock.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "support.hpp"

namespace brinvalk::service::scheduler {
namespace {

using service::testing::TempDir;

TEST(SchedulerLock, OneHolderAtATimeAndTheOwnerFileNamesIt) {
  TempDir tmp;
  auto desktop = service::testing::open_test_service(tmp.path());
  auto background = service::testing::open_test_service(tmp.path());
  set_scheduler_mode(*background, SchedulerMode::Background);
  auto me = static_cast<std::uint32_t>(::getpid());

  EXPECT_FALSE(scheduler_lock_holder(*desktop));
  ASSERT_TRUE(take_scheduler_lock(*background));
  EXPECT_EQ(service::testing::read_text(tmp / "scheduler.owner"), "background " + std::to_string(me) + "\n");
  EXPECT_TRUE(take_scheduler_lock(*background));  // held: no file touched
  EXPECT_FALSE(take_scheduler_lock(*desktop));
  EXPECT_EQ(scheduler_lock_holder(*desktop), (SchedulerLockHolder{SchedulerMode::Background, me}));
  EXPECT_EQ(scheduler_lock_holder(*background), (SchedulerLockHolder{SchedulerMode::Background, me}));

  // Held, but by whom cannot be read: nobody is named.
  std::filesystem::remove(tmp / "scheduler.owner");
  EXPECT_FALSE(scheduler_lock_holder(*desktop));
  // The holder answers from what it knows itself, so losing the owner file blinds only the others.
  EXPECT_EQ(scheduler_lock_holder(*background), (SchedulerLockHolder{SchedulerMode::Background, me}));

  // Handing over releases the lock; the other process takes it next.
  hand_over_lock(*background, true);
  // Nobody holds the lock at this point: the refusal comes from the hand-over alone.
  EXPECT_FALSE(take_scheduler_lock(*background));
  EXPECT_TRUE(take_scheduler_lock(*desktop));
  EXPECT_EQ(service::testing::read_text(tmp / "scheduler.owner"), "interactive " + std::to_string(me) + "\n");
  // The flag goes back while desktop holds the lock, so background must still be refused.
  hand_over_lock(*background, false);
  EXPECT_FALSE(take_scheduler_lock(*background));
}

TEST(SchedulerLock, APipeAtTheOwnerFileIsReplacedNotWaitedOn) {
  TempDir tmp;
  auto desktop = service::testing::open_test_service(tmp.path());
  ASSERT_EQ(::mkfifo((tmp / "scheduler.owner").c_str(), 0600), 0);
  ASSERT_TRUE(take_scheduler_lock(*desktop));
  EXPECT_EQ(service::testing::read_text(tmp / "scheduler.owner"), "interactive " + std::to_string(::getpid()) + "\n");
}

// A pipe at a lock file's name would hold its open until a reader came: the
// scheduler cycle, and every settings save, would hang for good.
TEST(SchedulerLock, APipeAtALockFileIsNotWaitedOn) {
  TempDir tmp;
  auto desktop = service::testing::open_test_service(tmp.path());
  ASSERT_EQ(::mkfifo((tmp / "scheduler.lock").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((tmp / "settings.lock").c_str(), 0600), 0);
  // Shared with the thread, because after a timeout the test returns while the thread may still be
  // blocked and need the promise.
  auto done = std::make_shared<std::promise<std::pair<bool, bool>>>();
  auto answer = done->get_future();
  // Detached, not joined: joining a thread stuck on a pipe would hang the test instead of failing
  // it.
  std::thread([desktop, done] {
    const bool runs = take_scheduler_lock(*desktop);
    const bool saved = settings::update_settings(*desktop, [](core::Settings& s) { s.cli.enabled = true; }).has_value();
    done->set_value({runs, saved});
  }).detach();
  // Bounds only a hang; the calls themselves return at once.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "blocked on a pipe";
  const auto [runs, saved] = answer.get();
  EXPECT_TRUE(runs);  // without the lock, as where locks are not supported
  EXPECT_TRUE(saved);
  EXPECT_TRUE(settings::snapshot(*desktop).cli.enabled);
}

TEST(SchedulerLock, HandedOverClaimRunsNothingEvenWhenTheLockIsFree) {
  TempDir tmp;
  auto desktop = service::testing::open_test_service(tmp.path());
  hand_over_lock(*desktop, true);
  EXPECT_FALSE(take_scheduler_lock(*desktop));
  EXPECT_FALSE(scheduler_lock_holder(*desktop));
}

TEST(SchedulerLock, OwnerFileReading) {
  TempDir tmp;
  struct Case {
    std::string text;
    std::optional<SchedulerLockHolder> want;
  };
  // Leading blanks, a plus sign and trailing words are tolerated, and the unfamiliar word "other"
  // reads as Interactive. A missing or non-numeric pid gives nothing, as does 4294967296, which is
  // 2^32 and one more than a 32-bit pid can hold.
  const std::vector<Case> cases = {
      {"background 4182\n", SchedulerLockHolder{SchedulerMode::Background, 4182}},
      {"  interactive\t+7 extra", SchedulerLockHolder{SchedulerMode::Interactive, 7}},
      {"other 9", SchedulerLockHolder{SchedulerMode::Interactive, 9}},
      {"background", std::nullopt},
      {"background x12", std::nullopt},
      {"background 4294967296", std::nullopt},
  };
  for (const auto& c : cases) {
    service::testing::write_text(tmp / "scheduler.owner", c.text);
    auto got = read_scheduler_owner(tmp.path());
    if (c.want)
      EXPECT_EQ(got, *c.want) << c.text;
    else
      EXPECT_FALSE(got) << c.text;
  }
}

}  // namespace
}  // namespace brinvalk::service::scheduler
