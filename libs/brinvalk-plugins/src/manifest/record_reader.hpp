/*
 * Turns a tree of nodes into a Manifest, with each failure returned as text through Expected.
 * Control runs from read_manifest through read_record, which matches fields by name or position
 * and hands each one to a lambda, and that lambda calls read_list, read_enum or a scalar reader;
 * columns and settings go back through read_record the same way. The first failure ends the whole
 * read. Only shapes and types are checked here; id rules, default labels and the check of a
 * setting's default belong to manifest::validate.
 */
#pragma once
// Reads Manifest, ColumnSpec and SettingSpec from a tree of values, by the
// same rules for JSON values and TOML documents. A node type N offers:
//   kind(), describe(), str(), boolean(), number(), size(), at(i),
//   members() (name, node pairs in document order), to_json(),
//   fail(text) -> the error text placed at the node where the source knows it,
//   kEmptyMapIsList -> whether an empty map stands for an empty list.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "brinvalk/plugins/manifest.hpp"

namespace brinvalk::plugins::manifest::reader {

// What the readers branch on. No typed reader accepts Other, which TomlNode returns for dates and
// times; such a value gets through only as a setting's default, by way of to_json().
enum class Kind { Null, Bool, Integer, Float, String, Array, Object, Other };

template <class T>
using R = Expected<T>;

// Shared wording for type failures: 5 where text is wanted gives "invalid type: integer `5`,
// expected a string". Callers pass the result to fail(), so that it can be placed in the source.
inline std::string invalid_type(std::string_view found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", found, wanted);
}

// Null is a failure here, not an empty string, so `"label": null` is rejected while leaving label
// out is fine.
template <class N>
R<std::string> read_text(const N& n) {
  if (n.kind() != Kind::String) return tl::unexpected(n.fail(invalid_type(n.describe(), "a string")));
  return n.str();
}

// Null counts as not given. TomlNode::kind() never returns Null, so in TOML the only way to leave
// the value unset is to omit the key.
template <class N>
R<std::optional<std::string>> read_optional_text(const N& n) {
  if (n.kind() == Kind::Null) return std::optional<std::string>();
  auto t = read_text(n);
  if (!t) return tl::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

// Null gives no bound. Integers are accepted beside floats and widened, so a `min` of 10 is stored
// as 10.0.
template <class N>
R<std::optional<double>> read_optional_number(const N& n) {
  if (n.kind() == Kind::Null) return std::optional<double>();
  if (n.kind() != Kind::Integer && n.kind() != Kind::Float)
    return tl::unexpected(n.fail(invalid_type(n.describe(), "float")));
  return std::optional<double>(n.number());
}

// Finds the word in `words` and casts its index to E, so the array must stand in the order of E's
// enumerators: with the column words, "bool" is index 2 and becomes the third enumerator. A word
// may also come as a map with that single key and a null value, `{"url": null}`.
template <class E, class N, std::size_t K>
R<E> read_enum(const N& n, const std::array<std::string_view, K>& words) {
  auto list = [&] {
    std::string s = "one of ";
    for (std::size_t i = 0; i < K; ++i) s += fmt::format("{}`{}`", i ? ", " : "", words[i]);
    return s;
  };
  // The match is exact, upper and lower case included. The failure is placed at the node passed as
  // `at`, and lists the accepted words in array order.
  auto by_word = [&](const N& at, std::string_view w) -> R<E> {
    for (std::size_t i = 0; i < K; ++i)
      if (words[i] == w) return static_cast<E>(i);
    return tl::unexpected(at.fail(fmt::format("unknown variant `{}`, expected {}", w, list())));
  };
  if (n.kind() == Kind::String) return by_word(n, n.str());
  if (n.kind() == Kind::Object) {
    auto members = n.members();
    if (members.size() != 1) return tl::unexpected(n.fail("invalid value: map, expected map with a single key"));
    auto e = by_word(n, members[0].first);
    if (!e) return e;
    // The word is looked up first, so an unknown key is reported before a bad value. TOML has no
    // null, so a TOML table always ends in a failure here.
    if (members[0].second.kind() != Kind::Null)
      return tl::unexpected(members[0].second.fail(invalid_type(members[0].second.describe(), "unit")));
    return e;
  }
  return tl::unexpected(n.fail(invalid_type(n.describe(), "string or map")));
}

// Reads the elements in order and stops at the first failure, so a partly read list is never
// returned.
template <class T, class N, class F>
R<std::vector<T>> read_list(const N& n, F&& element) {
  // Only sources that cannot tell an empty list from an empty map take this branch. For TOML it is
  // not compiled in, and `columns = {}` fails as a map.
  if constexpr (N::kEmptyMapIsList)
    if (n.kind() == Kind::Object && n.members().empty()) return std::vector<T>();
  if (n.kind() != Kind::Array) return tl::unexpected(n.fail(invalid_type(n.describe(), "a sequence")));
  std::vector<T> out;
  for (std::size_t i = 0; i < n.size(); ++i) {
    auto e = element(n.at(i));
    if (!e) return tl::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

// The record frame: object or array form over named fields. `set(i, node)`
// reads field i; `required` lists the indices that must be given.
template <class N, std::size_t K, class Set>
R<void> read_record(const N& n, std::string_view name, const std::array<std::string_view, K>& fields,
                    std::initializer_list<std::size_t> required, Set&& set) {
  // Set when a field is seen, to catch a second use of the name and to find required fields left
  // out.
  std::array<bool, K> given{};
  if (n.kind() == Kind::Object) {
    for (const auto& [key, value] : n.members()) {
      std::size_t i = 0;
      while (i < K && fields[i] != key) ++i;
      // Unknown keys are skipped without an error, and a repeated unknown key is not noticed
      // either.
      if (i == K) continue;
      if (given[i]) return tl::unexpected(value.fail(fmt::format("duplicate field `{}`", key)));
      given[i] = true;
      if (auto ok = set(i, value); !ok) return ok;
    }
    // Checked after the members are read, so a bad value in a given field is reported before a
    // missing one.
    for (auto r : required)
      if (!given[r]) return tl::unexpected(n.fail(fmt::format("missing field `{}`", fields[r])));
    return {};
  }
  if (n.kind() == Kind::Array) {
    std::size_t len = n.size();
    // Array form: position stands for the name. For a column, `["price", "Price"]` sets id and
    // label and leaves type as it was built.
    for (std::size_t i = 0; i < K && i < len; ++i)
      if (auto ok = set(i, n.at(i)); !ok) return ok;
    // A required field is missing when its index lies past the end: a manifest of one element has
    // no name (index 1) and fails with "invalid length 1, expected struct Manifest with 8
    // elements".
    for (auto r : required)
      if (r >= len)
        return tl::unexpected(n.fail(fmt::format("invalid length {}, expected struct {} with {} elements", len, name, K)));
    if (len > K) return tl::unexpected(n.fail(fmt::format("invalid length {}, expected fewer elements in array", len)));
    return {};
  }
  return tl::unexpected(n.fail(invalid_type(n.describe(), fmt::format("struct {}", name))));
}

// Only id is required. The lambda's indices are positions in `fields`, so a change of order there
// must be made in the lambda too.
template <class N>
R<ColumnSpec> read_column(const N& n) {
  static constexpr std::array<std::string_view, 3> fields{"id", "label", "type"};
  static constexpr std::array<std::string_view, 4> words{"text", "number", "bool", "url"};
  ColumnSpec c;
  auto ok = read_record(n, "ColumnSpec", fields, {0}, [&](std::size_t i, const N& v) -> R<void> {
    if (i == 2) {
      auto t = read_enum<ColumnType>(v, words);
      if (!t) return tl::unexpected(t.error());
      c.type = *t;
      return {};
    }
    auto t = read_text(v);
    if (!t) return tl::unexpected(t.error());
    (i == 0 ? c.id : c.label) = std::move(*t);
    return {};
  });
  if (!ok) return tl::unexpected(ok.error());
  return c;
}

// Only id is required. As in read_column, the case numbers are positions in `fields`, and `words`
// must follow the order of SettingType.
template <class N>
R<SettingSpec> read_setting(const N& n) {
  static constexpr std::array<std::string_view, 8> fields{"id",          "label",   "type", "default",
                                                          "description", "options", "min",  "max"};
  static constexpr std::array<std::string_view, 4> words{"bool", "number", "text", "select"};
  SettingSpec s;
  auto ok = read_record(n, "SettingSpec", fields, {0}, [&](std::size_t i, const N& v) -> R<void> {
    switch (i) {
      case 2: {
        auto t = read_enum<SettingType>(v, words);
        if (!t) return tl::unexpected(t.error());
        s.type = *t;
        return {};
      }
      // Taken as it is, whatever its type: `type` may come later in the record, so the two can be
      // compared only once all fields are read, in validate.
      case 3: {
        auto j = v.to_json();
        if (!j) return tl::unexpected(j.error());
        s.default_value = std::move(*j);
        return {};
      }
      case 5: {
        auto l = read_list<std::string>(v, [](const N& e) { return read_text(e); });
        if (!l) return tl::unexpected(l.error());
        s.options = std::move(*l);
        return {};
      }
      case 6:
      case 7: {
        auto x = read_optional_number(v);
        if (!x) return tl::unexpected(x.error());
        (i == 6 ? s.min : s.max) = *x;
        return {};
      }
      default: {
        auto t = read_text(v);
        if (!t) return tl::unexpected(t.error());
        (i == 0 ? s.id : i == 1 ? s.label : s.description) = std::move(*t);
        return {};
      }
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return s;
}

// Needs id and name; a field not given keeps the value a new Manifest has.
template <class N>
R<Manifest> read_manifest(const N& n) {
  static constexpr std::array<std::string_view, 8> fields{"id",     "name",      "version", "description",
                                                          "author", "tab_title", "columns", "settings"};
  Manifest m;
  auto ok = read_record(n, "Manifest", fields, {0, 1}, [&](std::size_t i, const N& v) -> R<void> {
    switch (i) {
      case 5: {
        auto t = read_optional_text(v);
        if (!t) return tl::unexpected(t.error());
        m.tab_title = std::move(*t);
        return {};
      }
      case 6: {
        auto l = read_list<ColumnSpec>(v, [](const N& e) { return read_column(e); });
        if (!l) return tl::unexpected(l.error());
        m.columns = std::move(*l);
        return {};
      }
      case 7: {
        auto l = read_list<SettingSpec>(v, [](const N& e) { return read_setting(e); });
        if (!l) return tl::unexpected(l.error());
        m.settings = std::move(*l);
        return {};
      }
      default: {
        auto t = read_text(v);
        if (!t) return tl::unexpected(t.error());
        // Indexed by field number, so the first five entries of `fields` must stay these five, in
        // this order. Indices 5 to 7 have cases of their own and never get here.
        std::string* f[] = {&m.id, &m.name, &m.version, &m.description, &m.author};
        *f[i] = std::move(*t);
        return {};
      }
    }
  });
  if (!ok) return tl::unexpected(ok.error());
  return m;
}

// "string \"a\\\"b\"": the text quoted with ", \ and control characters escaped.
std::string quoted(std::string_view s);

}  // namespace brinvalk::plugins::manifest::reader
