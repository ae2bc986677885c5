#include "brinvalk/service/hook_failures.hpp"

#include <fmt/format.h>

namespace brinvalk::service {

void HookFailures::add(std::string_view plugin_id, std::string_view hook, std::string_view error) {
  std::lock_guard lock(mu_);
  for (auto& f : failed_)
    if (f.plugin_id == plugin_id && f.hook == hook) {
      ++f.failures;
      return;
    }
  failed_.push_back(FailedHook{std::string(plugin_id), std::string(hook), 1, std::string(error)});
}

std::vector<FailedHook> HookFailures::list() const {
  std::lock_guard lock(mu_);
  return failed_;
}

void HookFailures::clear() {
  std::lock_guard lock(mu_);
  failed_.clear();
}

std::string failed_hook_text(const FailedHook& failed) {
  if (failed.failures <= 1)
    return fmt::format("plugin '{}' hook '{}' failed: {}", failed.plugin_id, failed.hook, failed.error);
  return fmt::format("plugin '{}' hook '{}' failed on {} {}, first: {}", failed.plugin_id, failed.hook,
                     failed.failures, failed.hook == "on_page" ? "pages" : "calls", failed.error);
}

}  // namespace brinvalk::service
