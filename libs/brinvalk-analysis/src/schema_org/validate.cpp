/*
 * Checks JSON-LD against per-type schema.org rules and hands each finding to an IssueSink as it
 * arises. A block is parsed, its top-level objects or "@graph" members are collected, and each one
 * is walked: validate_node_at checks a node against its types, then validate_children goes into
 * its properties and calls back for nested objects, one level deeper each time. Microdata and RDFa
 * have only their type names checked. The overloads that take or return a vector wrap it in a
 * ListSink and run the same code, so they report the same findings in the same order.
 */
#include "brinvalk/analysis/schema_org.hpp"

#include "brinvalk/analysis/text.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/json_ld.hpp"
#include "brinvalk/core/text.hpp"
#include "schema_org/vocabulary.hpp"

namespace brinvalk::analysis::schema_org {
namespace {

using core::json::Value;

// Top-level nodes have depth 0, so nodes at depth 12 are still checked and anything deeper is
// passed over without a finding. This also bounds the mutual recursion of validate_node_at and
// validate_children.
constexpr unsigned kMaxDepth = 12;
// The subject of findings about a block as a whole, which have no node type to name.
constexpr std::string_view kDocument = "(document)";
constexpr std::string_view kUnrecognisedType = "type is not a recognised schema.org type";
constexpr std::string_view kRequiredMissing = "required property is missing";

void error(IssueSink& out, std::string_view subject, std::optional<std::string_view> property,
           std::string_view message) {
  out.add(SchemaSeverity::Error, subject, property, message);
}
void warning(IssueSink& out, std::string_view subject, std::optional<std::string_view> property,
             std::string_view message) {
  out.add(SchemaSeverity::Warning, subject, property, message);
}

// Keeps every finding, for the callers that want the whole list.
class ListSink final : public IssueSink {
 public:
  // Holds a reference and appends to what is already there, so the list must outlive the sink.
  explicit ListSink(std::vector<SchemaIssue>& list) : list_(list) {}
  void add(SchemaSeverity severity, std::string_view subject, std::optional<std::string_view> property,
           std::string_view message) override {
    // The texts are copied because the views may point at temporaries, such as the concatenated
    // messages passed by validate_json_ld and check_type.
    list_.push_back({std::string(subject), property ? std::optional<std::string>(std::string(*property)) : std::nullopt,
                     std::string(message), severity});
  }

 private:
  std::vector<SchemaIssue>& list_;
};

// The text after the last "/", "#" or ":".
std::string_view short_type_name(std::string_view ref) {
  const auto at = ref.find_last_of("/#:");
  return at == std::string_view::npos ? ref : ref.substr(at + 1);
}

// A property that is present but null, blank or empty counts as missing, by the rules of
// has_value.
bool has(const Value& node, std::string_view property) {
  const Value* v = node.find(property);
  return v && has_value(*v);
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty text is no number, although the loop finds nothing wrong with it.
  return !s.empty();
}

bool is_date(std::string_view s) {
  // The length is tested first, which keeps the fixed indexes after it in range. Only the shape is
  // checked, not the range of month or day.
  return s.size() == 10 && all_digits(s.substr(0, 4)) && s[4] == '-' && all_digits(s.substr(5, 2)) && s[7] == '-' &&
         all_digits(s.substr(8, 2));
}

// The rest of a text after its leading ASCII digits and full stops.
std::string_view skip_digits_and_dots(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  return s.substr(i);
}

bool has_non_offset_char(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == ':')) return true;
  return false;
}

// ISO 8601 as the rich-result tests take it: a year, a month, a date, or a
// date with hours and minutes, optional seconds and fraction, and a zone.
bool is_iso8601_date(std::string_view value) {
  const std::string_view v = core::trim_unicode_ws(value);
  if (v.size() == 4) return all_digits(v);
  if (v.size() == 7) return all_digits(v.substr(0, 4)) && v[4] == '-' && all_digits(v.substr(5, 2));
  if (v.size() < 10 || !is_date(v.substr(0, 10))) return false;
  if (v.size() == 10) return true;
  // Sixteen characters is the shortest form with a time, "2024-05-01T10:30"; a date with an hour
  // alone is refused. A space may stand in for the "T".
  if (v.size() < 16 || (v[10] != 'T' && v[10] != ' ') || !all_digits(v.substr(11, 2)) || v[13] != ':' ||
      !all_digits(v.substr(14, 2)))
    return false;
  std::string_view rest = v.substr(16);
  // For "2024-05-01T10:30:15.5+02:00" the rest is ":15.5+02:00"; dropping the colon, the seconds
  // and the fraction leaves "+02:00" for the zone test.
  if (!rest.empty() && rest[0] == ':') rest = skip_digits_and_dots(rest.substr(1));
  if (rest.empty() || rest == "Z") return true;
  // A sign needs at least two digits or colons after it: "+02", "+0200" and "+02:00" pass, "+2"
  // does not.
  return (rest[0] == '+' || rest[0] == '-') && rest.size() >= 3 && !has_non_offset_char(rest.substr(1));
}

// Holds the rules that a plain list of required properties can't express, such as one of several
// or a length. The base type b picks the rule, while the findings name the node's own type t.
void check_type_rules(const Value& node, std::string_view t, std::string_view b, IssueSink& out) {
  if (b == "Offer") {
    if (!has(node, "price") && !has(node, "priceSpecification") && !has(node, "lowPrice"))
      error(out, t, "price", kRequiredMissing);
    // A priceSpecification meets both offer rules. An offer with only lowPrice passes the first
    // one but still gets the priceCurrency error.
    if ((has(node, "price") || has(node, "lowPrice")) && !has(node, "priceCurrency") &&
        !has(node, "priceSpecification"))
      error(out, t, "priceCurrency", kRequiredMissing);
  } else if (b == "Product") {
    if (!has(node, "offers") && !has(node, "review") && !has(node, "aggregateRating"))
      error(out, t, "offers", "Google requires one of offers, review or aggregateRating for product rich results");
  } else if (b == "Article") {
    const Value* h = node.find("headline");
    if (h && h->is_string() && text::char_count(h->as_string()) > 110)
      warning(out, t, "headline", "headline longer than 110 characters");
  } else if (b == "ListItem") {
    const Value* item = node.find("item");
    // The name may sit on the nested item instead. When item is a plain URL string there is
    // nowhere else to look, so the list entry needs its own name.
    if (!has(node, "name") && !(item && item->is_object() && has(*item, "name")))
      error(out, t, "name", "required property is missing (name or item.name)");
  } else if (b == "BreadcrumbList") {
    const Value* list = node.find("itemListElement");
    if (list && list->is_array() && list->as_array().size() <= 1)
      warning(out, t, "itemListElement", "Google expects at least two list items");
  } else if (b == "AggregateRating" && t == "AggregateRating") {
    // Testing t as well limits the rule to AggregateRating itself; another type with the same base
    // is not asked for a count.
    if (!has(node, "ratingCount") && !has(node, "reviewCount"))
      error(out, t, "ratingCount", "one of ratingCount or reviewCount is required");
  }
}

// Where a node stands, for the rules that depend on it.
enum class Place { Any, LastCrumb, FaqEntry };

// A question of a Q&A page may have only suggested answers, none accepted
// yet; an FAQ's question must have its accepted answer.
bool answered_enough(const Value& node, std::string_view b, std::string_view p, Place place) {
  return b == "Question" && p == "acceptedAnswer" && place != Place::FaqEntry && has(node, "suggestedAnswer");
}

// Runs once for each type of a node, so a node with two types can get the same complaint under
// both names. An unrecognised type is only warned about, and the remaining checks still run.
void check_type(const Value& node, std::string_view t, IssueSink& out, Place place) {
  const std::string_view b = base_type(t);
  if (!is_recognised_type(t)) warning(out, t, std::nullopt, kUnrecognisedType);
  const Requirements req = requirements_of(b, t);
  for (auto p : req.required)
    if (!has(node, p) && !answered_enough(node, b, p, place)) error(out, t, p, kRequiredMissing);
  for (auto p : req.recommended)
    // The last crumb is the page itself: Google asks no URL of it.
    if (!has(node, p) && !(place == Place::LastCrumb && b == "ListItem" && p == "item"))
      warning(out, t, p, "recommended property is missing");
  check_type_rules(node, t, b, out);
  // Without a property list for the base type nothing can be called unrecognised, so the whole
  // check is skipped.
  if (has_known_properties(b)) {
    for (const auto& [key, value] : node.as_object()) {
      // JSON-LD keywords such as "@id" and names with a prefix or written as full URLs are not in
      // the plain form the vocabulary is looked up by.
      if (key.starts_with('@') || key.find(':') != std::string::npos) continue;
      if (!is_known_property(b, t, key)) warning(out, t, key, "property is not recognised for this type");
    }
  }
  for (auto p : kDateProperties) {
    const Value* v = node.find(p);
    // Only string values are judged here; an absent date is left to the requirement lists above.
    if (v && v->is_string() && !is_iso8601_date(v->as_string()))
      warning(out, t, p, "`" + v->as_string() + "` is not an ISO 8601 date");
  }
}

// Gives the type to assume for a nested object without "@type". In a Product, "offers": {"price":
// "5"} is checked as an Offer and so gets a priceCurrency error. The first five keys apply under
// whatever parent, the others only under the named one.
std::optional<std::string_view> expected_child_type(std::string_view parent_base, std::string_view key) {
  if (key == "offers") return "Offer";
  if (key == "review" || key == "reviews") return "Review";
  if (key == "address") return "PostalAddress";
  if (key == "reviewRating") return "Rating";
  if (key == "aggregateRating") return "AggregateRating";
  if (parent_base == "FAQPage" && key == "mainEntity") return "Question";
  if (parent_base == "Question" && (key == "acceptedAnswer" || key == "suggestedAnswer")) return "Answer";
  if (parent_base == "BreadcrumbList" && key == "itemListElement") return "ListItem";
  return std::nullopt;
}

// {"@id": ...} alone points at a node described elsewhere (a graph's other
// node, as WordPress and shop themes write offers, reviews and FAQ answers);
// that node is checked where it stands, so the pointer has nothing missing.
bool is_node_reference(const Value& v) {
  // One more member beside "@id" makes it a description, which is checked. Callers test is_object
  // first, as this reads the members directly.
  const auto& members = v.as_object();
  return members.size() == 1 && members.begin()->first == "@id";
}

// The top-level values of a block: an array's elements, else the value.
template <class F>
void for_each_top_level(const Value& v, F&& f) {
  // Only one level of array is opened; an array inside the array reaches f as it is, and
  // validate_json_ld reports it as not an object.
  if (v.is_array()) {
    for (const auto& e : v.as_array()) f(e);
  } else {
    f(v);
  }
}

void validate_node_at(const Value& node, std::optional<std::string_view> expected_type, IssueSink& out, unsigned depth,
                      Place place) {
  if (depth > kMaxDepth || !node.is_object()) return;
  std::vector<std::string> types = node_types(node);
  // A type stated in the node wins over the expected one. With neither, the node itself can't be
  // checked, but its children still are, with an empty parent type so that no parent-specific
  // expectation applies.
  if (types.empty()) {
    if (!expected_type) {
      validate_children(node, {}, out, depth);
      return;
    }
    types.emplace_back(*expected_type);
  }
  for (const auto& t : types) check_type(node, t, out, place);
  // The first type alone decides what the children are expected to be: for ["Product", "FAQPage"]
  // an untyped mainEntity is not assumed to be a Question.
  validate_children(node, base_type(types.front()), out, depth);
}

}  // namespace

// Tells whether a value carries content. Zero and false do. An array needs at least one element
// that does, so ["", null] is empty, while an object only needs a member, whatever that member
// holds.
bool has_value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return false;
    case Value::Type::String: return !core::trim_unicode_ws(v.as_string()).empty();
    case Value::Type::Array:
      for (const auto& e : v.as_array())
        if (has_value(e)) return true;
      return false;
    case Value::Type::Object: return !v.as_object().empty();
    default: return true;
  }
}

// Returns the short names in the order written. The list is empty when "@type" is absent or holds
// no string, and callers take that as an untyped node.
std::vector<std::string> node_types(const Value& node) {
  std::vector<std::string> types;
  const Value* t = node.find("@type");
  if (!t) return types;
  if (t->is_string()) {
    types.emplace_back(short_type_name(core::trim_unicode_ws(t->as_string())));
  } else if (t->is_array()) {
    for (const auto& e : t->as_array())
      if (e.is_string()) types.emplace_back(short_type_name(core::trim_unicode_ws(e.as_string())));
  }
  return types;
}

// Accepts a string naming schema.org, an object whose "@vocab" does, or an array in which one
// element does. The substring test lets http and https, with or without a final slash, all pass.
bool context_is_schema_org(const Value& context) {
  const Value* v = &context;
  while (v->is_object()) {
    v = v->find("@vocab");
    if (!v) return false;
  }
  if (v->is_string()) return v->as_string().find("schema.org") != std::string::npos;
  if (v->is_array())
    for (const auto& e : v->as_array())
      if (context_is_schema_org(e)) return true;
  return false;
}

// Entry point for a node whose surroundings are unknown. The special places for FAQ questions and
// last crumbs are assigned only by validate_children.
void validate_node(const Value& node, std::optional<std::string_view> expected_type, IssueSink& out, unsigned depth) {
  validate_node_at(node, expected_type, out, depth, Place::Any);
}

void validate_children(const Value& node, std::string_view parent_base_type, IssueSink& out, unsigned depth) {
  for (const auto& [key, value] : node.as_object()) {
    // Skipping keywords also keeps "@graph" from being entered here. A top-level object with both
    // "@type" and "@graph" is validated next to its members, which would otherwise be checked
    // twice.
    if (key.starts_with('@')) continue;
    const auto expected = expected_child_type(parent_base_type, key);
    const Place place = parent_base_type == "FAQPage" && key == "mainEntity" ? Place::FaqEntry : Place::Any;
    if (value.is_array()) {
      const auto& list = value.as_array();
      const bool crumbs = parent_base_type == "BreadcrumbList" && key == "itemListElement";
      // Walks by index because the last crumb is known by its position in the array. Elements that
      // are not objects, and bare references, are passed over but still count for that position.
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].is_object() && !is_node_reference(list[i]))
          validate_node_at(list[i], expected, out, depth + 1,
                           crumbs && i + 1 == list.size() ? Place::LastCrumb : place);
    } else if (value.is_object() && !is_node_reference(value)) {
      validate_node_at(value, expected, out, depth + 1, place);
    }
  }
}

void validate_json_ld(std::string_view text, IssueSink& out) {
  // The parsed value owns every node that is pointed to below, so it has to stay alive until the
  // last validate_node call.
  auto parsed = core::json::parse(core::json::json_ld_text(text));
  if (!parsed) {
    // check_structured_data_rules recognises this finding by its "invalid JSON" beginning, to
    // avoid reporting a block twice. Change the wording in both places together.
    error(out, kDocument, std::nullopt, "invalid JSON: " + parsed.error().display());
    return;
  }
  // Nodes are gathered first and validated afterwards, so all findings about the document come
  // before those about its nodes.
  std::vector<const Value*> nodes;
  for_each_top_level(*parsed, [&](const Value& top) {
    if (!top.is_object()) {
      error(out, kDocument, std::nullopt, "top-level JSON-LD value is not an object");
      return;
    }
    const Value* context = top.find("@context");
    // Each element of a top-level array needs its own context. A bad one is reported, yet the node
    // is still validated.
    if (!context || !context_is_schema_org(*context))
      error(out, kDocument, "@context", "missing or non-schema.org @context");
    if (auto members = graph_members(top)) {
      nodes.insert(nodes.end(), members->begin(), members->end());
      // A graph's wrapper needs no type of its own; if it has one, it is a node too and is checked
      // after its members.
      if (top.find("@type")) nodes.push_back(&top);
    } else {
      if (!top.find("@type")) error(out, kDocument, "@type", "node has no @type");
      nodes.push_back(&top);
    }
  });
  for (const Value* node : nodes) validate_node(*node, std::nullopt, out, 0);
}

std::vector<SchemaIssue> validate_json_ld(std::string_view text) {
  std::vector<SchemaIssue> out;
  ListSink sink(out);
  validate_json_ld(text, sink);
  return out;
}

std::vector<SchemaIssue> validate_structured_data(const core::StructuredData& data) {
  std::vector<SchemaIssue> out;
  ListSink sink(out);
  for (const auto& block : data.json_ld) validate_json_ld(block, sink);
  validate_type_names(data, sink);
  return out;
}

// Reports types the vocabulary doesn't know, microdata before RDFa. Blank names are passed over
// without a finding, and repeated names are reported each time.
void validate_type_names(const core::StructuredData& data, IssueSink& out) {
  for (const auto* list : {&data.microdata_types, &data.rdfa_types}) {
    for (const auto& type : *list) {
      const std::string_view name = short_type_name(core::trim_unicode_ws(type));
      if (!name.empty() && !is_recognised_type(name)) warning(out, name, std::nullopt, kUnrecognisedType);
    }
  }
}

void validate_type_names(const core::StructuredData& data, std::vector<SchemaIssue>& out) {
  ListSink sink(out);
  validate_type_names(data, sink);
}

void validate_node(const Value& node, std::optional<std::string_view> expected_type, std::vector<SchemaIssue>& out,
                   unsigned depth) {
  ListSink sink(out);
  validate_node(node, expected_type, sink, depth);
}

void validate_children(const Value& node, std::string_view parent_base_type, std::vector<SchemaIssue>& out,
                       unsigned depth) {
  ListSink sink(out);
  validate_children(node, parent_base_type, sink, depth);
}

// No value means there is no usable "@graph", and callers treat top itself as the node. An empty
// list means the graph holds no objects, and then top counts only if it has a "@type". The
// pointers refer into top and must not outlive it.
std::optional<std::vector<const Value*>> graph_members(const Value& top) {
  const Value* graph = top.find("@graph");
  if (!graph) return std::nullopt;
  std::vector<const Value*> members;
  if (graph->is_array()) {
    for (const auto& e : graph->as_array())
      if (e.is_object()) members.push_back(&e);
  } else if (graph->is_object()) {
    members.push_back(graph);
  } else {
    return std::nullopt;
  }
  return members;
}

// Picks the same nodes as validate_json_ld but checks nothing: unreadable JSON gives an empty
// list, and top-level values that are not objects are dropped.
std::vector<Value> json_ld_nodes(std::string_view text) {
  std::vector<Value> nodes;
  auto parsed = core::json::parse(core::json::json_ld_text(text));
  if (!parsed) return nodes;
  for_each_top_level(*parsed, [&](const Value& top) {
    if (!top.is_object()) return;
    if (auto members = graph_members(top)) {
      // Nodes are copied out because the parsed value they point into is destroyed on return.
      for (const Value* m : *members) nodes.push_back(*m);
      if (top.find("@type")) nodes.push_back(top);
    } else {
      nodes.push_back(top);
    }
  });
  return nodes;
}

}  // namespace brinvalk::analysis::schema_org
