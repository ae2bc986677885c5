#pragma once
// Links of saved documents: resolving a link text, collecting the links of an
// HTML or CSS document in its encoding, and converting a document's links to
// local relative ones for offline reading.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/mirror/html.hpp"
#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/records.hpp"
#include "brinvalk/parse/encoding.hpp"

namespace brinvalk::mirror::links {

// The absolute http(s) URL a link text stands for; nothing for fragments,
// javascript:, mailto: and the like, and texts that do not resolve. The
// query is written in the document's encoding when its encoder is given.
std::optional<core::Url> resolve_link(const core::Url& base, std::string_view link,
                                      const core::Url::QueryEncoder* query_encoder = nullptr);

// Written as a relative reference ("//host/x" is not).
bool is_relative_link(std::string_view link);
// Relative to the document's own folder, as wget -L follows: neither
// "/root.html" nor "//host/x" is.
bool is_path_relative_link(std::string_view link);

struct FoundLink {
  core::Url url;
  bool requisite = false;
  bool relative = false;
};

struct CollectedLinks {
  std::vector<FoundLink> links;
  std::string encoding;  // the Encoding Standard's name
  bool nofollow = false;
};

parse::Encoding document_encoding(const std::optional<std::string>& declared, std::string_view bytes, FileKind kind);

CollectedLinks collect_links(std::string_view bytes, FileKind kind, const core::Url& url,
                             const std::optional<std::string>& declared, const html::TagFilter& filter);

struct TextEdit {
  std::string text;
  std::size_t start = 0, end = 0;
};

struct ConversionContext {
  paths::FileMap files;
  paths::RedirectMap redirects;
};

struct ConvertedDocument {
  std::string bytes;
  std::size_t rewritten = 0;
};

// The document with its links made local; nothing when no link changes.
// With `absolute_only` relative links are left as written: in converted text
// they are local paths already.
std::optional<ConvertedDocument> convert_document(std::string_view bytes, FileKind kind, const core::Url& url,
                                                  std::string_view document_path,
                                                  const std::optional<std::string>& declared,
                                                  const ConversionContext& context, bool absolute_only = false);

// The local paths of the files in lower case: what convert_file needs to
// tell a site's own page.html.orig from a backup. Built once per pass, as it
// is as large as the mirror.
std::unordered_set<std::string> lowered_paths(const paths::FileMap& files);

// Converts the file of one entry on disk, keeping its bytes as served in
// "<path>.orig": for good with `backup`, otherwise until drop_backup, called
// once the converted entry is recorded. Returns the entry rewritten, with
// `converted` set, and its count; nothing when it cannot be read, converted
// or written. `lowered` is lowered_paths of the context's files.
std::optional<std::pair<FileEntry, std::size_t>> convert_file(const FileEntry& entry,
                                                               const std::filesystem::path& folder, bool backup,
                                                               const ConversionContext& context,
                                                               const std::unordered_set<std::string>& lowered);

// Removes the backup convert_file left for the entry without `backup`.
void drop_backup(const FileEntry& entry, const std::filesystem::path& folder,
                 const std::unordered_set<std::string>& lowered);

// convert_file for each of the entries; entries left alone are left out.
std::vector<std::pair<FileEntry, std::size_t>> convert_files(const std::vector<FileEntry>& entries,
                                                              const std::filesystem::path& folder, bool backup,
                                                              const ConversionContext& context);

}  // namespace brinvalk::mirror::links
