#pragma once
// The format of a file export from its path's extension, for both backends.
#include <string>

#include "brinvalk/core/config/export_request.hpp"

namespace brinvalk::backend {

// "xlsx", "json", "jsonl"/"ndjson", "xml" in any ASCII case; anything else,
// no extension and dot-files are CSV.
core::Format export_format_for_path(const std::string& path);

}  // namespace brinvalk::backend
