#pragma once
// The parse result of one command level and the reader that moves its values
// into argument records by id.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace brinvalk::cli::parser {

struct Command;

// The member of a value set that a value matched.
struct Choice {
  std::size_t index = 0;
  std::string_view name;
};

// Flags store bool, counted flags and numbers std::uint64_t, texts
// std::string, paths std::filesystem::path, value sets Choice.
using Value = std::variant<bool, std::uint64_t, std::string, std::filesystem::path, Choice>;

struct MatchedArg {
  std::string id;
  std::vector<Value> values;
  bool explicit_ = false;  // given on the command line, not a default
};

struct Matches {
  const Command* command = nullptr;  // the definition these values were parsed against
  std::vector<MatchedArg> args;      // first occurrences in command-line order, then defaults
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;  // null when no subcommand was chosen

  MatchedArg* find(std::string_view id);
  const MatchedArg* find(std::string_view id) const;
  bool is_present(std::string_view id) const;  // given on the command line
};

// A failure to read a record from a parse result; a usage error.
struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = tl::expected<T, ReadError>;

// Reads values by id, moving them out of the parse result. The first missing
// value is remembered and every later read returns an empty value, so a
// record can be read field by field and finished once.
class Reader {
 public:
  explicit Reader(Matches& m) : m_(m) {}

  bool flag(std::string_view id);
  std::uint64_t count(std::string_view id) { return number(id); }
  std::string text(std::string_view id);
  std::optional<std::string> opt_text(std::string_view id);
  std::vector<std::string> texts(std::string_view id);
  std::filesystem::path path(std::string_view id);
  std::optional<std::filesystem::path> opt_path(std::string_view id);
  std::vector<std::filesystem::path> paths(std::string_view id);
  std::uint64_t number(std::string_view id);
  std::optional<std::uint64_t> opt_number(std::string_view id);
  Choice choice(std::string_view id);
  std::optional<Choice> opt_choice(std::string_view id);

  template <class E>
  E choice_as(std::string_view id) {
    return static_cast<E>(choice(id).index);
  }
  template <class E>
  std::optional<E> opt_choice_as(std::string_view id) {
    auto c = opt_choice(id);
    if (!c) return std::nullopt;
    return static_cast<E>(c->index);
  }

  // The chosen subcommand, or nullptr after recording "a subcommand is
  // required but one was not provided".
  Matches* subcommand(std::string* name);

  bool failed() const { return error_.has_value(); }

  template <class T>
  ReadResult<T> finish(T&& value) {
    if (error_) return tl::unexpected(*error_);
    return std::forward<T>(value);
  }

 private:
  MatchedArg* lookup(std::string_view id);
  template <class T>
  std::optional<T> take_one(std::string_view id, bool required);
  template <class T>
  std::vector<T> take_all(std::string_view id);
  void fail(std::string message);

  Matches& m_;
  std::optional<ReadError> error_;
};

}  // namespace brinvalk::cli::parser
