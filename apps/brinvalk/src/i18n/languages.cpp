/*
 * Turns the compiled-in TOML list of languages into LanguageEntry values. load_language_list runs
 * parse_language_list once, which reads each field through language_entry_text and stops at the
 * first error. The parser only returns errors; the loader is the one that prints them and aborts.
 */
#include "i18n/languages.hpp"

#include <cstdio>
#include <cstdlib>

#include "i18n/language_entry.hpp"

namespace brinvalk::desktop::i18n {

// Without extern, a const at namespace scope would have internal linkage and could not refer to
// the generated definition.
extern const std::string_view kStatusToml;  // generated from locales/status.toml

tl::expected<std::string, std::string> language_entry_text(const toml::node& entry, std::string_view field) {
  const auto* table = entry.as_table();
  const auto* value = table != nullptr ? table->get(field) : nullptr;
  if (value == nullptr || !value->is_string())
    return tl::unexpected("language entry without `" + std::string(field) + "`");
  return std::string(value->as_string()->get());
}

tl::expected<std::vector<LanguageEntry>, std::string> parse_language_list(std::string_view toml_text) {
  auto parsed = toml::parse(toml_text);
  if (!parsed) return tl::unexpected(std::string(parsed.error().description()));
  // get_as gives null for a missing key and also for a value that is not an array, so both end in
  // the same message.
  const auto* tables = parsed.table().get_as<toml::array>("language");
  if (tables == nullptr) return tl::unexpected(std::string("missing [[language]] tables"));
  std::vector<LanguageEntry> out;
  for (const auto& entry : *tables) {
    auto status = language_entry_text(entry, "status");
    if (!status) return tl::unexpected(status.error());
    if (*status != "beta" && *status != "shipped")
      return tl::unexpected("unknown status `" + *status + "` (use shipped or beta)");
    auto code = language_entry_text(entry, "code");
    if (!code) return tl::unexpected(code.error());
    auto name = language_entry_text(entry, "native_name");
    if (!name) return tl::unexpected(name.error());
    out.push_back({std::move(*code), std::move(*name), *status == "beta"});
  }
  return out;
}

const std::vector<LanguageEntry>& load_language_list() {
  static const std::vector<LanguageEntry> list = [] {
    auto parsed = parse_language_list(kStatusToml);
    if (!parsed) {
      std::fprintf(stderr, "brinvalk: locales/status.toml is invalid: %s\n", parsed.error().c_str());
      std::abort();
    }
    // *parsed is an lvalue, so without the move the whole vector would be copied.
    return std::move(*parsed);
  }();
  return list;
}

}  // namespace brinvalk::desktop::i18n
