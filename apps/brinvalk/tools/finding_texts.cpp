// Writes the English texts of every finding key ("issues.<id>.filter",
// ".description", ".fix") from the finding catalogue, as a flat JSON object
// the catalogue packer adds to English. Each tab without an "<tab>.all"
// entry of its own gets one labelled "All", as the filter drop-downs show it.
//   brinvalk-finding-texts OUT_JSON
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/json/writer.hpp"

namespace analysis = brinvalk::analysis;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brinvalk-finding-texts OUT_JSON\n");
    return 2;
  }
  std::map<std::string, std::string> texts;
  auto add = [&](std::string_view id, std::string_view label, std::string_view description, std::string_view fix) {
    std::string base = "issues." + std::string(id);
    texts[base + ".filter"] = label;
    texts[base + ".description"] = description;
    texts[base + ".fix"] = fix;
  };
  for (std::size_t t = 0; t < brinvalk::core::kTabCount; ++t) {
    std::string all = std::string(analysis::tab_name(static_cast<brinvalk::core::TabId>(t))) + ".all";
    if (!analysis::find_filter(all)) add(all, "All", "", "");
  }
  for (const auto& d : analysis::catalogue()) add(d.id, d.label, d.description, d.fix);
  brinvalk::core::json::Writer json(true);
  json.begin_object();
  for (const auto& [key, text] : texts) {
    json.key(key);
    json.string(text);
  }
  json.end_object();
  auto text = json.take();
  if (!text) return 1;
  std::ofstream out(argv[1], std::ios::binary);
  out << *text << "\n";
  return out ? 0 : 1;
}
