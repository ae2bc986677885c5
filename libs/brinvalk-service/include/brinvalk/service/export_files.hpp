#pragma once
// Where export files go and what they are called, and removing files and
// folders with the service's error conventions.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::exports {

// "{date}" (%Y-%m-%d), then "{time}" (%H%M%S), both in the local time of the
// offset, then "{crawl}"; other braces stay.
std::string expand_name_pattern(std::string_view pattern, std::string_view crawl, core::DateTime time,
                                std::int32_t utc_offset_secs);
// The offset of the system's local time zone at that instant.
std::int32_t local_utc_offset(core::DateTime time);

// Letters, digits (any script) and "-" kept, everything else "_", runs of
// "_" folded, none at the ends.
std::string tidy_file_stem(std::string_view title);

Status create_parent_dirs(const std::filesystem::path& path);

// <downloads, else home, else temp>/Brinvalk/<host of the crawl or "crawl">-<id>.
std::filesystem::path default_export_dir(const Service& service, std::string_view crawl_id);
// The user's download folder, else home, else the temporary folder.
std::filesystem::path user_download_dir();

// Starts removing, beside the program's work, the temporary files that
// killed export writers left below the folders exports go to unless the
// user names another: `<data>/exports` (the MCP tools', the schedules') and
// the downloads' "Brinvalk" (the desktop's). For programs that keep running
// (the desktop, `serve`); an export clears its own folder as it starts.
void start_export_folder_sweep(Service& service);

}  // namespace brinvalk::service::exports

namespace brinvalk::service::reset {

// A missing path counts as removed; a symbolic link is removed itself.
Status remove_dir_if_present(const std::filesystem::path& path);
Status remove_file_if_present(const std::filesystem::path& path);

}  // namespace brinvalk::service::reset
