#pragma once
// Accepted findings of an open crawl: a finding the user chose to keep, for
// the whole crawl or one URL, with a note. The store shelves the matching
// issues; after every change the crawl's health score is refreshed. All
// block: run them on the blocking pool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/accepted/accepted.hpp"

namespace brinvalk::service::accepted {

inline constexpr std::size_t kMaxNoteChars = 500;

// A catalogue id whose entry is an issue, else "'<rule>' is not a finding
// id: …".
Status check_finding_rule(std::string_view rule);
// Trimmed of Unicode blanks; "the note is longer than 500 characters:
// shorten it" past the limit.
Result<std::string> checked_note(std::string_view note);
// "the whole crawl", or the URL.
std::string scope_text(const std::optional<std::string>& url);

// By finding id, the whole-crawl acceptance before the per-URL ones.
Result<std::vector<store::AcceptedFinding>> list_accepted(OpenCrawlHandle& crawl);
// Checks the id and the note, stores (replacing an acceptance of the same
// id and scope) and refreshes the health score. "<url> is not in this
// crawl" for a URL the crawl never stored.
Status accept_finding(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                      const std::optional<std::string>& url, std::string_view note);
// Takes back the acceptance of the id and scope and refreshes the health
// score; false, changing nothing, when there is none.
Result<bool> remove_acceptance(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                               const std::optional<std::string>& url);
// remove_acceptance, with "<rule> is not accepted for <scope>: list the
// acceptances with `accepted list`" when there is none to take back.
Status unaccept_finding(const Service& service, OpenCrawlHandle& crawl, std::string_view rule,
                        const std::optional<std::string>& url);

}  // namespace brinvalk::service::accepted
