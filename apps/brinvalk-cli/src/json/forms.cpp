/*
 * Gives the JSON keys for results that need no conversion here: errors, the doctor report, client
 * snippets, the tabs with their filters, and the search result preview. It holds descriptions
 * only; the values are filled in elsewhere, as serve does for the snippets.
 */
#include "json/forms.hpp"

namespace json = brinvalk::core::json;
using json::field;
namespace forms = brinvalk::cli::forms;

BRINVALK_JSON_DESCRIBE(forms::ErrorBody) {
  using T = forms::ErrorBody;
  return json::record<T>("ErrorBody", {field<&T::kind>("kind"), field<&T::message>("message")});
}

// A lone error key at the top lets a script tell a failure from a result by looking for that key.
BRINVALK_JSON_DESCRIBE(forms::ErrorObject) {
  using T = forms::ErrorObject;
  return json::record<T>("ErrorObject", {field<&T::error>("error")});
}

// Whether the data folder exists and whether it can be written are separate keys, so a missing
// folder can be told from one that refuses writes, with write_error beside them for the reason.
BRINVALK_JSON_DESCRIBE(forms::DoctorReport) {
  using T = forms::DoctorReport;
  return json::record<T>("DoctorReport", {
                                             field<&T::version>("version"),
                                             field<&T::os>("os"),
                                             field<&T::arch>("arch"),
                                             field<&T::data_dir>("data_dir"),
                                             field<&T::data_dir_exists>("data_dir_exists"),
                                             field<&T::data_dir_writable>("data_dir_writable"),
                                             field<&T::write_error>("write_error"),
                                             field<&T::crawls>("crawls"),
                                             field<&T::plugins>("plugins"),
                                             field<&T::schedules>("schedules"),
                                             field<&T::mcp_enabled>("mcp_enabled"),
                                             field<&T::mcp_port>("mcp_port"),
                                             field<&T::chromium>("chromium"),
                                         });
}

// serve builds a list of these and puts it under client_snippets in its report. Unlike most
// records here, the name keeps the Form ending of the type.
BRINVALK_JSON_DESCRIBE(forms::ClientSnippetForm) {
  using T = forms::ClientSnippetForm;
  return json::record<T>("ClientSnippetForm", {field<&T::label>("label"), field<&T::text>("text")});
}

// is_issue has its own key beside kind and impact, so a reader need not work it out from those
// two.
BRINVALK_JSON_DESCRIBE(forms::FilterInfo) {
  using T = forms::FilterInfo;
  return json::record<T>("FilterInfo", {
                                           field<&T::id>("id"),
                                           field<&T::filter>("filter"),
                                           field<&T::kind>("kind"),
                                           field<&T::impact>("impact"),
                                           field<&T::is_issue>("is_issue"),
                                           field<&T::description>("description"),
                                       });
}

// Filters sit inside their tab, so a filter is read together with the tab it belongs to.
BRINVALK_JSON_DESCRIBE(forms::TabInfo) {
  using T = forms::TabInfo;
  return json::record<T>("TabInfo", {field<&T::tab>("tab"), field<&T::label>("label"), field<&T::filters>("filters")});
}

// Describes the analysis type directly. Title and description each come with a truncated flag and
// a px figure, so a reader can see that a text was cut without comparing it with the page's own.
BRINVALK_JSON_DESCRIBE(brinvalk::analysis::serp::SerpPreview) {
  using T = brinvalk::analysis::serp::SerpPreview;
  return json::record<T>("SerpPreview", {
                                            field<&T::title>("title"),
                                            field<&T::title_truncated>("title_truncated"),
                                            field<&T::title_px>("title_px"),
                                            field<&T::description>("description"),
                                            field<&T::description_truncated>("description_truncated"),
                                            field<&T::description_px>("description_px"),
                                            field<&T::display_url>("display_url"),
                                        });
}
