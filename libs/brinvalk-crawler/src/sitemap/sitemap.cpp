/*
 * Turns the bytes of a sitemap into entries, and finds sitemap URLs in robots.txt text. Bytes with
 * the gzip magic are inflated first; the text then goes in pieces through a UTF-8 decoder and a
 * pull XML parser, whose events a small state machine gathers into entries for a callback. One
 * route returns all entries at once. The other hands them out in batches, and reads a large
 * document twice so that it need not hold them all.
 */
#include "brinvalk/crawler/sitemap.hpp"


#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "brinvalk/core/gzip.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/core/xml_pull.hpp"

namespace brinvalk::crawler::sitemap {

namespace {

using core::xml::XmlEventKind;

enum class Field { None, Loc, Lastmod, Changefreq, Priority };

Field field_of(std::string_view name) {
  if (name == "loc") return Field::Loc;
  if (name == "lastmod") return Field::Lastmod;
  if (name == "changefreq") return Field::Changefreq;
  if (name == "priority") return Field::Priority;
  return Field::None;
}

// The whole text must be one number: "0.8" reads as 0.8, while "0.8x", "+-1" and a value out of
// range such as "1e999" give nothing.
std::optional<double> read_float(std::string_view text) {
  // Rust's f64 parser also takes "inf", "nan" and one leading "+", never hex;
  // from_chars reads the same without the process locale.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

// Input without the gzip magic is copied as it is, whatever its length: the bound applies to
// inflating only.
core::Result<std::string> maybe_gunzip(std::string_view bytes, std::size_t max_inflated) {
  if (bytes.size() < 3 || !core::has_gzip_magic(bytes)) return std::string(bytes);
  auto out = core::gunzip(bytes, max_inflated);
  if (!out) return core::unexpected(core::CoreError::parse("gzip: " + out.error()));
  return std::move(*out);
}

struct SitemapReader::State {
  explicit State(std::function<void(SitemapEntry&&)> f) : entry(std::move(f)) {}

  std::function<void(SitemapEntry&&)> entry;
  core::LossyUtf8Stream utf8;
  core::xml::XmlPull pull = core::xml::XmlPull::streamed();
  std::optional<SitemapKind> kind;
  std::optional<SitemapEntry> current;
  // The field whose text is being gathered into buffer; None between fields, so that stray text is
  // skipped.
  Field capture = Field::None;
  bool over_long = false;  // the captured text passed kMaxFieldBytes
  std::string buffer;
  std::size_t entries = 0;
  std::optional<core::Result<SitemapKind>> outcome;  // once the document ended or failed
  std::optional<std::string> broken;                 // why it ended early, its entries kept

  // Reads the events of what was fed so far.
  void read() {
    while (!outcome) {
      core::xml::XmlEvent ev = pull.next();
      switch (ev.kind) {
        // The state stays as it is until the next feed, so a tag or a value may be split between
        // two pieces.
        case XmlEventKind::NeedMore: return;
        case XmlEventKind::StartTag:
          if (ev.name == "urlset") {
            kind = SitemapKind::UrlSet;
          } else if (ev.name == "sitemapindex") {
            kind = SitemapKind::SitemapIndex;
          } else if (ev.name == "url" || ev.name == "sitemap") {
            // Starts afresh: an entry still open here is dropped, not merged into the new one.
            current.emplace();
            capture = Field::None;
          } else if (Field f = field_of(ev.name); f != Field::None && current) {
            capture = f;
            buffer.clear();
            over_long = false;
          }
          break;
        case XmlEventKind::Text:
          if (capture == Field::None || over_long) break;
          if (buffer.size() + ev.text.size() > kMaxFieldBytes) {
            over_long = true;
            // The emptied buffer makes the end tag store nothing. A loc that is too long thus
            // leaves its entry without one, unless an earlier loc had set it, and the entry is
            // then dropped.
            buffer.clear();
          } else {
            buffer += ev.text;
          }
          break;
        case XmlEventKind::EndTag:
          if (Field f = field_of(ev.name); f != Field::None && capture != Field::None && current) {
            std::string value(core::trim_unicode_ws(buffer));
            if (!value.empty()) {
              switch (capture) {
                case Field::Loc: current->loc = std::move(value); break;
                case Field::Lastmod: current->lastmod = std::move(value); break;
                case Field::Changefreq: current->changefreq = std::move(value); break;
                case Field::Priority: current->priority = read_float(value); break;
                case Field::None: break;
              }
            }
            capture = Field::None;
          } else if (ev.name == "url" || ev.name == "sitemap") {
            // An entry without a loc is neither counted nor passed on.
            if (current && !current->loc.empty()) {
              ++entries;
              entry(std::move(*current));
            }
            current.reset();
            capture = Field::None;
          }
          break;
        case XmlEventKind::EmptyTag:
          break;
        case XmlEventKind::End:
          // Well-formed XML of another kind, such as a feed, ends here as an error.
          if (!kind) outcome = core::unexpected(core::CoreError::parse("not a sitemap (no <urlset>/<sitemapindex>)"));
          else outcome = *kind;
          break;
        case XmlEventKind::Error:
          // Entries already passed on cannot be taken back, so a later break still counts as
          // success and its reason goes to broken. With no entry yet, the same break is an error.
          if (kind && entries > 0) {
            outcome = *kind;
            broken = "sitemap xml: " + ev.text;
          } else outcome = core::unexpected(core::CoreError::parse("sitemap xml: " + ev.text));
          break;
      }
    }
  }
};

SitemapReader::SitemapReader(std::function<void(SitemapEntry&&)> entry)
    : st_(std::make_unique<State>(std::move(entry))) {}

SitemapReader::~SitemapReader() = default;

// False means the outcome is settled and further pieces would be ignored, so the caller can stop
// early.
bool SitemapReader::feed(std::string_view piece) {
  if (st_->outcome) return false;
  st_->pull.feed(st_->utf8.decode(piece));
  st_->read();
  return !st_->outcome;
}

core::Result<SitemapKind> SitemapReader::finish() {
  if (!st_->outcome) {
    // The decoder may still hold the start of a cut character; it is flushed before the parser is
    // told that the input is over.
    st_->pull.feed(st_->utf8.finish());
    st_->pull.finish();
    st_->read();
  }
  // Relies on the parser answering End or Error once finished, as only those set an outcome. A
  // second call returns the same one.
  return *st_->outcome;
}

const std::optional<std::string>& SitemapReader::broken() const { return st_->broken; }

std::size_t SitemapReader::entries() const { return st_->entries; }

namespace {

// The inflated text read in pieces: the reader then holds no second copy of
// the document.
core::Result<SitemapKind> read_text(SitemapReader& reader, std::string_view all) {
  // A text of 150000 bytes goes in as 65536, 65536 and 18928.
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < all.size() && reader.feed(all.substr(at, kPiece)); at += kPiece) {
  }
  return reader.finish();
}

// A document cut at the inflation bound breaks by the cut, not by the
// unclosed markup it leaves.
void name_the_cut(std::optional<std::string>& broken, std::string_view bytes, std::size_t inflated,
                  std::size_t max_inflated) {
  // The same gzip test as in maybe_gunzip: plain text as long as the bound keeps its own XML
  // error.
  if (broken && inflated >= max_inflated && bytes.size() >= 3 && core::has_gzip_magic(bytes))
    broken = inflated_cut_note(max_inflated);
}

}  // namespace

core::Result<SitemapDoc> parse_sitemap_xml(std::string_view bytes, std::size_t max_inflated) {
  auto raw = maybe_gunzip(bytes, max_inflated);
  if (!raw) return core::unexpected(raw.error());
  std::vector<SitemapEntry> entries;
  SitemapReader reader([&entries](SitemapEntry&& e) { entries.push_back(std::move(e)); });
  auto kind = read_text(reader, *raw);
  if (!kind) return core::unexpected(kind.error());
  // The reader's callback still refers to entries, but after finish it is not called again, so
  // they can be moved out.
  SitemapDoc doc{*kind, std::move(entries), reader.broken()};
  name_the_cut(doc.broken, bytes, raw->size(), max_inflated);
  return doc;
}

SitemapRuns::~SitemapRuns() = default;

core::Result<std::unique_ptr<SitemapRuns>> SitemapRuns::open(std::string_view bytes, std::size_t max_inflated) {
  auto raw = maybe_gunzip(bytes, max_inflated);
  if (!raw) return core::unexpected(raw.error());
  std::unique_ptr<SitemapRuns> runs(new SitemapRuns());
  if (raw->size() < kLargeSitemapBytes) {
    SitemapReader reader([&runs](SitemapEntry&& e) { runs->ready_.push_back(std::move(e)); });
    auto kind = read_text(reader, *raw);
    if (!kind) return core::unexpected(kind.error());
    runs->kind_ = *kind;
    runs->count_ = runs->ready_.size();
    runs->broken_ = reader.broken();
    name_the_cut(runs->broken_, bytes, raw->size(), max_inflated);
    return runs;
  }
  // The first reading throws the entries away: it only settles the kind, the count and any break,
  // so that these are known before the first batch is asked for.
  SitemapReader first([](SitemapEntry&&) {});
  auto kind = read_text(first, *raw);
  if (!kind) return core::unexpected(kind.error());
  runs->kind_ = *kind;
  runs->count_ = first.entries();
  runs->broken_ = first.broken();
  name_the_cut(runs->broken_, bytes, raw->size(), max_inflated);
  runs->text_ = std::move(*raw);
  // The callback keeps a plain pointer to the object that owns the reader. Returning the
  // unique_ptr does not move that object, so the pointer stays good.
  runs->reader_ = std::make_unique<SitemapReader>([r = runs.get()](SitemapEntry&& e) { r->ready_.push_back(std::move(e)); });
  return runs;
}

std::vector<SitemapEntry> SitemapRuns::next(std::size_t most) {
  // With at least one entry asked for, an empty batch can only mean the end.
  most = std::max<std::size_t>(1, most);
  std::vector<SitemapEntry> out;
  if (!reader_) {
    // Five entries taken two at a time come as 2, 2, 1 and then none.
    const std::size_t to = std::min(ready_.size(), taken_ + most);
    out.reserve(to - taken_);
    for (; taken_ < to; ++taken_) out.push_back(std::move(ready_[taken_]));
    if (taken_ == ready_.size()) {
      // Swapping with an empty vector frees the memory, which clear() would keep.
      std::vector<SitemapEntry>().swap(ready_);
      taken_ = 0;
    }
    return out;
  }
  constexpr std::size_t kPiece = 1 << 16;
  while (ready_.size() < most && fed_ < text_.size()) {
    const std::string_view piece = std::string_view(text_).substr(fed_, kPiece);
    fed_ += piece.size();
    // The reader has settled its outcome, so the rest of the text is skipped.
    if (!reader_->feed(piece)) fed_ = text_.size();
  }
  // Finishing may still deliver last entries, so it comes before the batch is cut. The emptied
  // text marks it as done for later calls.
  if (fed_ >= text_.size() && !text_.empty()) {
    (void)reader_->finish();
    std::string().swap(text_);
  }
  if (ready_.size() <= most) return std::exchange(ready_, {});
  // One piece can hold more entries than asked for. If it gives 300 and most is 100, 200 stay in
  // ready_ and the next call feeds nothing.
  out.assign(std::make_move_iterator(ready_.begin()), std::make_move_iterator(ready_.begin() + static_cast<std::ptrdiff_t>(most)));
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(most));
  return out;
}

std::string inflated_cut_note(std::size_t max_inflated) {
  return "inflated past " + std::to_string(max_inflated) + " bytes, cut there";
}

namespace {

// Past the Unicode white space at `at` (line breaks included).
std::size_t skip_ws(std::string_view s, std::size_t at) {
  while (at < s.size()) {
    std::size_t next = at;
    if (!core::is_unicode_whitespace(core::utf8_next(s, next))) break;
    at = next;
  }
  return at;
}

// The value of a Sitemap line read from `at`, a line start, and where it ends.
std::optional<std::pair<std::string_view, std::size_t>> sitemap_value_at(std::string_view s, std::size_t at) {
  constexpr std::string_view kKey = "sitemap";
  at = skip_ws(s, at);
  if (s.size() - at < kKey.size() || !core::iequals_ascii(s.substr(at, kKey.size()), kKey)) return std::nullopt;
  // Blanks may stand before the colon, but "Sitemaps:" fails the test below.
  at = skip_ws(s, at + kKey.size());
  if (at >= s.size() || s[at] != ':') return std::nullopt;
  const std::size_t from = skip_ws(s, at + 1);
  std::size_t to = from;
  // The value ends at the first white space, so a remark after the URL is left out.
  while (to < s.size()) {
    std::size_t next = to;
    if (core::is_unicode_whitespace(core::utf8_next(s, next))) break;
    to = next;
  }
  if (to == from) return std::nullopt;
  return std::pair{s.substr(from, to - from), to};
}

}  // namespace

std::vector<std::string> robots_sitemap_urls(std::string_view text) {
  std::vector<std::string> out;
  // A byte order mark is no blank, yet it must not hide a first-line Sitemap.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t line = 0;
  while (line <= text.size()) {
    std::size_t resume = line;
    if (auto found = sitemap_value_at(text, line)) {
      out.emplace_back(found->first);
      // Blank lines above a key are skipped along with it, so the search goes on from the end of
      // the value. Otherwise "\n\nSitemap: a" would give "a" once for each of its three line
      // starts.
      resume = found->second;
    }
    // The next line start at or after where this one's reading ended; a
    // lone CR ends a line too, as it does for the file's rules.
    const std::size_t nl = text.find_first_of("\r\n", resume);
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
  return out;
}

// Keeps scheme and host only, with no slash at the end; a URL without a host name, such as a
// mailto one, has no origin here.
std::optional<std::string> origin_of(std::string_view text) {
  auto url = core::Url::parse(text);
  if (!url || !url->has_host() || url->hostname().empty()) return std::nullopt;
  std::string origin(url->scheme());
  origin.append("://");
  origin.append(url->host());
  return origin;
}

}  // namespace brinvalk::crawler::sitemap
