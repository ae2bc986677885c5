// The manifest read from the TOML of the comment block. Failures carry the
// line and column, the quoted line and a caret, then the description.
#define TOML_EXCEPTIONS 0
// toml++ reads both macros when it is included, so they must stand above the include. With
// exceptions off, toml::parse returns a result that tests false on failure, which parse_toml
// depends on.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cmath>
#include <sstream>

#include "brinvalk/core/json/source.hpp"
#include "manifest/record_reader.hpp"

namespace brinvalk::plugins::manifest {
namespace reader {
namespace {

using core::json::Value;

std::string frame(std::string_view doc, const toml::source_region& where, std::string_view text) {
  auto line = where.begin.line ? where.begin.line : 1;
  // Positions count from 1, and 0 means none is known. The fallback also keeps `column - 1` below
  // from wrapping round to a huge count of spaces.
  auto column = where.begin.column ? where.begin.column : 1;
  std::string_view quoted_line;
  std::size_t pos = 0;
  // Steps over line - 1 newlines. If the text has fewer lines, pos ends as npos and the quoted
  // line stays empty.
  for (toml::source_index i = 1; i < line && pos != std::string_view::npos; ++i) {
    pos = doc.find('\n', pos);
    if (pos != std::string_view::npos) ++pos;
  }
  if (pos != std::string_view::npos && pos <= doc.size()) {
    auto end = doc.find('\n', pos);
    quoted_line = doc.substr(pos, end == std::string_view::npos ? doc.size() - pos : end - pos);
  }
  auto number = std::to_string(line);
  std::string gutter(number.size(), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", line, column, gutter, number,
                     quoted_line, gutter, std::string(column - 1, ' '), text);
}

// The TOML side of the node type that the record_reader templates expect. It owns nothing: the
// parsed tree and the document text must both outlive it, and nodes from at() and members() share
// the same text for their error frames.
class TomlNode {
 public:
  // TOML can write `[]`, so an empty table is not taken for a list.
  static constexpr bool kEmptyMapIsList = false;
  TomlNode(const toml::node* n, std::string_view doc) : n_(n), doc_(doc) {}
  Kind kind() const {
    switch (n_->type()) {
      case toml::node_type::string: return Kind::String;
      case toml::node_type::integer: return Kind::Integer;
      case toml::node_type::floating_point: return Kind::Float;
      case toml::node_type::boolean: return Kind::Bool;
      case toml::node_type::array: return Kind::Array;
      case toml::node_type::table: return Kind::Object;
      default: return Kind::Other;
    }
  }
  std::string describe() const {
    switch (n_->type()) {
      case toml::node_type::string: return "string " + quoted(str());
      case toml::node_type::integer: return fmt::format("integer `{}`", n_->as_integer()->get());
      case toml::node_type::floating_point: return core::json::describe_float(number());
      case toml::node_type::boolean: return fmt::format("boolean `{}`", n_->as_boolean()->get());
      case toml::node_type::array: return "sequence";
      case toml::node_type::table: return "map";
      case toml::node_type::date: return "local date";
      case toml::node_type::time: return "local time";
      default: return "datetime";
    }
  }
  // Check kind() first: as_string() gives a null pointer for a node of another type, and it is
  // dereferenced here. size(), at() and members() have the same precondition.
  std::string str() const { return n_->as_string()->get(); }
  // For integer and float nodes only; the integer is tried first.
  double number() const {
    if (auto i = n_->as_integer()) return static_cast<double>(i->get());
    return n_->as_floating_point()->get();
  }
  std::size_t size() const { return n_->as_array()->size(); }
  TomlNode at(std::size_t i) const { return TomlNode(n_->as_array()->get(i), doc_); }
  std::vector<std::pair<std::string, TomlNode>> members() const {
    std::vector<std::pair<std::string, TomlNode>> out;
    for (const auto& [k, v] : *n_->as_table()) out.emplace_back(std::string(k.str()), TomlNode(&v, doc_));
    return out;
  }
  Expected<Value> to_json() const { return convert(*n_); }
  std::string fail(std::string text) const { return frame(doc_, n_->source(), text); }

 private:
  // Copies the node and everything below it, so the Value does not depend on the parsed tree.
  static Value convert(const toml::node& n) {
    switch (n.type()) {
      case toml::node_type::string: return Value(std::string(n.as_string()->get()));
      case toml::node_type::integer: return Value(static_cast<long long>(n.as_integer()->get()));
      case toml::node_type::floating_point: {
        double d = n.as_floating_point()->get();
        // JSON has no infinity or NaN, so these become null. For a setting's default, validate
        // then treats it as not given and fills in the one for its type.
        return std::isfinite(d) ? Value(d) : Value();
      }
      case toml::node_type::boolean: return Value(n.as_boolean()->get());
      case toml::node_type::array: {
        Value out = Value::array();
        for (const auto& e : *n.as_array()) out.push_back(convert(e));
        return out;
      }
      case toml::node_type::table: {
        Value out = Value::object();
        for (const auto& [k, v] : *n.as_table()) out.as_object().emplace_back(std::string(k.str()), convert(v));
        return out;
      }
      default: {
        // Dates and times become an object, which no setting type accepts.
        std::ostringstream text;
        Value out = Value::object();
        out.as_object().emplace_back("$__toml_private_datetime", Value(describe_datetime(n)));
        return out;
      }
    }
  }
  // The typed accessors return null for other types, so one branch at most is taken. Parts are
  // padded with zeros: minute 5 is written as 05. The empty text is for nodes that are neither
  // date nor time, which convert does not pass.
  static std::string describe_datetime(const toml::node& n) {
    if (auto d = n.as_date()) return fmt::format("{:04}-{:02}-{:02}", d->get().year, d->get().month, d->get().day);
    if (auto t = n.as_time()) return fmt::format("{:02}:{:02}:{:02}", t->get().hour, t->get().minute, t->get().second);
    if (auto dt = n.as_date_time()) {
      auto& v = dt->get();
      return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.date.year, v.date.month, v.date.day, v.time.hour,
                         v.time.minute, v.time.second);
    }
    return "";
  }

  const toml::node* n_;
  std::string_view doc_;
};

}  // namespace
}  // namespace reader

// Syntax errors and errors of content both go through frame, so they look the same to the user.
// `parsed` owns the tree and must stay alive until read_manifest returns; the Manifest holds
// copies.
Expected<Manifest> parse_toml(std::string_view toml_text) {
  auto parsed = toml::parse(toml_text);
  if (!parsed) {
    const auto& err = parsed.error();
    return tl::unexpected(reader::frame(toml_text, err.source(), err.description()));
  }
  const toml::table& root = parsed.table();
  return reader::read_manifest(reader::TomlNode(&root, toml_text));
}

}  // namespace brinvalk::plugins::manifest
