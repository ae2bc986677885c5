// axe-core assembled in at build time (the path comes from the library's
// CMakeLists.txt).
#include "brinvalk/render/renderer/axe.hpp"

#include <limits>

#include "brinvalk/core/embed.hpp"
#include "brinvalk/core/json/json.hpp"

__asm__(BRINVALK_EMBED(brinvalk_axe_min_js, BRINVALK_AXE_MIN_JS));

extern "C" {
extern const char brinvalk_axe_min_js_start[];
extern const char brinvalk_axe_min_js_end[];
}

namespace brinvalk::render::axe {

std::string_view source() {
  return {brinvalk_axe_min_js_start, std::size_t(brinvalk_axe_min_js_end - brinvalk_axe_min_js_start)};
}

std::string run_script(const std::vector<std::string>& tags) {
  core::json::Value list = core::json::Value::array();
  for (const auto& t : tags) list.push_back(t);
  std::string tag_text = core::json::to_compact(list).value_or("[]");
  return "(async () => {\n"
         "  var tags = " +
         tag_text +
         ";\n"
         "  var options = { resultTypes: ['violations', 'incomplete'] };\n"
         "  if (tags.length) options.runOnly = { type: 'tag', values: tags };\n"
         // Without tags, every rule: axe-core leaves some off by default
         // (the AAA ones, WCAG 2.2's target size, its experimental rules).
         "  else if (typeof axe.getRules === 'function') { options.rules = {};\n"
         "    axe.getRules().forEach((rule) => { options.rules[rule.ruleId] = { enabled: true }; }); }\n"
         "  var r = await axe.run(document, options);\n"
         "  var trim = (list) => list.map((v) => ({ id: v.id, impact: v.impact, description: v.description,\n"
         "    help: v.help, helpUrl: v.helpUrl, tags: v.tags, node_count: v.nodes.length,\n"
         "    nodes: v.nodes.slice(0, 50).map((n) => ({ html: (n.html || '').slice(0, 500), target: n.target,\n"
         "      impact: n.impact, failureSummary: n.failureSummary })) }));\n"
         // Handed back as a value, not as JSON text: a page's own JSON.stringify or
         // toJSON (Prototype.js gives arrays one) would write it otherwise.
         "  return { axe_version: axe.version, url: r.url, violations: trim(r.violations),\n"
         "    incomplete: trim(r.incomplete), passes: r.passes.length, inapplicable: r.inapplicable.length };\n"
         "})()";
}

core::AxeViolation violation_from_json(const core::json::Value& v) {
  auto text = [&](const char* key, const char* otherwise = "") {
    const auto* f = v.find(key);
    return f && f->is_string() ? f->as_string() : std::string(otherwise);
  };
  core::AxeViolation a;
  a.id = text("id");
  a.impact = text("impact", "minor");
  a.help = text("help");
  a.help_url = text("helpUrl");
  if (const auto* tags = v.find("tags"); tags && tags->is_array())
    for (const auto& t : tags->as_array())
      if (t.is_string()) a.tags.push_back(t.as_string());
  // The nodes are cut to the first 50 in the page; the count is of them all.
  if (const auto* count = v.find("node_count"); count && count->type() == core::json::Value::Type::UInt &&
      count->as_uint() <= std::numeric_limits<std::uint32_t>::max())
    a.nodes = std::uint32_t(count->as_uint());
  else if (const auto* nodes = v.find("nodes"); nodes && nodes->is_array())
    a.nodes = std::uint32_t(nodes->as_array().size());
  return a;
}

}  // namespace brinvalk::render::axe
