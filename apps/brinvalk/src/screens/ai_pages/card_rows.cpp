/*
 * Builds the rows of the card dock: properties, notes and missing information. property_row
 * creates the labels and buttons in their one-line form, then hands the parts to a PropertyRow,
 * which measures them once and from then on moves them between layouts as its width changes. A
 * resize decides in turn whether the row folds, the status drops under the key, the status wraps
 * and the tail stacks. Some parts are found again by object name, so the names set while building
 * matter to the layout and to the style sheets.
 */
#include "screens/ai_pages/card_rows.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "ui/blocks.hpp"
#include "ui/elided_label.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using core::CardPropertyStatus;

namespace {

constexpr int kSmall = 14;  // px
constexpr int kExtraSmall = 12;
constexpr int kKeyWidth = 160;
constexpr int kValueRoom = 120;  // the least a value gets beside its key
constexpr int kKeyRoom = 60;     // the least a key gets in a folded row

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor colour_of(StatusLook::Colour c, const ui::ThemeColours& theme) {
  switch (c) {
    case StatusLook::Colour::Success: return theme.success;
    case StatusLook::Colour::Warning: return theme.warning;
    case StatusLook::Colour::Info: return theme.info;
    case StatusLook::Colour::Danger: return theme.danger;
    case StatusLook::Colour::Muted: break;
  }
  return theme.muted_foreground;
}

QLabel* icon_label(const char* name, const QColor& colour, int px, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(ui::lucide_icon(name, colour, px).pixmap(px, px));
  label->setFixedSize(px, px);
  return label;
}

// Never cut: the label keeps the width of its text.
QLabel* fixed_label(const QString& text, int px, const QColor& colour, QWidget* parent) {
  auto* label = ui::plain_label(text, px, 0, colour, parent);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return label;
}

// The selector names the row, so labels inside it, which are QFrames too, get no border of their
// own. The object name must therefore be set before this call; a later rename would lose the line.
void bottom_border(QFrame* row, const QColor& border) {
  row->setStyleSheet(QStringLiteral("QFrame#%1 { border: none; border-bottom: 1px solid %2; }")
                         .arg(row->objectName(), border.name(QColor::HexArgb)));
}

QWidget* status_group(CardPropertyStatus status, const ui::ThemeColours& theme, QWidget* parent) {
  const auto look = status_look(status);
  const QColor colour = colour_of(look.colour, theme);
  auto* group = new QWidget(parent);
  group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* line = new QHBoxLayout(group);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  line->addWidget(icon_label(look.icon, colour, kExtraSmall, group));
  auto* label = fixed_label(qs(i18n::ai_proposal_status_label(static_cast<std::uint8_t>(status))), kExtraSmall,
                            colour, group);
  label->setObjectName("ai-status");
  line->addWidget(label);
  return group;
}

// The crawl stores the source labels of meta properties in English; they are
// shown in the interface language. Quotations and JSON paths stay as stored.
std::string evidence_text(const core::CardProperty& p) {
  // Only these two exact strings of a Meta property are translated; another string, or the same
  // words from another source, comes back unchanged.
  if (p.source != core::CardPropertySource::Meta) return p.evidence;
  if (p.evidence == "page title") return i18n::translate_key("ai_pages.prop.evidence.page_title");
  if (p.evidence == "meta description") return i18n::translate_key("ai_pages.prop.evidence.meta_description");
  return p.evidence;
}

// Monospace, cut with "…" when the line has no room; agent evidence is a
// warning-tinted chip.
QLabel* evidence_label(const core::CardProperty& p, std::size_t n, const ui::ThemeColours& theme, QWidget* parent) {
  auto* label = new ui::ElidedLabel(qs(evidence_text(p)), parent);
  label->setObjectName(QStringLiteral("ai-evidence-%1").arg(n));
  QFont mono(ui::mono_font_family());
  mono.setPixelSize(kExtraSmall);
  label->setFont(mono);
  if (p.source == core::CardPropertySource::Agent) {
    const QColor tint = ui::with_alpha(theme.warning, 0.15);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 0 4px; }")
                             .arg(theme.warning.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
  } else {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.muted_foreground);
    label->setPalette(palette);
  }
  return label;
}

}  // namespace

// Icon and colour together tell the statuses apart: circle-alert serves four of them in three
// colours. Verified and Accepted look the same, as do NotFound and Stale, so there the label text
// makes the difference.
StatusLook status_look(CardPropertyStatus status) {
  using C = StatusLook::Colour;
  switch (status) {
    case CardPropertyStatus::Verified: return {"circle-check", C::Success};
    case CardPropertyStatus::NotFound: return {"circle-alert", C::Warning};
    case CardPropertyStatus::NotChecked: return {"circle-alert", C::Muted};
    case CardPropertyStatus::Proposed: return {"circle-alert", C::Info};
    case CardPropertyStatus::Accepted: return {"circle-check", C::Success};
    case CardPropertyStatus::Rejected: return {"circle-x", C::Danger};
    case CardPropertyStatus::Stale: return {"circle-alert", C::Warning};
  }
  return {"circle-alert", C::Muted};
}

namespace {

// A property row as laid out when there is room: key (160 px), value and
// status on the first line; source, proof, proposer and buttons on the
// second. In a dock narrower than that the value takes a line of its own
// under the key and status, and the proposer and buttons one under the
// proof, so no text is cut.
class PropertyRow final : public QFrame {
 public:
  PropertyRow(const QString& name, QWidget* parent) : QFrame(parent) { setObjectName(name); }

  // Call once, when the parts are in place and still on one line: the size hints read here become
  // the widths that the later thresholds use. tail is null for a row without proposer and buttons;
  // the other pointers must be set. The layouts must be arranged as the flags start out, with the
  // value in first and the tail in second.
  void set_parts(QLabel* key, QLabel* value, QWidget* status, QHBoxLayout* first, QBoxLayout* value_line,
                 QWidget* tail, QHBoxLayout* second, QBoxLayout* tail_line) {
    key_ = key;
    value_ = value;
    status_ = status;
    first_ = first;
    value_line_ = value_line;
    tail_ = tail;
    second_ = second;
    tail_line_ = tail_line;
    status_label_ = status->findChild<QLabel*>("ai-status");
    status_full_ = status->sizeHint().width();
    label_full_ = status_label_ ? status_label_->sizeHint().width() : 0;
    if (tail_) {
      tail_full_ = tail_->sizeHint().width();
      tail_box_ = qobject_cast<QBoxLayout*>(tail_->layout());
      for (auto* label : tail_->findChildren<QLabel*>())
        if (label->objectName().startsWith("ai-proposer")) proposer_ = label;
    }
  }
  bool narrow() const { return narrow_; }
  // The folded layout's, so that a narrow dock can give the row less than the
  // one-line layout needs, and the row then folds.
  QSize minimumSizeHint() const override {
    // Key and status count as one above the other, so the larger of the two decides and not their
    // sum. The tail is compared by itself as well, since it has its own line once folded.
    const auto m = contentsMargins() + layout()->contentsMargins();
    int proof = 0;
    for (int i = 0; i < second_->count(); ++i)
      if (auto* w = second_->itemAt(i)->widget(); w && w != tail_) proof += w->minimumSizeHint().width() + second_->spacing();
    const int line1 = std::max(key_room(), status_room());
    const int widest = std::max({line1, proof, tail_room()});
    return {m.left() + m.right() + widest, QFrame::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // The order matters: stack_status relies on the narrow_ that fold has just set, and
    // wrap_status on status_below_. Take margins of 24, a key room of 60, a spacing of 8, a status
    // of 90 and a short second line. The row folds below 24 + 160 + 120 + 90 + 16 = 410 px, the
    // status drops under the key below 24 + 60 + 8 + 90 = 182, and it wraps below 24 + 90 = 114.
    fold(width() < wide_width());
    // Narrower still: the status goes under the key, above the value.
    const auto m = contentsMargins() + layout()->contentsMargins();
    stack_status(narrow_ && width() < m.left() + m.right() + key_room() + first_->spacing() + status_full_);
    // Narrower than the status itself: it wraps between its words.
    wrap_status(status_below_ && width() < m.left() + m.right() + status_full_);
    // The proposer above the buttons when both do not fit on one line.
    stack_tail(narrow_ && width() < m.left() + m.right() + tail_full_);
  }

 private:
  int wide_width() const {
    const auto m = contentsMargins() + layout()->contentsMargins();
    const int gaps = 2 * first_->spacing();
    const int line1 = kKeyWidth + kValueRoom + status_full_ + gaps;
    // Folded, the tail is no longer in second_, so its width is added by hand; unfolded, the loop
    // below counts it. Without this the threshold would drop as soon as the row folds, and the row
    // could flip back at the next resize.
    int line2 = tail_ && narrow_ ? tail_full_ + second_->spacing() : 0;
    for (int i = 0; i < second_->count(); ++i)
      if (auto* w = second_->itemAt(i)->widget()) line2 += w->minimumSizeHint().width() + second_->spacing();
    return m.left() + m.right() + std::max(line1, line2);
  }

  // Moves the value and the tail between the layouts; they stay children of the row throughout.
  // Acting on a change alone keeps a resize from rearranging the layout when nothing differs.
  void fold(bool narrow) {
    if (narrow == narrow_) return;
    narrow_ = narrow;
    if (narrow) {
      first_->removeWidget(value_);
      value_line_->addWidget(value_);
      // Our own least width: a wrapping label's guess is wider than its longest word.
      key_->setMinimumWidth(key_room());
      // setFixedWidth had set the maximum to 160 as well, so it has to be lifted before the key
      // can use the whole line.
      key_->setMaximumWidth(QWIDGETSIZE_MAX);
      first_->setStretchFactor(key_, 1);
      if (tail_) {
        second_->removeWidget(tail_);
        tail_line_->addWidget(tail_, 0, Qt::AlignRight);
      }
    } else {
      value_line_->removeWidget(value_);
      // Index 1 is behind the key. If the status is still under the key, stack_status adds it at
      // the end of this line afterwards, which gives key, value, status again.
      first_->insertWidget(1, value_, 1);
      key_->setFixedWidth(kKeyWidth);
      first_->setStretchFactor(key_, 0);
      if (tail_) {
        tail_line_->removeWidget(tail_);
        second_->addWidget(tail_);
      }
    }
  }

  // A folded key wraps, but not inside its longest word.
  int key_room() const {
    // The extra pixel keeps a word from breaking through rounding. A longest word of 85 px gives
    // 86; with words up to 59 px the room stays 60.
    int widest = kKeyRoom;
    for (const auto& word : key_->text().split(' ', Qt::SkipEmptyParts))
      widest = std::max(widest, key_->fontMetrics().horizontalAdvance(word) + 1);
    return widest;
  }

  // The status's icon and its longest word: the least it needs once wrapped.
  int status_room() const {
    if (!status_label_) return status_full_;
    int widest = 0;
    for (const auto& word : status_label_->text().split(' ', Qt::SkipEmptyParts))
      widest = std::max(widest, status_label_->fontMetrics().horizontalAdvance(word) + 1);
    // Icon and gap are what remains of the full width without the label. With a 12 px icon, a gap
    // of 4 and a text of 80 the full width is 96; a longest word of 50 then gives 96 - 80 + 51 =
    // 67.
    return status_full_ - label_full_ + widest;
  }

  // The widest of the tail's parts: what it needs once stacked.
  int tail_room() const {
    if (!tail_) return 0;
    if (!tail_box_) return tail_full_;
    int widest = 0;
    for (int i = 0; i < tail_box_->count(); ++i)
      if (tail_box_->itemAt(i)->widget() != proposer_) widest = std::max(widest, tail_box_->itemAt(i)->sizeHint().width());
    // The proposer counts by its longest word and not by its size hint, because it may wrap once
    // the tail is stacked.
    if (proposer_)
      for (const auto& word : proposer_->text().split(' ', Qt::SkipEmptyParts))
        widest = std::max(widest, proposer_->fontMetrics().horizontalAdvance(word) + 1);
    return widest;
  }

  // Turns the tail's own layout from a row into a column and back. Under a Fixed policy the tail
  // and the proposer would keep their full width and leave nothing to wrap, so both change policy
  // with the direction.
  void stack_tail(bool stacked) {
    if (!tail_box_ || stacked == tail_stacked_) return;
    tail_stacked_ = stacked;
    tail_box_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, a long proposer name wraps between its words.
    const auto policy = stacked ? QSizePolicy::Preferred : QSizePolicy::Fixed;
    tail_->setSizePolicy(policy, QSizePolicy::Preferred);
    if (proposer_) {
      proposer_->setWordWrap(stacked);
      proposer_->setSizePolicy(policy, QSizePolicy::Preferred);
    }
  }

  // The label and the group around it must change policy together: a group left Fixed would hold
  // the width at its size hint, and the text would have no reason to wrap.
  void wrap_status(bool wrap) {
    if (!status_label_ || wrap == status_wrapped_) return;
    status_wrapped_ = wrap;
    status_label_->setWordWrap(wrap);
    const auto policy = wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed;
    status_label_->setSizePolicy(policy, QSizePolicy::Preferred);
    status_->setSizePolicy(policy, QSizePolicy::Preferred);
  }

  void stack_status(bool below) {
    if (below == status_below_) return;
    status_below_ = below;
    if (below) {
      first_->removeWidget(status_);
      value_line_->insertWidget(0, status_, 0, Qt::AlignLeft);
    } else {
      value_line_->removeWidget(status_);
      first_->addWidget(status_);
    }
  }

  QLabel* key_ = nullptr;
  QLabel* value_ = nullptr;
  QWidget* status_ = nullptr;
  QHBoxLayout* first_ = nullptr;
  QBoxLayout* value_line_ = nullptr;
  QWidget* tail_ = nullptr;
  QHBoxLayout* second_ = nullptr;
  QBoxLayout* tail_line_ = nullptr;
  // This flag and the three other bools below record how the parts are arranged now, and the
  // functions above compare against them. They start false, matching the one-line form that
  // property_row builds.
  bool narrow_ = false;
  bool status_below_ = false;
  QLabel* status_label_ = nullptr;
  // Kept from set_parts and not read again, because the hint changes once the label wraps, and the
  // thresholds would move with it.
  int status_full_ = 0;  // the status on one line
  int label_full_ = 0;
  bool status_wrapped_ = false;
  QBoxLayout* tail_box_ = nullptr;
  QLabel* proposer_ = nullptr;
  int tail_full_ = 0;  // proposer and buttons on one line
  bool tail_stacked_ = false;
};

}  // namespace

// decide is copied into both buttons, which exist for a Proposed property alone; for such a row it
// must not be empty, as calling an empty std::function throws. n numbers the object names and,
// with total, tells whether the row is the last and so goes without a border.
QWidget* property_row(const core::CardProperty& p, std::size_t n, std::size_t total,
                      std::function<void(bool accept)> decide, QWidget* parent) {
  const auto theme = ui::theme_colours(parent ? parent->palette() : QPalette());
  auto* row = new PropertyRow(QStringLiteral("ai-prop-%1").arg(n), parent);
  if (n + 1 < total) bottom_border(row, theme.border);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(4);

  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  auto* key = ui::plain_label(qs(i18n::ai_property_label(p.key)), kSmall, 500, std::nullopt, row);
  key->setObjectName(QStringLiteral("ai-key-%1").arg(n));
  key->setFixedWidth(kKeyWidth);
  key->setWordWrap(true);
  first->addWidget(key);
  auto* value = ui::plain_label(qs(i18n::ai_value_label(p.key, p.value)), kSmall, 0, std::nullopt, row);
  value->setObjectName(QStringLiteral("ai-value-%1").arg(n));
  value->setWordWrap(true);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Ignored drops the text's width from the layout's needs, so a long value wraps in the space
  // that is left and does not widen the dock.
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  first->addWidget(value, 1);
  auto* status = status_group(p.status, theme, row);
  first->addWidget(status);
  column->addLayout(first);
  // Empty while the row is unfolded; fold and stack_status fill it. tail_line below plays the same
  // part for the tail.
  auto* value_line = new QVBoxLayout;
  value_line->setContentsMargins(0, 0, 0, 0);
  column->addLayout(value_line);

  auto* second = new QHBoxLayout;
  second->setSpacing(8);
  const QColor muted = theme.muted_foreground;
  second->addWidget(fixed_label(qs(i18n::ai_source_label(static_cast<std::uint8_t>(p.source))), kExtraSmall, muted, row));
  second->addWidget(fixed_label(QStringLiteral("·"), kExtraSmall, muted, row));
  second->addWidget(fixed_label(qs(i18n::translate_key("ai_pages.detail.proof")), kExtraSmall, muted, row));
  second->addWidget(evidence_label(p, n, theme, row));
  second->addStretch(1);
  QWidget* tail = nullptr;
  // A settled property that has a proposer keeps the name but gets no buttons; a proposal without
  // a proposer gets the buttons alone.
  if (p.proposed_by || p.status == CardPropertyStatus::Proposed) {
    tail = new QWidget(row);
    tail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(tail);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    if (p.proposed_by) {
      auto* by = fixed_label(qs(i18n::translate_key("ai_pages.proposals.by", std::nullopt, {{"name", *p.proposed_by}})),
                             kExtraSmall, muted, tail);
      by->setObjectName(QStringLiteral("ai-proposer-%1").arg(n));
      line->addWidget(by);
    }
    if (p.status == CardPropertyStatus::Proposed) {
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(4);
      auto* accept = new QPushButton(ui::lucide_icon("check", theme.foreground, 14),
                                     qs(i18n::translate_key("ai_pages.proposals.accept")), tail);
      accept->setObjectName(QStringLiteral("ai-accept-%1").arg(n));
      auto* reject = new QPushButton(ui::lucide_icon("x", theme.foreground, 14),
                                     qs(i18n::translate_key("ai_pages.proposals.reject")), tail);
      reject->setObjectName(QStringLiteral("ai-reject-%1").arg(n));
      reject->setFlat(true);
      QObject::connect(accept, &QPushButton::clicked, row, [decide] { decide(true); });
      QObject::connect(reject, &QPushButton::clicked, row, [decide] { decide(false); });
      buttons->addWidget(accept);
      buttons->addWidget(reject);
      buttons->addStretch(1);
      line->addLayout(buttons);
    }
    second->addWidget(tail);
  }
  column->addLayout(second);
  auto* tail_line = new QHBoxLayout;
  tail_line->setContentsMargins(0, 0, 0, 0);
  column->addLayout(tail_line);
  row->set_parts(key, value, status, first, value_line, tail, second, tail_line);
  return row;
}

// PropertyRow has no Q_OBJECT, so a dynamic_cast and not qobject_cast identifies it. Null and
// other widgets give false.
bool property_row_folded(const QWidget* row) {
  const auto* r = dynamic_cast<const PropertyRow*>(row);
  return r && r->narrow();
}

QWidget* note_row(const std::string& note, QWidget* parent) {
  const auto theme = ui::theme_colours(parent ? parent->palette() : QPalette());
  auto* row = new QWidget(parent);
  row->setObjectName("ai-note");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 8, 12, 8);
  line->setSpacing(8);
  line->addWidget(icon_label("triangle-alert", theme.warning, kExtraSmall, row), 0, Qt::AlignTop);
  auto* text = ui::plain_label(qs(i18n::ai_note_text(note)), kExtraSmall, 0, theme.warning, row);
  text->setWordWrap(true);
  line->addWidget(text, 1, Qt::AlignTop);
  return row;
}

QWidget* missing_info_row(const std::string& text, std::uint64_t count, std::size_t n, QWidget* parent) {
  const auto theme = ui::theme_colours(parent ? parent->palette() : QPalette());
  auto* row = new QFrame(parent);
  // The row and its label have names that differ by a hyphen, ai-missing0 and ai-missing-0, so the
  // border selector matches the row alone.
  row->setObjectName(QStringLiteral("ai-missing%1").arg(n));
  bottom_border(row, theme.border);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 4, 12, 4);
  line->setSpacing(8);
  line->addWidget(icon_label("inbox", theme.warning, kExtraSmall, row));
  // Agent-written: never markup.
  auto* label = ui::plain_label(qs(text), kSmall, 0, std::nullopt, row);
  label->setObjectName(QStringLiteral("ai-missing-%1").arg(n));
  label->setWordWrap(true);
  line->addWidget(label, 1);
  // A count of 0 or 1 shows no number; from 2 on it follows the text.
  if (count >= 2) {
    auto* times = fixed_label(qs(i18n::translate_with_args("ai_pages.tests.missing_count", count,
                                                          {{"n", i18n::format_count(count)}})),
                              kExtraSmall, theme.muted_foreground, row);
    times->setObjectName(QStringLiteral("ai-missing-count-%1").arg(n));
    times->setFont(ui::tabular_numbers_style(times->font()));
    line->addWidget(times);
  }
  return row;
}

}  // namespace brinvalk::desktop::screens::ai_pages
