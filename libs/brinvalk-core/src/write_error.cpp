/*
 * Turns the errno of a failed write into readable text and packs it, with the path, into an Io
 * CoreError.
 */
#include "brinvalk/core/write_error.hpp"

#include <system_error>

namespace brinvalk::core {

std::string write_error_text(const std::filesystem::path& path, int err) {
  return "cannot write " + path.string() + ": " + std::error_code(err, std::generic_category()).message();
}

CoreError write_error(const std::filesystem::path& path, int err) {
  return {ErrorKind::Io, write_error_text(path, err), err};
}

}  // namespace brinvalk::core
