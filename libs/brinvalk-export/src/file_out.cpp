/*
 * Creates the folders an output path needs and reports a filesystem failure as an Io error with
 * the folder and the system's message.
 */
#include "file_out.hpp"

namespace brinvalk::exports {

core::Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return core::unexpected(
        core::CoreError{core::ErrorKind::Io, "cannot create " + folder.string() + ": " + ec.message(), ec.value()});
  return {};
}

core::Status create_parent(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  // A bare file name such as "out.csv" has no parent, so there is nothing to create.
  if (parent.empty()) return {};
  return create_folder(parent);
}

}  // namespace brinvalk::exports
