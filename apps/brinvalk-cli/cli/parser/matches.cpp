#include "cli/parser/matches.hpp"

#include <cstdio>
#include <cstdlib>

#include "cli/parser/command.hpp"

namespace brinvalk::cli::parser {

MatchedArg* Matches::find(std::string_view id) {
  for (auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

const MatchedArg* Matches::find(std::string_view id) const {
  for (const auto& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

bool Matches::is_present(std::string_view id) const {
  const auto* a = find(id);
  return a && a->explicit_;
}

namespace {

// A reading that disagrees with the definition is a fault of the program, not
// of the command line: stop at once and name the argument.
[[noreturn]] void definition_mismatch(std::string_view id, const char* what) {
  std::fprintf(stderr, "internal error: argument '%.*s' %s\n", int(id.size()), id.data(), what);
  std::abort();
}

}  // namespace

void Reader::fail(std::string message) {
  if (!error_) error_ = ReadError{std::move(message)};
}

MatchedArg* Reader::lookup(std::string_view id) {
  if (m_.command && !m_.command->find_arg(id)) {
    // Global arguments are defined on the root and stored in its matches.
    definition_mismatch(id, "is read but not defined");
  }
  return m_.find(id);
}

template <class T>
std::optional<T> Reader::take_one(std::string_view id, bool required) {
  if (error_) return std::nullopt;
  auto* a = lookup(id);
  if (!a || a->values.empty()) {
    if (required) fail("the following required argument was not provided: " + std::string(id));
    return std::nullopt;
  }
  auto* v = std::get_if<T>(&a->values.front());
  if (!v) definition_mismatch(id, "holds a value of another type than its reading expects");
  T out = std::move(*v);
  a->values.clear();
  return out;
}

template <class T>
std::vector<T> Reader::take_all(std::string_view id) {
  std::vector<T> out;
  if (error_) return out;
  auto* a = lookup(id);
  if (!a) return out;
  out.reserve(a->values.size());
  for (auto& v : a->values) {
    auto* p = std::get_if<T>(&v);
    if (!p) definition_mismatch(id, "holds a value of another type than its reading expects");
    out.push_back(std::move(*p));
  }
  a->values.clear();
  return out;
}

bool Reader::flag(std::string_view id) { return take_one<bool>(id, true).value_or(false); }
std::string Reader::text(std::string_view id) { return take_one<std::string>(id, true).value_or(""); }
std::optional<std::string> Reader::opt_text(std::string_view id) { return take_one<std::string>(id, false); }
std::vector<std::string> Reader::texts(std::string_view id) { return take_all<std::string>(id); }
std::filesystem::path Reader::path(std::string_view id) {
  return take_one<std::filesystem::path>(id, true).value_or(std::filesystem::path{});
}
std::optional<std::filesystem::path> Reader::opt_path(std::string_view id) {
  return take_one<std::filesystem::path>(id, false);
}
std::vector<std::filesystem::path> Reader::paths(std::string_view id) { return take_all<std::filesystem::path>(id); }
std::uint64_t Reader::number(std::string_view id) { return take_one<std::uint64_t>(id, true).value_or(0); }
std::optional<std::uint64_t> Reader::opt_number(std::string_view id) { return take_one<std::uint64_t>(id, false); }
Choice Reader::choice(std::string_view id) { return take_one<Choice>(id, true).value_or(Choice{}); }
std::optional<Choice> Reader::opt_choice(std::string_view id) { return take_one<Choice>(id, false); }

Matches* Reader::subcommand(std::string* name) {
  if (error_) return nullptr;
  if (!m_.subcommand) {
    fail("a subcommand is required but one was not provided");
    return nullptr;
  }
  *name = m_.subcommand_name;
  return m_.subcommand.get();
}

}  // namespace brinvalk::cli::parser
