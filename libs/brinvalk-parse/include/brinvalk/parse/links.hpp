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
#include "brinvalk/parse/encoding.hpp"
#include "brinvalk/parse/html.hpp"

namespace brinvalk::parse {

// The URL against which a page's raw URLs are resolved.
class LinkBase {
 public:
  // `encoding`: the document's; its links' queries are written in it.
  LinkBase(std::string_view page_url, const core::CrawlConfig& config, Encoding encoding = Encoding::Utf8);
  // Absolute, normalised URL of a raw attribute text; nothing for an empty
  // or fragment-only text, another scheme, or a text that does not resolve.
  std::optional<std::string> resolve(std::string_view raw) const;
  // A base element's href replaces the base when it resolves.
  void apply_base_href(std::string_view href);

 private:
  // Plain relative references (most links of a page) are resolved straight
  // from the base's parts, giving what the full parse and normalisation give.
  bool resolve_plain(std::string_view raw, std::string& out) const;
  void prepare_plain();

  core::Url::QueryEncoder query_encoder_;
  core::url_utils::LinkNormalizer normalizer_;
  core::url_utils::LinkBase base_;
  bool plain_rewrite_;  // no rewrite rule can change a URL
  bool plain_ = false;  // the base suits resolve_plain
  std::string origin_;  // the base up to its path: "https://host:port"
  std::string path_;    // the base's path
};

// The region a link stands in: the first of its ancestors that decides one.
core::LinkPosition classify_link_position(html::Node element);
// What one ancestor decides on its own, if anything.
std::optional<core::LinkPosition> own_link_position(html::Node ancestor);
core::LinkPathType classify_path_type(std::string_view raw);
// False for texts that begin with http:// or https:// (any case) and for
// absolute URLs of other schemes.
bool is_relative_url(std::string_view url);

struct LinkHeaderEntry {
  std::string url;
  std::vector<std::pair<std::string, std::string>> params;  // names lower case
};
std::vector<LinkHeaderEntry> parse_link_header(std::string_view value);

}  // namespace brinvalk::parse
