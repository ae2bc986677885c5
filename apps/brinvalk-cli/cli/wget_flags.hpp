#pragma once
// wget's two-letter short options are no single-letter flags to the parser;
// `mirror` accepts them by rewriting them before the command line is parsed.
#include <string>
#include <vector>

namespace brinvalk::cli {

// After the first word `mirror` (the program name excluded) and before the
// next `--`, replaces each word -np, -nd, -nH, -nc by --no-parent,
// --no-directories, --no-host-directories, --no-clobber. Everything else,
// and everything after that `--`, is kept as it is.
std::vector<std::string> rewrite_wget_short_flags(std::vector<std::string> args);

}  // namespace brinvalk::cli
