#include "cli/wget_flags.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace brinvalk::cli {

std::vector<std::string> rewrite_wget_short_flags(std::vector<std::string> args) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLongForms{{
      {"-np", "--no-parent"},
      {"-nd", "--no-directories"},
      {"-nH", "--no-host-directories"},
      {"-nc", "--no-clobber"},
  }};
  // The program name counts too: started as "mirror" (a link of that name),
  // every argument is the mirror command's.
  auto it = std::find(args.begin(), args.end(), "mirror");
  if (it == args.end()) return args;
  for (++it; it != args.end() && *it != "--"; ++it)
    for (const auto& [short_form, long_form] : kLongForms)
      if (*it == short_form) *it = long_form;
  return args;
}

}  // namespace brinvalk::cli
