#pragma once
// Values of the data model as the screens name them: each picks a
// translation key and translates it.
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/store/read/site_views.hpp"
#include "brinvalk/store/records.hpp"

namespace brinvalk::desktop::i18n {

// Empty English text: empty, without a lookup; else the catalogue's text,
// the English one when the catalogue has none. The label is shown as it
// stands, never put through sentence case: the catalogue writes it so
// already, and the pass lower-cased what it names (Referrer-Policy,
// ChatGPT-User, Open Graph, the WCAG level A).
std::string issue_filter_label(const analysis::FilterDef& d);
std::string issue_description(const analysis::FilterDef& d);
std::string issue_fix(const analysis::FilterDef& d);

std::string tab_label(core::TabId tab);
// Known kinds translated; others with "_" read as blanks.
std::string compare_change_label(std::string_view kind);
std::string grade_check_label(std::string_view check);

std::string_view link_kind_key(core::LinkKind kind);
std::string link_kind_label(core::LinkKind kind);
std::string link_position_label(core::LinkPosition position);
std::string path_type_label(core::LinkPathType type);

std::string ai_property_label(std::string_view name);
std::string ai_value_label(std::string_view property, std::string_view value);
std::string ai_filter_label(std::uint8_t filter);
std::string ai_proposal_status_label(std::uint8_t status);
// 0 JSON-LD, 1 Meta, 2 Agent.
std::string ai_source_label(std::uint8_t source);
// "kind:detail" notes; anything else unchanged.
std::string ai_note_text(std::string_view note);

std::string broken_filter_label(std::uint8_t filter);

}  // namespace brinvalk::desktop::i18n

// Columns: source, destination, status code, status, type, anchor text,
// position, scope, follow; another index is column 0 (the source).
namespace brinvalk::desktop::screens::crawl::broken {
std::string cell_text(const store::BrokenLinkRow& row, std::size_t column);
std::string translate_column_title(std::size_t column);
}
// Columns: target, keyword, anchor, source, via redirect, context; another
// index is column 0 (the target).
namespace brinvalk::desktop::screens::crawl::opportunities {
std::string cell_text(const store::LinkOpportunity& row, std::size_t column);
std::string translate_column_title(std::size_t column);
}
