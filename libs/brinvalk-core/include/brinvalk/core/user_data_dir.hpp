#pragma once
#include <filesystem>

namespace brinvalk::core {

// The user's data directory: XDG_DATA_HOME when it is an absolute path, else
// .local/share in the home directory (HOME, else the account's), else the
// temporary folder (TMPDIR, else /tmp). Nothing is created here.
std::filesystem::path user_data_dir();

}  // namespace brinvalk::core
