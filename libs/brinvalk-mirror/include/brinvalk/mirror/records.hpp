#pragma once
// The small records the mirror's modules share: a file's kind and its entry
// in the mirror's state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinvalk::mirror {

enum class FileKind : std::uint8_t { Html = 0, Css = 1, Other = 2 };

// One link of a document: its URL key and flags (bit 0 requisite, bit 1
// written as a relative reference).
struct LinkRef {
  std::string url;
  std::uint8_t flags = 0;
  bool operator==(const LinkRef&) const = default;
};

// One file the mirror holds.
struct FileEntry {
  std::string url;   // URL key after redirects
  std::string path;  // relative local path, '/' between components
  FileKind kind = FileKind::Other;
  std::optional<std::string> content_type;
  std::optional<std::string> charset;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::optional<std::uint64_t> remote_size;
  std::uint64_t size = 0;
  bool converted = false;
  std::vector<LinkRef> links;
  bool nofollow = false;
  bool operator==(const FileEntry&) const = default;
};

}  // namespace brinvalk::mirror
