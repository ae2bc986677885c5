#pragma once
// The user's folders as the desktop knows them.
#include <filesystem>
#include <optional>

namespace brinvalk::desktop::labels {

// HOME, else the password database's home; none when neither names one.
std::optional<std::filesystem::path> home_folder();
// The DOWNLOAD entry of user-dirs.dirs (in XDG_CONFIG_HOME, else ~/.config),
// read as xdg-user-dir reads it: the last assignment wins, "$HOME" expands;
// else home, else TMPDIR, else /tmp.
std::filesystem::path user_download_folder();

}  // namespace brinvalk::desktop::labels
