/*
 * Turns what was collected while a page loaded into its reported forms. The descriptions at the
 * top pair the members of four record types with their JSON names. Below them, console_line()
 * makes one readable line of a console entry, and perf_metrics() joins the timings measured in the
 * page with totals summed from its request list.
 */
#include "brinvalk/render/renderer/collected.hpp"

#include <algorithm>

namespace json = brinvalk::core::json;

BRINVALK_JSON_DESCRIBE(brinvalk::render::ConsoleEntry) {
  using T = brinvalk::render::ConsoleEntry;
  return json::record<T>("ConsoleEntry", {json::field<&T::level>("level"), json::field<&T::source>("source"),
                                          json::field<&T::text>("text"), json::field<&T::url>("url"),
                                          json::field<&T::line>("line"), json::field<&T::column>("column")});
}

BRINVALK_JSON_DESCRIBE(brinvalk::render::JsErrorEntry) {
  using T = brinvalk::render::JsErrorEntry;
  return json::record<T>("JsErrorEntry", {json::field<&T::message>("message"), json::field<&T::stack>("stack"),
                                          json::field<&T::url>("url"), json::field<&T::line>("line"),
                                          json::field<&T::column>("column")});
}

BRINVALK_JSON_DESCRIBE(brinvalk::render::RequestEntry) {
  using T = brinvalk::render::RequestEntry;
  return json::record<T>(
      "RequestEntry",
      {json::field<&T::url>("url"), json::field<&T::method>("method"), json::field<&T::resource_type>("resource_type"),
       json::field<&T::status>("status"), json::field<&T::mime_type>("mime_type"), json::field<&T::blocked>("blocked"),
       json::field<&T::failed>("failed"), json::field<&T::from_cache>("from_cache"),
       json::field<&T::encoded_bytes>("encoded_bytes"), json::field<&T::document_url>("document_url")});
}

BRINVALK_JSON_DESCRIBE(brinvalk::render::LoadTimings) {
  using T = brinvalk::render::LoadTimings;
  return json::record<T>("LoadTimings", {json::field<&T::navigation_ms>("navigation_ms"),
                                         json::field<&T::load_ms>("load_ms"), json::field<&T::wait_ms>("wait_ms"),
                                         json::field<&T::total_ms>("total_ms")});
}

namespace brinvalk::render::collect {

namespace {

std::string_view level_word(ConsoleLevel level) {
  switch (level) {
    case ConsoleLevel::Debug: return "debug";
    case ConsoleLevel::Log: return "log";
    case ConsoleLevel::Info: return "info";
    case ConsoleLevel::Warning: return "warning";
    case ConsoleLevel::Error: return "error";
  }
  return "log";
}

// Strict on purpose of type: a missing value, a string or a fraction gives nothing instead of
// being rounded or read as 0, so an unmeasured timing stays apart from a measured zero.
std::optional<std::uint64_t> whole(const core::json::Value* v) {
  if (!v || v->type() != core::json::Value::Type::UInt) return std::nullopt;
  return v->as_uint();
}

}  // namespace

std::string console_line(const ConsoleEntry& e) {
  // An exception is labelled by its source, whatever level it carries.
  std::string label = e.source == ConsoleSource::Exception ? "exception" : std::string(level_word(e.level));
  std::string out = "[" + label + "] " + e.text;
  if (e.url && !e.url->empty()) {
    out += " (" + *e.url;
    if (e.line) {
      out += ":" + std::to_string(std::uint64_t(*e.line) + 1);
      if (e.column) out += ":" + std::to_string(std::uint64_t(*e.column) + 1);
    }
    out += ")";
  }
  return out;
}

std::optional<core::PerfMetrics> perf_metrics(const CollectedPage& page) {
  if (!page.vitals) return std::nullopt;
  const auto& v = *page.vitals;
  // A reported error means no metrics at all, not even the request totals. Vitals that are no
  // object still get those totals, with the timings left unset.
  if (v.is_object() && v.find("error")) return std::nullopt;
  core::PerfMetrics m;
  if (v.is_object()) {
    m.lcp_ms = whole(v.find("lcp_ms"));
    m.tbt_ms = whole(v.find("tbt_ms"));
    m.fcp_ms = whole(v.find("fcp_ms"));
    m.ttfb_ms = whole(v.find("ttfb_ms"));
    m.dcl_ms = whole(v.find("dcl_ms"));
    m.load_ms = whole(v.find("load_ms"));
    if (const auto* cls = v.find("cls"); cls && cls->is_number()) m.cls = cls->as_double();
    if (const auto* el = v.find("lcp_element"); el && el->is_string()) m.lcp_element = el->as_string();
  }
  // Only the first measured_requests entries count, capped at the list's size: of 12 requests, a
  // mark of 8 takes 8, while a mark of 20 or none takes all 12.
  const std::size_t measured = std::min(page.requests.size(), page.measured_requests.value_or(page.requests.size()));
  for (std::size_t i = 0; i < measured; ++i) {
    const auto& r = page.requests[i];
    if (r.blocked || r.failed) continue;
    ++m.request_count;
    // A request of unknown size still raises the count but adds 0 bytes.
    std::uint64_t bytes = r.encoded_bytes.value_or(0);
    m.transfer_bytes += bytes;
    // Other resource types show up in transfer_bytes only, so the three sums below can come to
    // less than it.
    if (r.resource_type == "Script") m.js_bytes += bytes;
    if (r.resource_type == "Stylesheet") m.css_bytes += bytes;
    if (r.resource_type == "Image") m.img_bytes += bytes;
  }
  m.throttled = page.throttled;
  return m;
}

}  // namespace brinvalk::render::collect
