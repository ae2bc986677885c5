#pragma once
// Small helpers shared by the bulk tables, reports, chains and tab columns:
// status texts, URL parts, response headers, redirect and refresh targets,
// Set-Cookie parsing, link labels, what a page's own links say and the
// crawl-wide page status map.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brinvalk/export/page_status_map.hpp"

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports::util {

// The reason phrase of 28 common codes; none for the others.
std::optional<std::string_view> reason_phrase(std::uint16_t status);
// "No Response" for 0, else the reason phrase or "".
std::string status_label(std::uint16_t status);
// "1xx" … "5xx" (600 and 1-99 are "5xx"); "No Response" for 0.
std::string_view status_class_label(std::uint16_t status);
// What the URL itself answered: the first redirect hop's status when the
// fetch was redirected (and that status is not 0), else the fetch's.
std::uint16_t first_response_status(const core::PageRecord& page);
// "Blocked by robots.txt", the phrase, the server's text, "No Response" or
// the fetch error's description.
std::string page_status_text(const core::PageRecord& page);
// The page's robots directives say noindex or none: a parsed page's own
// directives, else (a PDF, an image) its X-Robots-Tag headers read as the
// crawl reads them, with their agent scopes, or the crawl's reason noindex.
bool says_noindex(const core::PageRecord& page);

// The reference resolved against the base, else parsed alone; none when
// neither gives an absolute URL or the reference is blank.
std::optional<std::string> absolute_url(std::string_view base, std::string_view reference);
// The lower-case host of an absolute URL.
std::optional<std::string> url_host(std::string_view url);
// The path of the serialised URL; "" when it does not parse.
std::string url_path(std::string_view url);
// The text before the first "#".
std::string_view without_fragment(std::string_view url);

// The media type, lower-case, without parameters; "" without a content type.
std::string content_type(const core::PageRecord& page);
std::optional<std::string> header_value(const core::PageRecord& page, std::string_view name);
// Every value of the headers of that name (ASCII case ignored), in order.
std::vector<std::string_view> header_values(const core::HeaderList& headers, std::string_view name);

// The stored redirect chain, or one hop from a 3xx answer's Location header.
std::vector<core::RedirectHop> redirect_hops(const core::PageRecord& page);
// The first hop's location resolved against its URL (as sent when it does not resolve).
std::optional<std::string> redirect_target(const core::PageRecord& page);
// The URL of the page's meta refresh, resolved against the page.
std::optional<std::string> meta_refresh_target(const core::PageRecord& page);
// The page's first canonical resolved against `base`, when it names another
// http or https URL than `base` (fragments ignored).
std::optional<std::string> canonical_elsewhere(const core::PageRecord& page, std::string_view base);

struct ParsedCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  std::string expires;
  std::string max_age;
  std::string same_site;
  bool secure = false;
  bool http_only = false;
  bool operator==(const ParsedCookie&) const = default;
};
ParsedCookie parse_set_cookie(std::string_view text);

std::string_view link_kind_label(core::LinkKind kind);
std::string_view link_position_label(core::LinkPosition position);  // "" for unknown
std::string_view path_type_label(core::LinkPathType type);
std::string_view resource_type_label(core::ResourceType type);
std::string_view indexability_label(core::Indexability indexability);

// What the exports show of a page's own links: the first rel="next",
// rel="prev" and mobile alternate targets, and the images, styles, scripts,
// media and frames it loads over plain http.
struct PageLinkFacts {
  std::optional<std::string> next, prev, mobile_alt;
  std::uint64_t insecure_resources = 0;  // http resources of an https page
  // A refresh with no delay to another URL: a redirect to search engines.
  bool instant_refresh = false;
  void add(const core::LinkView& link);
  bool says_anything() const { return next || prev || mobile_alt || insecure_resources != 0 || instant_refresh; }
};
PageLinkFacts page_link_facts(const std::vector<core::Link>& links);
// From the record's own links when it carries any, else from the links the
// store holds for the page: a crawled record is stored with its list emptied.
core::Result<PageLinkFacts> page_link_facts(const core::PageRecord& page, store::StoreReadSeam& reader);
// The kinds of link those facts come from.
const std::vector<core::LinkKind>& shown_link_kinds();
// The same facts of every page at once, for a walk over all pages: one pass
// over the links of `kinds` instead of a read per page. A page whose links
// say nothing has no entry.
using PageLinkFactsByUrl = std::unordered_map<std::string, PageLinkFacts>;
core::Result<PageLinkFactsByUrl> read_page_link_facts(store::StoreReadSeam& reader,
                                                      const std::vector<core::LinkKind>& kinds);
PageLinkFacts page_link_facts(const core::PageRecord& page, const PageLinkFactsByUrl& by_url);

// Every stored page's status facts.
core::Result<PageStatusMap> page_status_map(store::StoreReadSeam& reader);
// The same facts of the links' targets only, each looked up by its URL.
core::Result<PageStatusMap> link_target_statuses(store::StoreReadSeam& reader, const std::vector<core::Link>& links);

}  // namespace brinvalk::exports::util
