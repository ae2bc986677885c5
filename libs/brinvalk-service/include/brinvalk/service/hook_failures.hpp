#pragma once
// The plugin hooks that failed during one run of a crawl, one entry per
// plugin and hook: a failed hook leaves the crawl going, so its answer has
// to say so or only the log would.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::service {

struct FailedHook {
  std::string plugin_id;
  std::string hook;  // "on_page" or "on_crawl_complete"
  std::uint64_t failures = 0;  // calls that failed (pages, for on_page)
  std::string error;  // the first failure's message
  // The failures switched the plugin off: it took no part in the rest of the
  // run, so "failed on 20 pages" is not "worked on the others".
  bool switched_off = false;
  bool operator==(const FailedHook&) const = default;
};

class HookFailures {
 public:
  void add(std::string_view plugin_id, std::string_view hook, std::string_view error, bool switched_off = false);
  // In the order the hooks first failed.
  std::vector<FailedHook> list() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<FailedHook> failed_;
};

// "plugin 'eeat' hook 'on_page' failed on 3 pages, first: <error>", or
// "plugin 'eeat' hook 'on_crawl_complete' failed: <error>" for one failure;
// "(the plugin is now switched off)" follows the count when they switched it off.
std::string failed_hook_text(const FailedHook& failed);

}  // namespace brinvalk::service
