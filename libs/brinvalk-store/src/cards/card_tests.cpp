/*
 * Stores the card test scenarios and the runs that answered them, and reads both back. A run is
 * one card_runs row plus one card_run_answers row per answer, tied by run_id; each answer also
 * carries its scenario's id and name, so a run is listed without looking at card_scenarios. Lists
 * are encoded into single text columns by the codec and decoded on reading. Writes use the writer
 * connection under its lock or edit_write, reads a lease of their own.
 */
#include "brinvalk/core/card_tests.hpp"

#include "../common/rows.hpp"
#include "brinvalk/store/cards/property_row.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::store {

using core::unexpected;

namespace {

// The reverse of core::outcome_word for stored text; a word it does not know counts as Failed, so
// it cannot raise a result.
core::AnswerOutcome parse_outcome(std::string_view word) {
  if (word == "passed") return core::AnswerOutcome::Passed;
  if (word == "partial") return core::AnswerOutcome::Partial;
  return core::AnswerOutcome::Failed;
}

std::int64_t now_millis() { return core::datetime_to_millis(core::DateTime::now()); }

// Text that is not such a list reads as an empty one.
std::vector<std::string> string_list(std::string_view text) {
  auto v = codec::decode_string_list(text);
  return v ? std::move(*v) : std::vector<std::string>();
}

// As with string_list, unreadable text gives an empty list, so one bad cell does not fail the
// whole listing.
std::vector<core::Recommendation> recommendation_list(std::string_view text) {
  auto v = codec::decode_recommendation_list(text);
  return v ? std::move(*v) : std::vector<core::Recommendation>();
}

}  // namespace

core::Status CrawlStore::save_card_scenario(const core::CardScenario& s) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  // The placeholders are bound in the order of the column list. A scenario without an updated_at
  // is stamped with the present time; one that has it keeps it, so saving alone does not make it
  // look newer.
  return writer_.execute(
      "INSERT OR REPLACE INTO card_scenarios(id,name,need,expected,must_not,scope,draft,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      s.id, s.name, s.need, codec::encode_string_list(s.expected), codec::encode_string_list(s.must_not), s.scope,
      s.draft ? 1 : 0, s.updated_at ? cards::card_time_to_millis(s.updated_at) : now_millis());
}

core::Status CrawlStore::delete_card_scenario(std::string_view id) {
  auto lock = lock_writer();
  if (!lock) return unexpected(std::move(lock.error()));
  // One transaction: a scenario never disappears while its answers stay.
  auto done = writer_transaction([&]() -> core::Status {
    if (auto st = writer_.execute("DELETE FROM card_scenarios WHERE id=?1", id); !st) return st;
    return writer_.execute("DELETE FROM card_run_answers WHERE scenario_id=?1", id);
  });
  // The edit is noted only once both deletes have succeeded.
  if (done) note_edit();
  return done;
}

// Saves a run as a whole: the answers passed in replace those stored under its id, and a run
// without answers ends up with none.
core::Status CrawlStore::save_card_run(const core::CardRun& run) {
  return edit_write([&]() -> core::Status {
    if (auto st = writer_.execute("INSERT OR REPLACE INTO card_runs(id,label,started_at) VALUES(?1,?2,?3)", run.id,
                                  run.label, run.started_at ? cards::card_time_to_millis(run.started_at) : now_millis());
        !st)
      return st;
    // Without this, saving a run again with fewer scenarios would leave the answers of the dropped
    // ones behind, since the inserts below touch only the scenarios still present.
    if (auto st = writer_.execute("DELETE FROM card_run_answers WHERE run_id=?1", run.id); !st) return st;
    auto st = writer_.prepare(
        "INSERT OR REPLACE INTO card_run_answers(run_id,scenario_id,scenario_name,ranking,missing,outcome,grounded,"
        "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!st) return unexpected(std::move(st.error()));
    // One prepared statement serves all answers, bound afresh for each. The created_at written is
    // the time of saving, not the run's started_at. The first failure ends the loop and is
    // returned.
    for (const auto& a : run.answers) {
      if (auto b = st->bind_all(run.id, a.scenario_id, a.scenario_name,
                                codec::encode_recommendation_list(a.answer.ranking),
                                codec::encode_string_list(a.answer.missing),
                                core::outcome_word(a.scored.outcome), a.scored.grounded,
                                now_millis());
          !b)
        return b;
      if (auto r = st->run(); !r) return r;
    }
    return {};
  });
}

core::Result<std::vector<core::CardScenario>> CrawlStore::list_card_scenarios() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT id,name,need,expected,must_not,scope,draft,updated_at FROM card_scenarios ORDER BY name");
  if (!st) return unexpected(std::move(st.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<core::CardScenario> {
    // The reader hands out columns in sequence, so these reads must keep the order of the SELECT.
    // Errors are checked once, after the last column, before the scenario is returned.
    sqlite::RowReader r(row);
    core::CardScenario s;
    s.id = r.text();
    s.name = r.text();
    s.need = r.text();
    s.expected = string_list(r.text());
    s.must_not = string_list(r.text());
    s.scope = r.opt_text();
    s.draft = r.int64() != 0;
    s.updated_at = cards::card_time_from_millis(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
    return s;
  });
}

// Reads all runs, newest first, and then the answers of each with a query of its own on the same
// lease.
core::Result<std::vector<core::CardRun>> CrawlStore::list_card_runs() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto st = conn.prepare("SELECT id,label,started_at FROM card_runs ORDER BY started_at DESC");
  if (!st) return unexpected(std::move(st.error()));
  auto runs = rows::collect(*st, [](const sqlite::Row& row) -> core::Result<core::CardRun> {
    sqlite::RowReader r(row);
    core::CardRun run;
    run.id = r.text();
    run.label = r.text();
    run.started_at = cards::card_time_from_millis(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
    return run;
  });
  if (!runs) return unexpected(std::move(runs.error()));
  for (auto& run : *runs) {
    // The statement comes from the connection's cache, as the same text is asked for once per run;
    // only the bound run id differs.
    auto q = conn.cached(
        "SELECT scenario_id,scenario_name,ranking,missing,outcome,grounded FROM card_run_answers WHERE run_id=?1 "
        "ORDER BY scenario_name");
    if (!q) return unexpected(std::move(q.error()));
    if (auto b = q->bind(1, run.id); !b) return unexpected(std::move(b.error()));
    auto answers = rows::collect(*q, [](const sqlite::Row& row) -> core::Result<core::CardRunAnswer> {
      sqlite::RowReader r(row);
      core::CardRunAnswer a;
      a.scenario_id = r.text();
      a.scenario_name = r.text();
      // The id is stored once but held in two places of the answer, so both are filled from the
      // one column.
      a.answer.scenario_id = a.scenario_id;
      a.answer.ranking = recommendation_list(r.text());
      a.answer.missing = string_list(r.text());
      a.scored.outcome = parse_outcome(r.text());
      a.scored.grounded = r.real();
      if (!r.ok()) return unexpected(r.take_error());
      return a;
    });
    if (!answers) return unexpected(std::move(answers.error()));
    run.answers = std::move(*answers);
  }
  return runs;
}

}  // namespace brinvalk::store
