/*
 * Estimates the memory a page record takes: the struct itself plus the heap blocks of its strings
 * and lists. Blocks are counted by capacity, not size, since unused room is held too.
 */
#include "brinvalk/core/records/held_bytes.hpp"

namespace brinvalk::core {

namespace {

// A text's heap block: none while it fits in the string itself.
std::size_t held(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }
// The optional's own bytes belong to the struct around it, so an absent text adds nothing.
std::size_t held(const std::optional<std::string>& s) { return s ? held(*s) : 0; }
// Slots first, then what the strings own outside them: a capacity of 4 with 2 strings counts 4
// slots and up to 2 heap blocks.
std::size_t held(const std::vector<std::string>& list) {
  std::size_t n = list.capacity() * sizeof(std::string);
  for (const auto& s : list) n += held(s);
  return n;
}

}  // namespace

std::size_t record_held_bytes(const PageRecord& record) {
  const FetchResult& f = record.fetch;
  std::size_t n = sizeof(PageRecord) + held(record.url) + held(f.url) + held(f.final_url) + held(f.body) +
                  held(f.rendered_html) + held(f.screenshot_png) + held(f.cookies) + held(f.console_log) +
                  held(record.spelling_errors);
  if (!record.data) return n;
  const PageData& d = *record.data;
  n += held(d.text) + held(d.titles) + held(d.meta_descriptions) + held(d.meta_keywords) + held(d.h1) + held(d.h2) +
       held(d.canonicals) + held(d.elements_outside_head) + held(d.structured.json_ld) +
       held(d.structured.parse_errors);
  // The slots cover the fields inside each element, so the loop adds only the heap blocks of its
  // texts.
  n += d.images.capacity() * sizeof(ImageRef);
  for (const auto& i : d.images)
    n += held(i.src) + held(i.alt) + held(i.title) + held(i.width) + held(i.height) + held(i.srcset);
  n += d.links.capacity() * sizeof(Link);
  for (const auto& l : d.links)
    n += held(l.from) + held(l.to) + held(l.anchor) + held(l.alt) + held(l.target) + held(l.rel);
  n += d.hreflang.capacity() * sizeof(HreflangRef);
  for (const auto& h : d.hreflang) n += held(h.lang) + held(h.url);
  n += d.forms.capacity() * sizeof(FormInfo);
  for (const auto& [name, values] : d.custom_extraction) n += held(name) + held(values);
  return n;
}

}  // namespace brinvalk::core
