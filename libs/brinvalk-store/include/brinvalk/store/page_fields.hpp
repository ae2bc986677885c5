#pragma once
// The parts of a page record one reader needs, for walks that decode only those.
#include <cstdint>

namespace brinvalk::store {

// Each holds the URL besides the fields named; every other field keeps its
// starting value.
enum class PageFields : std::uint8_t {
  // Internal or external, robots block, depth, resource type, indexability
  // and its reason, sitemap listing; the fetch result's status, redirect
  // chain, content type, size and response time.
  Summary,
  // The fetch result's response headers.
  Headers,
  // The fetch result's Set-Cookie texts.
  Cookies,
  // The fetch result's browser console messages.
  Console,
  // The page data's forms.
  Forms,
  // Internal or external, title and description widths; the page data's
  // titles, meta descriptions and H1s.
  Snippets,
  // Internal or external, depth, resource type, indexability, inlinks and
  // unique inlinks, sitemap listing; the fetch result's status and redirect chain.
  Inlinks,
  // Internal or external; the page data's structured data.
  Structured,
};

}  // namespace brinvalk::store
