#pragma once
// Value-level operations of the product cards: reading JSON-LD values as
// text, mapping schema.org enumerations to the card's words, and finding
// values and quotes in a page's text. Pure functions; none fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/value.hpp"

namespace brinvalk::analysis::cards {

using core::json::Value;

// A string as it stands (untrimmed), "true"/"false", a number in the JSON
// writer's form (20.0 stays "20.0"); none for null, arrays, objects and null.
std::optional<std::string> value_text(const Value* v);
// An object's "value" followed by a space and its "unitCode" when present;
// any other value as value_text.
std::optional<std::string> quantity_text(const Value* v);
// Strings, arrays (flattened) and objects ("url", else "contentUrl").
std::vector<std::string> image_urls(const Value& v);
// "in_stock", "out_of_stock", "preorder", "backorder" or none.
std::optional<std::string> availability_word(const Value* v);
// "new", "used", "refurbished"; none only for an absent value.
std::optional<std::string> condition_word(const Value* v);

// The canonical digit string of the first number in a text: "1.299,00 €"
// gives "1299.00", ".5" gives "0.5"; none without a digit.
std::optional<std::string> normalize_number(std::string_view s);
// The amount of a price value: normalize_number, except that digit groups
// split by white space ("2 499,00 RUB") are read as one number (2499.00),
// and a negative number ("-5 USD") or one in exponent form ("1e+21 EUR")
// gives none.
std::optional<std::string> price_amount(std::string_view value);
// "1234567" with '.' gives "1.234.567".
std::string group_thousands(std::string_view digits, char sep);
// Whether the amount of a price value (price_amount) occurs in the text as a
// number, in any usual grouping.
bool price_in_text(std::string_view value, std::string_view text);

// Typographic spaces, quotes and primes replaced by their ASCII forms.
std::string normalize_typography(std::string_view text);
// normalize_typography, white space collapsed and trimmed, lower-cased.
std::string match_normalize(std::string_view text);
// Whether the normalised needle (not empty) occurs in the normalised haystack.
bool text_contains(std::string_view haystack, std::string_view needle);
// Whether the quote holds the value, or for values of two digits or more,
// the value's digits among the quote's digits.
bool value_in_quote(std::string_view value, std::string_view quote);

}  // namespace brinvalk::analysis::cards
