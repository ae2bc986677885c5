// The stored message of a scheduled run and the facts read back from it.
#include <gtest/gtest.h>

#include "brinvalk/service/run_message.hpp"

namespace brinvalk::service::scheduler {
namespace {

TEST(RunMessage, TextsReadBackToTheirFacts) {
  // Notes follow the count, each after "; ": two notes give "1 export file(s); a failed; b
  // failed", and reading must split them into the same two.
  const std::vector<std::pair<RunMessage, std::string>> cases{
      {CrawlRunMessage{"20260101-000000-site", 0, {}}, "crawl 20260101-000000-site finished, 0 export file(s)"},
      {CrawlRunMessage{"c-1", 12, {"import gsc failed: no URL column"}},
       "crawl c-1 finished, 12 export file(s); import gsc failed: no URL column"},
      {CrawlRunMessage{"c-1", 1, {"a failed", "b failed"}}, "crawl c-1 finished, 1 export file(s); a failed; b failed"},
      {MirrorRunMessage{"m-3"}, "mirror m-3 completed"},
  };
  for (const auto& [facts, text] : cases) {
    EXPECT_EQ(run_message_text(facts), text);
    EXPECT_EQ(read_run_message(text), facts) << text;
  }
}

TEST(RunMessage, OtherTextsHaveNoFacts) {
  // Near misses of the two forms: the double space leaves the id empty, "x" is no count, and " and
  // more" trails the count without the "; " that starts a note. The last text holds a complete
  // crawl message behind a prefix, so matching must begin at the first character.
  for (std::string_view text : {"", "running", "crawl ended in state failed: timeout", "crawl  finished, 1 export file(s)",
                                "crawl c-1 finished, x export file(s)", "crawl c-1 finished, 2 export file(s) and more",
                                "mirror ended as failed", "mirror  completed", "demo run finished: crawl c-2 finished, 2 export file(s)"})
    EXPECT_EQ(read_run_message(text), std::nullopt) << text;
}

}  // namespace
}  // namespace brinvalk::service::scheduler
