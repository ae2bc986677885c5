// Shots of the crawl screen's URL detail panel on the demo backend, against
// the PNGs in tests/golden.
#include <gtest/gtest.h>

#include "shell/golden_compare.hpp"

namespace brinvalk::desktop::app {
namespace {

TEST(DetailGolden, PropertiesSourceAndSearchPreview) {
  expect_shots("wait=800;select=1;wait=600;shot=detail-properties;dtab=9;wait=400;shot=detail-source;"
               "dtab=1;wait=600;shot=detail-serp",
               {"detail-properties", "detail-source", "detail-serp"});
}

}  // namespace
}  // namespace brinvalk::desktop::app
