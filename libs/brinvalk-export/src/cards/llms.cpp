// llms.txt: the site's name, a one-line description and one section of links
// per kind of page, with the links past the per-section limit under "Optional".
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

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
  if (description.empty()) return fmt::format("- [{}]({})", text, target);
  return fmt::format("- [{}]({}): {}", text, target, description);
}

}  // namespace

void order_section_cards(std::vector<const CardExportItem*>& cards) {
  // Higher link score first, a page without one as 0; a score that is not a
  // number goes last so that the order stays a strict weak one.
  auto key = [](const CardExportItem* c) {
    double v = c->link_score.value_or(0);
    return std::pair{std::isnan(v), std::isnan(v) ? 0.0 : -v};
  };
  std::stable_sort(cards.begin(), cards.end(),
                   [&](const CardExportItem* a, const CardExportItem* b) { return key(a) < key(b); });
}

std::string llms_txt(const std::vector<CardExportItem>& items, std::uint64_t section_limit, bool links_to_markdown) {
  const CardExportItem* home = nullptr;
  for (const auto& item : items) {
    auto u = core::Url::parse(item.card.url);
    if (u && u->pathname() == "/") {
      home = &item;
      break;
    }
  }
  std::string host;
  if (!items.empty())
    if (auto u = core::Url::parse(items.front().card.url); u && u->has_host()) host = std::string(u->hostname());

  std::string name;
  const core::PageRecord* home_page = home ? home->page.get() : nullptr;
  if (home_page) {
    if (auto n = structured_site_name(*home_page))
      name = *n;
    else if (home_page->data && !home_page->data->titles.empty())
      name = std::string(core::trim_unicode_ws(home_page->data->titles.front()));
  }
  if (name.empty()) name = host;

  std::string out = fmt::format("# {}\n\n", collapse_whitespace(name));
  if (home_page && home_page->data && !home_page->data->meta_descriptions.empty()) {
    std::string line = collapse_whitespace(home_page->data->meta_descriptions.front());
    if (!line.empty()) out += fmt::format("> {}\n\n", line);
  }

  std::vector<std::pair<std::string, std::vector<const CardExportItem*>>> sections;
  std::vector<const CardExportItem*> products;
  std::map<std::string, std::vector<const CardExportItem*>> pages;
  for (const auto& item : items) {
    if (item.card.kind == core::CardKind::Product)
      products.push_back(&item);
    else
      pages[section_of(item.card.url)].push_back(&item);
  }
  if (!products.empty()) sections.emplace_back("Products", std::move(products));
  for (auto& [section, list] : pages) sections.emplace_back(section, std::move(list));

  const std::uint64_t limit = std::max<std::uint64_t>(section_limit, 1);
  std::vector<std::string> optional;
  for (auto& [section, list] : sections) {
    order_section_cards(list);
    out += fmt::format("## {}\n\n", section);
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string line = entry_line(*list[i], links_to_markdown);
      if (i < limit)
        out += line + "\n";
      else
        optional.push_back(std::move(line));
    }
    out += '\n';
  }
  if (!optional.empty()) {
    out += "## Optional\n\n";
    for (const auto& line : optional) out += line + "\n";
    out += '\n';
  }
  return out;
}

}  // namespace brinvalk::exports::cards
