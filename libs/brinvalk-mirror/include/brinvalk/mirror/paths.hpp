#pragma once
// From a URL to a safe relative local path below a mirror's output folder,
// the record of claimed paths, and the relative link from one mirrored file
// to another. Relative local paths always use '/' between components.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/mirror/records.hpp"

namespace brinvalk::mirror::paths {

struct NamingConfig {
  std::string default_page = "index.html";
  std::uint32_t cut_dirs = 0;
  std::size_t max_name_length = 200;
  bool no_host_directories = false;
  bool no_directories = false;
  core::RestrictFileNames style = core::RestrictFileNames::Unix;  // never Auto
};

NamingConfig naming_config_from_options(const core::MirrorOptions& options);

// Never fails. No component is empty, "." or ".." ("%2E" stands for such dots).
std::string local_path_for_url(const NamingConfig& config, const core::Url& url);
// The character that puts a URL's query into its local file name: '?', or
// '@' in windows style; none for a URL without a query.
std::optional<char> query_mark(const NamingConfig& config, const core::Url& url);

// Appends ".html" or ".css" unless the path already ends so (ASCII case).
std::string apply_adjust_extension(std::string_view path, FileKind kind);

// Names the mirror keeps for itself at the top of the output folder; a remote
// URL never gets them.
bool is_reserved_top_name(std::string_view lowered_component);

// A file named like the temporary copy that link conversion writes next to a
// document (its name followed by ".brinvalk-tmp") would be replaced by that
// copy, so a remote URL never gets such a name, at any depth.
bool is_conversion_temp_name(std::string_view lowered_path);

// Which relative paths are taken; compared in full Unicode lower case.
struct PathClaims {
  std::unordered_map<std::string, std::string> owners;  // lower path -> URL key
  // Every claimed path as a tree of its lower components, so that a path of
  // n components costs memory in n, not in n squared as its proper parents
  // kept whole would. A node's key is the bytes of its parent's number (0 at
  // the top) followed by its component.
  struct Node {
    std::uint64_t number = 0;
    bool folder = false;  // a proper parent of a claimed path, ever
    bool file = false;    // its path is in `owners`
  };
  std::unordered_map<std::string, Node> tree;
  // For a name that clashed: every number below `next` was taken, and who
  // held each then (the lowest per URL key). Files of one name (index.html
  // of every folder under -nd) no longer try all the numbers before theirs.
  // Forgotten when a claim or a release outside the numbering changes what
  // is taken.
  struct Numbering {
    std::uint32_t next = 0;
    std::unordered_map<std::string, std::uint32_t> holders;
  };
  std::unordered_map<std::string, Numbering> numbering;  // by the lower unnumbered path
};

// What a relative path names on disk, as far as naming cares.
enum class OnDisk { Nothing, Folder, LinkToFolder, Other };

// The path the URL key's file is stored under, unique against the claims and
// claimed for it. The caller holds the job's state lock. `on_disk` tells
// what stands on disk at a path no claim explains: a folder of the path
// taken by something other than a folder is passed over as a claimed file
// is, and a folder (not a link to one) at the file's own place as a claimed
// folder is.
std::string unique_local_path(PathClaims& claims, std::string_view path, std::string_view url_key,
                              const std::function<OnDisk(std::string_view)>& on_disk = {});
void claim_path(PathClaims& claims, std::string_view path, std::string_view url_key);
std::optional<std::string> path_owner(const PathClaims& claims, std::string_view path);
void release_path(PathClaims& claims, std::string_view path);

// The output folder joined with a relative path; nothing when the relative
// path is empty, absolute, or has a "." or ".." component or a NUL byte
// (the result would not be a file inside the folder).
std::optional<std::filesystem::path> join_local_path(const std::filesystem::path& folder, std::string_view relative);

// URL key -> relative local path of every mirrored file, and URL key ->
// URL key of its redirect target.
using FileMap = std::unordered_map<std::string, std::string>;
using RedirectMap = std::unordered_map<std::string, std::string>;

struct RelativeLink {
  std::string text;
  bool local = false;  // points at a local copy
};

// What a link written in the document at `document_path` becomes in its
// converted copy; nothing leaves it unchanged. `query_encoder`: that of the
// document's encoding (see links::resolve_link).
std::optional<RelativeLink> relative_link(const FileMap& files, const RedirectMap& redirects, std::string_view link,
                                          const core::Url& base, std::string_view document_path,
                                          const core::Url::QueryEncoder* query_encoder = nullptr);

}  // namespace brinvalk::mirror::paths
