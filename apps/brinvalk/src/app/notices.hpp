#pragma once
// The licences of the components the program is built from, written to a
// file the user's text viewer opens.
#include <QWidget>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace brinvalk::desktop::app {

// The text compiled into the program.
std::string third_party_notices_text();
// Writes the text into a new private folder (0700) under `temp_root` as a
// file of its own (0600, never through a link); returns its path.
tl::expected<std::filesystem::path, std::string> write_notices_file(const std::filesystem::path& temp_root);
// Writes the file under TMPDIR (else /tmp) and opens it; a failure is a notice.
void write_third_party_notices(QWidget& window);

}  // namespace brinvalk::desktop::app
