#pragma once
// XML sitemaps (plain or gzip-compressed), the sitemaps a robots.txt names
// and the origin text a crawl's site files hang from.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::crawler::sitemap {

enum class SitemapKind : std::uint8_t { UrlSet, SitemapIndex };

// One <url> of a URL set or one <sitemap> of an index; texts trimmed, as written.
struct SitemapEntry {
  std::string loc;  // never empty
  std::optional<std::string> lastmod;
  std::optional<std::string> changefreq;
  std::optional<double> priority;

  bool operator==(const SitemapEntry&) const = default;
};

struct SitemapDoc {
  SitemapKind kind = SitemapKind::UrlSet;
  std::vector<SitemapEntry> entries;
  // The parser's error when the document broke after some entries: those
  // are kept, the rest of the document is lost.
  std::optional<std::string> broken;
};

// Most bytes a compressed sitemap may inflate to; the rest is cut off.
inline constexpr std::size_t kMaxInflatedBytes = 209715200;

// Inflates input that starts with the gzip magic (and is at least 3 bytes);
// anything else comes back unchanged. Parse error "gzip: …".
core::Result<std::string> maybe_gunzip(std::string_view bytes, std::size_t max_inflated = kMaxInflatedBytes);

// Why a document cut at the inflation bound breaks: the cut, not the
// unclosed markup it leaves.
std::string inflated_cut_note(std::size_t max_inflated);

// Most bytes a field's text may hold: no URL of any use is longer. A longer
// one leaves the field unset.
inline constexpr std::size_t kMaxFieldBytes = std::size_t{1} << 20;

// A sitemap read as it comes, in pieces of any size (inflated already): each
// entry goes to `entry` as it closes, so that reading holds one entry and the
// markup under way, whatever the document's size.
class SitemapReader {
 public:
  explicit SitemapReader(std::function<void(SitemapEntry&&)> entry);
  ~SitemapReader();
  SitemapReader(const SitemapReader&) = delete;
  SitemapReader& operator=(const SitemapReader&) = delete;

  // False once the document has ended or failed: later pieces change nothing.
  bool feed(std::string_view piece);
  // After the last piece: the document's kind, or its error (as
  // parse_sitemap_xml gives them; a document broken after at least one
  // complete entry is not an error).
  core::Result<SitemapKind> finish();
  // After finish: the parser's error when the document broke after some
  // entries (which were kept), and how many entries it gave.
  const std::optional<std::string>& broken() const;
  std::size_t entries() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// Parse errors: "gzip: …", "sitemap xml: …", "not a sitemap (no
// <urlset>/<sitemapindex>)". A document broken after at least one complete
// entry still yields the entries read so far (also one cut at
// `max_inflated`, which `broken` then names). No DTD is loaded and no entity
// other than the five predefined ones and character references is expanded.
core::Result<SitemapDoc> parse_sitemap_xml(std::string_view bytes, std::size_t max_inflated = kMaxInflatedBytes);

// A sitemap read as parse_sitemap_xml reads it, its entries taken a run at
// a time instead of held together: a 200 MB sitemap held some 900 MB of
// entries and records. A document that inflates past kLargeSitemapBytes is
// read twice, a first time keeping nothing, so that its kind and whether it
// can be read at all are known before any entry is taken.
inline constexpr std::size_t kLargeSitemapBytes = std::size_t{8} << 20;
class SitemapRuns {
 public:
  // The errors of parse_sitemap_xml.
  static core::Result<std::unique_ptr<SitemapRuns>> open(std::string_view bytes,
                                                         std::size_t max_inflated = kMaxInflatedBytes);
  ~SitemapRuns();

  SitemapKind kind() const { return kind_; }
  // How many entries the document gives, and why it broke after them.
  std::size_t entries() const { return count_; }
  const std::optional<std::string>& broken() const { return broken_; }
  // The next entries in document order, at most `most` of them; empty once
  // all were taken.
  std::vector<SitemapEntry> next(std::size_t most);

 private:
  SitemapRuns() = default;
  SitemapKind kind_ = SitemapKind::UrlSet;
  std::size_t count_ = 0;
  std::optional<std::string> broken_;
  std::string text_;                        // the inflated document, when large
  std::size_t fed_ = 0;                     // how much of it the reader has had
  std::unique_ptr<SitemapReader> reader_;   // reading it the second time
  std::vector<SitemapEntry> ready_;         // entries read, not yet taken
  std::size_t taken_ = 0;                   // of ready_, when the document was small
};

// The values of the robots.txt's Sitemap lines, in file order: a line that
// starts, after blanks, with "sitemap" in any letter case, blanks, a colon,
// blanks, then the value up to the next white space (a "#" in it included).
// The whole text is read, however long; values are not checked or resolved.
std::vector<std::string> robots_sitemap_urls(std::string_view robots_txt);

// "scheme://host[:port]" of an absolute URL with a host (the text is parsed
// as given, not trimmed); the port only when it is not the scheme's default.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace brinvalk::crawler::sitemap
