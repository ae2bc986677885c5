#pragma once
// Paths as the screens show and type them.
#include <filesystem>
#include <string>
#include <string_view>

namespace brinvalk::backend {

// Invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& p);
// "~" alone becomes the home directory, a leading "~/" the home directory and
// the rest; anything else (or no known home) stays as typed.
std::filesystem::path expand_home(std::string_view text);

}  // namespace brinvalk::backend
