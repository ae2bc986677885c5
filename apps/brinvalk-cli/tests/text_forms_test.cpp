// Small fixed tables and text forms shared by the command handlers.
#include <gtest/gtest.h>

#include "brinvalk/service/error.hpp"
#include "cli/text_forms.hpp"

namespace brinvalk::cli {
namespace {

TEST(ServiceErrorKind, LabelsByCode) {
  const std::vector<std::string_view> labels = {"NotFound", "InvalidInput", "Conflict", "Io",     "Storage",
                                                "Network",  "Config",       "Render",   "Plugin", "Internal"};
  // The JSON error object's `kind` is this label of the kind's code.
  for (std::uint8_t code = 0; code < labels.size(); ++code)
    EXPECT_EQ(service::kind_name(static_cast<service::ServiceErrorKind>(code)), labels[code]);
}

TEST(TextForms, IndentedBlock) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(indented_block("a\r\nb\n"), (Lines{"       a", "       b"}));
  EXPECT_EQ(indented_block("\n\n"), (Lines{"       ", "       "}));
  EXPECT_EQ(indented_block("one"), Lines{"       one"});
  EXPECT_EQ(indented_block(""), Lines{});
  EXPECT_EQ(indented_block("a\n\nb"), (Lines{"       a", "       ", "       b"}));
}

TEST(TextForms, CrawlStateNames) {
  EXPECT_EQ(crawl_state_name(0), "Idle");
  EXPECT_EQ(crawl_state_name(3), "Analysing");
  EXPECT_EQ(crawl_state_name(5), "Failed");
  EXPECT_EQ(crawl_state_name(6), std::nullopt);
}

}  // namespace
}  // namespace brinvalk::cli
