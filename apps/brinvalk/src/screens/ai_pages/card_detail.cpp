/*
 * Shows one card in a dock of three tabs, with a strip above a scroll area. A show_detail call
 * sets the tabs afresh, builds a new body for the chosen section and hands it to the scroll area,
 * so no widget of the old body is reused. Clicks leave the panel as signals: the panel changes
 * neither the card nor its body by itself, and shows a new state when show_detail is called again.
 */
#include "screens/ai_pages/card_detail.hpp"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/tab_extras.hpp"
#include "screens/ai_pages/card_rows.hpp"
#include "brinvalk/export/cards.hpp"
#include "i18n/translate.hpp"
#include "labels/screen_lists.hpp"
#include "ui/blocks.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/kept_focus.hpp"
#include "ui/tab_strip.hpp"
#include "labels/text_width.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using core::CardPropertyStatus;

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Three quarters of the base size, in pixels. A font set in points reports pixelSize() as -1, so
// its points are converted at 96 px to the inch: 10 pt gives 13.33 px, and 0.75 of that rounds to
// 10. The lower bound of 1 is there because setPixelSize does not accept zero.
QFont mono_small(const QFont& base) {
  QFont f(ui::mono_font_family());
  const qreal px = base.pixelSize() > 0 ? base.pixelSize() : base.pointSizeF() * 96.0 / 72.0;
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px * 0.75))));
  return f;
}

// Sort rank for ordered_properties, lowest first. Statuses not named here share rank 2, and so
// would a newly added one.
int status_group(CardPropertyStatus s) {
  if (s == CardPropertyStatus::Stale) return 0;
  if (s == CardPropertyStatus::Accepted || s == CardPropertyStatus::Rejected) return 1;
  return 2;
}

}  // namespace

// The card's language is its page's, taken when the card was built.
std::string card_front_matter(const core::PageCard& card, std::string_view today) {
  return exports::cards::front_matter(card, card.lang, today);
}

std::vector<const core::CardProperty*> ordered_properties(const core::PageCard& card) {
  auto out = settled_properties(card.properties);
  // The sort must be stable, as equal ranks keep their delivered order: Verified, Accepted, Stale,
  // Rejected have ranks 2, 1, 0, 1 and come out as Stale, Accepted, Rejected, Verified.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto* a, const auto* b) { return status_group(a->status) < status_group(b->status); });
  return out;
}

std::vector<const core::CardProperty*> proposals_of(const core::PageCard& card) {
  return proposed_properties(card.properties);
}

// Both children are owned by the panel through their Qt parent. The scroll area stays empty, and
// body() null, until the first show_detail.
CardDetailPanel::CardDetailPanel(QWidget* parent)
    : QWidget(parent), strip_(new ui::TabStrip("ai-dock", 12, 32, this)), scroll_(new QScrollArea(this)) {
  setObjectName("ai-dock");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(strip_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll_, 1);
  connect(strip_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) { Q_EMIT section_chosen(int(i)); });
}

// A card, when there is one, is shown even if loading is true; the spinner is for a load with no
// card yet. The card is read during the call and not kept by the panel.
void CardDetailPanel::show_detail(const std::optional<core::PageCard>& detail, bool loading, int section) {
  const std::size_t proposals = detail ? proposals_of(*detail).size() : 0;
  std::vector<ui::TabItem> tabs(3);
  tabs[0].label = i18n::translate_key("ai_pages.detail.properties");
  tabs[1].label = i18n::translate_key("ai_pages.cards.col.proposals");
  if (proposals > 0) tabs[1].count = proposals;
  tabs[2].label = i18n::translate_key("ai_pages.detail.markdown");
  strip_->set_tabs(std::move(tabs), static_cast<std::size_t>(std::clamp(section, 0, 2)));
  static constexpr const char* kSectionKeys[] = {"ai_pages.detail.properties", "ai_pages.cards.col.proposals",
                                                 "ai_pages.detail.markdown"};
  ui::keep_accessible_name(scroll_, kSectionKeys[std::clamp(section, 0, 2)]);

  QWidget* body = nullptr;
  if (!detail) {
    if (loading) {
      body = new QWidget;
      auto* box = new QVBoxLayout(body);
      box->addWidget(new app::Spinner(ui::theme_colours(palette()).muted_foreground, body), 0, Qt::AlignCenter);
    } else {
      body = ui::titled_note(ui::lucide_icon("inbox", ui::theme_colours(palette()).muted_foreground, 20),
                             tr_key("ai_pages.detail.none.title"), tr_key("ai_pages.detail.none.body"));
    }
  } else if (section == 1) {
    body = proposals_tab(*detail);
  } else if (section == 2) {
    body = markdown_tab(*detail);
  } else {
    body = properties_tab(*detail);
  }
  body->setObjectName("ai-dock-body");
  body_ = body;
  // The focused widget's name has to be read before setWidget destroys that widget. Row buttons
  // are named by position, so after a decision on ai-accept-0 the focus can go to the button that
  // now has that name.
  const QString focused = ui::focused_name_in(scroll_);
  scroll_->setWidget(body);  // deletes the previous body
  ui::refocus_by_name(body, focused);
}

QWidget* CardDetailPanel::properties_tab(const core::PageCard& card) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  const std::array<std::string_view, 3> keys{"ai_pages.cards.col.url", "ai_pages.cards.col.type",
                                             "ai_pages.cards.col.title"};
  // Width of the key column in pixels: the widest estimated label plus 6 % and 4 px, kept between
  // 130 and 240. An estimate of 150 gives 163, one of 100 stays at 130 and one of 250 is cut to
  // 240.
  float widest = 130;
  for (auto key : keys) widest = std::max(widest, ui::estimate_text_width(i18n::translate_key(key), 14) * 1.06f + 4);
  const int key_width = static_cast<int>(std::ceil(std::min(widest, 240.0f)));
  // Same order as keys, since the loop pairs the two by index; index 0, the URL, also gets the
  // monospace font.
  const QString values[3] = {
      QString::fromStdString(card.url),
      tr_key(card.kind == core::CardKind::Product ? "ai_pages.cards.type.product" : "ai_pages.cards.type.page"),
      card.title ? QString::fromStdString(*card.title) : tr_key("ai_pages.cards.no_title")};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto* row = new QWidget(body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* key = plain_label(tr_key(keys[i]), row);
    key->setFixedWidth(key_width);
    auto* value = plain_label(values[i], row);
    value->setObjectName(QStringLiteral("ai-detail-%1").arg(i));
    if (i == 0) value->setFont(mono_small(font()));
    line->addWidget(key);
    line->addWidget(value, 1);
    column->addWidget(row);
  }
  if (!card.notes.empty()) {
    auto* notes = new QWidget(body);
    notes->setObjectName("ai-notes");
    auto* lines = new QVBoxLayout(notes);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (const auto& note : card.notes) lines->addWidget(note_row(note, notes));
    column->addWidget(notes);
  }
  column->addWidget(property_rows(ordered_properties(card), body));
  column->addStretch(1);
  return body;
}

QWidget* CardDetailPanel::proposals_tab(const core::PageCard& card) {
  const auto proposals = proposals_of(card);
  // Returns before the accept-all button is made, so that button exists only beside at least one
  // proposal.
  if (proposals.empty())
    return ui::titled_note(ui::lucide_icon("inbox", ui::theme_colours(palette()).muted_foreground, 20),
                           tr_key("ai_pages.proposals.empty.title"), tr_key("ai_pages.proposals.empty.body"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  auto* all = new QPushButton(tr_key("ai_pages.proposals.accept_all"), body);
  all->setObjectName("ai-accept-all");
  all->setToolTip(QString::fromStdString(
      i18n::translate_key("ai_pages.proposals.accept_all.hint", std::nullopt, {{"keys", "Ctrl⇧A"}})));
  connect(all, &QPushButton::clicked, this, [this] { Q_EMIT accept_all(); });
  column->addWidget(all, 0, Qt::AlignLeft);
  column->addWidget(property_rows(proposals, body));
  column->addStretch(1);
  return body;
}

QWidget* CardDetailPanel::markdown_tab(const core::PageCard& card) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  // The date is the UTC one: at 01:30 local time in UTC+2 it is still the previous day.
  const std::string today = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd").toStdString();
  auto* text = new QPlainTextEdit(QString::fromStdString(card_front_matter(card, today)), body);
  text->setObjectName("ai-front-matter");
  ui::keep_accessible_name(text, "ai_pages.detail.markdown");
  text->setReadOnly(true);
  text->setFont(mono_small(font()));
  text->setMinimumHeight(200);
  column->addWidget(text, 1);
  column->addWidget(plain_label(tr_key("ai_pages.detail.markdown.hint"), body));
  return body;
}

QWidget* CardDetailPanel::property_rows(const std::vector<const core::CardProperty*>& properties, QWidget* parent) {
  auto* list = new QWidget(parent);
  list->setObjectName("ai-props");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t n = 0; n < properties.size(); ++n) {
    // Copied by value because the rows and their buttons outlive this call, and the card the
    // pointers lead into may not.
    const QString url = QString::fromStdString(properties[n]->url), key = QString::fromStdString(properties[n]->key);
    // A decision names its property by URL and key, not by row number, so it stays valid if the
    // order changes. The QPointer turns null when the panel is destroyed, and the callback then
    // does nothing.
    rows->addWidget(property_row(*properties[n], n, properties.size(),
                                 [panel = QPointer(this), url, key](bool accept) {
                                   if (panel) Q_EMIT panel->decide(url, key, accept);
                                 },
                                 list));
  }
  return list;
}

}  // namespace brinvalk::desktop::screens::ai_pages
