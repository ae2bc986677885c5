/*
 * Translates the option enums of the command line into the core's own enums, one overload per
 * type, so that neither side depends on the other's names or numbering.
 */
#include "cli/value_sets.hpp"

namespace brinvalk::cli {

core::CrawlMode to_core(CrawlModeArg v) {
  return v == CrawlModeArg::Site ? core::CrawlMode::Site : core::CrawlMode::List;
}

core::RenderMode to_core(RenderModeArg v) {
  return v == RenderModeArg::Text ? core::RenderMode::TextOnly : core::RenderMode::JavaScript;
}

core::PerformanceProfile to_core(PerformanceProfileArg v) {
  return v == PerformanceProfileArg::Desktop ? core::PerformanceProfile::Desktop : core::PerformanceProfile::Mobile;
}

core::RobotsMode to_core(RobotsModeArg v) {
  switch (v) {
    case RobotsModeArg::Respect:
      return core::RobotsMode::Respect;
    case RobotsModeArg::Ignore:
      return core::RobotsMode::Ignore;
    case RobotsModeArg::IgnoreReport:
      return core::RobotsMode::IgnoreButReport;
  }
  // Each enumerator returns above, so only a number outside the enum gets here, and it obeys
  // robots.txt.
  return core::RobotsMode::Respect;
}

}  // namespace brinvalk::cli
