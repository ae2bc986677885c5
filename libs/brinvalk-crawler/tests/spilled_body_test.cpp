/*
 * Spills a body of a few MiB into temporary storage and checks both outcomes. On success the
 * string is emptied and `take_back` returns the same bytes, even after the handle was moved; with
 * TMPDIR naming a missing folder, spilling fails and the string keeps its content.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "engine/spilled_body.hpp"

using brinvalk::crawler::engine::SpilledBody;

namespace {

// Sets TMPDIR for one test and puts the old value back.
class TmpDir {
 public:
  explicit TmpDir(const char* value) {
    // Copied before setenv, which may invalidate the pointer. A variable that was not set stays
    // nullopt, so the destructor unsets it again.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value, 1);
  }
  ~TmpDir() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(SpilledBody, GivesBackEveryByteAndFreesTheBodyMeanwhile) {
  std::string body;
  for (int i = 0; i < (3 << 20); ++i) body.push_back(static_cast<char>(i * 7 % 256));
  const std::string original = body;
  auto spilled = SpilledBody::spill(body);
  ASSERT_TRUE(spilled) << spilled.error().display();
  EXPECT_TRUE(body.empty());
  // An empty string can still hold its buffer; the capacity shows that the memory was released.
  EXPECT_EQ(body.capacity(), std::string().capacity());
  SpilledBody moved = std::move(*spilled);
  auto back = moved.take_back();
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, original);
}

TEST(SpilledBody, AFolderThatCannotTakeItLeavesTheBodyInMemory) {
  TmpDir missing("/nonexistent-brinvalk-folder");
  std::string body(2 << 20, 'x');
  auto spilled = SpilledBody::spill(body);
  ASSERT_FALSE(spilled);
  EXPECT_EQ(body, std::string(2 << 20, 'x'));
}
