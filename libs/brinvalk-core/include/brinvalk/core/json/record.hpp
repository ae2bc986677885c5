#pragma once
// Record descriptors: one table per record type (key, member, presence,
// defaults) from which the object reader, the array-form reader and the
// writer are all derived.
//
// Declare in the record's header, at global scope:
//   BRINVALK_JSON_RECORD(brinvalk::core::Thresholds)
// and define the table once in a .cpp:
//   BRINVALK_JSON_DESCRIBE(brinvalk::core::Thresholds) {
//     return json::record<Thresholds>("Thresholds", {
//         json::field<&Thresholds::title_max_chars>("title_max_chars").usize(),
//         ...}, json::record_default);
//   }
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "brinvalk/core/json/codec.hpp"

namespace brinvalk::core::json {

struct FieldDesc;
class SchemaGen;
using FieldReadFn = bool (*)(Source&, void* obj, const FieldDesc&);
using FieldWriteFn = void (*)(Writer&, const void* obj, const FieldDesc&);
using FieldDefaultFn = void (*)(void* obj);
// The published JSON Schema of a field's value (brinvalk/core/json/schema.hpp).
using FieldSchemaFn = Value (*)(SchemaGen&, const FieldDesc&);

enum class Presence : std::uint8_t {
  Required,  // missing: the missing-field error
  Optional,  // std::optional member: missing in an object is absent; the array form still needs it
  Default,   // missing: the member keeps its initial value (or default_fn's)
};

struct FieldDesc {
  std::string_view key;
  Presence presence = Presence::Required;
  bool usize = false;    // 64-bit size: errors name "usize"
  bool lenient = false;  // list whose unreadable elements are dropped
  FieldReadFn read = nullptr;
  FieldWriteFn write = nullptr;
  FieldDefaultFn default_fn = nullptr;
  std::string_view description;     // published with the schema; empty: none
  FieldSchemaFn schema = nullptr;   // set by records that publish a schema

  FieldDesc& as_usize() { usize = true; return *this; }
  FieldDesc& with_default(FieldDefaultFn fn = nullptr) {
    presence = Presence::Default;
    default_fn = fn;
    return *this;
  }
  FieldDesc& lenient_list() { lenient = true; return *this; }
  FieldDesc& describe(std::string_view text) { description = text; return *this; }
  FieldDesc& schema_with(FieldSchemaFn fn) { schema = fn; return *this; }
};

struct RecordDesc {
  std::string name;        // "CrawlConfig"
  std::string expecting;   // "struct CrawlConfig" or "struct variant ScheduleSpec::Daily"
  std::string length_text; // "struct CrawlConfig with 50 elements"
  bool record_default = false;  // every missing field keeps the record's default
  // Fields of an enumeration variant that a parsed value must give as an
  // object: the array form is for JSON text only.
  bool object_only_from_value = false;
  void (*reset)(void* obj) = nullptr;  // sets obj to the record's starting value
  // The compact JSON text of the record a keyed read of {} would start from
  // (defaults applied, required fields as constructed): published defaults.
  std::string (*starting_text)(const RecordDesc& self) = nullptr;
  std::vector<FieldDesc> fields;

  int find(std::string_view key, std::size_t hint = 0) const;
};

bool read_record(Source& s, void* obj, const RecordDesc& d);
void write_record(Writer& w, const void* obj, const RecordDesc& d);
// The members alone, inside an object the caller has opened.
void write_record_fields(Writer& w, const void* obj, const RecordDesc& d);

template <class M>
struct member_traits;
template <class C, class F>
struct member_traits<F C::*> {
  using owner = C;
  using type = F;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

namespace detail {

template <class F>
bool read_lenient(Source& s, F& list) {
  if constexpr (is_vector<F>::value) {
    using E = typename F::value_type;
    Form form;
    if (!s.begin(form, "a sequence", false, true)) return false;
    list.clear();
    for (;;) {
      bool has;
      if (!s.next_element(has)) return false;
      if (!has) break;
      Value v;
      if (!s.read_value(v, false)) return false;
      ValueSource element(v, false, s.null_word());
      E e{};
      if (Codec<E>::read(element, e)) list.push_back(std::move(e));
    }
    return s.end_array(list.size());
  } else {
    return Codec<F>::read(s, list);
  }
}

template <auto M>
bool read_member(Source& s, void* obj, const FieldDesc& f) {
  using C = typename member_traits<decltype(M)>::owner;
  using F = typename member_traits<decltype(M)>::type;
  F& m = static_cast<C*>(obj)->*M;
  if constexpr (std::is_same_v<F, std::uint64_t>) {
    if (f.usize) return Codec<std::uint64_t>::read_named(s, m, "usize");
  } else if constexpr (std::is_same_v<F, std::optional<std::uint64_t>>) {
    if (f.usize) {
      bool was_null;
      if (!s.take_null(was_null)) return false;
      if (was_null) {
        m.reset();
        return true;
      }
      m.emplace();
      return Codec<std::uint64_t>::read_named(s, *m, "usize");
    }
  }
  if (f.lenient) return read_lenient(s, m);
  return Codec<F>::read(s, m);
}

template <auto M>
void write_member(Writer& w, const void* obj, const FieldDesc&) {
  using C = typename member_traits<decltype(M)>::owner;
  using F = typename member_traits<decltype(M)>::type;
  Codec<F>::write(w, static_cast<const C*>(obj)->*M);
}

}  // namespace detail

template <auto M>
FieldDesc field(std::string_view key) {
  using F = typename member_traits<decltype(M)>::type;
  FieldDesc f;
  f.key = key;
  f.presence = is_optional<F>::value ? Presence::Optional : Presence::Required;
  f.read = &detail::read_member<M>;
  f.write = &detail::write_member<M>;
  return f;
}

struct RecordDefaultTag {};
inline constexpr RecordDefaultTag record_default{};

// A record whose missing fields follow their own presence rules; its
// starting value is T{}.
template <class T>
RecordDesc record(std::string name, std::initializer_list<FieldDesc> fields, std::string expecting = {}) {
  RecordDesc d;
  d.name = std::move(name);
  d.expecting = expecting.empty() ? "struct " + d.name : std::move(expecting);
  d.fields = fields;
  d.length_text = d.expecting + " with " + std::to_string(d.fields.size()) +
                  (d.fields.size() == 1 ? " element" : " elements");
  d.reset = [](void* obj) { *static_cast<T*>(obj) = T{}; };
  d.starting_text = [](const RecordDesc& self) {
    T t{};
    self.reset(&t);
    for (const auto& f : self.fields)
      if (f.default_fn) f.default_fn(&t);
    Writer w(false);
    write_record(w, &t, self);
    return w.text();
  };
  return d;
}

// A record whose every missing field takes its value from `make()`.
template <class T, T (*Make)()>
RecordDesc record_with_default(std::string name, std::initializer_list<FieldDesc> fields, std::string expecting = {}) {
  RecordDesc d = record<T>(std::move(name), fields, std::move(expecting));
  d.record_default = true;
  d.reset = [](void* obj) { *static_cast<T*>(obj) = Make(); };
  return d;
}

template <class T>
struct RecordCodec {
  static const RecordDesc& desc();
  static bool read(Source& s, T& v) { return read_record(s, &v, desc()); }
  static void write(Writer& w, const T& v) { write_record(w, &v, desc()); }
};

}  // namespace brinvalk::core::json

#define BRINVALK_JSON_RECORD(T)                                                          \
  template <>                                                                            \
  struct brinvalk::core::json::Codec<T> : brinvalk::core::json::RecordCodec<T> {};       \
  template <>                                                                            \
  const brinvalk::core::json::RecordDesc& brinvalk::core::json::RecordCodec<T>::desc();

#define BRINVALK_JSON_CAT_(a, b) a##b
#define BRINVALK_JSON_CAT(a, b) BRINVALK_JSON_CAT_(a, b)
#define BRINVALK_JSON_DESCRIBE(T) BRINVALK_JSON_DESCRIBE_AS(T, BRINVALK_JSON_CAT(brinvalk_describe_, __LINE__))
#define BRINVALK_JSON_DESCRIBE_AS(T, fn)                                                  \
  static brinvalk::core::json::RecordDesc fn();                                           \
  template <>                                                                             \
  const brinvalk::core::json::RecordDesc& brinvalk::core::json::RecordCodec<T>::desc() {  \
    static const brinvalk::core::json::RecordDesc d = fn();                               \
    return d;                                                                             \
  }                                                                                       \
  static brinvalk::core::json::RecordDesc fn()
