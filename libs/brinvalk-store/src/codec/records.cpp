/*
 * Turns crawl records into their stored form and back: page records as JSON inside a compressed
 * blob, smaller records as plain JSON text, states and tabs as fixed words. A page record can be
 * decoded whole or in part. Partial decoding copies the full record's JSON description, swaps the
 * readers of unwanted fields for one that skips, and puts narrower readers on nested fetch and
 * page data. The blob is inflated in full either way; what is saved is building the unwanted
 * values. JSON failures come back as storage errors.
 */
#include "brinvalk/store/codec/records.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "brinvalk/core/records/render_results.hpp"
#include "brinvalk/store/codec/blob.hpp"
#include "brinvalk/store/codec/records_json.hpp"

namespace brinvalk::store::codec {

namespace json = core::json;
using core::CoreError;
using core::unexpected;

namespace {

CoreError storage(const json::Error& e) { return CoreError::storage(e.display()); }

template <class T>
core::Result<T> decode(std::string_view text) {
  auto v = json::from_text<T>(text);
  if (!v) return unexpected(storage(v.error()));
  return std::move(*v);
}

template <class T>
std::string encode(const T& v) {
  json::Writer w(false);
  json::Codec<T>::write(w, v);
  return std::string(w.text());
}

// The fetch result as stored inside a page record: without body, rendered
// HTML and screenshot, copied field by field so the large ones never are.
core::FetchResult stored_fetch(const core::FetchResult& f) {
  // A member not assigned here is written with its default value, so a new FetchResult field
  // reaches the stored record only once it is copied below.
  core::FetchResult s;
  s.url = f.url;
  s.final_url = f.final_url;
  s.status = f.status;
  s.status_text = f.status_text;
  s.headers = f.headers;
  s.request_headers = f.request_headers;
  s.cookies = f.cookies;
  s.content_type = f.content_type;
  s.size_bytes = f.size_bytes;
  s.redirect_chain = f.redirect_chain;
  s.redirect_end_status = f.redirect_end_status;
  s.response_ms = f.response_ms;
  s.error = f.error;
  s.rendered = f.rendered;
  s.console_log = f.console_log;
  s.perf = f.perf;
  s.axe_violations = f.axe_violations;
  s.script_results = f.script_results;
  return s;
}

// Position is the enum value, so "paused" at index 2 is CrawlState value 2. The order must follow
// the enum, and changing a word makes text stored with the old one undecodable.
constexpr std::array<std::string_view, 6> kStateWords = {"idle",      "running",  "paused",
                                                         "analysing", "finished", "failed"};

// The index is what decode_tab_word returns: "internal" gives 0 and "logs" gives 29. Inserting a
// word in the middle shifts the numbers after it. Removing one without lowering the 30 leaves an
// empty last entry, which an empty word would then match.
constexpr std::array<std::string_view, 30> kTabWords = {
    "internal",      "external",        "security",   "response_codes",    "url",
    "page_titles",   "meta_description", "meta_keywords", "h1",            "h2",
    "content",       "images",          "canonicals", "directives",        "hreflang",
    "javascript",    "links",           "amp",        "structured_data",   "social",
    "sitemaps",      "mobile",          "accessibility", "validation",     "custom_search",
    "custom_extraction", "custom_js",   "performance", "geo",              "logs"};

CoreError unknown_word(std::string_view word, std::span<const std::string_view> words) {
  return CoreError::storage(json::unknown_variant_message(word, words));
}

// Moves the source past the value and leaves the target object alone, so the field keeps its
// default.
bool pass_over(json::Source& s, void*, const json::FieldDesc&) { return s.skip(); }

// `full` with the readers of the fields outside `keep` passing their values
// over: presence, defaults and the duplicate and array-form rules stay those
// of the full record.
json::RecordDesc brief_of(const json::RecordDesc& full, std::span<const std::string_view> keep) {
  // Works on a copy because the full description is shared with the complete decoder. A key in
  // `keep` that matches no field is ignored without an error.
  json::RecordDesc d = full;
  for (auto& f : d.fields)
    if (std::find(keep.begin(), keep.end(), f.key) == keep.end()) f.read = pass_over;
  return d;
}

json::RecordDesc brief_of(const json::RecordDesc& full, std::initializer_list<std::string_view> keep) {
  return brief_of(full, std::span<const std::string_view>(keep.begin(), keep.size()));
}

// Replaces the reader of the field `key` (which must be kept).
void read_with(json::RecordDesc& d, std::string_view key, json::FieldReadFn read) {
  // Called on a field outside the kept ones, this would bring back the reading that brief_of
  // turned off.
  for (auto& f : d.fields)
    if (f.key == key) f.read = read;
}

// Declared ahead because the descriptions below store these readers, while the readers themselves
// call the descriptions.
bool read_brief_structured(json::Source& s, void* obj, const json::FieldDesc&);
bool read_brief_data(json::Source& s, void* obj, const json::FieldDesc&);
bool read_brief_fetch(json::Source& s, void* obj, const json::FieldDesc&);
bool read_alternates_data(json::Source& s, void* obj, const json::FieldDesc&);

// Built on the first call and then shared by all threads; initialisation of a local static is
// thread-safe, and the reference stays valid for later decodes.
const json::RecordDesc& brief_structured() {
  static const json::RecordDesc d = brief_of(json::Codec<core::StructuredData>::desc(), {"types"});
  return d;
}

const json::RecordDesc& brief_data() {
  static const json::RecordDesc d = [] {
    auto b = brief_of(json::Codec<core::PageData>::desc(),
                      {"titles", "meta_descriptions", "h1", "word_count", "structured"});
    read_with(b, "structured", read_brief_structured);
    return b;
  }();
  return d;
}

// Used for both the brief and the alternates record, so a key added here is read by both.
const json::RecordDesc& brief_fetch() {
  static const json::RecordDesc d =
      brief_of(json::Codec<core::FetchResult>::desc(), {"status", "redirect_chain", "redirect_end_status"});
  return d;
}

// Keeps the three fields of brief_fetch plus size_bytes.
bool read_status_fetch(json::Source& s, void* obj, const json::FieldDesc&) {
  static const json::RecordDesc d = brief_of(json::Codec<core::FetchResult>::desc(),
                                             {"status", "size_bytes", "redirect_chain", "redirect_end_status"});
  return json::read_record(s, &static_cast<core::PageRecord*>(obj)->fetch, d);
}

const json::RecordDesc& status_record() {
  static const json::RecordDesc d = [] {
    auto b = brief_of(json::Codec<core::PageRecord>::desc(), {"url", "is_internal", "blocked_by_robots", "fetch"});
    read_with(b, "fetch", read_status_fetch);
    return b;
  }();
  return d;
}

const json::RecordDesc& brief_record() {
  static const json::RecordDesc d = [] {
    auto b = brief_of(json::Codec<core::PageRecord>::desc(),
                      {"url", "depth", "fetch", "data", "indexability", "inlinks", "outlinks"});
    read_with(b, "fetch", read_brief_fetch);
    read_with(b, "data", read_brief_data);
    return b;
  }();
  return d;
}

const json::RecordDesc& alternates_record() {
  static const json::RecordDesc d = [] {
    auto b = brief_of(json::Codec<core::PageRecord>::desc(), {"url", "fetch", "data", "indexability"});
    read_with(b, "fetch", read_brief_fetch);
    read_with(b, "data", read_alternates_data);
    return b;
  }();
  return d;
}

// A field reader receives the object that contains the field, here the PageData, and has to pick
// out the member itself.
bool read_brief_structured(json::Source& s, void* obj, const json::FieldDesc&) {
  return json::read_record(s, &static_cast<core::PageData*>(obj)->structured, brief_structured());
}

// As the optional page data reads: null is no data.
bool read_data_with(json::Source& s, void* obj, const json::RecordDesc& desc) {
  auto& data = static_cast<core::PageRecord*>(obj)->data;
  bool was_null;
  // False means the source failed, not that the value was something other than null; that answer
  // is in was_null.
  if (!s.take_null(was_null)) return false;
  if (was_null) {
    data.reset();
    return true;
  }
  // Starts from a fresh PageData, so fields passed over hold defaults rather than anything left
  // from before.
  data.emplace();
  return json::read_record(s, &*data, desc);
}

bool read_brief_data(json::Source& s, void* obj, const json::FieldDesc&) {
  return read_data_with(s, obj, brief_data());
}

bool read_alternates_data(json::Source& s, void* obj, const json::FieldDesc&) {
  static const json::RecordDesc d = brief_of(json::Codec<core::PageData>::desc(),
                                             {"canonicals", "directives", "lang", "hreflang", "canonicals_outside_head"});
  return read_data_with(s, obj, d);
}

bool read_brief_fetch(json::Source& s, void* obj, const json::FieldDesc&) {
  return json::read_record(s, &static_cast<core::PageRecord*>(obj)->fetch, brief_fetch());
}

}  // namespace

// Walks the full record's description so that keys and order match what the decoder expects, and
// replaces only the value of "fetch" with the reduced copy.
core::Result<std::string> page_record_json(const core::PageRecord& record) {
  const json::RecordDesc& d = json::Codec<core::PageRecord>::desc();
  json::Writer w(false);
  w.begin_object();
  for (const auto& f : d.fields) {
    w.key(f.key);
    // The match is by key text: if the key were renamed in the description alone, the complete
    // fetch result, body included, would be written.
    if (f.key == "fetch") {
      core::FetchResult fetch = stored_fetch(record.fetch);
      json::Codec<core::FetchResult>::write(w, fetch);
    } else {
      f.write(w, &record, f);
    }
  }
  w.end_object();
  auto text = w.take();
  if (!text) return unexpected(storage(text.error()));
  return std::move(*text);
}

core::Result<std::string> encode_page_record(const core::PageRecord& record) {
  auto text = page_record_json(record);
  if (!text) return text;
  return encode_blob(*text);
}

core::Result<core::PageRecord> decode_page_record(std::string_view blob) {
  // One inflate buffer per thread: readers decode many records in a row.
  thread_local std::string buffer;
  if (auto st = decode_blob_into(blob, buffer); !st) return unexpected(std::move(st.error()));
  auto record = decode<core::PageRecord>(buffer);
  // Runs only on a fully decoded record; the partial decoders don't call it.
  if (record) core::lift_render_results(*record);
  // Swapping with an empty string gives the memory back, which clear() need not do. Above 16 MiB
  // (16,777,216 bytes) the buffer is dropped, so one huge page doesn't hold that much for the
  // thread's lifetime.
  if (buffer.capacity() > (std::size_t{16} << 20)) std::string().swap(buffer);
  return record;
}

namespace {

// Inflates into its own per-thread buffer and parses with the given description. The buffer may be
// released only after parsing, as the source reads from it.
core::Result<core::PageRecord> decode_part(std::string_view blob, const json::RecordDesc& desc) {
  thread_local std::string buffer;
  if (auto st = decode_blob_into(blob, buffer); !st) return unexpected(std::move(st.error()));
  core::PageRecord record;
  json::TextSource source(buffer);
  if (!json::read_record(source, &record, desc) || !source.finish()) return unexpected(storage(source.error));
  if (buffer.capacity() > (std::size_t{16} << 20)) std::string().swap(buffer);
  return record;
}

}  // namespace

// This and the other partial decoders return records whose remaining fields are defaults. Passing
// one to encode_page_record would store those defaults over the real values.
core::Result<core::PageRecord> decode_page_brief(std::string_view blob) { return decode_part(blob, brief_record()); }

core::Result<core::PageRecord> decode_page_status(std::string_view blob) { return decode_part(blob, status_record()); }

core::Result<core::PageRecord> decode_page_alternates(std::string_view blob) {
  return decode_part(blob, alternates_record());
}

namespace {

// The keys of one PageFields: of the record, and of its fetch result and page
// data (read whole when the record keeps them and no keys are given).
struct FieldPick {
  std::vector<std::string_view> record, fetch, data;
};

// Each F gets its own static, filled on first use. The views in it point to string literals, which
// live as long as the program.
template <PageFields F>
const FieldPick& pick() {
  using P = PageFields;
  static const FieldPick p = [] {
    switch (F) {
      case P::Summary:
        return FieldPick{{"url", "is_internal", "blocked_by_robots", "depth", "resource_type", "fetch", "indexability",
                          "indexability_reason", "in_sitemap"},
                         {"status", "redirect_chain", "redirect_end_status", "content_type", "size_bytes",
                          "response_ms"},
                         {}};
      case P::Headers: return FieldPick{{"url", "fetch"}, {"headers"}, {}};
      case P::Cookies: return FieldPick{{"url", "fetch"}, {"cookies"}, {}};
      case P::Console: return FieldPick{{"url", "fetch"}, {"console_log"}, {}};
      case P::Forms: return FieldPick{{"url", "data"}, {}, {"forms"}};
      case P::Snippets:
        return FieldPick{{"url", "is_internal", "data", "title_px", "desc_px"}, {}, {"titles", "meta_descriptions", "h1"}};
      case P::Inlinks:
        return FieldPick{{"url", "is_internal", "depth", "resource_type", "fetch", "indexability", "inlinks",
                          "unique_inlinks", "in_sitemap"},
                         {"status", "redirect_chain", "redirect_end_status"},
                         {}};
      // Reads the structured data whole, whereas the brief record keeps only its "types".
      case P::Structured: return FieldPick{{"url", "is_internal", "data"}, {}, {"structured"}};
    }
    // Reached only for a value with no case above; such a pick would keep no fields.
    return FieldPick{};
  }();
  return p;
}

// Having F as a template parameter gives each choice its own reader and description, so the plain
// reader signature needs no extra argument to tell them apart.
template <PageFields F>
bool read_picked_fetch(json::Source& s, void* obj, const json::FieldDesc&) {
  static const json::RecordDesc d = brief_of(json::Codec<core::FetchResult>::desc(), pick<F>().fetch);
  return json::read_record(s, &static_cast<core::PageRecord*>(obj)->fetch, d);
}

template <PageFields F>
bool read_picked_data(json::Source& s, void* obj, const json::FieldDesc&) {
  static const json::RecordDesc d = brief_of(json::Codec<core::PageData>::desc(), pick<F>().data);
  return read_data_with(s, obj, d);
}

template <PageFields F>
core::Result<core::PageRecord> decode_picked(std::string_view blob) {
  static const json::RecordDesc d = [] {
    auto b = brief_of(json::Codec<core::PageRecord>::desc(), pick<F>().record);
    // An empty list means no narrowing. For Forms, "fetch" isn't kept and must go on being
    // skipped; installing a reader would parse it again. For Headers the same holds for "data".
    if (!pick<F>().fetch.empty()) read_with(b, "fetch", read_picked_fetch<F>);
    if (!pick<F>().data.empty()) read_with(b, "data", read_picked_data<F>);
    return b;
  }();
  return decode_part(blob, d);
}

}  // namespace

// Maps the run-time choice to its compiled decoder, so a caller can fetch it once and use it for
// many blobs. A value without a case gets the full decoder, which reads more but leaves nothing
// out.
PageDecoder page_fields_decoder(PageFields fields) {
  using P = PageFields;
  switch (fields) {
    case P::Summary: return decode_picked<P::Summary>;
    case P::Headers: return decode_picked<P::Headers>;
    case P::Cookies: return decode_picked<P::Cookies>;
    case P::Console: return decode_picked<P::Console>;
    case P::Forms: return decode_picked<P::Forms>;
    case P::Snippets: return decode_picked<P::Snippets>;
    case P::Inlinks: return decode_picked<P::Inlinks>;
    case P::Structured: return decode_picked<P::Structured>;
  }
  return decode_page_record;
}

std::string encode_health_record(const core::HealthRecord& v) { return encode(v); }
core::Result<core::HealthRecord> decode_health_record(std::string_view text) {
  return decode<core::HealthRecord>(text);
}
std::string encode_site_facts(const core::SiteFacts& v) { return encode(v); }
core::Result<core::SiteFacts> decode_site_facts(std::string_view text) { return decode<core::SiteFacts>(text); }
std::string encode_import_priority(const core::ImportPriority& v) { return encode(v); }
core::Result<core::ImportPriority> decode_import_priority(std::string_view text) {
  return decode<core::ImportPriority>(text);
}
std::string encode_string_list(const std::vector<std::string>& v) { return encode(v); }
core::Result<std::vector<std::string>> decode_string_list(std::string_view text) {
  return decode<std::vector<std::string>>(text);
}
std::string encode_recommendation_list(const std::vector<core::Recommendation>& v) { return encode(v); }
core::Result<std::vector<core::Recommendation>> decode_recommendation_list(std::string_view text) {
  return decode<std::vector<core::Recommendation>>(text);
}

// Indexes the array unchecked, so the state must be one of the six enumerators.
std::string_view encode_crawl_state(core::CrawlState state) {
  return kStateWords[static_cast<std::size_t>(state)];
}

// Linear search over the six words: "failed" gives index 5. A word not listed is an error that
// names it, not a fallback state.
core::Result<core::CrawlState> decode_crawl_state(std::string_view word) {
  for (std::size_t i = 0; i < kStateWords.size(); ++i)
    if (kStateWords[i] == word) return static_cast<core::CrawlState>(i);
  return unexpected(unknown_word(word, kStateWords));
}

// The cast to one byte loses nothing, as the highest index is 29.
core::Result<std::uint8_t> decode_tab_word(std::string_view word) {
  for (std::size_t i = 0; i < kTabWords.size(); ++i)
    if (kTabWords[i] == word) return static_cast<std::uint8_t>(i);
  return unexpected(unknown_word(word, kTabWords));
}

}  // namespace brinvalk::store::codec
