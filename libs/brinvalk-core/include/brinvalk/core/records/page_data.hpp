#pragma once
// Everything the HTML parser extracted from one page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/json/codec.hpp"
#include "brinvalk/core/records/directives.hpp"
#include "brinvalk/core/records/link.hpp"

namespace brinvalk::core {

using json::OrderedMap;  // keys in insertion order

struct PageData {
  std::vector<std::string> titles;
  std::vector<std::string> meta_descriptions;
  std::vector<std::string> meta_keywords;
  std::vector<std::string> h1;
  std::vector<std::string> h2;
  std::vector<std::string> canonicals;
  bool canonical_relative = false;
  Directives directives;
  std::optional<std::string> lang;
  std::optional<std::string> charset;
  std::optional<std::string> viewport;
  std::uint64_t word_count = 0;
  std::uint64_t sentence_count = 0;
  std::string text;
  std::uint64_t body_text_len = 0;
  std::uint64_t html_len = 0;
  std::string content_hash;  // 32 lower-case hex digits, empty without words
  std::uint64_t simhash = 0;
  std::vector<Link> links;
  std::vector<ImageRef> images;
  std::vector<HreflangRef> hreflang;
  OrderedMap<std::string> og;
  OrderedMap<std::string> twitter;
  StructuredData structured;
  std::optional<std::string> meta_refresh;
  std::optional<std::string> amp_html_url;
  bool is_amp = false;
  std::vector<FormInfo> forms;
  OrderedMap<bool> custom_search;
  OrderedMap<std::vector<std::string>> custom_extraction;
  OrderedMap<std::string> custom_js;
  bool has_head = false;
  std::uint64_t head_count = 0;
  std::uint64_t body_count = 0;
  std::vector<std::string> elements_outside_head;
  std::uint64_t toc_links = 0;
  std::uint64_t tables = 0;
  std::uint64_t lists = 0;
  std::optional<std::string> article_modified;
  std::optional<std::string> article_published;
  std::optional<std::uint64_t> unnamed_links;
  // Positions in `canonicals` of the canonical links found outside the head.
  std::vector<std::uint64_t> canonicals_outside_head;

  // Counted with the words of `text` as the page was parsed, for the page
  // rules' reading ease. Not stored, and no part of a record's equality: a
  // decoded record has none.
  struct LetterWords {
    std::uint64_t words = 0;      // words holding a letter
    std::uint64_t syllables = 0;  // theirs, by core::syllable_count
    std::optional<std::size_t> text_bytes;  // the size of the text counted
    bool operator==(const LetterWords&) const { return true; }
  };
  LetterWords letter_words;

  // Links the per-page limit left out (LinkCap), for the page rules. Not
  // stored, and no part of a record's equality, as letter_words.
  struct LinksCut {
    std::uint64_t count = 0;
    bool operator==(const LinksCut&) const { return true; }
  };
  LinksCut links_cut;

  bool operator==(const PageData&) const = default;
};

}  // namespace brinvalk::core
