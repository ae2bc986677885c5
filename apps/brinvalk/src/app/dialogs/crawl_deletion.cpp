/*
 * Deletes a list of crawls one after another and turns the tally into a translated notice; a
 * failure does not stop the loop, so the two counts add up to the number of ids.
 */
#include "app/dialogs/crawl_deletion.hpp"

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"

namespace brinvalk::desktop::app::dialogs {

DeleteAllOutcome delete_crawls(backend::Backend& backend, const std::vector<std::string>& ids) {
  DeleteAllOutcome out;
  for (const auto& id : ids) {
    auto done = backend.delete_crawl(id);
    if (done) {
      ++out.deleted;
      continue;
    }
    // The post-increment tests the old count, so only the first failure stores its text: with
    // errors "a" then "b" the notice quotes "a".
    if (out.failed++ == 0) out.first_error = done.error();
  }
  return out;
}

Notice delete_all_notice(const DeleteAllOutcome& o) {
  if (o.failed == 0)
    return {true, i18n::translate_with_args("history.msg.deleted_all", o.deleted, {{"n", i18n::format_count(o.deleted)}})};
  return {false, i18n::translate_key("history.msg.delete_all_partial", std::nullopt,
                                     {{"done", i18n::format_count(o.deleted)},
                                      {"failed", i18n::format_count(o.failed)},
                                      {"err", o.first_error}})};
}

}  // namespace brinvalk::desktop::app::dialogs
