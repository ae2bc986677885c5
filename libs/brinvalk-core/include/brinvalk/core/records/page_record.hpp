#pragma once
// Everything a crawl knows about one URL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/core/records/perf.hpp"

namespace brinvalk::core {

// The numbers are stored in the crawl file's pages table.
enum class ResourceType : std::uint8_t { Html, Js, Css, Image, Pdf, Media, Font, Other, Unknown };
enum class Indexability : std::uint8_t { Indexable, NonIndexable };

struct PageRecord {
  std::string url;
  std::uint32_t depth = 0;
  bool is_internal = false;
  ResourceType resource_type = ResourceType::Html;
  FetchResult fetch;
  std::optional<PageData> data;  // absent when the response was not parsed
  Indexability indexability = Indexability::Indexable;
  std::optional<std::string> indexability_reason;
  bool blocked_by_robots = false;
  // Filled by the post-crawl analyses:
  std::uint32_t inlinks = 0;
  std::uint32_t unique_inlinks = 0;
  std::uint32_t outlinks = 0;
  std::uint32_t external_outlinks = 0;
  std::optional<double> link_score;
  bool in_sitemap = false;
  std::optional<std::string> duplicate_of;
  std::optional<std::string> near_duplicate_of;
  std::optional<double> near_duplicate_similarity;
  std::optional<double> readability;
  std::vector<std::string> spelling_errors;
  std::optional<std::uint32_t> title_px;
  std::optional<std::uint32_t> desc_px;
  std::vector<AxeViolation> axe_violations;
  std::optional<std::string> main_keyword;
  std::optional<PerfMetrics> perf;

  bool operator==(const PageRecord&) const = default;
};

}  // namespace brinvalk::core
