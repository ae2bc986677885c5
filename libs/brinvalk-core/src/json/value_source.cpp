/*
 * Offers the reading calls of the text parser over a Value tree that already exists. cur_ points
 * to the one value waiting to be read: next_key, next_element and begin_enum set it, and a read
 * takes it. frames_ remembers each open container and the index of its next entry. Syntax needs no
 * checks here, so errors concern types, ranges, lengths and names, and those raised here carry no
 * text position.
 */
#include <limits>

#include "brinvalk/core/json/number_format.hpp"
#include "brinvalk/core/json/source.hpp"

namespace brinvalk::core::json {
namespace {

std::string message(std::string_view kind, std::string_view what, std::string_view expected) {
  std::string m(kind);
  m += what;
  m += ", expected ";
  m += expected;
  return m;
}

}  // namespace

// Line and column are 0 because a tree has no place in a text.
bool ValueSource::fail(std::string msg) {
  error = Error{std::move(msg), 0, 0};
  return false;
}

bool ValueSource::adopt(Error e) {
  error = std::move(e);
  return false;
}

// Clears cur_, so a value can be read only once. Callers use the result without a null check and
// so must have a value waiting.
const Value* ValueSource::take() {
  const Value* v = cur_;
  cur_ = nullptr;
  return v;
}

bool ValueSource::invalid_type(const Value& v, std::string_view expected) {
  return fail(message("invalid type: ", describe_value(v, null_word_), expected));
}

bool ValueSource::read_bool(bool& out) {
  const Value* v = take();
  if (!v->is_bool()) return invalid_type(*v, "a boolean");
  out = v->as_bool();
  return true;
}

// A value stored as Int is refused whatever its number is; only UInt is compared with max.
bool ValueSource::read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const Value* v = take();
  switch (v->type()) {
    case Value::Type::UInt:
      if (v->as_uint() > max) return fail(message("invalid value: ", describe_value(*v, null_word_), expected));
      out = v->as_uint();
      return true;
    case Value::Type::Int: return fail(message("invalid value: ", describe_value(*v, null_word_), expected));
    default: return invalid_type(*v, expected);
  }
}

bool ValueSource::read_i64(std::int64_t& out, std::string_view expected) {
  const Value* v = take();
  switch (v->type()) {
    case Value::Type::UInt:
      // Checked before the cast, which would make values above 9223372036854775807 negative.
      if (v->as_uint() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return fail(message("invalid value: ", describe_value(*v, null_word_), expected));
      out = static_cast<std::int64_t>(v->as_uint());
      return true;
    case Value::Type::Int: out = v->as_int(); return true;
    default: return invalid_type(*v, expected);
  }
}

bool ValueSource::read_f64(double& out, std::string_view expected) {
  const Value* v = take();
  if (!v->is_number()) return invalid_type(*v, expected);
  out = v->as_double();
  return true;
}

bool ValueSource::read_string(std::string& out, std::string_view expected) {
  const Value* v = take();
  if (!v->is_string()) return invalid_type(*v, expected);
  out = v->as_string();
  return true;
}

// Takes the value only if it is null; otherwise cur_ stays set for the read that follows.
bool ValueSource::take_null(bool& was_null) {
  was_null = cur_->is_null();
  if (was_null) cur_ = nullptr;
  return true;
}

bool ValueSource::read_unit() {
  const Value* v = take();
  if (!v->is_null()) return invalid_type(*v, "unit");
  return true;
}

bool ValueSource::begin(Form& form, std::string_view expected, bool object_ok, bool array_ok) {
  const Value* v = take();
  if (v->is_object() && object_ok) form = Form::Object;
  else if (v->is_array() && array_ok) form = Form::Array;
  else return invalid_type(*v, expected);
  // The frame points into the tree, so the tree must stay alive and unchanged until the container
  // is closed.
  frames_.push_back({v, 0});
  return true;
}

// Sets key and cur_ together, so the member's value is ready as soon as the key is known. The key
// views the tree itself and stays valid while the tree does.
bool ValueSource::next_key(bool& has, std::string_view& key) {
  auto& f = frames_.back();
  const auto& obj = f.container->as_object();
  has = f.next < obj.size();
  if (has) {
    key = obj[f.next].first;
    cur_ = &obj[f.next].second;
    ++f.next;
  }
  return true;
}

bool ValueSource::end_object() {
  frames_.pop_back();
  return true;
}

// f.next moves on when the element is handed out, not when it is read, so an element left unread
// is passed over by the next call.
bool ValueSource::next_element(bool& has) {
  auto& f = frames_.back();
  const auto& arr = f.container->as_array();
  has = f.next < arr.size();
  if (has) cur_ = &arr[f.next++];
  return true;
}

// Fails if elements were left over. With three elements and two read, the message is "invalid
// length 3, expected 2 elements in sequence" when content_ is set, and otherwise one without the
// expected count.
bool ValueSource::end_array(std::size_t read_count) {
  auto f = frames_.back();
  frames_.pop_back();
  std::size_t len = f.container->as_array().size();
  if (f.next >= len) return true;
  if (content_)
    return fail("invalid length " + std::to_string(len) + ", expected " + std::to_string(read_count) +
                (read_count == 1 ? " element in sequence" : " elements in sequence"));
  return fail("invalid length " + std::to_string(len) + ", expected fewer elements in array");
}

bool ValueSource::skip() {
  cur_ = nullptr;
  return true;
}

// Copies the whole subtree. The duplicates flag has no effect, since the members are taken as the
// tree holds them.
bool ValueSource::read_value(Value& out, bool) {
  out = *take();
  return true;
}

bool ValueSource::begin_enum(std::span<const std::string_view> words, std::size_t& index, bool& with_data) {
  const Value* v = take();
  std::string_view word;
  if (v->is_string()) {
    word = v->as_string();
    with_data = false;
  } else if (v->is_object()) {
    const auto& obj = v->as_object();
    // The single key is the variant name, so an empty map or one with two keys is ambiguous and
    // refused.
    if (obj.size() != 1) return fail("invalid value: map, expected map with a single key");
    word = obj[0].first;
    // The data becomes the waiting value without a frame, because there are no further members to
    // step through.
    cur_ = &obj[0].second;
    with_data = true;
  } else {
    return invalid_type(*v, "string or map");
  }
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) {
      index = i;
      return true;
    }
  return fail(unknown_variant_message(word, words));
}

bool ValueSource::read_identifier(std::span<const std::string_view> words, std::size_t& index) {
  const Value* v = take();
  if (!v->is_string()) return invalid_type(*v, "variant identifier");
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == v->as_string()) {
      index = i;
      return true;
    }
  return fail(unknown_variant_message(v->as_string(), words));
}

}  // namespace brinvalk::core::json
