#pragma once
// The pieces of a page's link records: the link base, the region a link
// stands in, how its URL was written, and HTTP Link header values.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/parse/html.hpp"

namespace brinvalk::parse {

// The URL against which a page's raw URLs are resolved.
class LinkBase {
 public:
  LinkBase(std::string_view page_url, const core::CrawlConfig& config)
      : normalizer_(config.url_rewrite), base_(page_url) {}
  // Absolute, normalised URL of a raw attribute text; nothing for an empty
  // or fragment-only text, another scheme, or a text that does not resolve.
  std::optional<std::string> resolve(std::string_view raw) const;
  // A base element's href replaces the base when it resolves.
  void apply_base_href(std::string_view href);

 private:
  core::url_utils::LinkNormalizer normalizer_;
  core::url_utils::LinkBase base_;
};

core::LinkPosition classify_link_position(html::Node element);
core::LinkPathType classify_path_type(std::string_view raw);
// False only for texts that begin with http:// or https:// (any case).
bool is_relative_url(std::string_view url);

struct LinkHeaderEntry {
  std::string url;
  std::vector<std::pair<std::string, std::string>> params;  // names lower case
};
std::vector<LinkHeaderEntry> parse_link_header(std::string_view value);

}  // namespace brinvalk::parse
