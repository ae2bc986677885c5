// llms.txt: the site's name, a one-line description and one section of links
// per kind of page, with the links past the per-section limit under "Optional".
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "brinvalk/analysis/schema_org.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/cards.hpp"

namespace brinvalk::exports::cards {

namespace {

// The type names as every other reader takes them: "https://schema.org/Organization"
// and "schema:Organization" name the Organization type too.
bool is_site_type(const core::json::Value& node) {
  for (const auto& t : analysis::schema_org::node_types(node))
    if (t == "Store" || t == "WebSite" || t == "OnlineStore" || t == "Organization" || t == "LocalBusiness")
      return true;
  return false;
}

// Blocks and their nodes are tried in stored order and the first site-type node with a usable name
// wins. A node whose name is absent, not a string or only white space is passed over, so a later
// node can still supply it.
std::optional<std::string> structured_site_name(const core::PageRecord& home) {
  if (!home.data) return std::nullopt;
  for (const auto& text : home.data->structured.json_ld)
    for (const auto& node : analysis::schema_org::json_ld_nodes(text)) {
      if (!is_site_type(node)) continue;
      const core::json::Value* name = node.find("name");
      if (!name || !name->is_string()) continue;
      std::string_view trimmed = core::trim_unicode_ws(name->as_string());
      if (!trimmed.empty()) return std::string(trimmed);
    }
  return std::nullopt;
}

// A run of white space is only noted in gap and becomes one space when the next visible character
// arrives. Leading and trailing runs therefore vanish: "  a \n b " gives "a b".
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t cp = core::utf8_next(text, i);
    if (core::is_unicode_whitespace(cp)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    // utf8_next has moved i past the character, so start to i spans its original bytes, which are
    // copied without encoding cp again.
    out.append(text.substr(start, i - start));
  }
  return out;
}

// The first non-empty path segment as written in the URL; "Pages" without one.
std::string section_of(std::string_view url) {
  auto u = core::Url::parse(url);
  if (!u) return "Pages";
  std::string_view path = u->pathname();
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty segments are stepped over, so "/shop/a" and "//shop/a" both give "shop".
    if (end > start) return std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return "Pages";
}

// Names and descriptions come from JSON-LD strings, which may hold line
// breaks: each entry stays one list line, its white space runs one space.
std::string entry_line(const CardExportItem& item, bool links_to_markdown) {
  const core::PageCard& card = item.card;
  std::string text = collapse_whitespace(card.title ? *card.title : card.url);
  std::string target = links_to_markdown ? markdown_twin_url(card.url) : card.url;
  std::string description;
  if (const auto* p = core::cards::find_card_property(card, "description")) description = collapse_whitespace(p->value);
  // A description of nothing but white space has collapsed to empty by now and counts as none, so
  // no dangling ": " is written.
  if (description.empty()) return fmt::format("- [{}]({})", text, target);
  return fmt::format("- [{}]({}): {}", text, target, description);
}

}  // namespace

namespace {

// Higher link score first, a page without one as 0; a score that is not a
// number goes last so that the order stays a strict weak one.
std::pair<bool, double> section_order_key(const std::optional<double>& link_score) {
  double v = link_score.value_or(0);
  // Pairs compare by the NaN flag first, then by the negated score, so an ascending sort puts high
  // scores first. Scores 0.8, none and NaN give (false, -0.8), (false, 0) and (true, 0), in that
  // order.
  return {std::isnan(v), std::isnan(v) ? 0.0 : -v};
}

}  // namespace

void order_section_cards(std::vector<const CardExportItem*>& cards) {
  std::stable_sort(cards.begin(), cards.end(), [](const CardExportItem* a, const CardExportItem* b) {
    return section_order_key(a->link_score) < section_order_key(b->link_score);
  });
}

// The order of calls matters: the host comes from the first card added, the name and summary from
// the first card whose path is "/". Once both have been dealt with, URLs are no longer parsed
// here.
void LlmsBuilder::add(const CardExportItem& item) {
  const core::PageCard& card = item.card;
  if (first_ || !home_seen_) {
    auto u = core::Url::parse(card.url);
    if (first_ && u && u->has_host()) host_ = std::string(u->hostname());
    first_ = false;
    if (!home_seen_ && u && u->pathname() == "/") {
      // Set even when the item carries no page record, so a later card with path "/" does not
      // supply the name or summary instead.
      home_seen_ = true;
      if (const core::PageRecord* home = item.page.get()) {
        if (auto n = structured_site_name(*home))
          name_ = *n;
        else if (home->data && !home->data->titles.empty())
          name_ = std::string(core::trim_unicode_ws(home->data->titles.front()));
        if (home->data && !home->data->meta_descriptions.empty())
          summary_ = collapse_whitespace(home->data->meta_descriptions.front());
      }
    }
  }
  const std::string line = entry_line(item, links_to_markdown_);
  line_bytes_ += line.size();
  // Taken before the push, so it is the position of the new line; products_ and pages_ hold such
  // positions into lines_.
  const auto index = static_cast<std::uint32_t>(lines_.size());
  lines_.push_back(Line{texts_.keep(line), item.link_score});
  if (card.kind == core::CardKind::Product)
    products_.push_back(index);
  else
    pages_[section_of(card.url)].push_back(index);
}

std::string LlmsBuilder::finish(std::uint64_t section_limit) const {
  std::string out;
  // Each line with its line feed, and room for the headings.
  out.reserve(host_.size() + name_.size() + summary_.size() + line_bytes_ + lines_.size() + 64 * (pages_.size() + 3));
  finish(section_limit, [&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

// Hands the text over piece by piece and stops as soon as put returns false, so a receiver that
// refuses a piece has the earlier ones already. It can run repeatedly on one builder, as it
// changes none of its members.
void LlmsBuilder::finish(std::uint64_t section_limit, const std::function<bool(std::string_view)>& put) const {
  // The name may be a page title with inner line breaks, which would split the heading, so it is
  // collapsed here; the host stands in when no name was found.
  if (!put(fmt::format("# {}\n\n", collapse_whitespace(name_.empty() ? host_ : name_)))) return;
  if (!summary_.empty() && !put(fmt::format("> {}\n\n", summary_))) return;

  // The position lists are copied because they are sorted and emptied below, while the section
  // names are views into the keys of pages_.
  std::vector<std::pair<std::string_view, std::vector<std::uint32_t>>> sections;
  if (!products_.empty()) sections.emplace_back("Products", products_);
  for (const auto& [section, list] : pages_) sections.emplace_back(section, list);

  // A limit of 0 acts as 1, so no section heading stands without a link.
  const std::uint64_t limit = std::max<std::uint64_t>(section_limit, 1);
  std::vector<std::uint32_t> optional;
  auto line = [&](std::uint32_t i) { return put(lines_[i].text) && put("\n"); };
  for (auto& [section, list] : sections) {
    std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
      return section_order_key(lines_[a].link_score) < section_order_key(lines_[b].link_score);
    });
    if (!put(fmt::format("## {}\n\n", section))) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The list is sorted by now, so the best scores stay in the section. With limit 2 and five
      // cards, two are written here and three wait for the "Optional" section, behind those of
      // earlier sections.
      if (i >= limit)
        optional.push_back(list[i]);
      else if (!line(list[i]))
        return;
    }
    // Swapping with an empty temporary releases the list's memory at once, which clear() would not
    // do.
    std::vector<std::uint32_t>().swap(list);
    if (!put("\n")) return;
  }
  if (optional.empty()) return;
  if (!put("## Optional\n\n")) return;
  for (std::uint32_t i : optional)
    if (!line(i)) return;
  put("\n");
}

std::string llms_txt(const std::vector<CardExportItem>& items, std::uint64_t section_limit, bool links_to_markdown) {
  LlmsBuilder builder(links_to_markdown);
  for (const auto& item : items) builder.add(item);
  return builder.finish(section_limit);
}

}  // namespace brinvalk::exports::cards
