#pragma once
// schema.org validation of a page's structured data against a built-in
// vocabulary and Google's rich-result requirements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/json/value.hpp"
#include "brinvalk/core/records/directives.hpp"

namespace brinvalk::analysis::schema_org {

enum class SchemaSeverity : std::uint8_t { Error, Warning };

struct SchemaIssue {
  std::string subject;  // the node's type name, "(document)", or a microdata/RDFa short type
  std::optional<std::string> property;
  std::string message;
  SchemaSeverity severity = SchemaSeverity::Error;

  bool operator==(const SchemaIssue&) const = default;
};

// Where the findings of a check go, in the order found. A caller that shows
// only a few of them takes them here rather than as a list: a block of a
// million nodes has millions of findings.
class IssueSink {
 public:
  virtual ~IssueSink() = default;
  virtual void add(SchemaSeverity severity, std::string_view subject, std::optional<std::string_view> property,
                   std::string_view message) = 0;
};

// Every JSON-LD block, then the microdata and RDFa types; never fails.
std::vector<SchemaIssue> validate_structured_data(const core::StructuredData& data);
// The microdata and RDFa types alone, appended to out.
void validate_type_names(const core::StructuredData& data, std::vector<SchemaIssue>& out);
void validate_type_names(const core::StructuredData& data, IssueSink& out);
// One JSON-LD block: its block-level findings, then its nodes'.
std::vector<SchemaIssue> validate_json_ld(std::string_view text);
void validate_json_ld(std::string_view text, IssueSink& out);
// A node and its children; nodes deeper than 12 are not checked.
void validate_node(const core::json::Value& node, std::optional<std::string_view> expected_type,
                   std::vector<SchemaIssue>& out, unsigned depth);
void validate_children(const core::json::Value& node, std::string_view parent_base_type,
                       std::vector<SchemaIssue>& out, unsigned depth);
void validate_node(const core::json::Value& node, std::optional<std::string_view> expected_type, IssueSink& out,
                   unsigned depth);
void validate_children(const core::json::Value& node, std::string_view parent_base_type, IssueSink& out,
                       unsigned depth);

// The short names of the node's "@type" (text after the last "/", "#" or ":").
std::vector<std::string> node_types(const core::json::Value& node);
// An "@context" naming schema.org (through "@vocab" for objects).
bool context_is_schema_org(const core::json::Value& context);
// The nodes of one block, copied; empty when the text is not JSON.
std::vector<core::json::Value> json_ld_nodes(std::string_view text);
// The member nodes of a top-level object's "@graph": the objects of its
// array, or the one node it holds (JSON-LD allows a single node there).
// Absent when the object has no such graph.
std::optional<std::vector<const core::json::Value*>> graph_members(const core::json::Value& top);

// Present: not null, a non-blank string, an array with a present element, an
// object with a member; booleans and numbers always.
bool has_value(const core::json::Value& value);

// The vocabulary.
std::string_view base_type(std::string_view type_name);  // "" when none
bool is_recognised_type(std::string_view type_name);

}  // namespace brinvalk::analysis::schema_org
