#include "brinvalk/core/records/render_results.hpp"

namespace brinvalk::core {

void lift_render_results(PageRecord& record) {
  FetchResult& fetch = record.fetch;
  if (fetch.perf) {
    if (!record.perf) record.perf = std::move(fetch.perf);
    fetch.perf.reset();
  }
  if (!fetch.axe_violations.empty()) {
    if (record.axe_violations.empty()) record.axe_violations = std::move(fetch.axe_violations);
    fetch.axe_violations.clear();
  }
  if (record.data && record.data->custom_js.empty())
    for (const auto& [name, text] : fetch.script_results) record.data->custom_js.set(name, text);
}

}  // namespace brinvalk::core
