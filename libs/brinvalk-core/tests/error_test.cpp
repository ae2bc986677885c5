/*
 * Pins the texts that core errors display and the numbers that status labels and finding words map
 * to.
 */
#include <gtest/gtest.h>

#include "brinvalk/core/error.hpp"

using namespace brinvalk::core;

TEST(CoreError, DisplayForms) {
  EXPECT_EQ(CoreError::config("bad pattern").display(), "config: bad pattern");
  EXPECT_EQ(CoreError::other("stopped").display(), "stopped");
  EXPECT_EQ(CoreError::invalid_url("x").display(), "invalid url: x");
  EXPECT_EQ(CoreError::io(ENOENT).display(), "io: No such file or directory");
}

// Case and surrounding blanks are ignored, but the label must match whole. A label that is not
// known gives 255, or comes back unchanged from the canonical form.
TEST(CoreError, ReasonLabels) {
  EXPECT_EQ(status_category_from_label("  NOINDEX "), 5);
  EXPECT_EQ(status_category_from_label("4XX ERROR"), 3);
  EXPECT_EQ(status_category_from_label("Redirect"), 255);
  EXPECT_EQ(status_category_from_label(""), 255);
  EXPECT_EQ(canonical_status_category_label("disallowed IN robots.txt"), "Disallowed in robots.txt");
  EXPECT_EQ(canonical_status_category_label("something else"), "something else");
}

TEST(CoreError, FindingClassWords) {
  EXPECT_EQ(finding_class_from_word("Warning"), 1);
  EXPECT_EQ(finding_class_from_word(" ISSUE "), 0);
  // Plural forms are not recognised.
  EXPECT_EQ(finding_class_from_word("opportunities"), 255);
  EXPECT_EQ(finding_class_from_word("improvement"), 2);
}
