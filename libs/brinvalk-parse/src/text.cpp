#include "brinvalk/parse/text.hpp"

#include <algorithm>
#include <array>

#include "util.hpp"

namespace brinvalk::parse {

using html::Node;
using html::Tag;

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_word(s, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  });
  return out;
}

namespace {

std::string collapsed(Node n, WalkBudget* budget) {
  std::string out;
  if (budget && budget->bytes == 0) {
    budget->spent = true;
    return out;
  }
  bool in_word = false;  // what was added ends inside a word, which the next text may go on
  bool done = false;
  auto add = [&](std::string_view t) {
    if (t.empty()) return;
    const char* end = nullptr;
    for_each_word(t, [&](std::string_view w) {
      if (!(in_word && w.data() == t.data()) && !out.empty()) out.push_back(' ');
      out.append(w);
      end = w.data() + w.size();
    });
    in_word = end == t.data() + t.size();
    if (budget && out.size() >= budget->bytes) {
      budget->spent = true;
      out.resize(utf8_floor(out, budget->bytes));
      done = true;
    }
  };
  // As element_text: a block inside breaks words as its line feed would.
  auto inner_block = [&](Node c) { return c != n && c.is_element() && html::is_block(c.tag()); };
  html::walk_until(
      n,
      [&](Node c) {
        if (budget && !budget->visit()) {
          done = true;
          return false;
        }
        if (c.type() == html::NodeType::Text) add(c.data());
        else if (html::is_template(c)) return false;
        else if (inner_block(c)) in_word = false;
        return true;
      },
      [&](Node c) {
        if (inner_block(c)) in_word = false;
      },
      [&] { return done; });
  if (budget) budget->bytes -= out.size();
  return out;
}

}  // namespace

std::string collapsed_text(Node n) { return collapsed(n, nullptr); }

std::string collapsed_text(Node n, WalkBudget& budget) { return collapsed(n, &budget); }

const ContentSelectors& content_selectors(const std::vector<std::string>& texts) {
  // Compiled once per thread and list: every page of a crawl asks for the
  // same lists.
  struct Built {
    std::vector<std::string> texts;
    ContentSelectors built;
  };
  constexpr std::size_t kKept = 8;
  thread_local std::vector<Built> built;
  auto it = std::find_if(built.begin(), built.end(), [&](const Built& b) { return b.texts == texts; });
  if (it == built.end()) {
    if (built.size() == kKept) built.erase(built.begin());
    Built b{texts, {}};
    for (const auto& t : texts) {
      auto sel = html::Selector::parse(t);
      if (sel)
        b.built.selectors.push_back(std::move(*sel));
      else
        b.built.warnings.push_back("invalid content selector " + debug_quote(t) + ": " + sel.error());
    }
    built.push_back(std::move(b));
    it = built.end() - 1;
  }
  return it->built;
}

std::vector<html::Selector> build_content_selectors(const std::vector<std::string>& texts) {
  const auto& built = content_selectors(texts);
  for (const auto& w : built.warnings) log_warning(w);  // with every call
  return built.selectors;
}

namespace {

constexpr bool skipped_tag(Tag t) {
  switch (t) {
    case Tag::Head: case Tag::Math: case Tag::Style: case Tag::Script: case Tag::Iframe:
    case Tag::Object: case Tag::Select: case Tag::Noscript: case Tag::Template: case Tag::Datalist:
    case Tag::Svg:
    // Fallbacks no browser shows; their content is raw markup text.
    case Tag::Noframes: case Tag::Noembed:
    // Never drawn, also where a page puts it in the body or twice.
    case Tag::Title:
      return true;
    default: return false;
  }
}

// The two as tables: they are asked for every element.
template <bool (*F)(Tag)>
constexpr std::array<bool, 256> kTagTable = [] {
  std::array<bool, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = F(static_cast<Tag>(i));
  return t;
}();
inline bool is_skipped(Tag t) { return kTagTable<skipped_tag>[static_cast<std::uint8_t>(t)]; }
inline bool block_element(Tag t) { return kTagTable<html::is_block>[static_cast<std::uint8_t>(t)]; }

// Texts are built in a buffer: a std::string, or a BodyLength where only
// the length of the text is wanted.
template <class Buffer>
bool ends_with_sep(const Buffer& b) {
  return !b.empty() && (b.back() == ' ' || b.back() == '\n');
}

// What the functions below would build, kept as its length in code points
// and its last byte. They never put a separator (' ' or '\n') first or two
// side by side, so the byte before a separator is a word's: popping one
// leaves a word's end.
class BodyLength {
 public:
  BodyLength(std::uint64_t& chars, char& last) : chars_(chars), last_(last) {}
  bool empty() const { return chars_ == 0; }
  char back() const { return last_; }
  std::size_t size() const { return chars_; }  // no offset into it is read
  std::uint64_t chars() const { return chars_; }
  void push_back(char c) {
    ++chars_;
    last_ = c;
  }
  void append(const char* from, const char* to) {
    if (from == to) return;
    chars_ += code_points(std::string_view(from, std::size_t(to - from)));
    last_ = *(to - 1);
  }
  void append(std::string_view s) { append(s.data(), s.data() + s.size()); }
  void pop_back() {
    --chars_;
    last_ = chars_ ? 'x' : '\0';  // a word's byte, or none
  }

 private:
  std::uint64_t& chars_;
  char& last_;
};

// What a text node added to a buffer: its words stand at [begin, end), one
// space apart, with one space before them where white space leads (unless the
// buffer is empty or ends in a separator) and one after where it trails. A
// blank node adds at most one space.
struct Appended {
  bool blank = false;
  bool lead = false;
  bool trail = false;
  std::size_t begin = 0, end = 0;  // end == begin: no words
};

template <class Buffer>
void space_before(Buffer& b) {
  if (!b.empty() && !ends_with_sep(b)) b.push_back(' ');
}

template <class Buffer>
Appended append_text(Buffer& b, std::string_view t) {
  Appended a;
  // Words one space apart in t are copied together.
  const char* run = nullptr;
  const char* run_end = nullptr;
  for_each_word(t, [&](std::string_view w) {
    if (!run) {
      a.lead = w.data() != t.data();
      if (a.lead) space_before(b);
      a.begin = b.size();
      run = w.data();
    } else if (w.data() != run_end + 1 || *run_end != ' ') {
      b.append(run, run_end);
      b.push_back(' ');
      run = w.data();
    }
    run_end = w.data() + w.size();
  });
  if (!run) {
    a.blank = !t.empty();
    if (a.blank) space_before(b);
    a.begin = a.end = b.size();
    return a;
  }
  b.append(run, run_end);
  a.end = b.size();
  a.trail = run_end != t.data() + t.size();
  if (a.trail) b.push_back(' ');
  return a;
}

// Appends to b what append_text added to another buffer from the same node.
template <class Buffer>
void append_again(Buffer& b, const Appended& a, std::string_view words) {
  if (words.empty()) {
    if (a.blank) space_before(b);
    return;
  }
  if (a.lead) space_before(b);
  b.append(words);
  if (a.trail) b.push_back(' ');
}

template <class Buffer>
void line_break(Buffer& b) {
  while (!b.empty() && b.back() == ' ') b.pop_back();
  if (!b.empty() && b.back() != '\n') b.push_back('\n');
}

template <class Buffer>
void finish_text(Buffer& b) {
  while (!b.empty() && (b.back() == ' ' || b.back() == '\n')) b.pop_back();
}

}  // namespace

bool hides_by_style(std::string_view style) {
  std::string squeezed;
  squeezed.reserve(style.size());
  for_each_word(style, [&](std::string_view w) {
    for (char c : w) squeezed.push_back(core::ascii_lower(c));
  });
  return squeezed.find("display:none") != std::string::npos ||
         squeezed.find("visibility:hidden") != std::string::npos;
}

TextCollector::TextCollector(const html::Document& doc, const std::vector<html::Selector>& include,
                             const std::vector<html::Selector>& exclude)
    : include_set_(doc, include),
      exclude_set_(doc, exclude),
      has_include_(!include.empty()),
      has_exclude_(!exclude.empty()),
      separate_body_(has_include_ || has_exclude_) {
  html::walk(
      doc.root(),
      [&](Node n) {
        if (root_) return false;
        if (n.is_element() && n.tag() == Tag::Body && n.name() == "body") root_ = n;
        return !root_;
      },
      [](Node) {});
  if (!root_) root_ = doc.document_element();
}

void TextCollector::block_break() {
  line_break(content_);
  if (separate_body_) {
    BodyLength body(body_chars_, body_last_);
    line_break(body);
  }
}

// What a walk of the root alone would do on entering n; false: not into its
// children.
bool TextCollector::take(Node n, html::NodeType type, Tag tag) {
  switch (type) {
    case html::NodeType::Text: {
      const std::string_view t = n.data();
      if (!separate_body_) {
        append_text(content_, t);
      } else {
        BodyLength body(body_chars_, body_last_);
        if (!excluded_ && (!has_include_ || included_)) {
          const Appended a = append_text(content_, t);
          append_again(body, a, std::string_view(content_).substr(a.begin, a.end - a.begin));
        } else {
          append_text(body, t);
        }
      }
      return false;
    }
    case html::NodeType::Element: break;
    default: return type == html::NodeType::Document;
  }
  // A frame's document inlined by the snapshot: the served page shows none
  // of it as its text (the frame element is skipped there too).
  if (is_skipped(tag) || html::is_inlined_frame(n, tag)) return false;
  bool hidden = false, styled = false;
  n.for_each_attr([&](std::string_view k, std::string_view v) {
    if (k == "hidden") {
      hidden = true;
    } else if (k == "style" && !styled) {
      styled = true;
      hidden = hidden || hides_by_style(v);
    }
  });
  if (hidden) return false;
  if (has_exclude_ && !excluded_ && exclude_set_.contains(n)) excluded_ = n;
  if (has_include_ && !included_ && include_set_.contains(n)) included_ = n;
  if (block_element(tag)) block_break();
  return true;
}

void TextCollector::enter(Node n, html::NodeType type, Tag tag) {
  if (!active_) {
    if (!(n == root_)) return;
    active_ = true;
  }
  if (skipping_) return;
  if (!take(n, type, tag)) skipping_ = n;  // its leave, and its descendants, are not taken
}

void TextCollector::leave(Node n, html::NodeType type, Tag tag) {
  if (!active_) return;
  if (skipping_) {
    if (!(skipping_ == n)) return;
    skipping_ = Node();
  } else if (type == html::NodeType::Element) {
    if (block_element(tag)) block_break();
    if (excluded_ == n) excluded_ = Node();
    if (included_ == n) included_ = Node();
  }
  if (n == root_) active_ = false;
}

ExtractedText TextCollector::finish() && {
  finish_text(content_);
  BodyLength body(body_chars_, body_last_);
  if (separate_body_) finish_text(body);
  ExtractedText out;
  out.body_chars = separate_body_ ? body.chars() : code_points(content_);
  out.content = std::move(content_);
  return out;
}

ExtractedText extract_text(const html::Document& doc, const std::vector<html::Selector>& include,
                           const std::vector<html::Selector>& exclude) {
  TextCollector text(doc, include, exclude);
  html::walk(
      doc.root(),
      [&](Node n) {
        const auto type = n.type();
        text.enter(n, type, type == html::NodeType::Element ? n.tag() : Tag::Other);
        return true;
      },
      [&](Node n) {
        const auto type = n.type();
        text.leave(n, type, type == html::NodeType::Element ? n.tag() : Tag::Other);
      });
  return std::move(text).finish();
}

}  // namespace brinvalk::parse
