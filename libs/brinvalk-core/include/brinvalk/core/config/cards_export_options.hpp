#pragma once
// What a cards export writes from a crawl's page cards: per-page Markdown,
// llms.txt, the two product feeds and per-page JSON-LD, with the seller facts
// the OpenAI feed needs.
#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "brinvalk/core/json/record.hpp"

namespace brinvalk::core {

struct CardsExportOptions {
  bool markdown = false;
  bool llms = false;
  bool openai_feed = false;
  bool merchant_feed = false;
  bool jsonld = false;
  std::string seller_name;
  std::vector<std::string> target_countries;  // country codes
  std::string store_country;
  bool include_unverified_price = false;
  std::size_t llms_section_limit = 0;  // entries per llms.txt section; 0 counts as 1
  bool links_to_markdown = false;
  std::vector<std::string> content_include;  // empty: the crawl's content_include_selectors
  std::vector<std::string> content_exclude;  // empty: the crawl's content_exclude_selectors

  bool operator==(const CardsExportOptions&) const = default;
};

// Refuses an OpenAI feed without its seller name, target countries or store
// country, before anything is exported.
tl::expected<void, std::string> check_cards_export(const CardsExportOptions& options);

}  // namespace brinvalk::core

BRINVALK_JSON_RECORD(brinvalk::core::CardsExportOptions)
