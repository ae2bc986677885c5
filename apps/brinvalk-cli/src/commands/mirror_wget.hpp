#pragma once
// The mirror command's options as one wget command line: built from the
// parsed arguments, read back by the wget reader, then finished with the
// options wget has no word for.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/config/mirror_options.hpp"
#include "cli/records.hpp"
#include "util/error.hpp"

namespace brinvalk::cli::commands::mirror {

// The word as it must stand in a shell-like command line: bare when it is
// made of letters, digits and "-_./:=@%+,", else in single quotes.
std::string shell_quote(std::string_view word);
std::string join_shell_words(const std::vector<std::string>& words);

// The options and the reader's notes.
CliResult<std::pair<core::MirrorOptions, std::vector<std::string>>> parse_wget_command(MirrorArgs args);

}  // namespace brinvalk::cli::commands::mirror
