/*
 * Runs a user's own searches and extractors over one page, and checks such rules beforehand. The
 * check and the run build regexes through the same helper, so a pattern is judged under the
 * options it later runs with. While running, a bad pattern or selector does not stop the other
 * rules: it logs a warning and gives false or an empty list. Searches and regex extractors read
 * the source text, XPath extractors parse that source themselves, and CSS extractors use the
 * document already parsed.
 */
#include "brinvalk/parse/custom.hpp"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/selector.hpp"
#include "brinvalk/parse/text.hpp"
#include "util.hpp"

namespace brinvalk::parse {

namespace {

// 8 MiB for one pattern. RE2 reports a pattern whose compiled program does not fit as not ok(), so
// such a pattern is refused in the same way as one with a syntax error.
constexpr std::int64_t kMaxCompiledRegexBytes = 8 << 20;

// The object is returned even for a bad pattern, so the caller must test ok() before matching.
// RE2's own logging is off because both callers report error() themselves.
std::unique_ptr<re2::RE2> make_custom_regex(std::string_view pattern) {
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kMaxCompiledRegexBytes);
  return std::make_unique<re2::RE2>(core::to_re2_syntax(pattern), opts);
}

// Compiled anew on every use: a user pattern is never cached.
std::unique_ptr<re2::RE2> compile_custom_regex(std::string_view pattern) {
  auto re = make_custom_regex(pattern);
  if (!re->ok()) {
    log_warning("invalid regex " + debug_quote(pattern) + ": " + re->error());
    return nullptr;
  }
  return re;
}

}  // namespace

// Returns the first error found, searches before extractors, or nullopt when every rule can run.
// Names are checked for duplicates because the results are stored by name.
std::optional<std::string> custom_rules_error(const std::vector<core::CustomSearch>& searches,
                                              const std::vector<core::CustomExtractor>& extractors) {
  auto regex_error = [](std::string_view pattern) -> std::optional<std::string> {
    auto re = make_custom_regex(pattern);
    if (re->ok()) return std::nullopt;
    return fmt::format("invalid regex '{}': {}", pattern, re->error());
  };
  // Views of the names inside the two vectors, not copies; the vectors stay unchanged during the
  // call.
  std::unordered_set<std::string_view> names;
  for (const auto& search : searches) {
    if (!names.insert(search.name).second)
      return fmt::format("two custom searches are named '{}': a crawl keeps one result per name", search.name);
    // Plain text has no syntax to get wrong, so even an empty pattern passes here;
    // matches_custom_search gives it a meaning of its own.
    if (!search.is_regex) continue;
    if (auto bad = regex_error(search.pattern)) return fmt::format("custom search '{}': {}", search.name, *bad);
  }
  // Searches and extractors fill separate maps, so a search and an extractor may share a name.
  names.clear();
  for (const auto& x : extractors) {
    if (!names.insert(x.name).second)
      return fmt::format("two custom extractors are named '{}': a crawl keeps one column per name", x.name);
    std::optional<std::string> bad;
    switch (x.kind) {
      case core::ExtractorKind::Regex: bad = regex_error(x.expr); break;
      case core::ExtractorKind::CssPath:
        if (auto sel = html::Selector::parse(x.expr); !sel)
          bad = fmt::format("invalid CSS selector '{}': {}", x.expr, sel.error());
        break;
      case core::ExtractorKind::XPath:
        if (auto why = xpath_expression_error(x.expr)) bad = fmt::format("invalid XPath '{}': {}", x.expr, *why);
        break;
    }
    if (bad) return fmt::format("custom extractor '{}': {}", x.name, *bad);
  }
  return std::nullopt;
}

std::string unicode_lowercase(std::string_view s) { return core::utf8_lowercase(s); }

// A regex is run on the source as it stands, so its case counts unless the pattern says otherwise.
// Plain text is looked up in `lowered`, which must be the source passed through unicode_lowercase,
// as the pattern is here.
bool matches_custom_search(const core::CustomSearch& search, std::string_view source, std::string_view lowered) {
  bool found;
  if (search.is_regex) {
    auto re = compile_custom_regex(search.pattern);
    // False whatever must_contain says: going on with found = false would make a broken "must not
    // contain" rule hold on every page.
    if (!re) return false;
    found = re2::RE2::PartialMatch(re2::StringPiece(source.data(), source.size()), *re);
  } else if (search.pattern.empty()) {
    // An empty string is found in any text, so without this case an empty pattern would count as
    // present on every page.
    found = false;
  } else {
    found = lowered.find(unicode_lowercase(search.pattern)) != std::string_view::npos;
  }
  // With must_contain false, a page lacking the pattern gives false == false, so the rule holds.
  return found == search.must_contain;
}

core::json::OrderedMap<bool> run_custom_searches(const std::vector<core::CustomSearch>& searches,
                                                 std::string_view source, std::string_view lowered) {
  core::json::OrderedMap<bool> out;
  for (const auto& s : searches) out.set(s.name, matches_custom_search(s, source, lowered));
  return out;
}

namespace {

// `keep` tells a missing attribute, which yields no value, from one that is present but empty,
// which yields an empty string. An attribute value is only trimmed, while element text has its
// inner white space collapsed too and draws on the budget shared by all matches.
std::string element_value(html::Node el, const std::optional<std::string>& attribute, bool& keep, WalkBudget& budget) {
  keep = true;
  if (attribute && !attribute->empty()) {
    auto v = el.attr_as_written(*attribute);
    if (!v) {
      keep = false;
      return {};
    }
    return std::string(core::trim_unicode_ws(*v));
  }
  return collapsed_text(el, budget);
}

// Whether nodes lie inside a template, remembered for the ancestors passed:
// each match would otherwise climb to the root (a "span" extractor on a
// million spans under 2,990 divs took 5.7 s).
class TemplateTest {
 public:
  // Starts at the parent, so a template element is not inside itself. The climb ends at a
  // template, at an ancestor already known or at the root, and the answer is stored for every
  // ancestor passed. A second span under the same div is therefore answered by its first lookup.
  bool inside(html::Node n) {
    bool found = false;
    path_.clear();
    for (html::Node a = n.parent(); a; a = a.parent()) {
      if (auto it = known_.find(a.id()); it != known_.end()) {
        found = it->second;
        break;
      }
      path_.push_back(a.id());
      if (html::is_template(a)) {
        found = true;
        break;
      }
    }
    for (const void* p : path_) known_.emplace(p, found);  // p or one above it is a template
    return found;
  }

 private:
  // Keyed by node id; true if that node or one above it is a template. This differs from inside()
  // for the template itself. The answers fit one unchanged tree, so each extract_by_css call makes
  // its own object.
  std::unordered_map<const void*, bool> known_;
  // The ancestors passed in the current call; a member only so that its storage is reused.
  std::vector<const void*> path_;
};

}  // namespace

std::vector<std::string> extract_by_css(const html::Document& doc, std::string_view expr,
                                        const std::optional<std::string>& attribute) {
  std::vector<std::string> out;
  auto sel = html::Selector::parse(expr);
  if (!sel) {
    log_warning("invalid CSS selector " + debug_quote(expr));
    return out;
  }
  // Matched elements may nest (a "div" extractor on divs in divs), each
  // taking the text of those inside it.
  WalkBudget budget;
  TemplateTest templates;
  for (html::Node n : sel->select(doc)) {
    if (templates.inside(n)) continue;  // not in the page's document
    bool keep;
    auto v = element_value(n, attribute, keep, budget);
    if (keep) out.push_back(std::move(v));
  }
  // Tested once after the loop, so a page gives one warning however many texts were cut. The
  // values gathered are still returned.
  if (budget.spent)
    log_warning("CSS selector " + debug_quote(expr) + ": its elements nest too deeply, their texts are cut");
  return out;
}

// Gives the first group of each match, or the whole match if the pattern has no group: "id=(\d+)"
// on "id=42" gives "42". Further groups are ignored.
std::vector<std::string> extract_by_regex(std::string_view source, std::string_view expr) {
  std::vector<std::string> out;
  auto re = compile_custom_regex(expr);
  if (!re) return out;
  const int groups = std::min(re->NumberOfCapturingGroups(), 1);
  std::vector<re2::StringPiece> m(std::size_t(groups) + 1);
  core::for_each_match(*re, source, m.data(), groups + 1, [] { return true; }, [&] {
    // A group that took no part has null data: "a(b)?" on "a" falls back to the whole match "a". A
    // group that matched nothing has data and gives an empty string.
    re2::StringPiece pick = groups == 1 && m[1].data() ? m[1] : m[0];
    out.emplace_back(core::trim_unicode_ws(std::string_view(pick.data(), pick.size())));
    return true;
  });
  return out;
}

core::json::OrderedMap<std::vector<std::string>> run_custom_extractors(
    const std::vector<core::CustomExtractor>& extractors, const html::Document& doc, std::string_view source) {
  core::json::OrderedMap<std::vector<std::string>> out;
  for (const auto& x : extractors) {
    std::vector<std::string> values;
    switch (x.kind) {
      // XPath takes the source because libxml2 builds its own tree from it and cannot query `doc`.
      case core::ExtractorKind::XPath: values = extract_by_xpath(source, x.expr, x.attribute); break;
      case core::ExtractorKind::CssPath: values = extract_by_css(doc, x.expr, x.attribute); break;
      case core::ExtractorKind::Regex: values = extract_by_regex(source, x.expr); break;
    }
    out.set(x.name, std::move(values));
  }
  return out;
}

}  // namespace brinvalk::parse
