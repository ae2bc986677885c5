#pragma once
// One field of a [[language]] table of the languages file.
#include <string>
#include <string_view>

#include <tl/expected.hpp>
#ifndef TOML_EXCEPTIONS
#define TOML_EXCEPTIONS 0
#endif
#include <toml++/toml.h>

namespace brinvalk::desktop::i18n {

// The field's text; "language entry without `field`" when the entry is not
// a table or the field is missing or not a string.
tl::expected<std::string, std::string> language_entry_text(const toml::node& entry, std::string_view field);

}  // namespace brinvalk::desktop::i18n
