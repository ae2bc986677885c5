/*
 * Gives the JSON layer the key for each member of an accepted finding and of the two small
 * replies, one for accepting and one for restoring.
 */
#include "json/accepted_forms.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

// The store's own type is written out, with no form between: a member renamed in the store must be
// renamed here, while its key can stay.
BRINVALK_JSON_DESCRIBE(brinvalk::store::AcceptedFinding) {
  using T = brinvalk::store::AcceptedFinding;
  return json::record<T>("AcceptedFinding", {
                                                field<&T::rule>("rule"),
                                                field<&T::url>("url"),
                                                field<&T::note>("note"),
                                                field<&T::at>("at"),
                                                field<&T::urls>("urls"),
                                            });
}

BRINVALK_JSON_DESCRIBE(forms::AcceptedForm) {
  using T = forms::AcceptedForm;
  return json::record<T>("Accepted", {field<&T::accepted>("accepted"), field<&T::url>("url")});
}

BRINVALK_JSON_DESCRIBE(forms::RestoredForm) {
  using T = forms::RestoredForm;
  return json::record<T>("Restored", {field<&T::restored>("restored"), field<&T::url>("url")});
}
