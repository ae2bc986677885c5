// Findings from an internal page's HTTP response: content type, cookies,
// security headers, and what an HTML page loads and submits.
#include "rules/groups.hpp"

namespace brinvalk::analysis::rules {
namespace {

using core::LinkKind;
using core::ResourceType;

// Case-sensitive, so callers lower-case the text first and pass the part in lower case.
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool is_resource_link(const core::Link& l) {
  switch (l.kind) {
    case LinkKind::Image: case LinkKind::Css: case LinkKind::Js: case LinkKind::Media: case LinkKind::Iframe:
      return true;
    default: return false;
  }
}

// A body shorter than the signature does not match, so empty and truncated bodies need no length
// check.
bool starts_with_bytes(std::string_view body, std::string_view signature) { return body.starts_with(signature); }

// Whether the first bytes of the body announce an HTML document.
bool sniffs_as_html(std::string_view body) {
  // Leading white space counts towards the 512 bytes: markup that starts beyond them is not seen.
  std::string_view head = body.substr(0, 512);
  // A UTF-8 byte order mark is not among the white space skipped below, so it has to go first or
  // it would hide the tag.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\f' || head[i] == '\r'))
    ++i;
  // Sixteen characters are enough for the longer prefix, "<!doctype html", which has 14. An
  // all-blank head gives an empty string here and matches neither.
  const std::string start = core::ascii_lowercase(head.substr(i, 16));
  return start.starts_with("<!doctype html") || start.starts_with("<html");
}

// Tests the declared type twice: against the kind of resource the page was recorded as, then
// against the body's leading bytes. Each failure returns or ends the function, so a page gets at
// most one finding.
void check_content_type(RuleContext& ctx) {
  const core::FetchResult& fetch = ctx.page.fetch;
  std::optional<std::string> declared = fetch.content_type;
  // The raw header is consulted only when the fetch result carries no content type of its own.
  if (!declared)
    if (const std::string* h = find_header(fetch.headers, "content-type")) declared = *h;
  // t is a view into lower, and report reads lower too, so this string must stay alive and
  // unchanged to the end of the function.
  const std::string lower = declared ? core::ascii_lowercase(*declared) : std::string();
  const std::string_view t = trimmed(lower);
  auto report = [&] { push_issue(ctx, "security.bad_content_type", lower); };

  // With no usable type, an empty response passes. Otherwise the detail tells an absent type
  // ("missing") from one that was declared blank.
  if (t.empty()) {
    if (response_size(fetch) != 0)
      push_issue(ctx, "security.bad_content_type", declared ? lower : std::string("missing"));
    return;
  }
  bool ok = true;
  // Substring tests let parameters and variants through: "application/xhtml+xml; charset=utf-8"
  // passes as Html. Resource types without a case are left to the body test.
  switch (ctx.page.resource_type) {
    case ResourceType::Html: ok = contains(t, "html") || contains(t, "xml"); break;
    case ResourceType::Js: ok = contains(t, "javascript") || contains(t, "ecmascript"); break;
    case ResourceType::Css: ok = contains(t, "css"); break;
    case ResourceType::Image: ok = t.starts_with("image/"); break;
    case ResourceType::Pdf: ok = contains(t, "pdf"); break;
    default: break;
  }
  if (!ok) {
    report();
    return;
  }
  // These generic types claim no format the body could contradict. One declared for a type with a
  // case above has already been reported.
  if (t.starts_with("application/octet-stream") || t.starts_with("binary/")) return;
  const std::string_view body = fetch.body;
  bool matches = true;
  // A body with no known signature leaves matches true. A JPEG body sent as "image/png" passes the
  // switch for an Image and is caught here.
  if (starts_with_bytes(body, "\x89PNG\r\n\x1A\n")) matches = contains(t, "png");
  else if (starts_with_bytes(body, "\xFF\xD8\xFF")) matches = contains(t, "jpg") || contains(t, "jpeg");
  else if (starts_with_bytes(body, "GIF87a") || starts_with_bytes(body, "GIF89a")) matches = contains(t, "gif");
  else if (starts_with_bytes(body, "%PDF-")) matches = contains(t, "pdf");
  else if (sniffs_as_html(body)) matches = contains(t, "html") || contains(t, "xml");
  if (!matches) report();
}

// For "id=1; Path=/; Secure" the name is "id", secure becomes true and httponly stays false, so
// the cookie is listed under the missing HttpOnly finding alone.
void check_cookies(RuleContext& ctx) {
  std::vector<std::string> insecure, no_httponly;
  for (const auto& cookie : ctx.page.fetch.cookies) {
    const std::string_view c = cookie;
    const auto semi = c.find(';');
    const std::string_view pair = c.substr(0, semi);
    const std::string name(trimmed(pair.substr(0, pair.find('='))));
    bool secure = false, httponly = false;
    // Attributes start after the first semicolon; a cookie without one has neither flag.
    if (semi != std::string_view::npos) {
      std::string_view rest = c.substr(semi + 1);
      for (;;) {
        const auto next = rest.find(';');
        const std::string attr = core::ascii_lowercase(trimmed(rest.substr(0, next)));
        // The whole attribute must match, so a path or value that merely contains the word does
        // not count.
        secure |= attr == "secure";
        httponly |= attr == "httponly";
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
    if (!secure) insecure.push_back(name);
    if (!httponly) no_httponly.push_back(name);
  }
  // The Secure finding is limited to HTTPS pages, while HttpOnly is reported on either scheme.
  if (ctx.is_https && !insecure.empty()) push_issue(ctx, "security.insecure_cookie", list_detail(insecure));
  if (!no_httponly.empty()) push_issue(ctx, "security.cookie_missing_httponly", list_detail(no_httponly));
}

void check_headers(RuleContext& ctx) {
  const core::HeaderList& headers = ctx.page.fetch.headers;
  const std::string* csp = find_header(headers, "content-security-policy");
  if (ctx.is_https && !find_header(headers, "strict-transport-security")) push_issue(ctx, "security.missing_hsts");
  if (!csp) push_issue(ctx, "security.missing_csp");
  const std::string* nosniff = find_header(headers, "x-content-type-options");
  if (!nosniff || !contains(core::ascii_lowercase(*nosniff), "nosniff"))
    push_issue(ctx, "security.missing_x_content_type_options");
  // A frame-ancestors directive in the content security policy stands in for X-Frame-Options, so
  // either one avoids the finding.
  if (!find_header(headers, "x-frame-options") && (!csp || !contains(core::ascii_lowercase(*csp), "frame-ancestors")))
    push_issue(ctx, "security.missing_x_frame_options");
  const std::string* referrer = find_header(headers, "referrer-policy");
  if (!referrer) {
    push_issue(ctx, "security.missing_referrer_policy", "missing");
  } else {
    const std::string_view value = *referrer;
    // In a comma-separated list the last entry is judged: "no-referrer, unsafe-url" is reported,
    // the reverse order is not. The detail still quotes the full header.
    const auto comma = value.rfind(',');
    const std::string policy =
        core::ascii_lowercase(trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1)));
    if (policy == "no-referrer-when-downgrade" || policy == "unsafe-url" || policy.empty())
      push_issue(ctx, "security.missing_referrer_policy", "unsafe: " + *referrer);
  }
}

// Gathers every list in one pass over the links, so each kind of finding is pushed once per page
// with all its URLs.
void check_page_references(RuleContext& ctx, const core::PageData& data) {
  std::vector<std::string> mixed, insecure_forms, unsafe_links, scheme_less;
  for (const auto& l : data.links) {
    if (is_resource_link(l)) {
      if (ctx.is_https && core::istarts_with_ascii(l.to, "http://")) mixed.push_back(l.to);
      // Recorded on HTTP and HTTPS pages alike, unlike mixed content.
      if (l.path_type == core::LinkPathType::ProtocolRelative) scheme_less.push_back(l.to);
    } else if (l.kind == LinkKind::Hyperlink && l.target && core::iequals_ascii(*l.target, "_blank") &&
               is_http_link(l) && !is_same_host_link(ctx, l)) {
      bool protected_link = false;
      // A link without rel yields no words and so counts as unprotected. Comparing whole words
      // keeps a longer token that contains "noopener" from passing.
      const std::string rel = core::ascii_lowercase(l.rel.value_or(""));
      for (auto word : core::unicode_ws_words(rel))
        protected_link |= word == "noopener" || word == "noreferrer";
      if (!protected_link) unsafe_links.push_back(l.to);
    }
  }
  if (ctx.is_https) {
    for (const auto& f : data.forms)
      if (f.action && core::istarts_with_ascii(trimmed(*f.action), "http://")) insecure_forms.emplace_back(*f.action);
  }
  if (!mixed.empty()) push_issue(ctx, "security.mixed_content", list_detail(mixed));
  if (!insecure_forms.empty()) push_issue(ctx, "security.form_url_insecure", list_detail(insecure_forms));
  // On a plain HTTP page the forms are counted whatever their action.
  if (!ctx.is_https && !data.forms.empty())
    push_issue(ctx, "security.form_on_http_url", count_detail(data.forms.size(), " form(s)"));
  if (!unsafe_links.empty()) push_issue(ctx, "security.unsafe_cross_origin_links", list_detail(unsafe_links));
  if (!scheme_less.empty()) push_issue(ctx, "security.protocol_relative_resource_links", list_detail(scheme_less));
}

}  // namespace

// Cookies are checked whatever the status, as redirects and errors can set them too. The header
// and reference checks need a 2xx HTML page with parsed data; testing ctx.page.data first is what
// permits the dereference below.
void check_security_rules(RuleContext& ctx) {
  if (is_2xx(ctx.status)) check_content_type(ctx);
  check_cookies(ctx);
  if (ctx.page.resource_type == ResourceType::Html && ctx.page.data && is_2xx(ctx.status)) {
    check_headers(ctx);
    check_page_references(ctx, *ctx.page.data);
  }
}

}  // namespace brinvalk::analysis::rules
