/*
 * Maps the store's record types to JSON: each description returns a table pairing stored keys with
 * pointers to the members that hold the values. Ordinary members get their reading and writing
 * from json::field, while raw byte buffers go through bytes_field, which fills a descriptor by
 * hand around read_bytes and write_bytes. Those two must stay mirror images, or stored buffers no
 * longer read back. Nothing here keeps state between calls. Keys and field order belong to the
 * stored format, so changing either affects records already written, not just this code.
 */
#include "brinvalk/store/codec/records_json.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::core;

namespace {

// Byte buffers (held in std::string) are written as arrays of numbers 0 to 255.
bool read_bytes(json::Source& s, std::string& out) {
  json::Form form;
  // The target is emptied only once a sequence has begun: input of another kind fails here and
  // leaves the old bytes in place. A failure further on leaves the bytes read so far, so a caller
  // must not use the buffer after false.
  if (!s.begin(form, "a sequence", false, true)) return false;
  out.clear();
  for (;;) {
    bool has;
    if (!s.next_element(has)) return false;
    if (!has) break;
    std::uint64_t b;
    // The bound is what makes the cast below lossless: 255 is accepted, 256 fails the whole read
    // instead of wrapping to 0.
    if (!s.read_u64(b, 255, "u8")) return false;
    // Where char is signed, 200 is held as -56. The bits are the same, and write_bytes turns them
    // back into 200.
    out.push_back(static_cast<char>(b));
  }
  // One byte was pushed for each element, so the size is also the element count that end_array is
  // given. An empty array gets here with 0 and yields an empty buffer.
  return s.end_array(out.size());
}

// The inverse of read_bytes: a buffer holding "AB" becomes [65,66], and an empty one becomes [].
void write_bytes(json::Writer& w, const std::string& bytes) {
  w.begin_array();
  // The loop variable must be unsigned char. Through a signed char the byte 0x89 would reach the
  // writer as -119 rather than 137.
  for (unsigned char b : bytes) w.uint(b);
  w.end_array();
}

// Builds the descriptor for a byte buffer member, working out the owning record and the member's
// type from the pointer M. A std::string member takes the first branch; the other branch expects
// an optional around a string, since it calls reset and emplace and passes the contents to
// read_bytes.
template <auto M>
json::FieldDesc bytes_field(std::string_view key) {
  using C = typename json::member_traits<decltype(M)>::owner;
  using F = typename json::member_traits<decltype(M)>::type;
  json::FieldDesc f;
  f.key = key;
  // Decided at compile time, so the branch not taken is never instantiated: a plain string has no
  // reset() and would not compile in the second one.
  if constexpr (std::is_same_v<F, std::string>) {
    f.presence = json::Presence::Required;
    // M is a template argument, so the lambda needs no capture to reach the member. The cast from
    // void* checks and adjusts nothing: obj must point to an object of the very class C that M
    // names.
    f.read = [](json::Source& s, void* obj, const json::FieldDesc&) { return read_bytes(s, static_cast<C*>(obj)->*M); };
    f.write = [](json::Writer& w, const void* obj, const json::FieldDesc&) {
      write_bytes(w, static_cast<const C*>(obj)->*M);
    };
  } else {
    f.presence = json::Presence::Optional;
    f.read = [](json::Source& s, void* obj, const json::FieldDesc&) {
      auto& m = static_cast<C*>(obj)->*M;
      bool was_null;
      // Null has to be tried before read_bytes, which accepts only a sequence. The call's own
      // result reports failure; was_null tells whether a null was there.
      if (!s.take_null(was_null)) return false;
      if (was_null) {
        // Reading into an object that already holds a buffer must drop it, or the old bytes would
        // pass for stored ones.
        m.reset();
        return true;
      }
      // The optional needs a string inside before it can be dereferenced. It therefore stays
      // engaged if read_bytes then fails, possibly with part of the bytes.
      m.emplace();
      return read_bytes(s, *m);
    };
    f.write = [](json::Writer& w, const void* obj, const json::FieldDesc&) {
      const auto& m = static_cast<const C*>(obj)->*M;
      // Absent and empty stay distinct on the way out and back: no value is written as null, an
      // empty buffer as [].
      if (!m) return w.null();
      write_bytes(w, *m);
    };
  }
  return f;
}

}  // namespace

// The member pointer and the key are separate. Renaming a member in C++ breaks the build here
// until the pointer follows, but the quoted key must stay as it is for stored records to match.
BRINVALK_JSON_DESCRIBE(PerfMetrics) {
  using T = PerfMetrics;
  return json::record<T>("PerfMetrics", {
      json::field<&T::lcp_ms>("lcp_ms"),
      json::field<&T::lcp_element>("lcp_element"),
      json::field<&T::cls>("cls"),
      json::field<&T::tbt_ms>("tbt_ms"),
      json::field<&T::fcp_ms>("fcp_ms"),
      json::field<&T::ttfb_ms>("ttfb_ms"),
      json::field<&T::dcl_ms>("dcl_ms"),
      json::field<&T::load_ms>("load_ms"),
      json::field<&T::transfer_bytes>("transfer_bytes"),
      json::field<&T::request_count>("request_count"),
      json::field<&T::js_bytes>("js_bytes"),
      json::field<&T::css_bytes>("css_bytes"),
      json::field<&T::img_bytes>("img_bytes"),
      json::field<&T::throttled>("throttled"),
  });
}

BRINVALK_JSON_DESCRIBE(AxeViolation) {
  using T = AxeViolation;
  return json::record<T>("AxeViolation", {
      json::field<&T::id>("id"),
      json::field<&T::impact>("impact"),
      json::field<&T::help>("help"),
      json::field<&T::help_url>("help_url"),
      json::field<&T::tags>("tags"),
      json::field<&T::nodes>("nodes"),
  });
}

// No field here has with_default. One added later needs it, at the end of the list, if hops
// already stored are to keep reading, as the last fields of FetchResult show.
BRINVALK_JSON_DESCRIBE(RedirectHop) {
  using T = RedirectHop;
  return json::record<T>("RedirectHop", {
      json::field<&T::url>("url"),
      json::field<&T::status>("status"),
      json::field<&T::location>("location"),
  });
}

BRINVALK_JSON_DESCRIBE(FetchResult) {
  using T = FetchResult;
  // body and screenshot_png use bytes_field because JSON strings hold Unicode text, and these
  // buffers may hold bytes that are not valid text. The price is size: 1000 bytes of value 255
  // take 3000 digits, 999 commas and 2 brackets, 4001 characters before any spacing.
  return json::record<T>("FetchResult", {
      json::field<&T::url>("url"),
      json::field<&T::final_url>("final_url"),
      json::field<&T::status>("status"),
      json::field<&T::status_text>("status_text"),
      json::field<&T::headers>("headers"),
      json::field<&T::request_headers>("request_headers"),
      json::field<&T::cookies>("cookies"),
      json::field<&T::content_type>("content_type"),
      bytes_field<&T::body>("body"),
      json::field<&T::size_bytes>("size_bytes"),
      json::field<&T::redirect_chain>("redirect_chain"),
      json::field<&T::response_ms>("response_ms"),
      json::field<&T::error>("error"),
      json::field<&T::rendered_html>("rendered_html"),
      bytes_field<&T::screenshot_png>("screenshot_png"),
      json::field<&T::console_log>("console_log"),
      json::field<&T::perf>("perf").with_default(),
      json::field<&T::axe_violations>("axe_violations").with_default(),
      json::field<&T::script_results>("script_results").with_default(),
      // Last: records written before it, positional ones too, read as they did.
      json::field<&T::rendered>("rendered").with_default(),
      json::field<&T::redirect_end_status>("redirect_end_status").with_default(),
  });
}

// anchor_names_item is the parser's mark for the page rules, not stored.
BRINVALK_JSON_DESCRIBE(Link) {
  using T = Link;
  return json::record<T>("Link", {
      json::field<&T::from>("from"),
      json::field<&T::to>("to"),
      json::field<&T::kind>("kind"),
      json::field<&T::anchor>("anchor"),
      json::field<&T::alt>("alt"),
      json::field<&T::nofollow>("nofollow"),
      json::field<&T::position>("position"),
      json::field<&T::path_type>("path_type"),
      json::field<&T::target>("target"),
      json::field<&T::rel>("rel"),
      json::field<&T::in_rendered_only>("in_rendered_only"),
  });
}

BRINVALK_JSON_DESCRIBE(ImageRef) {
  using T = ImageRef;
  return json::record<T>("ImageRef", {
      json::field<&T::src>("src"),
      json::field<&T::alt>("alt"),
      json::field<&T::title>("title"),
      json::field<&T::width>("width"),
      json::field<&T::height>("height"),
      json::field<&T::srcset>("srcset"),
      json::field<&T::is_background>("is_background"),
  });
}

BRINVALK_JSON_DESCRIBE(HreflangRef) {
  using T = HreflangRef;
  return json::record<T>("HreflangRef", {
      json::field<&T::lang>("lang"),
      json::field<&T::url>("url"),
      json::field<&T::source>("source"),
  });
}

BRINVALK_JSON_DESCRIBE(FormInfo) {
  using T = FormInfo;
  return json::record<T>("FormInfo", {
      json::field<&T::action>("action"),
      json::field<&T::method>("method"),
  });
}

// Keys belong to their own record, so nofollow here and nofollow in Link do not collide.
BRINVALK_JSON_DESCRIBE(Directives) {
  using T = Directives;
  return json::record<T>("Directives", {
      json::field<&T::meta_robots>("meta_robots"),
      json::field<&T::x_robots>("x_robots"),
      json::field<&T::noindex>("noindex"),
      json::field<&T::nofollow>("nofollow"),
      json::field<&T::none>("none"),
      json::field<&T::noarchive>("noarchive"),
      json::field<&T::nosnippet>("nosnippet"),
      json::field<&T::noimageindex>("noimageindex"),
      json::field<&T::max_snippet>("max_snippet"),
      json::field<&T::max_image_preview>("max_image_preview"),
      json::field<&T::max_video_preview>("max_video_preview"),
      json::field<&T::unavailable_after>("unavailable_after"),
      json::field<&T::outside_head>("outside_head"),
  });
}

BRINVALK_JSON_DESCRIBE(StructuredData) {
  using T = StructuredData;
  return json::record<T>("StructuredData", {
      json::field<&T::json_ld>("json_ld"),
      json::field<&T::microdata_types>("microdata_types"),
      json::field<&T::rdfa_types>("rdfa_types"),
      json::field<&T::types>("types"),
      json::field<&T::parse_errors>("parse_errors"),
  });
}

// A member missing from this list compiles without complaint and is simply not stored, so a new
// member of PageData that must outlive the crawl needs an entry. Put it after the last one:
// inserting it higher up shifts the fields behind it for records read by position.
BRINVALK_JSON_DESCRIBE(PageData) {
  using T = PageData;
  return json::record<T>("PageData", {
      json::field<&T::titles>("titles"),
      json::field<&T::meta_descriptions>("meta_descriptions"),
      json::field<&T::meta_keywords>("meta_keywords"),
      json::field<&T::h1>("h1"),
      json::field<&T::h2>("h2"),
      json::field<&T::canonicals>("canonicals"),
      json::field<&T::canonical_relative>("canonical_relative"),
      json::field<&T::directives>("directives"),
      json::field<&T::lang>("lang"),
      json::field<&T::charset>("charset"),
      json::field<&T::viewport>("viewport"),
      json::field<&T::word_count>("word_count"),
      json::field<&T::sentence_count>("sentence_count"),
      json::field<&T::text>("text"),
      json::field<&T::body_text_len>("body_text_len"),
      json::field<&T::html_len>("html_len"),
      json::field<&T::content_hash>("content_hash"),
      json::field<&T::simhash>("simhash"),
      json::field<&T::links>("links"),
      json::field<&T::images>("images"),
      json::field<&T::hreflang>("hreflang"),
      json::field<&T::og>("og"),
      json::field<&T::twitter>("twitter"),
      json::field<&T::structured>("structured"),
      json::field<&T::meta_refresh>("meta_refresh"),
      json::field<&T::amp_html_url>("amp_html_url"),
      json::field<&T::is_amp>("is_amp"),
      json::field<&T::forms>("forms"),
      json::field<&T::custom_search>("custom_search"),
      json::field<&T::custom_extraction>("custom_extraction"),
      json::field<&T::custom_js>("custom_js").with_default(),
      json::field<&T::has_head>("has_head"),
      json::field<&T::head_count>("head_count"),
      json::field<&T::body_count>("body_count"),
      json::field<&T::elements_outside_head>("elements_outside_head"),
      json::field<&T::toc_links>("toc_links").with_default(),
      json::field<&T::tables>("tables").with_default(),
      json::field<&T::lists>("lists").with_default(),
      json::field<&T::article_modified>("article_modified").with_default(),
      json::field<&T::article_published>("article_published").with_default(),
      json::field<&T::unnamed_links>("unnamed_links").with_default(),
      json::field<&T::canonicals_outside_head>("canonicals_outside_head").with_default(),
  });
}

// The keys axe_violations and perf also appear in FetchResult. The two lists are independent, so a
// change to a key in one must be weighed for the other.
BRINVALK_JSON_DESCRIBE(PageRecord) {
  using T = PageRecord;
  return json::record<T>("PageRecord", {
      json::field<&T::url>("url"),
      json::field<&T::depth>("depth"),
      json::field<&T::is_internal>("is_internal"),
      json::field<&T::resource_type>("resource_type"),
      json::field<&T::fetch>("fetch"),
      json::field<&T::data>("data"),
      json::field<&T::indexability>("indexability"),
      json::field<&T::indexability_reason>("indexability_reason"),
      json::field<&T::blocked_by_robots>("blocked_by_robots"),
      json::field<&T::inlinks>("inlinks"),
      json::field<&T::unique_inlinks>("unique_inlinks"),
      json::field<&T::outlinks>("outlinks"),
      json::field<&T::external_outlinks>("external_outlinks"),
      json::field<&T::link_score>("link_score"),
      json::field<&T::in_sitemap>("in_sitemap"),
      json::field<&T::duplicate_of>("duplicate_of"),
      json::field<&T::near_duplicate_of>("near_duplicate_of"),
      json::field<&T::near_duplicate_similarity>("near_duplicate_similarity"),
      json::field<&T::readability>("readability"),
      json::field<&T::spelling_errors>("spelling_errors"),
      json::field<&T::title_px>("title_px"),
      json::field<&T::desc_px>("desc_px"),
      json::field<&T::axe_violations>("axe_violations").with_default(),
      json::field<&T::main_keyword>("main_keyword").with_default(),
      json::field<&T::perf>("perf").with_default(),
  });
}

// CrawlStore keeps this record as text under the meta key health_score. Its health_score() answers
// text that does not decode with no value, not an error, so an unreadable record looks the same as
// one never saved.
BRINVALK_JSON_DESCRIBE(HealthRecord) {
  using T = HealthRecord;
  return json::record<T>("HealthRecord", {
      json::field<&T::score>("score"),
      json::field<&T::pages>("pages"),
      json::field<&T::pages_with_errors>("pages_with_errors"),
  });
}

// Kept under the meta key site_facts, with the same silent answer to undecodable text. Unlike the
// health record, it is read after a flush of pending writes.
BRINVALK_JSON_DESCRIBE(SiteFacts) {
  using T = SiteFacts;
  return json::record<T>("SiteFacts", {
      json::field<&T::origin>("origin"),
      json::field<&T::robots_txt>("robots_txt"),
      json::field<&T::llms_txt_status>("llms_txt_status"),
  });
}

// Both fields have with_default, so neither key has to be present in a stored record.
BRINVALK_JSON_DESCRIBE(ImportPriority) {
  using T = ImportPriority;
  return json::record<T>("ImportPriority", {
      json::field<&T::source>("source").with_default(),
      json::field<&T::column>("column").with_default(),
  });
}

BRINVALK_JSON_DESCRIBE(Reason) {
  using T = Reason;
  return json::record<T>("Reason", {
      json::field<&T::text>("text"),
      json::field<&T::quote>("quote"),
  });
}

// Only reasons has with_default: a recommendation stored with just its url still reads, one
// without a url does not get that allowance.
BRINVALK_JSON_DESCRIBE(Recommendation) {
  using T = Recommendation;
  return json::record<T>("Recommendation", {
      json::field<&T::url>("url"),
      json::field<&T::reasons>("reasons").with_default(),
  });
}
