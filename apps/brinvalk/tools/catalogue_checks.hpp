#pragma once
// What the catalogue packer refuses in a language's texts, measured against
// the key list and the English texts. Shared by the packer and its status
// report, so both judge a file the same way.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::desktop::i18n::tools {

struct KeyList {
  std::set<std::string> plain;
  std::set<std::string> plural;  // without the form suffix
};

using Texts = std::map<std::string, std::string>;

// The forms a language's file holds for each plural key.
std::vector<std::string> plural_forms(std::string_view code);

struct Problem {
  enum class Kind { Missing, Extra, Mismatch };
  Kind kind;
  std::string key;
  std::string what;  // "missing", "placeholders differ from English", …
};

// The text alone: valid UTF-8, NFC, no control character but the line feed.
// Empty when the text is sound.
std::string encoding_problem(std::string_view text);

// The literals of an English text a translation must keep as they stand:
// backquoted code, the product's names, file names, option names, code
// identifiers, the quoted reply word "recorded".
std::vector<std::string> protected_literals(std::string_view english);

// Every problem of a language's texts; English itself passes english = nullptr
// and is checked for its keys and encoding only.
std::vector<Problem> check_language(std::string_view code, const Texts& texts, const KeyList& keys,
                                    const Texts* english);

// Texts equal to their English counterpart (and not empty).
std::size_t identical_to_english(const Texts& texts, const KeyList& keys, const Texts& english);

}  // namespace brinvalk::desktop::i18n::tools
