#pragma once
// The demo's own filter catalogue: one row per filter the demo shop shows,
// each with the rule that decides which generated pages it selects. Rows
// with a counterpart in the analysis catalogue carry that entry's id and
// texts, so screens that name real ids see the demo's counts.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "backend/demo/generator.hpp"
#include "brinvalk/analysis/catalogue.hpp"

namespace brinvalk::backend::demo {

// The pages a kind-0 rule may fire on.
enum class Population : std::uint8_t {
  Every, Content, InternalImage, Internal3xx, Internal4xx, Internal5xx, InternalError, Internal, External,
  InternalCss, InternalJs, InternalPdf, InternalOther,
};

struct FilterRule {
  std::uint32_t share = 0;  // pages per 100000 of the population
  std::uint8_t special = 0;  // 0: the share decides; else a fixed test of the traits
  Population population = Population::Every;
};

struct DemoFilterCatalogue {
  std::span<const analysis::FilterDef> defs;
  std::span<const FilterRule> rules;
  std::optional<std::size_t> position(std::string_view id) const;
};

// Built once per process, on first use.
const DemoFilterCatalogue& filter_catalogue();

bool filter_matches(const PageTraits& traits, std::size_t position);
// id must be a catalogue id.
bool page_has_finding(const PageTraits& traits, std::string_view id);

}  // namespace brinvalk::backend::demo
