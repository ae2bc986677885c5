#pragma once
// The recommendation tests of an open crawl: its scenarios, read from and
// written to CSV files, and the recorded test runs. All block: run them on
// the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/core/card_tests.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::cards {

// A fresh id of a scenario or run: 8-4-4-4-12 lower-case hexadecimal digits.
std::string new_scenario_id();

// By name.
Result<std::vector<core::CardScenario>> list_scenarios(OpenCrawlHandle& crawl);
// In order; a stored scenario with the same id is replaced. The first
// failure ends it, the scenarios before it stay stored.
Status save_scenarios(OpenCrawlHandle& crawl, const std::vector<core::CardScenario>& scenarios);

// Records after the header, cells by position: name, need, expected,
// must_not, scope, id, draft. Lists split at ";" and "|"; a row without
// name and need is skipped; a row without id gets a new one. Errors
// (invalid input): "cannot read <path>: <reason>", "csv: <problem>".
Result<std::vector<core::CardScenario>> read_scenarios_csv(const std::filesystem::path& path,
                                                           core::DateTime updated_at);
// The scenarios by name with the header "name","need","expected",
// "must_not","scope","id","draft", lists joined with "; "; the file reads
// back through read_scenarios_csv. Returns how many were written.
Result<std::uint64_t> write_scenarios_csv(OpenCrawlHandle& crawl, const std::filesystem::path& path);

// Newest first, answers by scenario name.
Result<std::vector<core::CardRun>> list_runs(OpenCrawlHandle& crawl);
// The first run, in list order, whose id or else label is the text, byte
// for byte.
std::optional<core::CardRun> find_run(std::vector<core::CardRun> runs, std::string_view id_or_label);

}  // namespace brinvalk::service::cards
