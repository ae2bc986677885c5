/*
 * Gives the JSON keys for a finding's hit and for two kinds of result page. Both pages carry
 * `total`, `offset` and `limit` beside their items, so a reader can tell a slice from the whole
 * result.
 */
#include "json/query_forms.hpp"

#include "brinvalk/store/codec/records_json.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

// An issue is named "IssueHit" and shows three members: the finding's id, the URL and the detail.
BRINVALK_JSON_DESCRIBE(brinvalk::core::Issue) {
  using T = brinvalk::core::Issue;
  return json::record<T>("IssueHit", {field<&T::issue_id>("issue_id"), field<&T::url>("url"), field<&T::detail>("detail")});
}

BRINVALK_JSON_DESCRIBE(forms::UrlRowPage) {
  using T = forms::UrlRowPage;
  return json::record<T>("UrlRowPage", {field<&T::rows>("rows"), field<&T::total>("total"),
                                        field<&T::offset>("offset"), field<&T::limit>("limit")});
}

BRINVALK_JSON_DESCRIBE(brinvalk::service::queries::IssueUrlPage) {
  using T = brinvalk::service::queries::IssueUrlPage;
  return json::record<T>("IssueUrlPage", {field<&T::issue_id>("issue_id"), field<&T::hits>("hits"),
                                          field<&T::total>("total"), field<&T::offset>("offset"),
                                          field<&T::limit>("limit")});
}
