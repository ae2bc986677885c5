// Packs the translation sources (locales/<code>.json against locales/keys.txt)
// into the program's packed tables, as a C++ source. Refuses a missing or
// unknown key, placeholders that differ from English, and plural forms that
// do not fit the language: a broken catalogue never builds.
// Generated English texts (the finding keys) may be added: their keys join
// the key list.
//   brinvalk-pack-catalogue KEYS_TXT LOCALES_DIR OUT_CPP [GENERATED_EN_JSON]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brinvalk/core/json/codec.hpp"
#include "brinvalk/core/json/source.hpp"

namespace fs = std::filesystem;
namespace json = brinvalk::core::json;

namespace {

// Every table of the catalogue, in its order; "status" is built here.
const std::vector<std::string> kCodes{"de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "pt-PT", "status", "tr"};

std::vector<std::string> plural_forms(const std::string& code) {
  if (code == "ja" || code == "ko") return {"other"};
  if (code == "pl") return {"one", "few", "many", "other"};
  return {"one", "other"};
}

struct Failure {
  std::string message;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Failure{"cannot read " + p.string()};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct KeyList {
  std::set<std::string> plain;
  std::set<std::string> plural;
};

// One key a line; "(plural)" after a key marks a plural key; "#" comments.
KeyList read_keys(const fs::path& path) {
  KeyList keys;
  std::string text = slurp(path);
  std::size_t line_no = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    bool plural = false;
    if (auto mark = line.find(" (plural)"); mark != std::string::npos && mark + 9 == line.size()) {
      plural = true;
      line.resize(mark);
    }
    if (line.find_first_of(" \t\r") != std::string::npos)
      throw Failure{path.string() + ":" + std::to_string(line_no) + ": white space in a key"};
    auto& set = plural ? keys.plural : keys.plain;
    if (!set.insert(line).second) throw Failure{path.string() + ": " + line + " listed twice"};
  }
  return keys;
}

// A flat object of strings; a repeated key is an error.
std::map<std::string, std::string> read_texts(const fs::path& path) {
  std::string text = slurp(path);
  json::TextSource s(text);
  std::map<std::string, std::string> out;
  json::Form form;
  auto fail = [&] { throw Failure{path.string() + ": " + s.error.display()}; };
  if (!s.begin(form, "an object of texts", true, false)) fail();
  for (;;) {
    bool has = false;
    std::string_view key;
    if (!s.next_key(has, key)) fail();
    if (!has) break;
    std::string k(key);
    if (!s.colon()) fail();
    std::string value;
    if (!json::Codec<std::string>::read(s, value)) fail();
    if (!out.emplace(k, std::move(value)).second) throw Failure{path.string() + ": " + k + " given twice"};
  }
  if (!s.end_object() || !s.finish()) fail();
  return out;
}

std::multiset<std::string> placeholders(const std::string& text) {
  std::multiset<std::string> names;
  for (std::size_t at = text.find("%{"); at != std::string::npos; at = text.find("%{", at + 2)) {
    auto close = text.find('}', at + 2);
    if (close == std::string::npos) break;
    names.insert(text.substr(at + 2, close - at - 2));
  }
  return names;
}

// The texts of one language, checked against the key list and English.
void check(const std::string& code, const std::map<std::string, std::string>& texts, const KeyList& keys,
           const std::map<std::string, std::string>* english, const fs::path& file) {
  std::set<std::string> expected(keys.plain);
  for (const auto& k : keys.plural)
    for (const auto& form : plural_forms(code)) expected.insert(k + "." + form);
  for (const auto& k : expected)
    if (!texts.count(k)) throw Failure{file.string() + ": missing key " + k};
  for (const auto& [k, text] : texts) {
    if (!expected.count(k)) throw Failure{file.string() + ": unknown key " + k};
    if (!english) continue;
    // A plural form is compared with English's "other".
    std::string reference = k;
    for (const auto& base : keys.plural)
      if (k.size() > base.size() && k.compare(0, base.size(), base) == 0 && k[base.size()] == '.')
        reference = base + ".other";
    auto en = english->find(reference);
    if (en == english->end()) continue;
    auto want = placeholders(en->second);
    auto got = placeholders(text);
    // A singular form may leave the count out.
    if (reference != k) {
      want.erase("n");
      got.erase("n");
    }
    if (want != got) throw Failure{file.string() + ": " + k + " has other placeholders than English"};
  }
}

std::string pack(const std::map<std::string, std::string>& texts) {
  std::string out = std::to_string(texts.size()) + ";";
  for (const auto& [k, v] : texts) out += std::to_string(k.size()) + "," + std::to_string(v.size()) + ";" + k + v;
  return out;
}

// A C++ literal; octal escapes, split into pieces the compiler takes.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  std::size_t piece = 0;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
    if (++piece == 4000) {
      out += "\"\n    \"";
      piece = 0;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: brinvalk-pack-catalogue KEYS_TXT LOCALES_DIR OUT_CPP [GENERATED_EN_JSON]\n");
    return 2;
  }
  try {
    auto keys = read_keys(argv[1]);
    fs::path dir = argv[2];
    auto english = read_texts(dir / "en.json");
    if (argc == 5)
      for (auto& [key, text] : read_texts(argv[4])) {
        if (keys.plain.count(key) || english.count(key)) throw Failure{std::string(argv[4]) + ": " + key + " is also in locales/"};
        keys.plain.insert(key);
        english.emplace(key, std::move(text));
      }
    check("en", english, keys, nullptr, dir / "en.json");
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto& code : kCodes) {
      if (code == "status") {
        tables.emplace_back(code, pack({{"language", ""}}));
        continue;
      }
      auto file = dir / (code + ".json");
      if (code != "en" && !fs::exists(file)) continue;  // falls back to English
      auto texts = code == "en" ? english : read_texts(file);
      if (code != "en") check(code, texts, keys, &english, file);
      tables.emplace_back(code, pack(texts));
    }
    std::string out =
        "// Generated by brinvalk-pack-catalogue from locales/; do not edit.\n"
        "#include \"i18n/catalogue.hpp\"\n\n"
        "namespace brinvalk::desktop::i18n {\n\n"
        "const std::vector<std::pair<std::string_view, std::string_view>>& packed_tables() {\n";
    for (std::size_t i = 0; i < tables.size(); ++i)
      out += "  static constexpr char t" + std::to_string(i) + "[] =\n    " + literal(tables[i].second) + ";\n";
    out += "  static const std::vector<std::pair<std::string_view, std::string_view>> tables{\n";
    for (std::size_t i = 0; i < tables.size(); ++i)
      out += "      {\"" + tables[i].first + "\", {t" + std::to_string(i) + ", sizeof t" + std::to_string(i) +
             " - 1}},\n";
    out += "  };\n  return tables;\n}\n\n}  // namespace brinvalk::desktop::i18n\n";
    std::ofstream(argv[3], std::ios::binary) << out;
  } catch (const Failure& f) {
    std::fprintf(stderr, "brinvalk-pack-catalogue: %s\n", f.message.c_str());
    return 1;
  }
  return 0;
}
