/*
 * Looks up texts for the current locale and finishes them for display. translate_key and
 * translate_with_args read the locale once, fetch a text through lookup_translation with its
 * fallback to English, then pass it to finish, which applies pseudo-localization and fills in
 * arguments. The plugin helpers consult the English table before translating, and docs_url follows
 * the same current locale. A key with no text comes back as the key itself, so a gap shows on
 * screen and does not fail.
 */
#include "i18n/translate.hpp"

#include <array>

#include "brinvalk/core/text.hpp"
#include "i18n/catalogue.hpp"
#include "i18n/locale.hpp"

namespace brinvalk::desktop::i18n {

namespace {

constexpr std::string_view kDocsBase = "https://brinvalk.app";

// Exact match on both locale and key, with no fallback. The returned view points into the packed
// text, not into a temporary.
std::optional<std::string_view> find(std::string_view locale, std::string_view key) {
  const auto& c = catalogue();
  auto table = c.find(locale);
  if (table == c.end()) return std::nullopt;
  auto entry = table->second.find(key);
  if (entry == table->second.end()) return std::nullopt;
  return entry->second;
}

bool is_pseudo(std::string_view locale) { return locale.starts_with("xx"); }

std::string finish(std::string_view locale, std::string_view text, const Args& args) {
  // Pseudo-localization runs before substitution, so argument values such as file names keep their
  // own letters.
  std::string t = is_pseudo(locale) ? pseudo_localize(text) : std::string(text);
  return substitute_args(t, args);
}

}  // namespace

// Shortens the locale from the right until a table has the key: "zh-Hant-TW", "zh-Hant", "zh",
// then "en". Pseudo-locales start from the English text.
std::optional<std::string_view> lookup_translation(std::string_view locale, std::string_view key) {
  std::string code(is_pseudo(locale) ? "en" : locale);
  if (auto t = find(code, key)) return t;
  while (code.find('-') != std::string::npos) {
    code.erase(code.rfind('-'));
    while (code.ends_with("-x")) code.erase(code.size() - 2);
    if (auto t = find(code, key)) return t;
  }
  return find("en", key);
}

std::string translate_key(std::string_view key, std::optional<std::string_view> default_text, const Args& args) {
  auto locale = current_locale_code();
  if (locale == "xx-keys") return std::string(key);
  auto text = lookup_translation(locale, key);
  if (!text && !default_text) return std::string(key);
  return finish(locale, text ? *text : *default_text, args);
}

std::string translate_with_args(std::string_view key, std::uint64_t count, const Args& args) {
  auto locale = current_locale_code();
  auto category = plural_name(plural_category(locale, count));
  std::string with_category = std::string(key) + "." + std::string(category);
  // The category stays in the result, so the key view shows which plural form was picked, as in
  // "files.one" for a count of 1.
  if (locale == "xx-keys") return with_category;
  Args all = args;
  // "n" goes last and substitute_args takes the first matching name, so an "n" passed by the
  // caller wins over the count.
  all.push_back({"n", std::to_string(count)});
  auto text = lookup_translation(locale, with_category);
  // The first lookup has already tried the shorter locales and English for the exact category;
  // only then does ".other" get its turn, starting from the full locale again.
  if (!text) text = lookup_translation(locale, std::string(key) + ".other");
  if (!text) return with_category;
  return finish(locale, *text, all);
}

// Copies the text in runs, replacing placeholders whose name is in args. In "Hi %{n}!" with n = 5,
// open is 4 and the closing brace is at 6, so "Hi " and "5" are appended, copied becomes 7 and the
// tail adds "!". An unknown name does not move copied, so its placeholder stays in the output.
// Inserted values are not scanned again.
std::string substitute_args(std::string_view text, const Args& args) {
  if (args.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  // After a "%" the next "{" opens a placeholder and the next "}" closes it;
  // a "%" inside an open placeholder looks for a "{" again.
  enum class State { Plain, Seek, Open } state = State::Plain;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t open = 0;
  for (std::size_t j = 0; j < text.size(); ++j) {
    char c = text[j];
    switch (state) {
      case State::Plain:
        if (c == '%') state = State::Seek;
        break;
      case State::Seek:
        if (c == '{') {
          state = State::Open;
          open = j;
        }
        break;
      case State::Open:
        if (c == '%') {
          state = State::Seek;
        } else if (c == '}') {
          state = State::Plain;
          auto name = text.substr(open + 1, j - open - 1);
          for (const auto& a : args) {
            if (a.name != name) continue;
            out.append(text.substr(copied, open - 1 - copied));  // with the character before "{"
            out.append(a.value);
            copied = j + 1;
            break;
          }
        }
        break;
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string pseudo_localize(std::string_view text) {
  static constexpr std::array<std::string_view, 26> kLower{"ȧ", "ƀ", "ċ", "ḋ", "ḗ", "ƒ", "ġ", "ħ", "ī",
                                                          "ĵ", "ķ", "ŀ", "ḿ", "ñ", "ȯ", "ƥ", "ƣ", "ř",
                                                          "ş", "ŧ", "ū", "ṽ", "ẇ", "ẋ", "ẏ", "ž"};
  static constexpr std::array<std::string_view, 26> kUpper{"Ȧ", "Ɓ", "Ċ", "Ḋ", "Ḗ", "Ƒ", "Ġ", "Ħ", "Ī",
                                                          "Ĵ", "Ķ", "Ŀ", "Ḿ", "Ñ", "Ȯ", "Ƥ", "Ƣ", "Ř",
                                                          "Ş", "Ŧ", "Ū", "Ṽ", "Ẇ", "Ẋ", "Ẏ", "Ž"};
  std::string out = "[!";
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Placeholders are copied unchanged and not counted, because substitute_args must still find
    // their names afterwards. An unclosed one takes the rest of the text with it.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') {
      auto close = text.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      out.append(text.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    std::size_t start = i;
    // utf8_next moves i past the character, so start to i are the bytes to copy when it has no
    // accented form.
    char32_t cp = core::utf8_next(text, i);
    if (cp >= 'a' && cp <= 'z') out.append(kLower[cp - 'a']);
    else if (cp >= 'A' && cp <= 'Z') out.append(kUpper[cp - 'A']);
    else out.append(text.substr(start, i - start));
    ++count;
  }
  // Pads by two fifths of the character count, rounded up, to imitate longer translations: 5
  // characters get 2 tildes, 1 gets 1, none gets none. "OK" becomes "[!ȮĶ~!]".
  out.append((2 * count + 4) / 5, '~');
  out.append("!]");
  return out;
}

std::string_view plural_name(PluralCategory c) {
  // Indexed by the enumerator's value, so the order here must match PluralCategory.
  static constexpr std::array<std::string_view, 6> kNames{"zero", "one", "two", "few", "many", "other"};
  return kNames[static_cast<std::size_t>(c)];
}

PluralCategory plural_category(std::string_view locale, std::uint64_t n) {
  std::string_view lang;
  // Takes a two-letter language only when it stands alone or before a separator. A longer one such
  // as "fil" leaves lang empty and gets the last rule.
  if (locale.size() >= 2 && (locale.size() == 2 || locale[2] == '-' || locale[2] == '_')) lang = locale.substr(0, 2);
  if (lang == "xx") lang = "en";
  using P = PluralCategory;
  if (lang == "it" || lang == "es" || lang == "pt") {
    if (n == 1) return P::One;
    // Zero is also divisible by a million, so it has to be excluded to reach Other.
    if (n != 0 && n % 1'000'000 == 0) return P::Many;
    return P::Other;
  }
  if (lang == "fr") {
    if (n == 0 || n == 1) return P::One;
    if (n % 1'000'000 == 0) return P::Many;
    return P::Other;
  }
  if (lang == "pl") {
    if (n == 1) return P::One;
    // 2 to 4 and 22 to 24 are Few, but 12 to 14 and 112 to 114 are Many, as are 0, 5 and 21.
    if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14)) return P::Few;
    return P::Many;
  }
  if (lang == "ja" || lang == "ko") return P::Other;
  return n == 1 ? P::One : P::Other;
}

std::optional<std::string> plugin_issue_title(std::string_view finding_id) {
  if (!finding_id.starts_with("plugin.")) return std::nullopt;
  auto key = "plugins.issue." + std::string(finding_id.substr(7)) + ".title";
  // Checks English first, because translate_key would otherwise return the raw key as a title.
  // "plugin.foo" looks for "plugins.issue.foo.title".
  if (!find("en", key)) return std::nullopt;
  return translate_key(key);
}

std::string plugin_manifest_text(std::string_view plugin_id, std::string_view field, std::string_view text) {
  const auto key = "plugins.builtin." + std::string(plugin_id) + "." + std::string(field);
  // An edited script keeps its own words.
  const auto english = find("en", key);
  // Translates only when the text equals the English entry byte for byte.
  if (!english || *english != text) return std::string(text);
  return translate_key(key);
}

std::string join_sentences(const std::vector<std::string>& sentences) {
  std::string out;
  for (const auto& s : sentences) {
    if (s.empty()) continue;
    // The ideographic full stop and the fullwidth exclamation and question marks take no space
    // after them. Other endings do, so "A." and "B." give "A. B.".
    const bool closed = out.ends_with("\u3002") || out.ends_with("\uFF01") || out.ends_with("\uFF1F");
    if (!out.empty() && !closed) out += ' ';
    out += s;
  }
  return out;
}

std::string docs_url(std::string_view path) {
  auto locale = current_locale_code();
  // English and the pseudo-locales have no locale segment, while "pt-BR" gives "/pt-br/docs". The
  // path is appended as it is, so it must bring its own leading slash.
  if (locale == "en" || is_pseudo(locale)) return std::string(kDocsBase) + "/docs" + std::string(path);
  return std::string(kDocsBase) + "/" + core::ascii_lowercase(locale) + "/docs" + std::string(path);
}

}  // namespace brinvalk::desktop::i18n
