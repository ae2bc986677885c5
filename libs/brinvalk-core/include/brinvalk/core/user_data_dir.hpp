#pragma once
#include <filesystem>
#include <optional>

namespace brinvalk::core {

// $HOME when set and not empty, else the account's home; none without one.
std::optional<std::filesystem::path> home_dir();

// The user's data directory: XDG_DATA_HOME when it is an absolute path, else
// .local/share in the home directory (HOME, else the account's), else the
// temporary folder (TMPDIR, else /tmp). Nothing is created here.
std::filesystem::path user_data_dir();

}  // namespace brinvalk::core
