#pragma once
// Broken links, the indexability of the site's folders, the structure rows
// and the response-time distribution.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/read/listing_sql.hpp"

namespace brinvalk::store {

using read::BrokenLinkFilter;
using read::ResponseTimeBucket;

enum class BrokenLinkSort : std::uint8_t { Source, Destination, Status, Anchor, Kind, Position, Scope, Follow };

struct BrokenLinkQuery {
  std::string search;
  BrokenLinkFilter filter = BrokenLinkFilter::All;
  struct Sort {
    BrokenLinkSort column = BrokenLinkSort::Status;
    bool ascending = true;
  };
  std::optional<Sort> sort;
};

struct BrokenLinkRow {
  std::string source;
  std::string target;
  std::uint16_t status = 0;
  std::optional<std::string> status_text;
  std::optional<std::string> error_kind;
  core::LinkKind kind = core::LinkKind::Hyperlink;
  std::optional<std::string> anchor;
  std::optional<std::string> alt;
  bool nofollow = false;
  core::LinkPosition position = core::LinkPosition::Unknown;
  bool is_internal = false;  // the target's scope

  bool operator==(const BrokenLinkRow&) const = default;
};

struct BrokenLinksPage {
  std::vector<BrokenLinkRow> rows;
  std::uint64_t total = 0;
};

struct BrokenLinkCounts {
  std::uint64_t total = 0;
  std::uint64_t internal = 0;
  std::uint64_t external = 0;
  std::uint64_t client_error = 0;
  std::uint64_t server_error = 0;
  std::uint64_t no_response = 0;

  bool operator==(const BrokenLinkCounts&) const = default;
};

struct FolderIndexability {
  std::string folder;  // an absolute URL ending in "/"
  std::uint64_t pages = 0;
  std::uint64_t indexable = 0;

  bool operator==(const FolderIndexability&) const = default;
};

// An internal HTML page of the site structure.
struct StructureRow {
  std::string url;
  core::Indexability indexability = core::Indexability::Indexable;

  bool operator==(const StructureRow&) const = default;
};

namespace read {

// The folders a URL lies in: its origin + "/", then every deeper folder of
// its path (query and fragment cut off); none without "://".
std::vector<std::string> url_folders(std::string_view url);

}  // namespace read
}  // namespace brinvalk::store
