/*
 * Reads an enum whose variant name is stored among its own members or, in the array form, as the
 * first element. The tag becomes an index into words, and everything else is collected in rest.
 * For tag `t`, {"a":1,"t":"x"} gives the index of x and a rest of {"a":1}.
 */
#include "brinvalk/core/json/enums.hpp"

namespace brinvalk::core::json::detail {

bool read_tagged_parts(Source& s, std::string_view name, std::string_view tag,
                       std::span<const std::string_view> words, std::size_t& index, Value& rest) {
  Form form;
  if (!s.begin(form, "internally tagged enum " + std::string(name), true, true)) return false;
  if (form == Form::Object) {
    rest = Value::object();
    bool have_tag = false;
    for (;;) {
      bool has;
      std::string_view key;
      if (!s.next_key(has, key)) return false;
      if (!has) break;
      if (key == tag) {
        if (have_tag) return s.fail("duplicate field `" + std::string(tag) + "`");
        if (!s.colon() || !s.read_identifier(words, index)) return false;
        have_tag = true;
        continue;
      }
      // Copied before the value is read, because key may view a buffer that the read uses again.
      std::string k(key);
      Value v;
      if (!s.colon() || !s.read_value(v, true)) return false;
      rest.as_object().emplace_back(std::move(k), std::move(v));
    }
    if (!s.end_object()) return false;
    if (!have_tag) return s.fail("missing field `" + std::string(tag) + "`");
    return true;
  }
  rest = Value::array();
  bool has;
  if (!s.next_element(has)) return false;
  // end_array runs first, so an error in closing the array is reported before the missing tag.
  if (!has) return s.end_array(0) && s.fail("missing field `" + std::string(tag) + "`");
  if (!s.read_identifier(words, index)) return false;
  for (;;) {
    if (!s.next_element(has)) return false;
    if (!has) break;
    Value v;
    if (!s.read_value(v, true)) return false;
    rest.push_back(std::move(v));
  }
  // The tag was read but is not in rest, hence the added one: ["x",1,2] leaves two values in rest
  // and counts three.
  return s.end_array(rest.as_array().size() + 1);
}

}  // namespace brinvalk::core::json::detail
