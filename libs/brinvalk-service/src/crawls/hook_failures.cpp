#include "brinvalk/service/hook_failures.hpp"

#include <fmt/format.h>

namespace brinvalk::service {

void HookFailures::add(std::string_view plugin_id, std::string_view hook, std::string_view error,
                       bool switched_off) {
  std::lock_guard lock(mu_);
  for (auto& f : failed_)
    if (f.plugin_id == plugin_id && f.hook == hook) {
      ++f.failures;
      f.switched_off = f.switched_off || switched_off;
      return;
    }
  failed_.push_back(FailedHook{std::string(plugin_id), std::string(hook), 1, std::string(error), switched_off});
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
  const char* off = failed.switched_off ? " (the plugin is now switched off)" : "";
  if (failed.failures <= 1)
    return fmt::format("plugin '{}' hook '{}' failed{}: {}", failed.plugin_id, failed.hook, off, failed.error);
  return fmt::format("plugin '{}' hook '{}' failed on {} {}{}, first: {}", failed.plugin_id, failed.hook,
                     failed.failures, failed.hook == "on_page" ? "pages" : "calls", off, failed.error);
}

}  // namespace brinvalk::service
