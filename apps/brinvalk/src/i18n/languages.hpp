#pragma once
// The languages the desktop program offers, read from the compiled-in
// locales/status.toml.
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace brinvalk::desktop::i18n {

struct LanguageEntry {
  std::string code;         // "en", "pt-BR"
  std::string native_name;  // how the language names itself
  bool beta = false;        // machine-assisted or not yet reviewed

  bool operator==(const LanguageEntry&) const = default;
};

// The [[language]] tables of a languages file, in file order.
tl::expected<std::vector<LanguageEntry>, std::string> parse_language_list(std::string_view toml_text);

// The compiled-in list, read once; a broken file is a build defect and ends
// the program.
const std::vector<LanguageEntry>& load_language_list();

}  // namespace brinvalk::desktop::i18n
