/*
 * Turns statuses, fetch errors and enum values into the texts an export shows, and decides whether
 * a page says noindex. Statuses are judged by the first response, so a redirecting page is
 * reported as the redirect and not as its destination. The label functions index fixed tables by
 * enum value, so table order must follow enum order.
 */
#include "brinvalk/core/text.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/parse/directives.hpp"

namespace brinvalk::exports::util {

// An unlisted code gives nullopt, which leaves the fallback to the caller: status_label shows an
// empty text, page_status_text may use the server's own.
std::optional<std::string_view> reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 418: return "I'm a teapot";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return std::nullopt;
  }
}

std::string status_label(std::uint16_t status) {
  if (status == 0) return "No Response";
  return std::string(reason_phrase(status).value_or(""));
}

std::string_view status_class_label(std::uint16_t status) {
  // Zero has to be caught first, since the last return takes whatever the ranges above it do not.
  if (status == 0) return "No Response";
  if (status >= 100 && status < 200) return "1xx";
  if (status >= 200 && status < 300) return "2xx";
  if (status >= 300 && status < 400) return "3xx";
  if (status >= 400 && status < 500) return "4xx";
  return "5xx";
}

// A page that answers 301 and ends at a 200 gives 301. A first hop with status 0 is passed over
// for the final status.
std::uint16_t first_response_status(const core::PageRecord& page) {
  const auto& chain = page.fetch.redirect_chain;
  if (!chain.empty() && chain.front().status != 0) return chain.front().status;
  return page.fetch.status;
}

std::string page_status_text(const core::PageRecord& page) {
  // Comes before the status and error checks, so a blocked page shows this text whatever else its
  // record holds.
  if (page.blocked_by_robots) return "Blocked by robots.txt";
  std::uint16_t status = first_response_status(page);
  if (status != 0) {
    if (auto phrase = reason_phrase(status)) return std::string(*phrase);
    // status_text goes with fetch.status, so it is used only when the status came from there. If
    // the first hop was an unlisted 399 and the end a 200 with "OK", the result is empty and not
    // "OK". The test mirrors the choice in first_response_status.
    bool own = page.fetch.redirect_chain.empty() || page.fetch.redirect_chain.front().status == 0;
    if (own && !page.fetch.status_text.empty()) return page.fetch.status_text;
    return {};
  }
  // From here on there is no status at all, and only the fetch error can explain why.
  if (!page.fetch.error) return "No Response";
  switch (page.fetch.error->first) {
    case core::FetchErrorKind::Dns: return "DNS Lookup Failed";
    case core::FetchErrorKind::ConnectionRefused: return "Connection Refused";
    case core::FetchErrorKind::Timeout: return "Connection Timeout";
    case core::FetchErrorKind::Tls: return "TLS Handshake Failed";
    case core::FetchErrorKind::TooLarge: return "Response Too Large";
    case core::FetchErrorKind::BlockedByRobots: return "Blocked by robots.txt";
    case core::FetchErrorKind::Other: break;
  }
  // Other has no fixed wording, so the message stored with the error is shown.
  return page.fetch.error->second;
}

std::string_view link_kind_label(core::LinkKind kind) {
  static constexpr std::string_view labels[] = {
      "Hyperlink", "Image", "CSS",     "JavaScript", "Media",            "Canonical", "Next",     "Prev",
      "Hreflang",  "AMP",   "Meta Refresh", "Iframe", "Mobile Alternate", "Sitemap",   "Redirect",
  };
  // Value 10 gives "Meta Refresh". A new kind placed mid-enum needs its label at the same place,
  // or the labels after it shift; one past the end gives an empty text.
  auto i = static_cast<std::size_t>(kind);
  return i < std::size(labels) ? labels[i] : "";
}

std::string_view link_position_label(core::LinkPosition position) {
  // The last entry is a position that is left blank on purpose of the table, the same text a value
  // past the end gets.
  static constexpr std::string_view labels[] = {"Navigation", "Header", "Content", "Aside", "Footer", ""};
  auto i = static_cast<std::size_t>(position);
  return i < std::size(labels) ? labels[i] : "";
}

std::string_view path_type_label(core::LinkPathType type) {
  static constexpr std::string_view labels[] = {"Absolute", "Root Relative", "Protocol Relative", "Path Relative"};
  auto i = static_cast<std::size_t>(type);
  return i < std::size(labels) ? labels[i] : "";
}

std::string_view resource_type_label(core::ResourceType type) {
  static constexpr std::string_view labels[] = {"HTML", "JavaScript", "CSS",   "Image",  "PDF",
                                                "Media", "Font",      "Other", "Unknown"};
  auto i = static_cast<std::size_t>(type);
  // A value past the end falls back to "Unknown", the same text as the last entry.
  return i < std::size(labels) ? labels[i] : "Unknown";
}

std::string_view indexability_label(core::Indexability indexability) {
  return indexability == core::Indexability::Indexable ? "Indexable" : "Non-indexable";
}

bool says_noindex(const core::PageRecord& page) {
  // Parsed page data settles the answer, and the steps below run only without it. "none" counts as
  // noindex here and for the headers.
  if (page.data) return page.data->directives.noindex || page.data->directives.none;
  // The crawl's reason also holds what its configured robots user agent was told.
  if (page.indexability_reason && *page.indexability_reason == "noindex") return true;
  // One Directives is passed along for all x-robots-tag values, since the header may occur more
  // than once.
  core::Directives d;
  for (std::string_view value : header_values(page.fetch.headers, "x-robots-tag"))
    parse::parse_directives(d, value, "");
  return d.noindex || d.none;
}

}  // namespace brinvalk::exports::util
