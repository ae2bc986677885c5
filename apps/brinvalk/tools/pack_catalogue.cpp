// Packs the translation sources (locales/<code>.json against locales/keys.txt)
// into the program's packed tables, as a C++ source. Refuses a missing or
// unknown key and every text that does not fit its English one (see
// catalogue_checks.hpp): a broken catalogue never builds. Each problem is
// printed with its file and key. "--status" prints how far each language is.
// Generated English texts (the finding keys) may be added: their keys join
// the key list.
//   brinvalk-pack-catalogue KEYS_TXT LOCALES_DIR OUT_CPP [GENERATED_EN_JSON]
//   brinvalk-pack-catalogue --status KEYS_TXT LOCALES_DIR [GENERATED_EN_JSON]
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
#include "catalogue_checks.hpp"
#include "i18n/languages.hpp"

namespace fs = std::filesystem;
namespace json = brinvalk::core::json;
using namespace brinvalk::desktop::i18n::tools;
using brinvalk::desktop::i18n::load_language_list;

namespace {

// Every table of the catalogue, in its order; "status" is built here.
const std::vector<std::string> kCodes{"de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "pt-PT", "status", "tr"};

struct Failure {
  std::string message;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Failure{"cannot read " + p.string()};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
Texts read_texts(const fs::path& path) {
  std::string text = slurp(path);
  json::TextSource s(text);
  Texts out;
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

// Prints every problem of a file; true when there was none.
bool report(const fs::path& file, const std::vector<Problem>& problems) {
  for (const auto& p : problems)
    std::fprintf(stderr, "brinvalk-pack-catalogue: %s: %s: %s\n", file.string().c_str(), p.key.c_str(), p.what.c_str());
  return problems.empty();
}

// English with the generated texts; their keys join the key list.
Texts read_english(const fs::path& dir, KeyList& keys, const char* generated) {
  auto english = read_texts(dir / "en.json");
  if (generated)
    for (auto& [key, text] : read_texts(generated)) {
      if (keys.plain.count(key) || english.count(key)) throw Failure{std::string(generated) + ": " + key + " is also in locales/"};
      keys.plain.insert(key);
      english.emplace(key, std::move(text));
    }
  return english;
}

// One line per language of the language list: how far its file is.
int print_status(const KeyList& keys, const Texts& english, const fs::path& dir) {
  std::printf("%-6s %6s %8s %6s %11s %10s  %s\n", "code", "keys", "missing", "extra", "mismatches", "identical", "status");
  std::size_t expected_plain = keys.plain.size();
  for (const auto& lang : load_language_list()) {
    auto file = dir / (lang.code + ".json");
    std::string status = lang.beta ? "beta" : "shipped";
    std::size_t counts[3] = {};
    std::size_t present = 0;
    std::size_t identical = 0;
    if (lang.code == "en") {
      present = english.size();
    } else if (!fs::exists(file)) {
      counts[0] = expected_plain + keys.plural.size() * plural_forms(lang.code).size();
      status += ", no file: English";
    } else {
      auto texts = read_texts(file);
      for (const auto& p : check_language(lang.code, texts, keys, &english)) ++counts[static_cast<int>(p.kind)];
      present = texts.size() - counts[1];
      identical = identical_to_english(texts, keys, english);
    }
    std::printf("%-6s %6zu %8zu %6zu %11zu %10zu  %s\n", lang.code.c_str(), present, counts[0], counts[1], counts[2],
                identical, status.c_str());
  }
  return 0;
}

std::string pack(const Texts& texts) {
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
  bool status = argc > 1 && std::string(argv[1]) == "--status";
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: brinvalk-pack-catalogue KEYS_TXT LOCALES_DIR OUT_CPP [GENERATED_EN_JSON]\n"
                 "       brinvalk-pack-catalogue --status KEYS_TXT LOCALES_DIR [GENERATED_EN_JSON]\n");
    return 2;
  }
  try {
    if (status) {
      auto keys = read_keys(argv[2]);
      auto english = read_english(argv[3], keys, argc == 5 ? argv[4] : nullptr);
      return print_status(keys, english, argv[3]);
    }
    auto keys = read_keys(argv[1]);
    fs::path dir = argv[2];
    auto english = read_english(dir, keys, argc == 5 ? argv[4] : nullptr);
    bool sound = report(dir / "en.json", check_language("en", english, keys, nullptr));
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto& code : kCodes) {
      if (code == "status") {
        tables.emplace_back(code, pack({{"language", ""}}));
        continue;
      }
      auto file = dir / (code + ".json");
      if (code != "en" && !fs::exists(file)) continue;  // falls back to English
      auto texts = code == "en" ? english : read_texts(file);
      if (code != "en") sound = report(file, check_language(code, texts, keys, &english)) && sound;
      tables.emplace_back(code, pack(texts));
    }
    if (!sound) return 1;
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
