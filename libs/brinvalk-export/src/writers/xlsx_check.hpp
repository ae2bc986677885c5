#pragma once
// libxlsxwriter does not check its writes to the temporary files it builds a
// workbook in: with the temporary folder full it still closes the workbook
// with success, and the package holds parts cut short or empty. These checks
// turn that into the error it is.
#include <cstdio>
#include <filesystem>

#include "brinvalk/core/error.hpp"

namespace brinvalk::exports::writers {

// The folder the library's temporary files go to.
std::filesystem::path xlsx_temp_folder();

// The state of a worksheet's row spool; `flush` pushes out its buffer first.
core::Status check_spool(std::FILE* spool, bool flush);

// Every part of the saved package `file` is whole: not empty and ending its
// XML. Errors name `target`, the file the user asked for.
core::Status check_saved_package(const std::filesystem::path& file, const std::filesystem::path& target);

}  // namespace brinvalk::exports::writers
