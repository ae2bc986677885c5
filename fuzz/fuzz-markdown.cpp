// brinvalk::export brinvalk::parse brinvalk::core
// Any bytes as a page turned into Markdown, with and without the main-content
// pick and selectors; the result must end with exactly one line feed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brinvalk/export/markdown.hpp"

namespace md = brinvalk::exports::markdown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out;
  if (data[0] & 1) {
    out = md::page_html_to_markdown(html, "https://a.example/dir/page.html", {"main", "article .body"},
                                    {"nav", "footer", ".ad"});
  } else {
    md::MarkdownOptions options;
    options.escape = data[0] & 2;
    out = md::html_to_markdown(html, options);
  }
  if (out.empty() || out.back() != '\n' || (out.size() > 1 && out[out.size() - 2] == '\n'))
    std::abort();
  return 0;
}
