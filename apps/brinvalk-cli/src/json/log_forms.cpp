/*
 * Maps log import records and the forms built from them to JSON, with one description per type
 * that pairs members with keys. Store and service types are described directly, while a bot total
 * first goes through `bot_total_form`, which turns its family into a word. `LogsSummaryForm` ties
 * the parts together: its import, bots and counts hold types that have their own descriptions
 * here. The compiler checks the member pointers but not the key strings, so a mistyped key builds
 * and changes the printed document.
 */
#include "json/log_forms.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

namespace brinvalk::cli::forms {

// The form is filled by position, so the values must follow the member order of `BotTotalForm`.
// `hits`, `urls` and `errors` are all plain counts there: swapping two of them still compiles and
// prints wrong numbers. Any family other than `Ai` becomes "search". A total with family `Ai`, 12
// hits, 5 URLs and 1 error gives "ai", 12, 5, the last time, 1.
BotTotalForm bot_total_form(const store::BotTotal& t) {
  return BotTotalForm{t.bot_id, t.family == core::BotFamily::Ai ? "ai" : "search", t.hits, t.urls, t.last, t.errors};
}

}  // namespace brinvalk::cli::forms

// The record name is "LogImportSummary", not the C++ type name. The same description serves the
// optional `import` of `LogsSummaryForm`.
BRINVALK_JSON_DESCRIBE(brinvalk::store::LogImportRecord) {
  using T = brinvalk::store::LogImportRecord;
  return json::record<T>("LogImportSummary", {
                                                 field<&T::imported_at>("imported_at"),
                                                 field<&T::files>("files"),
                                                 field<&T::lines_read>("lines_read"),
                                                 field<&T::lines_parsed>("lines_parsed"),
                                                 field<&T::lines_unreadable>("lines_unreadable"),
                                                 field<&T::bot_lines>("bot_lines"),
                                                 field<&T::other_host_lines>("other_host_lines"),
                                                 field<&T::first>("first"),
                                                 field<&T::last>("last"),
                                                 field<&T::host>("host"),
                                                 field<&T::urls_capped>("urls_capped"),
                                             });
}

BRINVALK_JSON_DESCRIBE(brinvalk::store::LogFilterCounts) {
  using T = brinvalk::store::LogFilterCounts;
  return json::record<T>("LogFilterCounts", {
                                                field<&T::all>("all"),
                                                field<&T::ai>("ai"),
                                                field<&T::search>("search"),
                                                field<&T::not_in_crawl>("not_in_crawl"),
                                                field<&T::never_hit>("never_hit"),
                                                field<&T::bot_error>("bot_error"),
                                                field<&T::bot_redirect>("bot_redirect"),
                                                field<&T::hit_not_indexable>("hit_not_indexable"),
                                                field<&T::hit_despite_robots>("hit_despite_robots"),
                                            });
}

// `summary` is a member of its own, so its values sit one level below `hits` and `days`. The
// record name again differs from the type's.
BRINVALK_JSON_DESCRIBE(brinvalk::service::logs::LogImportOutcome) {
  using T = brinvalk::service::logs::LogImportOutcome;
  return json::record<T>("LogSummaryView", {
                                               field<&T::summary>("summary"),
                                               field<&T::hits>("hits"),
                                               field<&T::days>("days"),
                                               field<&T::readings>("readings"),
                                               field<&T::formats>("formats"),
                                           });
}

// Describes the form, not `store::BotTotal`, whose family is an enum value; `family` here is the
// word already chosen by `bot_total_form`.
BRINVALK_JSON_DESCRIBE(forms::BotTotalForm) {
  using T = forms::BotTotalForm;
  return json::record<T>("BotTotal", {
                                         field<&T::bot_id>("bot_id"),
                                         field<&T::family>("family"),
                                         field<&T::hits>("hits"),
                                         field<&T::urls>("urls"),
                                         field<&T::last>("last"),
                                         field<&T::errors>("errors"),
                                     });
}

// The elements of `bots` use the `BotTotal` description, `import` and `counts` those of the two
// store types.
BRINVALK_JSON_DESCRIBE(forms::LogsSummaryForm) {
  using T = forms::LogsSummaryForm;
  return json::record<T>("LogsSummary", {
                                            field<&T::crawl_id>("crawl_id"),
                                            field<&T::import>("import"),
                                            field<&T::bots>("bots"),
                                            field<&T::counts>("counts"),
                                        });
}
