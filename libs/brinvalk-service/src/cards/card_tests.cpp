/*
 * Moves card scenarios between the crawl store and CSV files, and looks up stored card runs.
 * Reading a CSV only returns scenarios; they reach the store when they are given to
 * save_scenarios. Writing lists the store's scenarios and commits a file with the same seven
 * columns that the reader takes by position, so an exported file can be read back with its ids.
 */
#include "brinvalk/service/card_tests.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "../fs_util.hpp"
#include "../queries/csv_file.hpp"
#include "brinvalk/core/sheets/csv_reader.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::service::cards {

namespace {

// Cells are taken by position, in the order write_scenarios_csv writes them: name, need, expected,
// must_not, scope, id, draft. The header's names are not compared with anything.
constexpr std::size_t kColumns = 7;

ServiceError csv_input_error(const std::filesystem::path& path, std::string_view problem) {
  return ServiceError::invalid_input(fmt::format("csv: {}: {}", core::lossy_utf8(path.native()), problem));
}

// Pieces are trimmed and empty ones dropped: "a; b||c" gives a, b and c.
std::vector<std::string> list_cell(std::string_view cell) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= cell.size()) {
    // Without a further separator find_first_of returns npos, which min cuts to the cell's size.
    // For "ab" end is 2, start becomes 3 and the loop ends.
    std::size_t end = std::min(cell.find_first_of(";|", start), cell.size());
    std::string piece(core::trim_unicode_ws(cell.substr(start, end - start)));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, "; ")); }

}  // namespace

// 8-4-4-4-12 lower-case hexadecimal digits.
std::string new_scenario_id() {
  // The last group takes everything from offset 20, which is 12 of the 32 digits.
  const std::string hex = fsutil::uuid_v4_hex();
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

Result<std::vector<core::CardScenario>> list_scenarios(OpenCrawlHandle& crawl) {
  auto rows = crawl.store->list_card_scenarios();
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  return std::move(*rows);
}

Status save_scenarios(OpenCrawlHandle& crawl, const std::vector<core::CardScenario>& scenarios) {
  // Scenarios are saved one by one: the first failure ends the loop, and this function does not
  // take back those saved before it.
  for (const auto& s : scenarios)
    if (auto ok = crawl.store->save_card_scenario(s); !ok) return unexpected(error::from_store_error(ok.error()));
  return {};
}

Result<std::vector<core::CardScenario>> read_scenarios_csv(const std::filesystem::path& path,
                                                           core::DateTime updated_at) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Copied first, because the calls that build the message may change errno.
    const int err = errno;
    return unexpected(ServiceError::invalid_input(
        fmt::format("cannot read {}: {}", core::lossy_utf8(path.native()), std::generic_category().message(err))));
  }
  // No scenario comes near the bound; a file that never ends is not held.
  core::sheets::CsvReader reader(in, ',', core::url_list::kMaxInputFileBytes);
  std::vector<std::string> fields;
  std::vector<core::CardScenario> out;
  // Set by the first record. Each later record must have exactly as many fields.
  std::optional<std::size_t> width;
  for (;;) {
    auto more = reader.next(fields);
    if (!more) return unexpected(csv_input_error(path, more.error()));
    if (!*more) break;
    if (reader.record_cut())
      return unexpected(csv_input_error(path, fmt::format("record {} (line {}) is larger than {} MiB",
                                                          reader.record_number(), reader.record_line(),
                                                          core::url_list::kMaxInputFileBytes >> 20)));
    for (const auto& f : fields)
      if (!core::is_valid_utf8(f))
        return unexpected(csv_input_error(path, fmt::format("record {} (line {}) is not valid UTF-8",
                                                      reader.record_number(), reader.record_line())));
    if (!width) {
      width = fields.size();  // the header, set aside
      continue;
    }
    if (fields.size() != *width)
      return unexpected(csv_input_error(path, fmt::format("record {} (line {}) has {} fields, the header has {}",
                                                    reader.record_number(), reader.record_line(), fields.size(),
                                                    *width)));
    // Pads narrow rows with empty cells so that indexes 0 to 6 exist: a file with only the name
    // and need columns can be read. Columns after the seventh are ignored.
    fields.resize(std::max(fields.size(), kColumns));
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < kColumns; ++i) cells.emplace_back(core::trim_unicode_ws(fields[i]));
    // Only a row with neither name nor need is skipped. A row with one of them is kept, and
    // checked_scenario is what refuses it.
    if (cells[0].empty() && cells[1].empty()) continue;
    core::CardScenario s;
    s.name = cells[0];
    s.need = cells[1];
    s.expected = list_cell(cells[2]);
    s.must_not = list_cell(cells[3]);
    // An empty cell leaves the scope unset, which is not the same as an empty scope.
    if (!cells[4].empty()) s.scope = cells[4];
    // An id in the file is kept, so a scenario keeps its identity through export and import. Ids
    // that occur twice are not looked for here.
    s.id = cells[5].empty() ? new_scenario_id() : cells[5];
    const std::string draft = core::ascii_lowercase(cells[6]);
    // "1", "true" and "draft" in any ASCII case mean a draft; everything else, an empty cell
    // included, does not.
    s.draft = draft == "1" || draft == "true" || draft == "draft";
    s.updated_at = updated_at;
    out.push_back(std::move(s));
  }
  // An empty file, or one with only a header, gives an empty list and no error.
  return out;
}

Result<std::uint64_t> write_scenarios_csv(OpenCrawlHandle& crawl, const std::filesystem::path& path) {
  // Comes before folders are made or the file is created, so a refused path leaves nothing behind.
  if (auto ok = crawls::refuse_crawl_file_as_output(crawl, path); !ok) return unexpected(ok.error());
  // Read before the output is touched: a store failure creates no file.
  auto scenarios = list_scenarios(crawl);
  if (!scenarios) return unexpected(scenarios.error());
  // "out/" names no file: no folder is made for it, and the write says why.
  if (path.has_filename() && path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // An I/O failure, not one of the CSV writer: named with the folder.
    if (ec) return unexpected(error::cannot_create(path.parent_path(), ec));
  }
  auto file = queries::CsvFile::create(path);
  if (!file) return unexpected(file.error());
  if (auto ok = file->write_record({"name", "need", "expected", "must_not", "scope", "id", "draft"}); !ok)
    return unexpected(ok.error());
  for (const auto& s : *scenarios) {
    const std::string expected = joined(s.expected);
    const std::string must_not = joined(s.must_not);
    if (auto ok = file->write_record(
            {s.name, s.need, expected, must_not, s.scope ? *s.scope : "", s.id, s.draft ? "true" : "false"});
        !ok)
      return unexpected(ok.error());
  }
  // Reached only when all records were written; the returns above leave the file uncommitted.
  if (auto ok = file->commit(); !ok) return unexpected(ok.error());
  return scenarios->size();
}

Result<std::vector<core::CardRun>> list_runs(OpenCrawlHandle& crawl) {
  auto runs = crawl.store->list_card_runs();
  if (!runs) return unexpected(error::from_store_error(runs.error()));
  return std::move(*runs);
}

// Takes the list by value so that the match can be moved out of it. The first run in list order
// whose id or label matches wins; an id does not go before a label.
std::optional<core::CardRun> find_run(std::vector<core::CardRun> runs, std::string_view id_or_label) {
  for (auto& run : runs)
    if (run.id == id_or_label || run.label == id_or_label) return std::move(run);
  return std::nullopt;
}

}  // namespace brinvalk::service::cards
