// The byte scans over a page's source beside tree building.
#include <array>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/parse.hpp"

namespace brinvalk::parse {

namespace {

// A byte that continues a word for the purpose of a tag name's end: ASCII
// letters, digits, "_", and any non-ASCII byte (letters beyond ASCII).
inline bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

inline bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether the name of `len` bytes in `lower` is one of `names`, all of that length.
bool one_of(const char* lower, std::size_t len, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (std::memcmp(lower, n.data(), len) == 0) return true;
  return false;
}

// The HTML elements that nest and whose end tag is written: tree building
// walks the stack of open elements for many tags (a block start tag looks for
// a p in scope, a stray end tag for its element), so a deep stack of any of
// them makes it quadratic (20,000 nested <dl><dd> took 3.4 s). Elements whose
// end tag may be left out (p, li, dd, td ...) would only ever climb, void and
// raw-text ones hold no nesting, and foreign ones close themselves with "/>";
// `lower` holds the name in lower case.
bool is_nesting_name(const char* lower, std::size_t len) {
  auto is = [&](std::string_view n) { return std::memcmp(lower, n.data(), len) == 0; };
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 1: return any({"a", "b", "i", "q", "s", "u"});
    case 2:
      return any({"dl", "em", "ol", "tt", "ul"}) || (lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6');
    case 3:
      return any({"bdi", "bdo", "big", "del", "dfn", "dir", "div", "ins", "kbd", "map", "nav", "pre", "sub", "sup", "var"});
    case 4:
      return any({"abbr", "cite", "code", "data", "font", "form", "main", "mark", "menu", "nobr", "ruby", "samp",
                  "slot", "span", "time"});
    case 5: return any({"aside", "audio", "label", "meter", "small", "table", "video"});
    case 6:
      return any({"applet", "button", "canvas", "center", "dialog", "figure", "footer", "header", "hgroup", "legend",
                  "object", "output", "search", "select", "strike", "strong"});
    case 7: return any({"address", "article", "details", "listing", "marquee", "picture", "section", "summary"});
    case 8: return any({"datalist", "fieldset", "noscript", "progress", "template"});
    case 10: return any({"blockquote", "figcaption"});
    default: return false;
  }
}

// The roots of SVG and MathML content, in which "/>" ends an element.
bool is_foreign_root(const char* lower, std::size_t len) {
  return (len == 3 && std::memcmp(lower, "svg", 3) == 0) || (len == 4 && std::memcmp(lower, "math", 4) == 0);
}

// The HTML start tags that end SVG and MathML content where they stand.
bool breaks_out_of_foreign(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 1: return any({"b", "i", "p", "s", "u"});
    case 2:
      return any({"br", "dd", "dl", "dt", "em", "hr", "li", "ol", "tt", "ul"}) ||
             (lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6');
    case 3: return any({"big", "div", "img", "pre", "sub", "sup", "var"});
    case 4: return any({"body", "code", "head", "menu", "meta", "nobr", "ruby", "span"});
    case 5: return any({"embed", "small", "table"});
    case 6: return any({"center", "strike", "strong"});
    case 7: return any({"listing"});
    case 10: return any({"blockquote"});
    default: return false;
  }
}

// The other HTML elements, which the nesting does not count: void ones,
// those whose end tag may be left out, raw text, and the document's root.
// A name that is neither these, nor a nesting one, nor a foreign root is an
// element unknown to HTML (a custom or made-up one), which nests as a span
// does.
bool is_unnested_html_name(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 1: return lower[0] == 'p';
    case 2: return any({"br", "dd", "dt", "hr", "li", "rb", "rp", "rt", "td", "th", "tr"});
    case 3: return any({"col", "img", "rtc", "wbr", "xmp"});
    case 4: return any({"area", "base", "body", "head", "html", "link", "meta"});
    case 5: return any({"embed", "frame", "image", "input", "param", "style", "tbody", "tfoot", "thead", "title", "track"});
    case 6: return any({"iframe", "keygen", "option", "script", "source"});
    case 7: return any({"bgsound", "caption", "noembed"});
    case 8: return any({"basefont", "colgroup", "frameset", "noframes", "optgroup", "textarea"});
    case 9: return any({"plaintext"});
    default: return false;
  }
}

// The elements that tree building's adoption agency treats as a furthest
// block ("special"), among those the scan keeps open, and the formatting
// ones it reopens after closing them: above an open <a> or <nobr> either
// keeps the element a new one would close nesting in the tree.
bool keeps_nesting_under_formatting(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 1: return any({"a", "b", "i", "s", "u"});
    case 2: return any({"dl", "em", "ol", "tt", "ul"}) || (lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6');
    case 3: return any({"big", "dir", "div", "nav", "pre", "svg"});
    case 4: return any({"code", "font", "form", "main", "math", "menu", "nobr"});
    case 5: return any({"aside", "small", "table"});
    case 6:
      return any({"applet", "button", "center", "dialog", "figure", "footer", "header", "hgroup", "object", "search",
                  "select", "strike", "strong"});
    case 7: return any({"address", "article", "details", "listing", "marquee", "section", "summary"});
    case 8: return any({"fieldset", "noscript", "template"});
    case 10: return any({"blockquote", "figcaption"});
    default: return false;
  }
}

// FNV-1a of the lower-cased name.
constexpr std::uint64_t name_key(std::string_view name) {
  std::uint64_t key = 14695981039346656037ull;
  for (char c : name) key = (key ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
  return key;
}
constexpr std::uint64_t kTemplateKey = name_key("template");
constexpr std::uint64_t kParagraphKey = name_key("p");
constexpr std::uint64_t kListItemKey = name_key("li");
constexpr std::uint64_t kDdKey = name_key("dd");
constexpr std::uint64_t kDtKey = name_key("dt");
constexpr std::uint64_t kAddressKey = name_key("address");
constexpr std::uint64_t kDivKey = name_key("div");

// The most formatting elements tree building may build anew on a page, as
// many as a page of 16 MiB holds of its own.
constexpr std::uint64_t kMaxRebuilt = 1'000'000;

// The most steps tree building may take down its stack of open elements
// and its list of formatting elements in searches that go all the way: a
// stray end tag or a block looking for a paragraph to close finds nothing,
// and a formatting start tag compares itself with those on the list. Under
// 2,900 open <abbr>, 3 million stray "</x>" (12 MB) took 29 s; under 2,900
// <b id=N>, 3 million "<a>x" took 97 s. As many steps as a page of 16 MiB
// takes at a depth of about 100 on every tag.
constexpr std::uint64_t kMaxStackWalk = 400'000'000;

// The formatting elements, which tree building reopens where an element
// that held them has closed: they stay on its list until their own end tag.
bool is_formatting(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 1: return any({"a", "b", "i", "s", "u"});
    case 2: return any({"em", "tt"});
    case 3: return any({"big"});
    case 4: return any({"code", "font", "nobr"});
    case 5: return any({"small"});
    case 6: return any({"strike", "strong"});
    default: return false;
  }
}

// The elements whose end clears the formatting elements opened inside them
// from that list (a table's cells, an object, a template).
bool clears_formatting(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 5: return any({"table"});
    case 6: return any({"applet", "object"});
    case 7: return any({"marquee"});
    case 8: return any({"template"});
    default: return false;
  }
}

// The start tags that reopen no formatting element where they stand (those
// of block elements), among those the scan keeps open.
bool reopens_none(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 2: return any({"dl", "ol", "ul"}) || (lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6');
    case 3: return any({"dir", "div", "nav", "pre"});
    case 4: return any({"form", "main", "menu"});
    case 5: return any({"aside", "table"});
    case 6: return any({"center", "dialog", "figure", "footer", "header", "hgroup", "search"});
    case 7: return any({"address", "article", "details", "listing", "section", "summary"});
    case 8: return any({"fieldset", "template"});
    case 10: return any({"blockquote", "figcaption"});
    default: return false;
  }
}

// The elements that end a list item's or a paragraph's search for an open
// one ("button scope" and its boundaries), among those the scan keeps open.
bool bounds_scope(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 3: return any({"svg"});
    case 4: return any({"math"});
    case 5: return any({"table"});
    case 6: return any({"applet", "button", "object"});
    case 7: return any({"marquee"});
    case 8: return any({"template"});
    default: return false;
  }
}

bool is_heading(const char* lower, std::size_t len) {
  return len == 2 && lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6';
}

// Start tags of elements the scan does not keep open that may stay open in
// the tree above the current one (a heading then no longer is the current
// node). A <p> is not among them: a heading's start tag closes it first.
bool may_open_untracked(const char* lower, std::size_t len) {
  auto any = [&](std::initializer_list<std::string_view> names) { return one_of(lower, len, names); };
  switch (len) {
    case 2: return any({"dd", "dt", "li", "rb", "rp", "rt", "td", "th", "tr"});
    case 3: return any({"rtc"});
    case 5: return any({"tbody", "tfoot", "thead"});
    case 6: return any({"option"});
    case 7: return any({"caption"});
    case 8: return any({"colgroup", "optgroup"});
    default: return false;
  }
}

bool istarts(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && core::iequals_ascii(s.substr(at, prefix.size()), prefix);
}

bool ws_at(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return false;
  std::size_t j = i;
  if (!core::is_unicode_whitespace(core::utf8_next(s, j))) return false;
  i = j;
  return true;
}

// The first "</name" + white space + ">" at or after `from`: where its "<"
// stands and where it ends, both npos when there is none.
struct Found {
  std::size_t at = std::string_view::npos, end = std::string_view::npos;
};

Found find_end_tag(std::string_view s, std::size_t from, std::string_view name) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const void* lt = std::memchr(s.data() + i, '<', s.size() - i);
    if (!lt) return {};
    i = std::size_t(static_cast<const char*>(lt) - s.data());
    if (s.size() - i < 2 + name.size() || s[i + 1] != '/' || !istarts(s, i + 2, name)) continue;
    std::size_t j = i + 2 + name.size();
    while (ws_at(s, j)) {
    }
    if (j < s.size() && s[j] == '>') return {i, j + 1};
  }
  return {};
}

// The census asks for the end of a comment or raw-text element in source
// order: an answer at or after the new position is still the first there,
// and none found stays none. Without this a page of unclosed "<!--" or
// "<script>" was searched to its end once per tag (50,000 "<!--", 200 KB,
// took 14 s).
class Ends {
 public:
  explicit Ends(std::string_view s) : s_(s) {}

  // The comment whose "<!--" is at `open`. Its end is the first "-->" from
  // open + 2 or "--!>" from open + 4: `at` is the last open + 2 that still
  // finds it.
  Found comment(std::size_t open) {
    return cached(comment_, open + 2, [&] {
      const auto end = core::html_comment_end(s_, open);
      if (end == std::string_view::npos) return Found{};
      const bool bang = s_.compare(end - 4, 4, "--!>") == 0;
      return Found{bang ? end - 6 : end - 3, end};
    });
  }
  // name is one of kRawText.
  Found end_tag(std::size_t from, std::string_view name) {
    std::size_t k = 0;
    while (kRawText[k] != name) ++k;
    return cached(raw_[k], from, [&] { return find_end_tag(s_, from, name); });
  }

  static constexpr std::string_view kRawText[] = {"script", "style", "noframes", "noembed"};

 private:
  struct Cache {
    bool asked = false;
    std::size_t from = 0;
    Found found;
  };
  template <typename Search>
  Found cached(Cache& c, std::size_t from, Search search) {
    if (!c.asked || from < c.from || (c.found.at != std::string_view::npos && from > c.found.at)) {
      c = {true, from, search()};
    }
    return c.found;
  }

  std::string_view s_;
  Cache comment_;
  Cache raw_[4];
};

}  // namespace

namespace {

// The census's part of the scan at the "<" at `at`; returns where its next
// "<" may stand (after a comment, script or style it skips).
std::size_t census_at(std::string_view s, std::size_t at, HeadBodyCount& out, Ends& ends) {
  const std::size_t i = at + 1;
  if (i >= s.size()) return i;
  // Only "<!--", "<script", "<style", "<noframes", "<noembed", "<head", "<body"
  // and "<frameset" matter.
  auto raw_text = [&](std::string_view raw) {
    std::size_t after = i + raw.size();
    if (!istarts(s, i, raw) || (after < s.size() && word_byte(static_cast<unsigned char>(s[after])))) return i;
    auto end = ends.end_tag(after, raw).end;
    return end != std::string_view::npos ? end : i;
  };
  auto counted = [&](std::string_view name, std::uint64_t& count) {
    std::size_t after = i + name.size();
    if (!istarts(s, i, name) || after >= s.size()) return i;
    std::size_t k = after;
    if (s[after] == '>' || s[after] == '/') {
      ++count;
      return after + 1;
    }
    if (ws_at(s, k)) {
      ++count;
      return k;
    }
    return i;
  };
  switch (core::ascii_lower(s[i])) {
    case '!': {
      if (s.compare(at, 4, "<!--") != 0) return i;
      auto end = ends.comment(at).end;
      return end != std::string_view::npos ? end : i;
    }
    case 's': {
      const std::size_t after = raw_text("script");
      return after != i ? after : raw_text("style");
    }
    case 'n': {  // raw text too: a body tag in a frameset's fallback is text
      const std::size_t after = raw_text("noframes");
      return after != i ? after : raw_text("noembed");
    }
    case 'h': return counted("head", out.head);
    case 'b': return counted("body", out.body);
    case 'f': return counted("frameset", out.frameset);
    default: return i;
  }
}

// Every "<" of the source in one pass: the nesting depth, the census (which
// skips what it need not look at) and base tags, outside comments, scripts,
// styles and the raw text of noframes and noembed.
SourceScan scan_once(std::string_view s) {
  SourceScan out;
  Ends ends(s);
  // The elements open, innermost last, by a key of their name, and how many
  // of each.
  std::vector<std::uint64_t> open;
  boost::unordered_flat_map<std::uint64_t, std::uint32_t> open_count;
  // Flags of an open element: kItem for the paragraphs and list items, kept
  // open to be closed as tree building closes them when the next starts;
  // they count in the depth only where one stands right in another
  // (kUncounted otherwise, as an item in its list). kSpecial and kScope for
  // the elements that stop the search for an open one.
  enum : std::uint8_t { kUncounted = 1, kSpecial = 2, kScope = 4, kListScope = 8, kItem = 16 };
  // What the scan knows of each element of `open`, in the same order.
  struct Opened {
    // For a formatting element the key of its name and attributes (0 for
    // other elements). A formatting element closed by an element it stood in
    // stays on tree building's list until its own end tag, and is built anew
    // wherever text or an inline element follows while it is not open: a
    // page of 4,000 "<div><b class=N>x</div>" (100 KB) built 8 million
    // elements in 3 GB. Up to three alike (same name and attributes) stay on
    // the list, as tree building keeps no more. Worked out only when it
    // stays on the list: hashing every link's attributes took a third of
    // the scan. Until then `key_to` is not 0 and [key_from, key_to) is what
    // it is of.
    std::uint64_t formatting = 0;
    std::size_t key_from = 0, key_to = 0;
    std::uint8_t flags = 0;
    // Whether it keeps a new <a> or <nobr> from closing one open below it.
    bool keeps_nesting = true;
    bool heading = false;
    // Whether an element the scan does not keep open may have opened inside
    // it while it was the innermost kept (then it may not be the tree's
    // current node).
    bool untracked_inside = false;
  };
  std::vector<Opened> opened;
  std::size_t uncounted = 0;
  auto depth = [&] { return open.size() - uncounted; };
  auto push_open = [&](std::uint64_t key, const Opened& o) {
    open.push_back(key);
    opened.push_back(o);
    ++open_count[key];
    if (o.flags & kUncounted) ++uncounted;
  };
  std::unordered_map<std::uint64_t, std::uint32_t> reopened_alike;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> reopened_by_name;
  std::size_t reopened = 0;
  auto forget_reopened = [&](std::uint64_t name, bool all) {
    auto it = reopened_by_name.find(name);
    if (it == reopened_by_name.end()) return false;
    auto& keys = it->second;
    do {
      --reopened_alike[keys.back()];
      keys.pop_back();
      --reopened;
    } while (all && !keys.empty());
    if (keys.empty()) reopened_by_name.erase(it);
    return true;
  };
  // Elements built anew so far.
  std::uint64_t rebuilt = 0;
  auto reopen_all = [&] {
    for (const auto& [name, keys] : reopened_by_name) {
      for (const std::uint64_t k : keys) push_open(name, {.formatting = k});
      rebuilt += keys.size();
    }
    reopened_by_name.clear();
    reopened_alike.clear();
    reopened = 0;
  };
  auto is_open = [&](std::uint64_t key) {
    const auto it = open_count.find(key);
    return it != open_count.end() && it->second > 0;
  };
  // Steps of the searches that go all the way (taken as the whole stack),
  // and the "<" of the tag whose search went past kMaxStackWalk (npos until
  // then).
  std::uint64_t walked = 0;
  std::size_t tag_at = 0, walk_cut = std::string_view::npos;
  auto walk_stack = [&](std::uint64_t times = 1) {
    walked += times * open.size();
    if (walked > kMaxStackWalk && walk_cut == std::string_view::npos) walk_cut = tag_at;
  };
  // One past the place in `open` of the outermost svg or math element open,
  // 0 outside SVG and MathML content.
  std::size_t foreign_from = 0;
  // `reopens`: the formatting elements above `size` (not the one at it)
  // stay on tree building's list.
  auto close_down_to = [&](std::size_t size, bool reopens = false) {
    while (open.size() > size) {
      const Opened& o = opened.back();
      if (reopens && open.size() > size + 1 && (o.formatting != 0 || o.key_to != 0)) {
        const std::uint64_t formatting =
            o.formatting != 0 ? o.formatting : name_key(s.substr(o.key_from, o.key_to - o.key_from)) | 1;
        auto& alike = reopened_alike[formatting];
        if (alike < 3) {
          ++alike;
          reopened_by_name[open.back()].push_back(formatting);
          ++reopened;
        }
      }
      if (o.flags & kUncounted) --uncounted;
      opened.pop_back();
      --open_count[open.back()];
      open.pop_back();
    }
    if (open.size() < foreign_from) foreign_from = 0;
  };
  // The innermost open element of `key` that no element with one of the
  // `stop` flags stands above (npos when there is none), and closing it.
  auto open_in_scope = [&](std::uint64_t key, std::uint8_t stop) {
    if (!is_open(key)) {
      walk_stack();
      return std::string_view::npos;
    }
    for (std::size_t k = open.size(); k-- > 0;) {
      if (open[k] == key) return k;
      if (opened[k].flags & stop) break;
    }
    return std::string_view::npos;
  };
  auto close_in_scope = [&](std::uint64_t key, std::uint8_t stop) {
    if (const auto k = open_in_scope(key, stop); k != std::string_view::npos) close_down_to(k, true);
  };
  std::size_t census_from = 0;
  const char* base = s.data();
  // The first ">" at or after the last tag asked about: the tags are asked
  // in source order, so the source is searched once.
  std::size_t gt = 0;
  auto closes_itself = [&](std::size_t from) {
    if (gt != std::string_view::npos && gt < from) {
      const void* p = std::memchr(base + from, '>', s.size() - from);
      gt = p ? std::size_t(static_cast<const char*>(p) - base) : std::string_view::npos;
    }
    if (gt == std::string_view::npos) return true;
    std::size_t k = gt;
    while (k > from && html_space(s[k - 1])) --k;
    return k > from && s[k - 1] == '/';
  };
  auto never_ends = [&](std::size_t from) {
    (void)closes_itself(from);
    return gt == std::string_view::npos;
  };
  std::size_t i = 0;
  while (i < s.size() && walk_cut == std::string_view::npos) {
    const void* lt = std::memchr(base + i, '<', s.size() - i);
    if (!lt) break;
    const std::size_t at = std::size_t(static_cast<const char*>(lt) - base);
    tag_at = at;
    i = at + 1;
    // A comment, script or style is text to the tree builder: the tags in it
    // open nothing (a minified script's "i<a.length" is no <a>, and a few
    // thousand of them cut the page after it).
    if (at < census_from) {
      i = census_from;
      continue;
    }
    census_from = census_at(s, at, out.head_body, ends);
    std::size_t j = at + 1;
    const bool end_tag = j < s.size() && s[j] == '/';
    if (end_tag) ++j;
    // The name, lower-cased as far as a nesting name may reach.
    char lower[10];
    const std::size_t name_start = j;
    for (; j < s.size() && word_byte(static_cast<unsigned char>(s[j])); ++j)
      if (j - name_start < sizeof lower) lower[j - name_start] = core::ascii_lower(s[j]);
    const std::size_t len = j - name_start;
    i = j;
    if (len == 0) continue;
    if (!end_tag && !out.base_tag && len >= 4 && std::memcmp(lower, "base", 4) == 0) out.base_tag = true;
    const bool fits = len <= sizeof lower;  // longer names are no HTML element's
    const bool root = fits && is_foreign_root(lower, len);  // counted: its end closes all inside it
    // These HTML start tags end SVG and MathML content: the tree closes the
    // root and all inside it.
    if (!end_tag && foreign_from > 0 && fits && breaks_out_of_foreign(lower, len)) close_down_to(foreign_from - 1);
    if (fits && is_unnested_html_name(lower, len)) {
      if (reopened > 0 && at > 0 && s[at - 1] != '>') reopen_all();  // text before it
      // Paragraphs and list items close as tree building closes them, with
      // what was left open in them: 4,000 "<p><font face=x>text" or
      // "<li><span>item" stand side by side.
      const bool item = len == 2 && (std::memcmp(lower, "li", 2) == 0 || std::memcmp(lower, "dd", 2) == 0 ||
                                     std::memcmp(lower, "dt", 2) == 0);
      const bool para = len == 1 && lower[0] == 'p';
      const std::uint64_t key = name_key(s.substr(name_start, len));
      if (foreign_from == 0 && (item || para) && !(!end_tag && never_ends(j))) {
        if (end_tag) {
          close_in_scope(key, para ? kScope : kScope | kListScope);
        } else {
          close_in_scope(kParagraphKey, kScope);
          if (item) {
            // The nearest open item of its kind, unless a block (other than
            // an address, div or paragraph) stands in between.
            const bool li = lower[0] == 'l';
            for (std::size_t k = open.size(); k-- > 0;) {
              if (li ? open[k] == kListItemKey : open[k] == kDdKey || open[k] == kDtKey) {
                close_down_to(k, true);
                break;
              }
              const bool passes = open[k] == kAddressKey || open[k] == kDivKey || open[k] == kParagraphKey;
              if ((opened[k].flags & kSpecial) && !passes) break;
            }
          }
          const bool in_item = !opened.empty() && (opened.back().flags & kItem);
          push_open(key, {.flags = static_cast<std::uint8_t>(kItem | kSpecial | (in_item ? 0 : kUncounted))});
        }
      } else {
        // The scan keeps none of these open: their end tag is taken as a stray one.
        if (end_tag) walk_stack();
        if (!end_tag && may_open_untracked(lower, len) && !open.empty()) opened.back().untracked_inside = true;
        if (!end_tag && len == 2 && std::memcmp(lower, "hr", 2) == 0) close_in_scope(kParagraphKey, kScope);
        if (reopened > 0 && !end_tag && !may_open_untracked(lower, len)) reopen_all();
      }
      if (depth() > kMaxNesting || rebuilt > kMaxRebuilt) {
        out.nesting_cut = at;
        break;
      }
      continue;
    }
    // An element unknown to HTML nests as a span does: 100,000 open <x>
    // made each later <div> walk them all (a page of 800 KB of each took
    // minutes). A name that is no tag's (a "<3" in text) is not counted.
    if (!root && !(fits && is_nesting_name(lower, len)) && !ascii_letter(static_cast<unsigned char>(s[name_start])))
      continue;
    // In SVG and MathML "/>" ends the element it starts (the icons' <path/>);
    // in HTML it ends nothing. A tag never ended by a ">" starts no element.
    if (!end_tag && (root || foreign_from > 0 ? closes_itself(j) : never_ends(j))) continue;
    const std::uint64_t key = name_key(s.substr(name_start, len));
    const bool html_formatting = !end_tag && fits && foreign_from == 0 && is_formatting(lower, len);
    if (html_formatting) walk_stack(2);  // the list, then the stack for the element it replaces
    // A new <a> takes the one left on the list off it.
    if (html_formatting && len == 1 && lower[0] == 'a') forget_reopened(key, true);
    // Text before the tag, or an inline start tag, builds the formatting
    // elements left on the list anew.
    if (reopened > 0 && ((at > 0 && s[at - 1] != '>') || (!end_tag && !(fits && reopens_none(lower, len)))))
      reopen_all();
    if (depth() > kMaxNesting || rebuilt > kMaxRebuilt) {
      out.nesting_cut = at;
      break;
    }
    if (end_tag) {
      // An end tag closes its element and those opened inside it, as tree
      // building does; one whose element is not open closes nothing: 2,900
      // stray </span> after as many <div> made room for 2,900 more, and the
      // tree grew without bound (700 KB of them took 8 s, quadratically more).
      auto it = open_count.find(key);
      if (it == open_count.end() || it->second == 0) {
        // A formatting element's end tag takes a reopened one off the list.
        if (fits && is_formatting(lower, len)) forget_reopened(key, false);
        walk_stack();
        continue;
      }
      std::size_t at_key = open.size();
      while (open[--at_key] != key) {
      }
      close_down_to(at_key, !(fits && clears_formatting(lower, len)));
    } else {
      // A block's start tag closes the paragraph it would stand in.
      if (fits && foreign_from == 0 && reopens_none(lower, len) && !(len == 5 && std::memcmp(lower, "table", 5) == 0) &&
          !(len == 8 && std::memcmp(lower, "template", 8) == 0))
        close_in_scope(kParagraphKey, kScope);
      // Start tags that close an element of their own kind rather than nest
      // in it, as tree building does: 5,000 unclosed <a href> links or
      // <h3> headings stand side by side there, and cutting them at the
      // 3,001st lost the rest of the page.
      if (fits && !root && foreign_from == 0) {
        const bool same_open = is_open(key);
        if (same_open && len == 4 && std::memcmp(lower, "form", 4) == 0 && !is_open(kTemplateKey)) {
          continue;  // a form inside a form is dropped
        }
        if (same_open && ((len == 1 && lower[0] == 'a') || (len == 4 && std::memcmp(lower, "nobr", 4) == 0))) {
          std::size_t at_key = open.size();
          while (open[--at_key] != key) {
          }
          bool closes = true;
          for (std::size_t k = at_key + 1; k < open.size() && closes; ++k) closes = !opened[k].keeps_nesting;
          if (closes) close_down_to(at_key);
        } else if (is_heading(lower, len) && !open.empty() && opened.back().heading &&
                   !opened.back().untracked_inside) {
          close_down_to(open.size() - 1);  // a heading ends the heading it stands in
        }
      }
      const bool special = fits && keeps_nesting_under_formatting(lower, len);
      Opened o;
      const bool list = fits && len == 2 && (std::memcmp(lower, "ol", 2) == 0 || std::memcmp(lower, "ul", 2) == 0);
      o.flags = static_cast<std::uint8_t>((special && !is_formatting(lower, len) ? kSpecial : 0) |
                                          (root || (fits && bounds_scope(lower, len)) ? kScope : 0) |
                                          (list ? kListScope : 0));
      o.keeps_nesting = !fits || root || special;
      o.heading = fits && is_heading(lower, len);
      // Its key: the name and the attributes as written up to the ">".
      if (html_formatting) {
        o.key_from = name_start;
        o.key_to = gt;
      }
      push_open(key, o);
      if (root && foreign_from == 0) foreign_from = open.size();
      if (depth() > kMaxNesting) {
        out.nesting_cut = at;
        break;
      }
    }
  }
  if (out.nesting_cut == std::string_view::npos) out.nesting_cut = walk_cut;
  return out;
}

}  // namespace

SourceScan scan_source(std::string_view s) {
  SourceScan out = scan_once(s);
  if (out.nesting_cut == std::string_view::npos) return out;
  // What the rest of the scan finds is of the source as cut.
  SourceScan cut = scan_once(s.substr(0, out.nesting_cut));
  cut.nesting_cut = out.nesting_cut;
  return cut;
}

std::size_t nesting_cut(std::string_view source) { return scan_once(source).nesting_cut; }

HeadBodyCount count_head_body_tags(std::string_view source) { return scan_source(source).head_body; }

}  // namespace brinvalk::parse
