#include <algorithm>
#include <array>
#include <utility>

#include "brinvalk/analysis/card_values.hpp"
#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::cards {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text after the last '/', '#' or ':'.
std::string_view short_name(std::string_view t) {
  const auto cut = t.find_last_of("/#:");
  return cut == std::string_view::npos ? t : t.substr(cut + 1);
}

std::string strip_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// One occurrence of a candidate at [s, e) stands on its own as a number.
// `group` is the thousands mark of a candidate grouped with a space or an
// apostrophe: such a mark with a digit before it, or after a whole number,
// would make it part of a longer number ("12 345 678" holds no 345 678).
bool accepted_at(std::string_view text, std::size_t s, std::size_t e, bool integer, std::string_view group) {
  if (s > 0 && is_digit(text[s - 1])) return false;
  if (s >= 2 && (text[s - 1] == '.' || text[s - 1] == ',') && is_digit(text[s - 2])) return false;
  if (e < text.size() && is_digit(text[e])) return false;
  if (integer && e + 1 < text.size() && (text[e] == '.' || text[e] == ',') && is_digit(text[e + 1])) return false;
  if (!group.empty()) {
    const std::string_view before = text.substr(0, s), after = text.substr(e);
    if (before.size() > group.size() && before.ends_with(group) && is_digit(before[before.size() - group.size() - 1]))
      return false;
    if (integer && after.size() > group.size() && after.starts_with(group) && is_digit(after[group.size()]))
      return false;
  }
  return true;
}

std::string group_digits(std::string_view digits, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(sep);
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> value_text(const Value* v) {
  if (!v) return std::nullopt;
  switch (v->type()) {
    case Value::Type::String: return v->as_string();
    case Value::Type::Bool: return std::string(v->as_bool() ? "true" : "false");
    case Value::Type::UInt: return std::to_string(v->as_uint());
    case Value::Type::Int: return std::to_string(v->as_int());
    case Value::Type::Float: return core::json::format_f64(v->as_float());
    default: return std::nullopt;
  }
}

std::optional<std::string> quantity_text(const Value* v) {
  if (!v) return std::nullopt;
  if (!v->is_object()) return value_text(v);
  auto value = value_text(v->find("value"));
  // A unit without its number ({"value": "", "unitCode": "KGM"}) is no quantity.
  if (!value || core::trim_unicode_ws(*value).empty()) return std::nullopt;
  if (auto unit = value_text(v->find("unitCode"))) *value += " " + *unit;
  return value;
}

std::vector<std::string> image_urls(const Value& v) {
  std::vector<std::string> out;
  switch (v.type()) {
    case Value::Type::String: out.push_back(v.as_string()); break;
    case Value::Type::Array:
      for (const auto& e : v.as_array()) {
        auto inner = image_urls(e);
        out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
      }
      break;
    case Value::Type::Object:
      if (auto url = value_text(v.find("url")))
        out.push_back(std::move(*url));
      else if (auto content = value_text(v.find("contentUrl")))
        out.push_back(std::move(*content));
      break;
    default: break;
  }
  return out;
}

std::optional<std::string> availability_word(const Value* v) {
  const auto t = value_text(v);
  if (!t) return std::nullopt;
  const std::string name = core::ascii_lowercase(short_name(*t));
  // schema.org writes made to order as MadeToOrder; "madeorder" is kept for
  // the shops that drop the "to".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kWords = {{
      {"instock", "in_stock"},
      {"instoreonly", "in_stock"},
      {"onlineonly", "in_stock"},
      {"limitedavailability", "in_stock"},
      {"madetoorder", "in_stock"},
      {"madeorder", "in_stock"},
      {"outofstock", "out_of_stock"},
      {"soldout", "out_of_stock"},
      {"preorder", "preorder"},
      {"presale", "preorder"},
      {"backorder", "backorder"},
  }};
  for (const auto& [from, to] : kWords)
    if (name == from) return std::string(to);
  return std::nullopt;
}

std::optional<std::string> condition_word(const Value* v) {
  const auto t = value_text(v);
  if (!t) return std::nullopt;
  const std::string name = core::ascii_lowercase(short_name(*t));
  if (name == "refurbishedcondition") return std::string("refurbished");
  if (name == "usedcondition" || name == "damagedcondition") return std::string("used");
  return std::string("new");
}

std::optional<std::string> normalize_number(std::string_view s) {
  // The first white-space separated token that holds a digit.
  std::string_view token;
  std::size_t token_start = 0, i = 0;
  bool in_token = false, has_digit = false;
  while (token.empty()) {
    const std::size_t at = i;
    const bool end = i >= s.size();
    const char32_t cp = end ? U' ' : core::utf8_next(s, i);
    if (core::is_unicode_whitespace(cp)) {
      if (in_token && has_digit) token = s.substr(token_start, at - token_start);
      in_token = has_digit = false;
      if (end) break;
      continue;
    }
    if (!in_token) {
      in_token = true;
      token_start = at;
    }
    if (cp >= '0' && cp <= '9') has_digit = true;
  }
  if (token.empty()) return std::nullopt;

  std::string chars;
  for (char c : token)
    if (is_digit(c) || c == '.' || c == ',') chars.push_back(c);
  const auto last_point = chars.rfind('.');
  const auto last_comma = chars.rfind(',');
  std::size_t sep = std::string::npos;
  if (last_point != std::string::npos && last_comma != std::string::npos) {
    sep = std::max(last_point, last_comma);
  } else if (last_point != std::string::npos || last_comma != std::string::npos) {
    const auto at = last_point != std::string::npos ? last_point : last_comma;
    if (chars.size() - at - 1 != 3) sep = at;  // three digits after it: a thousands mark
  }
  std::string integer, fraction;
  if (sep == std::string::npos) {
    integer = analysis::text::ascii_digits(chars);
  } else {
    integer = analysis::text::ascii_digits(std::string_view(chars).substr(0, sep));
    fraction = analysis::text::ascii_digits(std::string_view(chars).substr(sep + 1));
  }
  std::string out = strip_leading_zeros(integer);
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::optional<std::string> price_amount(std::string_view value) {
  const auto words = core::unicode_ws_words(value);
  const auto first = std::find_if(words.begin(), words.end(),
                                  [](std::string_view w) { return std::any_of(w.begin(), w.end(), is_digit); });
  if (first == words.end()) return std::nullopt;
  // A head of one to three digits (a sign or symbol may stand before them),
  // then groups of exactly three digits; the last group may carry the fraction.
  const auto head_digits = std::find_if(first->begin(), first->end(), is_digit);
  // A minus sign before the number: no amount, rather than the same number
  // without its sign.
  const std::string_view before = first->substr(0, static_cast<std::size_t>(head_digits - first->begin()));
  if (before.ends_with('-') || before.ends_with("\u2212")) return std::nullopt;
  // Nor for a number in exponent form ("1e+21", "1.5E3"): its digits alone
  // would read as another number.
  for (std::size_t i = 1; i + 1 < first->size(); ++i) {
    const char c = (*first)[i];
    if ((c != 'e' && c != 'E') || !is_digit((*first)[i - 1])) continue;
    const std::size_t d = ((*first)[i + 1] == '+' || (*first)[i + 1] == '-') ? i + 2 : i + 1;
    if (d < first->size() && is_digit((*first)[d])) return std::nullopt;
  }
  const std::string_view head = first->substr(static_cast<std::size_t>(head_digits - first->begin()));
  if (head.size() > 3 || !std::all_of(head.begin(), head.end(), is_digit)) return normalize_number(value);
  std::string joined(*first);
  for (auto w = first + 1; w != words.end(); ++w) {
    const bool group = w->size() >= 3 && std::all_of(w->begin(), w->begin() + 3, is_digit) &&
                       (w->size() == 3 || !is_digit((*w)[3]));
    if (!group) break;
    joined += *w;
    if (w->size() > 3) break;
  }
  return normalize_number(joined);
}

std::string group_thousands(std::string_view digits, char sep) { return group_digits(digits, std::string_view(&sep, 1)); }

bool price_in_text(std::string_view value, std::string_view text) {
  // The amount the feeds publish: "2 499,00 RUB" is 2499.00, not 2.
  const auto n = price_amount(value);
  if (!n) return false;
  const auto point = n->find('.');
  const std::string integer = strip_leading_zeros(std::string_view(*n).substr(0, point));
  const std::string frac = point == std::string::npos ? std::string() : n->substr(point + 1);

  // Each integer form with the thousands mark it uses; French, Nordic and
  // Slavic shops group with (no-break, narrow) spaces, Swiss ones with an
  // apostrophe.
  struct Form {
    std::string text;
    std::string_view group;  // empty for "." and "," and for no grouping
  };
  std::vector<Form> integer_forms{{integer, {}}};
  if (integer.size() >= 4) {
    integer_forms.push_back({group_thousands(integer, '.'), {}});
    integer_forms.push_back({group_thousands(integer, ','), {}});
    for (std::string_view mark : {" ", "\u00A0", "\u202F", "\u2009", "'", "\u2019"})
      integer_forms.push_back({group_digits(integer, mark), mark});
  }
  // Shops write a whole price with cents ("1.299,00 €" for 1299) and a
  // price with cents without them ("1.299 €" for 1299.00), grouped
  // either way.
  struct Candidate {
    std::string text;
    bool integer;
    std::string_view group;
  };
  std::vector<Candidate> candidates;
  for (const auto& i : integer_forms) candidates.push_back({i.text, true, i.group});
  std::vector<std::string> fraction_forms;
  if (frac.empty()) {
    fraction_forms.push_back("00");
  } else {
    fraction_forms.push_back(frac);
    const auto last = frac.find_last_not_of('0');
    const std::string trimmed = last == std::string::npos ? std::string() : frac.substr(0, last + 1);
    if (trimmed != frac && !trimmed.empty()) fraction_forms.push_back(trimmed);
    if (frac.size() == 1) fraction_forms.push_back(frac + "0");
  }
  for (const auto& i : integer_forms)
    for (const auto& f : fraction_forms) {
      candidates.push_back({i.text + "." + f, false, i.group});
      candidates.push_back({i.text + "," + f, false, i.group});
    }

  for (const auto& c : candidates) {
    std::size_t from = 0;
    while (true) {
      const auto s = text.find(c.text, from);
      if (s == std::string_view::npos) break;
      const auto e = s + c.text.size();
      if (accepted_at(text, s, e, c.integer, c.group)) return true;
      from = e;
    }
  }
  return false;
}

std::string normalize_typography(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = core::utf8_next(text, i);
    switch (cp) {
      case 0x00A0:
      case 0x2009:
      case 0x202F: out.push_back(' '); break;
      case 0x00AB:
      case 0x00BB:
      case 0x201C:
      case 0x201D:
      case 0x201F:
      case 0x2033: out.push_back('"'); break;
      case 0x2018:
      case 0x2019:
      case 0x201B:
      case 0x2032: out.push_back('\''); break;
      default: core::utf8_append(out, cp);
    }
  }
  return out;
}

std::string match_normalize(std::string_view text) {
  return analysis::text::lowercase(analysis::text::collapse_whitespace(normalize_typography(text)));
}

bool text_contains(std::string_view haystack, std::string_view needle) {
  const std::string n = match_normalize(needle);
  if (n.empty()) return false;
  return match_normalize(haystack).find(n) != std::string::npos;
}

bool value_in_quote(std::string_view value, std::string_view quote) {
  const std::string q = match_normalize(quote);
  const std::string v = match_normalize(value);
  if (q.find(v) != std::string::npos) return true;
  const std::string dv = analysis::text::ascii_digits(v);
  if (dv.size() < 2) return false;
  return analysis::text::ascii_digits(q).find(dv) != std::string::npos;
}

}  // namespace brinvalk::analysis::cards
