#pragma once
// Checking a downloaded archive: the readers of the download server's
// x-goog-hash and Content-Range headers, the file's size and digests in one
// pass, and the comparison with the pinned expectations.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/render/chromium/manager.hpp"

namespace brinvalk::render {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;  // none: "*"
  bool operator==(const ContentRange&) const = default;
};

// Size, MD5 and SHA-256 (lower-case hexadecimal) of one file.
struct FileDigests {
  std::uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool operator==(const FileDigests&) const = default;
};

namespace chromium {

// Standard Base64 with canonical padding; nothing for any deviation.
std::optional<std::string> base64_decode_strict(std::string_view text);
std::string to_hex(std::string_view bytes);

// The md5= part of the first x-goog-hash value that has one, in hexadecimal.
// `headers`: names in any case, values in received order.
std::optional<std::string> server_md5(const std::vector<std::pair<std::string, std::string>>& headers);
// "bytes first-last/total" (total "*" allowed); nothing for anything else.
std::optional<ContentRange> content_range_total(std::string_view text);

// Equal length and equal but for ASCII letter case.
bool digests_match(std::string_view a, std::string_view b);

// Reads the file once through a 1 MiB buffer. Blocking.
RenderResult<FileDigests> file_digests(const std::filesystem::path& path);
// Size, then MD5, then SHA-256; an absent expectation is skipped; digests
// compare without regard to letter case.
RenderStatus verify_archive(const ChromiumManager& m, std::uint64_t size, std::string_view md5,
                            std::string_view sha256);

}  // namespace chromium
}  // namespace brinvalk::render
