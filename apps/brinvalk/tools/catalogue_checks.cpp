/*
 * Judges one language's texts against the key list and the English texts, and returns findings as
 * values without keeping state between calls. check_language drives the work: it expands each
 * plural key into the forms the language uses, reports those absent, then walks the texts. An
 * unexpected key or a faulty encoding ends the checks for that entry. What remains is compared
 * with its English counterpart by placeholders, emptiness, line breaks, final ellipsis and
 * protected literals. The English side is scanned afresh for each text.
 */
#include "catalogue_checks.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace brinvalk::desktop::i18n::tools {

namespace {

// Folds ASCII only and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}

// Returns a set, so order and repetition do not count: "%{n} of %{n}" gives just "n". An opening
// without a closing brace ends the scan.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  for (auto at = text.find("%{"); at != std::string_view::npos; at = text.find("%{", at + 2)) {
    auto close = text.find('}', at + 2);
    if (close == std::string_view::npos) break;
    names.emplace(text.substr(at + 2, close - at - 2));
  }
  return names;
}

// Each placeholder becomes a space, not nothing, so its neighbours stay separate words: "a%{n}b"
// turns into "a b". The search can resume at the same position because the space there cannot
// start another placeholder.
std::string without_placeholders(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("%{"); at != std::string::npos; at = out.find("%{", at)) {
    auto close = out.find('}', at + 2);
    if (close == std::string::npos) break;
    out.replace(at, close - at + 1, " ");
  }
  return out;
}

// Dot and hyphen count as word characters so that "robots.txt" or "--some-option" stays one word;
// protected_literals trims them from the end.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// Compares the part after the last dot, with case: "list.csv" matches, "list.CSV" does not.
bool is_file_name(std::string_view word) {
  static constexpr std::array<std::string_view, 18> kExtensions{
      "csv", "db", "gz", "htm", "html", "json", "jsonl", "log", "md", "pdf", "png", "service", "sqlite", "toml",
      "txt", "wacz", "warc", "xml"};
  auto dot = word.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto ext = word.substr(dot + 1);
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// The search for an underscore comes first and also rules out an empty word, which makes reading
// word[0] valid. "max_depth" passes; "Max_depth" and "max-depth" do not.
bool is_identifier(std::string_view word) {
  if (word.find('_') == std::string_view::npos || !(word[0] >= 'a' && word[0] <= 'z')) return false;
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

std::size_t line_breaks(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// The plural key a form belongs to, or empty.
std::string plural_base(const std::string& key, const KeyList& keys) {
  // Cuts at the last dot: "a.b.few" gives "a.b" if that is a plural key. The suffix itself is not
  // judged here, so "a.b.xyz" gives "a.b" too.
  auto dot = key.rfind('.');
  if (dot == std::string::npos) return {};
  std::string base = key.substr(0, dot);
  return keys.plural.count(base) ? base : std::string();
}

bool is_category(std::string_view s) {
  return s == "zero" || s == "one" || s == "two" || s == "few" || s == "many" || s == "other";
}

}  // namespace

std::vector<std::string> plural_forms(std::string_view code) {
  if (code == "ja" || code == "ko") return {"other"};
  if (code == "pl") return {"one", "few", "many", "other"};
  return {"one", "other"};
}

// Decodes by hand before asking ICU, because fromUTF8 replaces malformed bytes with U+FFFD and
// would hide them. The first problem found is the one returned.
std::string encoding_problem(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::uint32_t cp = *p;
    int extra = cp < 0x80 ? 0 : (cp >> 5) == 0x6 ? 1 : (cp >> 4) == 0xe ? 2 : (cp >> 3) == 0x1e ? 3 : -1;
    // A sequence needs extra + 1 bytes. This test keeps the p[i] reads below inside the text when
    // it ends in the middle of a character.
    if (extra < 0 || end - p <= extra) return "invalid UTF-8";
    // Strips the length bits from the lead byte. For C3 A9, extra is 1, the mask is 0x1f, and 3
    // shifted by six with 0x29 gives 0xE9.
    if (extra > 0) cp &= 0x3fu >> extra;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return "invalid UTF-8";
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    static constexpr std::array<std::uint32_t, 4> kLeast{0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
    // below the 0x80 a two-byte sequence must reach.
    if (cp < kLeast[static_cast<std::size_t>(extra)] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
      return "invalid UTF-8";
    if ((cp < 0x20 && cp != '\n') || (cp >= 0x7f && cp <= 0x9f)) return "a control character";
    p += extra + 1;
  }
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  // The failure test comes first so that nfc is not used when ICU could not supply it; an ICU
  // error is reported as "not in NFC" as well.
  if (U_FAILURE(status) || !nfc->isNormalized(icu::UnicodeString::fromUTF8(text), status) || U_FAILURE(status))
    return "not in NFC";
  return {};
}

// Collects in two passes, without duplicates: backquoted spans with their quotes, then single
// words. The second pass also reads inside the spans, so "`max_depth`" yields both the quoted and
// the bare form.
std::vector<std::string> protected_literals(std::string_view english) {
  std::vector<std::string> out;
  auto add = [&](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  for (auto open = english.find('`'); open != std::string_view::npos;) {
    auto close = english.find('`', open + 1);
    if (close == std::string_view::npos) break;
    add(std::string(english.substr(open, close - open + 1)));
    open = english.find('`', close + 1);
  }
  // Placeholders go first, or a name such as the one in "%{file_name}" would be taken for an
  // identifier.
  std::string plain = without_placeholders(english);
  for (std::size_t at = 0; at < plain.size();) {
    if (!word_char(plain[at])) {
      ++at;
      continue;
    }
    auto start = at;
    while (at < plain.size() && word_char(plain[at])) ++at;
    // The view points into plain, which must not change while the loop runs. Trimming drops
    // sentence punctuation: "robots.txt." becomes "robots.txt".
    std::string_view word(plain.data() + start, at - start);
    while (!word.empty() && (word.back() == '.' || word.back() == '-')) word.remove_suffix(1);
    if (word.empty()) continue;
    if (word.size() > 2 && word.substr(0, 2) == "--" && word[2] >= 'a' && word[2] <= 'z') add(std::string(word));
    else if (contains_ignoring_case(word, "brinvalk")) add(std::string(word));
    else if (is_file_name(word)) add(std::string(word));
    else if (is_identifier(word)) add(std::string(word));
  }
  // Looks for the word in quotes but adds it bare, so a translation may use its own quotation
  // marks.
  if (english.find("\"recorded\"") != std::string_view::npos) add("recorded");
  return out;
}

std::vector<Problem> check_language(std::string_view code, const Texts& texts, const KeyList& keys,
                                    const Texts* english) {
  std::vector<Problem> problems;
  auto forms = plural_forms(code);
  std::set<std::string> expected(keys.plain);
  for (const auto& k : keys.plural)
    for (const auto& form : forms) expected.insert(k + "." + form);
  for (const auto& k : expected)
    if (!texts.count(k)) problems.push_back({Problem::Kind::Missing, k, "missing"});
  for (const auto& [k, text] : texts) {
    if (!expected.count(k)) {
      // Tells a form foreign to this language from an unknown key: with "x" plural, "x.few" in
      // German is an unused form, while "x.foo" is not a key.
      auto base = plural_base(k, keys);
      auto form = base.empty() ? std::string() : k.substr(base.size() + 1);
      problems.push_back({Problem::Kind::Extra, k,
                          is_category(form) ? "plural form \"" + form + "\" is not used in " + std::string(code)
                                            : std::string("not a key of the catalogue")});
      continue;
    }
    if (auto bad = encoding_problem(text); !bad.empty()) {
      problems.push_back({Problem::Kind::Mismatch, k, bad});
      continue;
    }
    if (!english) continue;
    auto mismatch = [&](std::string what) { problems.push_back({Problem::Kind::Mismatch, k, std::move(what)}); };
    auto base = plural_base(k, keys);
    // The English text this one is measured against: the same key, or for a
    // form English lacks, its "other".
    auto ref_it = english->find(k);
    // Polish "x.few", for example, is compared with English "x.other".
    if (ref_it == english->end() && !base.empty()) ref_it = english->find(base + ".other");
    if (ref_it == english->end()) continue;
    const std::string& ref = ref_it->second;

    auto got = placeholders(text);
    bool same_names = false;
    if (base.empty()) {
      same_names = got == placeholders(ref);
    } else {
      // A form may leave the count out and may follow either English form.
      got.erase("n");
      // One match is enough. "One page on %{host}" and "%{n} pages on %{host}" both reduce to
      // "host" once the count is removed.
      for (const char* form : {".one", ".other"}) {
        auto en = english->find(base + form);
        if (en == english->end()) continue;
        auto want = placeholders(en->second);
        want.erase("n");
        same_names = same_names || want == got;
      }
    }
    if (!same_names) mismatch("placeholders differ from English");
    if (ref.empty() != text.empty()) mismatch(ref.empty() ? "not empty where English is" : "empty where English is not");
    if (line_breaks(ref) != line_breaks(text)) mismatch("line breaks differ from English");
    // Checked one way only: a translation may end in an ellipsis where English does not.
    if (ends_with(ref, "…") && !ends_with(text, "…")) mismatch("lost the final \"…\"");
    for (const auto& literal : protected_literals(ref)) {
      // File names may change case. A backquoted one ends in a backquote, so is_file_name rejects
      // it and the quoted form must match exactly.
      bool kept = is_file_name(literal) ? contains_ignoring_case(text, literal) : text.find(literal) != std::string::npos;
      if (!kept) mismatch("lost \"" + literal + "\", which stays as in English");
    }
  }
  return problems;
}

// Uses the same fallback to "other" as check_language, so a form English lacks counts as identical
// when it repeats that text.
std::size_t identical_to_english(const Texts& texts, const KeyList& keys, const Texts& english) {
  std::size_t same = 0;
  for (const auto& [k, text] : texts) {
    auto en = english.find(k);
    if (en == english.end()) {
      auto base = plural_base(k, keys);
      if (!base.empty()) en = english.find(base + ".other");
    }
    if (en != english.end() && !text.empty() && en->second == text) ++same;
  }
  return same;
}

}  // namespace brinvalk::desktop::i18n::tools
