#include "brinvalk/service/start_failures.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/fetch/host_backoff.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/codec/records_json.hpp"

namespace brinvalk::service::crawls {

namespace {
// A long list of start URLs (list mode) names the first few.
constexpr std::size_t kNamedStartFailures = 5;
// A start URL whose redirect leads where the crawl does not go: off the
// site, or to an address its patterns or start folder leave out. One whose
// target gave no answer is a failure, told apart.
std::optional<std::string> redirect_note(const std::string& url, const core::FetchResult& fetch,
                                         const core::CrawlConfig& config, const std::vector<std::string>& starts) {
  if (fetch.error || fetch.redirect_chain.empty() || fetch.final_url.empty() || fetch.final_url == url)
    return std::nullopt;
  const auto& target = fetch.final_url;
  if (!core::url_utils::is_internal_url(target, config))
    return fmt::format("the start URL {} redirects to {}, outside the crawl: only that page was checked; to crawl "
                       "its site, start at {}",
                       url, target, target);
  if (std::find(starts.begin(), starts.end(), target) == starts.end() &&
      !core::url_utils::should_crawl_url(target, config))
    return fmt::format("the start URL {} redirects to {}, which the crawl's include and exclude patterns or its "
                       "start folder leave out, so it went no further from there; start at {} or change them",
                       url, target, target);
  return std::nullopt;
}

// A start URL still answering 401 although the crawl has HTTP credentials,
// itself or at the end of its redirects inside the site (stored as a page of
// its own): the site refused them (or asked for a scheme other than Basic
// and Digest), so nothing behind its login was crawled. A redirect off the
// site took no credentials there; its note says where it went.
std::optional<std::string> refused_login_note(store::CrawlStore& store, const std::string& url,
                                              const core::FetchResult& fetch, const core::CrawlConfig& config) {
  if (!config.auth || !std::holds_alternative<core::HttpAuth>(*config.auth)) return std::nullopt;
  std::uint16_t status = fetch.status;
  if (!fetch.redirect_chain.empty() && !fetch.final_url.empty() && fetch.final_url != url) {
    if (!core::url_utils::is_internal_url(fetch.final_url, config)) return std::nullopt;
    auto target = store.page_record_by_url(fetch.final_url);
    if (!target || !*target) return std::nullopt;
    status = (*target)->fetch.status;
  }
  if (status != 401) return std::nullopt;
  return fmt::format("the start URL {} answered 401 Unauthorized with the crawl's credentials: the site refused "
                     "them, so nothing behind its login was crawled; check the user name and password",
                     url);
}

}  // namespace

StartUrlFailures start_url_failures(store::CrawlStore& store) {
  StartUrlFailures out;
  const auto config = store.config();
  // The start URLs as the run took them: normalised, so that a list naming
  // one URL in several forms names its failure once, and without the texts
  // it ignored as no URL, which can neither fail nor answer.
  const core::url_utils::LinkNormalizer normalizer(config.url_rewrite,
                                                   core::url_utils::keeps_url_logins(config.start_urls));
  auto normalised = [&normalizer](const std::string& text) -> std::optional<std::string> {
    auto normal = normalizer.resolve(nullptr, text);
    if (!normal || !*normal) return std::nullopt;
    return std::move(**normal);
  };
  // A site crawl's few start URLs, for the redirect notes (a list has millions).
  const bool site = config.mode == core::CrawlMode::Site;
  std::vector<std::string> site_starts;
  if (site)
    for (const auto& text : config.start_urls)
      if (auto url = normalised(text)) site_starts.push_back(std::move(*url));
  // Only the records of failed pages count, unless a note reads the others:
  // a list's every URL looked up took seconds after the crawl.
  const bool notes = site || (config.auth && std::holds_alternative<core::HttpAuth>(*config.auth));
  std::optional<std::unordered_set<std::string>> failed_pages;
  if (!notes)
    if (auto urls = store.failed_page_urls()) failed_pages = std::move(*urls);
  std::unordered_set<std::string> failed;
  bool answered = false;  // a start URL with a response, or not fetched at all
  // The failed pages met so far: once all were met and one start URL
  // answered, the rest of a list (most of it, after a trial of ten pages)
  // can change nothing.
  std::unordered_set<std::string> met;
  for (const auto& text : config.start_urls) {
    if (failed_pages && answered && met.size() == failed_pages->size()) break;
    auto normal = normalised(text);
    if (!normal) continue;
    const std::string& url = *normal;
    if (failed_pages) {
      if (!failed_pages->contains(url)) {
        answered = true;
        continue;
      }
      met.insert(url);
    }
    auto record = store.page_record_by_url(url);
    if (record && *record && site && out.redirected_away.size() < kNamedStartFailures)
      if (auto note = redirect_note(url, (*record)->fetch, config, site_starts))
        out.redirected_away.push_back(std::move(*note));
    if (record && *record && out.refused_login.size() < kNamedStartFailures)
      if (auto note = refused_login_note(store, url, (*record)->fetch, config))
        out.refused_login.push_back(std::move(*note));
    // Still throttled when the fetch gave up waiting: the site was never
    // seen, though the page is stored with its answer.
    const bool throttled = record && *record && !(*record)->fetch.error &&
                           fetch::is_throttling((*record)->fetch.status, (*record)->fetch.headers);
    if (!record || !*record || (!(*record)->fetch.error && !throttled)) {
      answered = true;
      continue;
    }
    const auto& fetch = (*record)->fetch;
    if (throttled) {
      if (!failed.insert(url).second) continue;
      out.throttled = true;
      if (++out.count > kNamedStartFailures) continue;
      out.lines.push_back(fmt::format("start URL failed: throttled: the site still answered {} {} after the "
                                      "crawl's waits ({})",
                                      fetch.status, fetch.status_text, url));
      continue;
    }
    // A redirect whose chain ended without an answer (http to an https with
    // a certificate that does not verify) keeps the failure of the URL it
    // led to; a failure of the redirect's own body is not one.
    const bool redirected = fetch.status != 0 && !fetch.redirect_chain.empty() && !fetch.final_url.empty() &&
                            fetch.final_url != fetch.redirect_chain.front().url &&
                            fetch.error->first != core::FetchErrorKind::TooLarge;
    if (fetch.status != 0 && !redirected) {
      answered = true;
      continue;
    }
    if (!failed.insert(url).second) continue;
    if (fetch.error->first == core::FetchErrorKind::BlockedByRobots) out.blocked_by_robots = true;
    if (++out.count > kNamedStartFailures) continue;
    std::string why(core::json::enum_word(fetch.error->first));
    std::replace(why.begin(), why.end(), '_', ' ');
    if (!fetch.error->second.empty()) why += ": " + fetch.error->second;
    if (redirected) why += " after a redirect to " + fetch.final_url;
    out.lines.push_back(fmt::format("start URL failed: {} ({})", why, url));
  }
  out.all = out.count > 0 && !answered;
  return out;
}

StartUrlFailures run_start_url_failures(OpenCrawlHandle& crawl) {
  std::lock_guard lock(crawl.start_check_mu);
  if (!crawl.start_failures) crawl.start_failures = start_url_failures(*crawl.store);
  return *crawl.start_failures;
}

std::optional<std::string> failed_start_error(const StartUrlFailures& failures) {
  if (!failures.all) return std::nullopt;
  std::string error;
  for (const auto& line : failures.lines) error += (error.empty() ? "" : "; ") + line;
  if (failures.count > failures.lines.size())
    error += fmt::format(" (and {} more)", failures.count - failures.lines.size());
  return error;
}

}  // namespace brinvalk::service::crawls
