#include "brinvalk/service/accepted.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/query_caches.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/store/read/url_lookup.hpp"

namespace brinvalk::service::accepted {

namespace {

// The shelved issues changed: counts and the health score follow. The
// change is committed by now, so a score that cannot be stored does not
// fail it.
Status refreshed(const Service& service, OpenCrawlHandle& crawl) {
  queries::drop_query_caches(crawl);
  auto health = health::compute_health_summary(service, crawl);
  if (!health) spdlog::debug("health score not stored: {}", health.error().display());
  return {};
}

// The URL as the crawl holds it: http://host takes the acceptance of
// http://host/, as every other lookup of a typed URL does.
Result<std::optional<std::string>> as_stored(OpenCrawlHandle& crawl, const std::optional<std::string>& url) {
  if (!url) return std::optional<std::string>();
  auto stored = store::url_as_stored(*crawl.store, *url);
  if (!stored) return unexpected(error::from_store_error(stored.error()));
  return std::optional<std::string>(std::move(*stored));
}

}  // namespace

Status check_finding_rule(std::string_view rule) {
  const auto* def = analysis::find_filter(rule);
  if (def && def->is_issue) return {};
  if (queries::is_plugin_finding(rule))
    return unexpected(ServiceError::invalid_input(fmt::format(
        "'{}' is a plugin's finding: only the findings of the catalogue can be accepted (the ids that `issues` "
        "(CLI) or list_issues (MCP) list without a plugin); to stop a plugin's finding, turn the plugin off",
        rule)));
  return unexpected(ServiceError::invalid_input(fmt::format(
      "'{}' is not a finding id: list them with `issues` (CLI) or list_issues (MCP) and use the id column", rule)));
}

Result<std::string> checked_note(std::string_view note) {
  std::string trimmed(core::trim_unicode_ws(note));
  if (analysis::text::char_count(trimmed) > kMaxNoteChars)
    return unexpected(
        ServiceError::invalid_input(fmt::format("the note is longer than {} characters: shorten it", kMaxNoteChars)));
  return trimmed;
}

std::string scope_text(const std::optional<std::string>& url) { return url ? *url : "the whole crawl"; }

Result<std::vector<store::AcceptedFinding>> list_accepted(OpenCrawlHandle& crawl) {
  auto rows = crawl.store->list_accepted();
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

Status accept_finding(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                      const std::optional<std::string>& url, std::string_view note) {
  if (auto ok = check_finding_rule(rule); !ok) return ok;
  auto trimmed = checked_note(note);
  if (!trimmed) return unexpected(trimmed.error());
  auto stored = as_stored(crawl, url);
  if (!stored) return unexpected(stored.error());
  if (auto ok = crawl.store->accept_finding(rule, *stored, *trimmed); !ok) {
    queries::drop_query_caches(crawl);
    auto e = error::from_store_error(ok.error());
    // The store's own text says what is wrong with the URL, without its
    // "storage: " prefix. The kind stays storage: "not found" would send an
    // agent to the crawl-id hint, though the crawl was found.
    if (*stored && ok.error().message == **stored + " is not in this crawl")
      e = ServiceError::make(ServiceErrorKind::Storage, ok.error().message);
    return unexpected(std::move(e));
  }
  return refreshed(service, crawl);
}

Result<bool> remove_acceptance(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                               const std::optional<std::string>& url) {
  auto stored = as_stored(crawl, url);
  if (!stored) return unexpected(stored.error());
  auto removed = crawl.store->remove_accepted(rule, *stored);
  if (!removed) return unexpected(error::from_store_error(removed.error()));
  if (!*removed) return false;
  if (auto ok = refreshed(service, crawl); !ok) return unexpected(ok.error());
  return true;
}

Status unaccept_finding(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                        const std::optional<std::string>& url) {
  auto removed = remove_acceptance(service, crawl, rule, url);
  if (!removed) return unexpected(removed.error());
  if (!*removed)
    return unexpected(ServiceError::not_found(fmt::format(
        "{} is not accepted for {}: list the acceptances with `accepted list`", rule, scope_text(url))));
  return {};
}

}  // namespace brinvalk::service::accepted
