#pragma once
// A look at a data file before it is imported, for both backends: its
// columns, first rows and the URL column found against the start URL.
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "backend/records.hpp"

namespace brinvalk::backend {

// Blocking; errors are texts for the user.
tl::expected<ImportPreview, std::string> read_import_preview(const std::string& path,
                                                             const std::optional<std::string>& start_url);

}  // namespace brinvalk::backend
