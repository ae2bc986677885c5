#pragma once
// The translation catalogue: one table per locale code, built once per
// process from the packed tables compiled into the program.
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brinvalk::desktop::i18n {

// Key -> text; both view into the packed text, which lives for the process.
using Table = std::unordered_map<std::string_view, std::string_view>;
using Catalogue = std::unordered_map<std::string_view, Table>;

// Packed form: "<count>;" then per entry "<key bytes>,<text bytes>;<key><text>".
// A later entry with the same key replaces the earlier one. Packed texts are
// made at build time; a malformed one is a build defect and aborts.
Table load_translations(std::string_view packed);

// (locale code, packed table) in catalogue order; generated at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& packed_tables();

Catalogue build_catalogue(const std::vector<std::pair<std::string_view, std::string_view>>& tables);
// The process's catalogue, built at first use.
const Catalogue& catalogue();

}  // namespace brinvalk::desktop::i18n
