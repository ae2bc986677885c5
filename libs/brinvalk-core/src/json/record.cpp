/*
 * Reads and writes structs through a table of field descriptors. Reading resets the object, then
 * fills it from a JSON object by key or from an array by position, and settles absent fields by
 * their defaults. Writing follows the declared field order.
 */
#include "brinvalk/core/json/record.hpp"

#include <bitset>

namespace brinvalk::core::json {

int RecordDesc::find(std::string_view key, std::size_t hint) const {
  // Keys usually come in declared order: try the one after the last match first.
  if (hint < fields.size() && fields[hint].key == key) return static_cast<int>(hint);
  // An unexpected order costs a linear scan; -1 means the key is unknown.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].key.size() == key.size() && fields[i].key == key) return static_cast<int>(i);
  return -1;
}

namespace {

// A field's own default wins. Otherwise a record default is already in place from the reset in
// read_record, and only then does presence decide whether absence is an error.
bool apply_missing(Source& s, void* obj, const RecordDesc& d, const FieldDesc& f) {
  if (f.default_fn) {
    f.default_fn(obj);
    return true;
  }
  if (d.record_default) return true;
  switch (f.presence) {
    case Presence::Required: return s.fail("missing field `" + std::string(f.key) + "`");
    case Presence::Optional:
    case Presence::Default: return true;
  }
  return true;
}

}  // namespace

bool read_record(Source& s, void* obj, const RecordDesc& d) {
  // Has to come first, since absent fields may keep what it sets. A failed read therefore leaves
  // obj reset and perhaps partly filled.
  d.reset(obj);
  Form form;
  if (!s.begin(form, d.expecting, true, s.is_text() || !d.object_only_from_value)) return false;
  const std::size_t n = d.fields.size();
  if (form == Form::Object) {
    // Indexed by field without a bounds check, so a record may have at most 256 fields.
    std::bitset<256> seen;
    std::size_t hint = 0;
    for (;;) {
      bool has;
      std::string_view key;
      if (!s.next_key(has, key)) return false;
      if (!has) break;
      int i = d.find(key, hint);
      // Unknown keys are ignored, but their value must still be consumed to reach the next key.
      if (i < 0) {
        if (!s.colon() || !s.skip()) return false;
        continue;
      }
      if (seen[i]) return s.fail("duplicate field `" + std::string(key) + "`");
      seen[i] = true;
      hint = static_cast<std::size_t>(i) + 1;
      if (!s.colon()) return false;
      const FieldDesc& f = d.fields[i];
      if (!f.read(s, obj, f)) return false;
    }
    if (!s.end_object()) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i] && !apply_missing(s, obj, d, d.fields[i])) return false;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const FieldDesc& f = d.fields[i];
    bool has;
    if (!s.next_element(has)) return false;
    if (has) {
      if (!f.read(s, obj, f)) return false;
      continue;
    }
    // Stricter than the object form: a missing Optional field without a record default is an error
    // here, while a missing key is accepted there.
    if (d.record_default || f.presence == Presence::Default) {
      if (f.default_fn) f.default_fn(obj);
      continue;
    }
    if (!s.end_array(i)) return false;
    // i is the number of elements read, so two elements for three required fields report length 2.
    return s.fail("invalid length " + std::to_string(i) + ", expected " + d.length_text);
  }
  return s.end_array(n);
}

// Leaves the braces to the caller, so further keys can share the same object.
void write_record_fields(Writer& w, const void* obj, const RecordDesc& d) {
  for (const auto& f : d.fields) {
    w.key(f.key);
    f.write(w, obj, f);
  }
}

void write_record(Writer& w, const void* obj, const RecordDesc& d) {
  w.begin_object();
  write_record_fields(w, obj, d);
  w.end_object();
}

}  // namespace brinvalk::core::json
