// brinvalk::crawler brinvalk::core
// Any bytes as a URL-list file of a list-mode crawl; the first byte picks the
// extension, and so the way of reading (text, CSV, TSV, sitemap, gzip).
#include <cstdint>
#include <string_view>

#include "brinvalk/crawler/listfile.hpp"
#include "temp_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const extensions[] = {"txt", "csv", "tsv", "xml", "gz", "lst"};
  const char* ext = extensions[data[0] % std::size(extensions)];
  const auto path = fuzz::write_temp(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), ext);
  auto urls = brinvalk::crawler::listfile::read_url_list_file(path, 2048);
  (void)urls;
  return 0;
}
