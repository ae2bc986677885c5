#pragma once
// Where the data directory is: BRINVALK_DATA_DIR, else the pointer file
// data_dir.txt in the default directory, else the default directory
// (<XDG_DATA_HOME or ~/.local/share>/Brinvalk). Nothing is created here.
#include <filesystem>

namespace brinvalk::service::settings {

// <the user's data directory>/Brinvalk (core::user_data_dir).
std::filesystem::path default_data_dir();
std::filesystem::path data_dir_pointer_path();

// The variable, the pointer file, the default: first match wins.
std::filesystem::path resolve_data_dir();
// The same without the variable.
std::filesystem::path configured_data_dir();

}  // namespace brinvalk::service::settings
