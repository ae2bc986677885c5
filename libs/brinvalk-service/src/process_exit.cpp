/*
 * Ends the browsers and then abandons the unsettled claims, in one call for process exit.
 */
#include "brinvalk/service/process_exit.hpp"

#include "brinvalk/render/devtools/browser_process.hpp"
#include "brinvalk/service/crawl_names.hpp"

namespace brinvalk::service {

void end_process_work() {
  render::devtools::end_browsers_before_exit();
  crawls::abandon_unsettled_claims();
}

}  // namespace brinvalk::service
