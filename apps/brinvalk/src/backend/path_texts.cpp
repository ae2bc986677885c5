/*
 * Converts paths to displayable text and typed text to paths, expanding only the user's own "~".
 */
#include "backend/path_texts.hpp"

#include "brinvalk/core/scheduler_unit.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::backend {

std::string path_text(const std::filesystem::path& p) { return core::lossy_utf8(p.native()); }

std::filesystem::path expand_home(std::string_view text) {
  // "~ana/x" is not expanded; it stays a literal path, as does text without a tilde.
  if (text != "~" && !text.starts_with("~/")) return std::filesystem::path(std::string(text));
  auto home = core::home_dir();
  if (!home) return std::filesystem::path(std::string(text));
  if (text == "~") return *home;
  return *home / std::string(text.substr(2));
}

}  // namespace brinvalk::backend
