/*
 * Collects the addresses in the loc elements of a sitemap and tells whether it is an index of
 * other sitemaps. sitemap_locs inflates the body if it is gzip, makes it valid UTF-8, then calls
 * next_loc until the text is used up.
 */
#include "brinvalk/mirror/sitemap.hpp"

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/html.hpp"
#include "brinvalk/parse/encoding.hpp"

namespace brinvalk::mirror::sitemap {

namespace {
constexpr std::size_t kMaxInflated = 64u << 20;
constexpr char kLocPattern[] = R"((?s)<(?:\w+:)?loc>\s*(?:<!\[CDATA\[)?(.*?)(?:\]\]>)?\s*</(?:\w+:)?loc>)";
}  // namespace

std::optional<std::string> next_loc(const re2::RE2& pattern, std::string_view& rest) {
  re2::StringPiece input(rest.data(), rest.size());
  re2::StringPiece capture;
  while (re2::RE2::FindAndConsume(&input, pattern, &capture)) {
    rest = std::string_view(input.data(), input.size());
    std::string loc = html::decode_entities(core::trim_unicode_ws(std::string_view(capture.data(), capture.size())));
    // An element with nothing in it is skipped, so nullopt means the end and not a blank entry.
    if (!loc.empty()) return loc;
  }
  rest = std::string_view();
  return std::nullopt;
}

SitemapLocs sitemap_locs(std::string_view body) {
  std::string inflated;
  if (core::has_gzip_magic(body)) {
    inflated = core::gunzip_lenient(body, kMaxInflated);
    // The view now points into `inflated`, which has to outlive this block.
    body = inflated;
  }
  const std::string text = core::is_valid_utf8(body) ? std::string(body)
                                                     : parse::decode_bytes(parse::Encoding::Utf8, body);
  SitemapLocs out;
  out.is_index = text.find("<sitemapindex") != std::string::npos;
  const re2::RE2 pattern(kLocPattern);
  std::string_view rest = text;
  while (auto loc = next_loc(pattern, rest)) out.locs.push_back(std::move(*loc));
  return out;
}

}  // namespace brinvalk::mirror::sitemap
