#pragma once
// wget command lines: splitting one text into words (never through a shell),
// and reading the words into mirror options with notes for the options that
// have no effect here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "brinvalk/core/config/mirror_options.hpp"

namespace brinvalk::mirror::wget {

struct WgetOptionSpec {
  std::string_view name;  // long name without "--"
  char short_letter = 0;  // 0: none
  bool takes_value = false;
};

// The 110 options, in the order ambiguous abbreviations list them.
extern const std::array<WgetOptionSpec, 110> kOptionTable;

struct ParsedWgetArgs {
  core::MirrorOptions options;
  std::vector<std::string> notes;
  // Refuse the options that read files of this computer (--input-file,
  // --load-cookies): for a command line that came from elsewhere.
  bool refuse_local_files = false;
};

// Errors are plain texts (shown after "config: " by the callers).
tl::expected<ParsedWgetArgs, std::string> parse_wget_args(const std::vector<std::string>& words,
                                                          bool refuse_local_files = false);

// Where parse_wget_args stops reading options: the position of the "--"
// word after which every word is a URL, else the number of words. Words put
// in before it are read as options.
std::size_t option_words_end(const std::vector<std::string>& words);

tl::expected<const WgetOptionSpec*, std::string> lookup_long_option(std::string_view typed);
tl::expected<void, std::string> apply_option(ParsedWgetArgs& args, std::string_view name,
                                             const std::optional<std::string>& value);
tl::expected<void, std::string> apply_negated_option(ParsedWgetArgs& args, std::string_view name);
tl::expected<void, std::string> apply_named_option(ParsedWgetArgs& args, std::string_view command);

tl::expected<std::uint32_t, std::string> parse_number(std::string_view name, std::string_view value);
tl::expected<std::uint64_t, std::string> parse_size(std::string_view name, std::string_view value);
tl::expected<double, std::string> parse_seconds(std::string_view name, std::string_view value);
tl::expected<bool, std::string> parse_on_off(std::string_view shown, std::string_view value);

// Splits a command line as a POSIX shell splits words, without expansions:
// quotes, backslash escapes and line continuations. Errors: "unterminated
// single quote", "unterminated double quote".
tl::expected<std::vector<std::string>, std::string> split_command_line(std::string_view text);

struct CommandError {
  enum class Kind { InvalidInput, Config } kind = Kind::Config;
  std::string message;
  // "config: …" for the option reader's errors, the message alone otherwise.
  std::string display() const;
};

// One wget command line text into options: split, a leading "wget" or
// "wget.exe" word dropped, then read.
tl::expected<ParsedWgetArgs, CommandError> options_from_wget_command(std::string_view text,
                                                                    bool refuse_local_files = false);

}  // namespace brinvalk::mirror::wget
