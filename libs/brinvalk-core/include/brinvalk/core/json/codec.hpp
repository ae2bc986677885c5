/*
 * Maps C++ values to JSON and back through one Codec specialisation per type, each a static read
 * and write. Container codecs call the codec of their element type, so nested types resolve at
 * compile time and a type without a codec does not compile. The Source carries the read position
 * through the whole descent, and a read that returns false is passed up at once. The target may
 * then be partly filled, so callers must not use it after a failure.
 */
#pragma once
// How each C++ type is read and written. Primitives and containers are here;
// records, enumerations and variants get their codecs from the declarations
// in record.hpp and enums.hpp.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brinvalk/core/config/start_urls.hpp"
#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/core/json/source.hpp"
#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/json/writer.hpp"

namespace brinvalk::core::json {

// Specialised per type: static bool read(Source&, T&); static void write(Writer&, const T&).
template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<bool> {
  static bool read(Source& s, bool& v) { return s.read_bool(v); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

// The name handed to the Source as the expected type, chosen by size alone: a two-byte type gives
// "u16".
template <class T>
constexpr std::string_view uint_name() {
  if constexpr (sizeof(T) == 1) return "u8";
  else if constexpr (sizeof(T) == 2) return "u16";
  else if constexpr (sizeof(T) == 4) return "u32";
  else return "u64";
}

// Selected by trait, so size_t and uint64_t are both covered even where they are distinct types.
// bool counts as unsigned and is excluded because it has its own codec.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static bool read_named(Source& s, T& v, std::string_view name) {
    std::uint64_t u;
    // The limit passed here is what keeps the cast below lossless: 255 for a uint8_t.
    if (!s.read_u64(u, std::numeric_limits<T>::max(), name)) return false;
    v = static_cast<T>(u);
    return true;
  }
  static bool read(Source& s, T& v) { return read_named(s, v, uint_name<T>()); }
  static void write(Writer& w, T v) { w.uint(v); }
};

// The other signed widths have no codec here, so an int field needs one before it compiles.
template <>
struct Codec<std::int64_t> {
  static bool read(Source& s, std::int64_t& v) { return s.read_i64(v, "i64"); }
  static void write(Writer& w, std::int64_t v) { w.sint(v); }
};

template <>
struct Codec<double> {
  static bool read(Source& s, double& v) { return s.read_f64(v, "f64"); }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
  static bool read(Source& s, float& v) {
    double d;
    if (!s.read_f64(d, "f32")) return false;
    // Rounds to the nearest float. 1e39 is a finite double but lies above the float maximum of
    // about 3.4e38, so the check below refuses it; v has been overwritten by then.
    v = static_cast<float>(d);
    // A finite number beyond f32's range would turn into infinity, which
    // could not be written back.
    if (std::isinf(v) && std::isfinite(d)) return s.fail("invalid value: " + describe_float(d) + ", expected f32");
    return true;
  }
  static void write(Writer& w, float v) { w.f32(v); }
};

template <>
struct Codec<std::string> {
  static bool read(Source& s, std::string& v) { return s.read_string(v, "a string"); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<std::filesystem::path> {
  static bool read(Source& s, std::filesystem::path& v);
  static void write(Writer& w, const std::filesystem::path& v);
};

// Instants: UTC, RFC 3339 ending in "Z".
template <>
struct Codec<DateTime> {
  static bool read(Source& s, DateTime& v);
  static void write(Writer& w, const DateTime& v);
};

// Local date-times: no zone.
template <>
struct Codec<LocalDateTime> {
  static bool read(Source& s, LocalDateTime& v);
  static void write(Writer& w, const LocalDateTime& v);
};

// Weekdays: "Mon" … "Sun".
template <>
struct Codec<Weekday> {
  static bool read(Source& s, Weekday& v);
  static void write(Writer& w, Weekday v);
};

template <>
struct Codec<Value> {
  static bool read(Source& s, Value& v) { return s.read_value(v, false); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Source& s, std::optional<T>& v) {
    // Kept apart from the return value: false from take_null means the read failed, was_null means
    // a null stood there.
    bool was_null;
    if (!s.take_null(was_null)) return false;
    if (was_null) {
      v.reset();
      return true;
    }
    // The value is made first and filled in place, so T must be default-constructible, and a
    // failed read leaves the optional engaged.
    v.emplace();
    return Codec<T>::read(s, *v);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (!v) return w.null();
    if constexpr (std::is_floating_point_v<T>) {
      // An optional number that is not finite reads back as absent.
      if (!std::isfinite(*v)) return w.null();
    }
    Codec<T>::write(w, *v);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Source& s, std::vector<T>& v) {
    Form form;
    if (!s.begin(form, "a sequence", false, true)) return false;
    // Cleared only once a sequence has begun, so a value of another form leaves the old elements
    // alone.
    v.clear();
    for (;;) {
      bool has;
      if (!s.next_element(has)) return false;
      if (!has) break;
      // Each element is read straight into its slot. This rules out vector<bool>, whose back()
      // gives a proxy that cannot bind to bool&.
      v.emplace_back();
      if (!Codec<T>::read(s, v.back())) return false;
    }
    return s.end_array(v.size());
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

template <>
struct Codec<StartUrls> {
  static bool read(Source& s, StartUrls& v) {
    // Read into a plain list first: a failure leaves v as it was, and assign gives v a new list,
    // so copies sharing the old one do not change.
    std::vector<std::string> urls;
    if (!Codec<std::vector<std::string>>::read(s, urls)) return false;
    v.assign(std::move(urls));
    return true;
  }
  // Goes through the const view and not edit(), which would copy a shared list just to write it.
  static void write(Writer& w, const StartUrls& v) { Codec<std::vector<std::string>>::write(w, v.vector()); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(Source& s, std::pair<A, B>& v) {
    Form form;
    if (!s.begin(form, "a tuple of size 2", false, true)) return false;
    bool has;
    if (!s.next_element(has)) return false;
    // The array is closed before the length error is raised; if closing fails, the && skips that
    // error. Either way the pair is refused.
    if (!has) return s.end_array(0) && s.fail("invalid length 0, expected a tuple of size 2");
    if (!Codec<A>::read(s, v.first)) return false;
    if (!s.next_element(has)) return false;
    if (!has) return s.end_array(1) && s.fail("invalid length 1, expected a tuple of size 2");
    if (!Codec<B>::read(s, v.second)) return false;
    // [7, 0.8] fills first and second. No further element is asked for, so a third one is left for
    // end_array to judge.
    return s.end_array(2);
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

// Map with string keys, sorted by key. A repeated key replaces the earlier entry.
template <class V>
struct Codec<std::map<std::string, V>> {
  static bool read(Source& s, std::map<std::string, V>& m) {
    Form form;
    if (!s.begin(form, "a map", true, false)) return false;
    m.clear();
    for (;;) {
      bool has;
      std::string_view key;
      if (!s.next_key(has, key)) return false;
      if (!has) break;
      // Copied before the source moves on, so the key does not depend on how long the view lasts.
      std::string k(key);
      if (!s.colon()) return false;
      // A new value for each key, so nothing carries over from the entry before.
      V val{};
      if (!Codec<V>::read(s, val)) return false;
      m.insert_or_assign(std::move(k), std::move(val));
    }
    return s.end_object();
  }
  static void write(Writer& w, const std::map<std::string, V>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

// Map with string keys in insertion order.
template <class V>
struct OrderedMap : std::vector<std::pair<std::string, V>> {
  using std::vector<std::pair<std::string, V>>::vector;
  // A linear scan; the pointer is void once an added entry makes the vector reallocate.
  const V* find(std::string_view k) const {
    for (const auto& e : *this)
      if (e.first == k) return &e.second;
    return nullptr;
  }
  // A known key keeps its place: setting a, b, then a again leaves a first with the new value. The
  // inherited emplace_back makes no such check and can store a key twice.
  void set(std::string k, V v) {
    for (auto& e : *this)
      if (e.first == k) {
        e.second = std::move(v);
        return;
      }
    this->emplace_back(std::move(k), std::move(v));
  }
};

template <class V>
struct Codec<OrderedMap<V>> {
  static bool read(Source& s, OrderedMap<V>& m) {
    Form form;
    if (!s.begin(form, "a map", true, false)) return false;
    m.clear();
    // Past a few keys an index finds a repeated key, so that a map of a
    // hundred thousand keys (a page's Open Graph tags) reads in linear time.
    constexpr std::size_t kScanned = 16;
    // Holds positions, not pointers, because m reallocates as it grows. It stays empty until m has
    // 16 entries.
    std::unordered_map<std::string, std::size_t> index;
    for (;;) {
      bool has;
      std::string_view key;
      if (!s.next_key(has, key)) return false;
      if (!has) break;
      std::string k(key);
      if (!s.colon()) return false;
      V val{};
      if (!Codec<V>::read(s, val)) return false;
      // The map never shrinks during a read, so once it holds 16 entries set() is not used again
      // and cannot add a key the index misses.
      if (m.size() < kScanned) {
        m.set(std::move(k), std::move(val));
        continue;
      }
      if (index.empty())
        for (std::size_t i = 0; i < m.size(); ++i) index.emplace(m[i].first, i);
      // With 16 entries stored, a new key is indexed at 16, the slot emplace_back fills next; a
      // repeated key gives its old position and only the value changes. k is copied into the index
      // here, so it can still be moved into m afterwards.
      const auto [at, fresh] = index.try_emplace(k, m.size());
      if (fresh) m.emplace_back(std::move(k), std::move(val));
      else m[at->second].second = std::move(val);
    }
    return s.end_object();
  }
  static void write(Writer& w, const OrderedMap<V>& m) {
    w.begin_object();
    // Written in stored order, so reading and writing a map again keeps the order of its keys.
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

}  // namespace brinvalk::core::json
