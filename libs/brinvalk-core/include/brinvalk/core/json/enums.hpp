#pragma once
// Enumerations:
// - plain words (an enum class with values 0..N-1), written as the word:
//     BRINVALK_JSON_ENUM(brinvalk::core::CrawlMode, "CrawlMode", "site", "list")
// - externally tagged variants (std::variant of alternatives): a variant
//   without data is written as its word, one with data as {"word": data};
//   declare VariantInfo<V> with `words` and `kinds`, then BRINVALK_JSON_VARIANT(V)
// - internally tagged ({"type": "http", ...fields}): TaggedInfo<T> with `name`,
//   `tag` and `words`, then BRINVALK_JSON_TAGGED(T); T is an enum class (words
//   only) or a std::variant of records.
// - words of which some carry one value, all of the same type: a record
//   { Kind kind; D data; } whose Kind has BRINVALK_JSON_ENUM; declare
//   DataEnumInfo<T> with `kind`, `data` (member pointers) and `kinds` (Unit or
//   Newtype per word), then BRINVALK_JSON_DATA_ENUM(T).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "brinvalk/core/json/record.hpp"

namespace brinvalk::core::json {

template <class E>
struct EnumInfo;  // static constexpr std::string_view name; static constexpr std::string_view words[];

template <class E>
std::string_view enum_word(E v) {
  return EnumInfo<E>::words[static_cast<std::size_t>(v)];
}

template <class E>
struct EnumCodec {
  static bool read(Source& s, E& v) {
    std::size_t idx;
    bool with_data;
    if (!s.begin_enum(EnumInfo<E>::words, idx, with_data)) return false;
    if (with_data && !s.read_unit()) return false;
    if (!s.end_enum(with_data)) return false;
    v = static_cast<E>(idx);
    return true;
  }
  static void write(Writer& w, E v) { w.string(enum_word(v)); }
};

enum class VariantKind : std::uint8_t { Unit, Newtype, Struct };

template <class V>
struct VariantInfo;  // static constexpr std::string_view words[]; static constexpr VariantKind kinds[];

template <class V>
struct VariantCodec;

template <class... A>
struct VariantCodec<std::variant<A...>> {
  using V = std::variant<A...>;
  using Info = VariantInfo<V>;

  static bool read(Source& s, V& v) {
    std::size_t idx;
    bool with_data;
    if (!s.begin_enum(Info::words, idx, with_data)) return false;
    bool ok = read_alt(s, v, idx, with_data, std::index_sequence_for<A...>{});
    return ok && s.end_enum(with_data);
  }

  static void write(Writer& w, const V& v) {
    std::visit(
        [&](const auto& alt) {
          using T = std::decay_t<decltype(alt)>;
          constexpr std::size_t i = index_of<T>();
          if (Info::kinds[i] == VariantKind::Unit) return w.string(Info::words[i]);
          w.begin_object();
          w.key(Info::words[i]);
          if constexpr (requires { Codec<T>::write(w, alt); }) Codec<T>::write(w, alt);
          w.end_object();
        },
        v);
  }

 private:
  template <class T, std::size_t I = 0>
  static constexpr std::size_t index_of() {
    if constexpr (std::is_same_v<T, std::variant_alternative_t<I, V>>) return I;
    else return index_of<T, I + 1>();
  }

  template <std::size_t I>
  static bool read_one(Source& s, V& v, bool with_data) {
    using T = std::variant_alternative_t<I, V>;
    VariantKind kind = Info::kinds[I];
    if (!with_data) {
      if (kind == VariantKind::Newtype) return s.fail("invalid type: unit variant, expected newtype variant");
      if (kind == VariantKind::Struct) return s.fail("invalid type: unit variant, expected struct variant");
      v.template emplace<I>();
      return true;
    }
    if (kind == VariantKind::Unit) {
      v.template emplace<I>();
      return s.read_unit();
    }
    if constexpr (requires(T& t) { Codec<T>::read(s, t); }) {
      T alt{};
      if (!Codec<T>::read(s, alt)) return false;
      v.template emplace<I>(std::move(alt));
      return true;
    } else {
      return false;
    }
  }

  template <std::size_t... I>
  static bool read_alt(Source& s, V& v, std::size_t idx, bool with_data, std::index_sequence<I...>) {
    bool ok = false;
    ((I == idx ? (ok = read_one<I>(s, v, with_data), true) : false) || ...);
    return ok;
  }
};

template <class T>
struct DataEnumInfo;  // static constexpr auto kind, data; static constexpr VariantKind kinds[];

template <class T>
struct DataEnumCodec {
  using Info = DataEnumInfo<T>;
  using Kind = typename member_traits<std::remove_cv_t<decltype(Info::kind)>>::type;
  using Data = typename member_traits<std::remove_cv_t<decltype(Info::data)>>::type;

  static bool read(Source& s, T& v) {
    std::size_t idx;
    bool with_data;
    if (!s.begin_enum(EnumInfo<Kind>::words, idx, with_data)) return false;
    v = T{};
    v.*Info::kind = static_cast<Kind>(idx);
    if (Info::kinds[idx] == VariantKind::Unit) {
      if (with_data && !s.read_unit()) return false;
    } else {
      if (!with_data) return s.fail("invalid type: unit variant, expected newtype variant");
      if (!Codec<Data>::read(s, v.*Info::data)) return false;
    }
    return s.end_enum(with_data);
  }

  static void write(Writer& w, const T& v) {
    auto idx = static_cast<std::size_t>(v.*Info::kind);
    if (Info::kinds[idx] == VariantKind::Unit) return w.string(EnumInfo<Kind>::words[idx]);
    w.begin_object();
    w.key(EnumInfo<Kind>::words[idx]);
    Codec<Data>::write(w, v.*Info::data);
    w.end_object();
  }
};

template <class T>
struct TaggedInfo;  // static constexpr std::string_view name, tag; static constexpr std::string_view words[];

namespace detail {
// Reads the tag and buffers the other members (or elements) of an internally
// tagged record; `rest` keeps repeated keys.
bool read_tagged_parts(Source& s, std::string_view name, std::string_view tag,
                       std::span<const std::string_view> words, std::size_t& index, Value& rest);
}

template <class T>
struct TaggedCodec {
  using Info = TaggedInfo<T>;

  static bool read(Source& s, T& v) {
    std::size_t idx;
    Value rest;
    if (!detail::read_tagged_parts(s, Info::name, Info::tag, Info::words, idx, rest)) return false;
    if constexpr (std::is_enum_v<T>) {
      // Words without fields: members beside the tag are ignored, but the
      // array form allows nothing after the word.
      if (rest.is_array() && !rest.as_array().empty())
        return s.fail("invalid length " + std::to_string(rest.as_array().size()) + ", expected 0 elements in sequence");
      v = static_cast<T>(idx);
      return true;
    } else {
      return read_alt(s, v, idx, rest, std::make_index_sequence<std::variant_size_v<T>>{});
    }
  }

  static void write(Writer& w, const T& v) {
    w.begin_object();
    w.key(Info::tag);
    if constexpr (std::is_enum_v<T>) {
      w.string(Info::words[static_cast<std::size_t>(v)]);
    } else {
      w.string(Info::words[v.index()]);
      std::visit([&](const auto& alt) { write_record_fields(w, &alt, Codec<std::decay_t<decltype(alt)>>::desc()); }, v);
    }
    w.end_object();
  }

 private:
  template <std::size_t I>
  static bool read_one(Source& s, T& v, const Value& rest) {
    using A = std::variant_alternative_t<I, T>;
    ValueSource content(rest, true, s.null_word());
    A alt{};
    if (!Codec<A>::read(content, alt)) return s.adopt(std::move(content.error));
    v.template emplace<I>(std::move(alt));
    return true;
  }
  template <std::size_t... I>
  static bool read_alt(Source& s, T& v, std::size_t idx, const Value& rest, std::index_sequence<I...>) {
    bool ok = false;
    ((I == idx ? (ok = read_one<I>(s, v, rest), true) : false) || ...);
    return ok;
  }
};

}  // namespace brinvalk::core::json

#define BRINVALK_JSON_ENUM(E, NAME, ...)                                                \
  template <>                                                                           \
  struct brinvalk::core::json::EnumInfo<E> {                                            \
    static constexpr std::string_view name = NAME;                                      \
    static constexpr std::string_view words[] = {__VA_ARGS__};                          \
  };                                                                                    \
  template <>                                                                           \
  struct brinvalk::core::json::Codec<E> : brinvalk::core::json::EnumCodec<E> {};

#define BRINVALK_JSON_VARIANT(V) \
  template <>                    \
  struct brinvalk::core::json::Codec<V> : brinvalk::core::json::VariantCodec<V> {};

#define BRINVALK_JSON_DATA_ENUM(T) \
  template <>                      \
  struct brinvalk::core::json::Codec<T> : brinvalk::core::json::DataEnumCodec<T> {};

#define BRINVALK_JSON_TAGGED(T) \
  template <>                   \
  struct brinvalk::core::json::Codec<T> : brinvalk::core::json::TaggedCodec<T> {};
