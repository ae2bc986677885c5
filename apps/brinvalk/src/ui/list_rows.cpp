/*
 * Turns single items into labels or rows that belong to the given parent. The helpers at the top
 * set pixel size, colour and margin-free layouts, and the public functions combine them. QLabels
 * created directly here are set to plain text, so markup in a name or message is shown literally.
 * Colours read from current_theme are fixed when the widget is built, and such rows must be built
 * again to follow a theme change; labels passed to muted take theirs from the palette.
 */
#include "ui/list_rows.hpp"

#include "ui/elided_label.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <array>

#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "ui/blocks.hpp"
#include "ui/form_rows.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* text(const QString& t, int px, QWidget* parent) {
  auto* l = new QLabel(t, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(px);
  l->setFont(f);
  return l;
}

// The theme's muted text colour, following the palette when the theme changes.
void muted(QLabel* l) { l->setForegroundRole(QPalette::PlaceholderText); }

void colour(QLabel* l, const QColor& c) {
  // The palette is changed as a copy and set back, so the label's other colour roles stay as they
  // were.
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

QFont mono(int px) {
  QFont f(mono_font_family());
  f.setPixelSize(px);
  return f;
}

QHBoxLayout* row_layout(QWidget* row, int gap) {
  auto* l = new QHBoxLayout(row);
  // Without the default margins, nested rows line up with their neighbours and gap is the only
  // space between items.
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}


// One line cut with "…" at whatever width the cell gets.
class ElidedCell : public ElidedLabel {
 public:
  ElidedCell(const QString& full, int px, QWidget* parent) : ElidedLabel(full, parent) {
    QFont f = font();
    f.setPixelSize(px);
    setFont(f);
    setContentsMargins(8, 4, 8, 4);
    setMinimumWidth(80);
    // Ignored keeps a long text's width hint out of the layout, so it cannot widen the table; the
    // cell takes the width it is given, down to the 80-pixel minimum.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
};

}  // namespace

std::string_view threshold_label_key(std::size_t position) {
  // The order is the contract: each index must match the position callers pass. A new key needs
  // the array size raised too, and one placed in the middle shifts every label after it.
  static constexpr std::array<std::string_view, 23> kKeys = {
      "config.preferences.title_min_chars.label",   "config.preferences.title_max_chars.label",
      "config.preferences.title_min_px.label",      "config.preferences.title_max_px.label",
      "config.preferences.desc_min_chars.label",    "config.preferences.desc_max_chars.label",
      "config.preferences.desc_min_px.label",       "config.preferences.desc_max_px.label",
      "config.preferences.h1_max_chars.label",      "config.preferences.h2_max_chars.label",
      "config.preferences.url_max_chars.label",     "config.preferences.alt_max_chars.label",
      "config.preferences.image_max_kb.label",      "config.preferences.low_content_words.label",
      "config.preferences.high_outlinks.label",     "config.preferences.high_crawl_depth.label",
      "config.preferences.slow_response.label",     "config.preferences.near_duplicate.label",
      "config.preferences.page_weight.label",       "config.preferences.max_requests.label",
      "config.preferences.geo_min_h2.label",        "config.preferences.geo_toc_min_words.label",
      "config.preferences.geo_stale_days.label",
  };
  // Positions past the end fall back to the last key: 0 gives title_min_chars, 8 gives
  // h1_max_chars, and both 22 and 40 give geo_stale_days.
  return kKeys[std::min(position, kKeys.size() - 1)];
}

SettingRow* threshold_row(std::size_t position, QLineEdit* input, QWidget* parent) {
  return form_row(qs(i18n::translate_key(threshold_label_key(position))), std::nullopt, input, parent);
}

QLabel* log_file_line(const QString& path, QWidget* parent) {
  auto* l = text(path, 12, parent);
  l->setWordWrap(true);
  l->setMinimumWidth(0);
  // Ignored stops a long path without break points from forcing its parent wider, while the height
  // still follows the wrapped lines.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

QString log_format_name(const QString& code) {
  // The comparison is case-sensitive: "w3c" becomes "W3C Extended", but "W3C" comes back
  // unchanged.
  if (code == "combined") return "Combined";
  if (code == "w3c") return "W3C Extended";
  return code;
}

QLabel* log_file_format_line(const QString& file, const QString& format_code, QWidget* parent) {
  // The file "access.log" with the code "w3c" reads "access.log — W3C Extended".
  return text(file + " \u2014 " + log_format_name(format_code), 12, parent);
}

std::string_view download_warning_key(std::uint8_t warning) {
  switch (warning) {
    case 1: return "download.warn.insecure_tls_short";
    case 2: return "download.warn.robots_off_short";
    case 3: return "download.warn.hammering_short";
    // 0 and everything from 4 up land here as well, so a key is returned for any value.
    default: return "download.warn.very_large_short";
  }
}

QWidget* download_warning_row(std::uint8_t warning, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = row_layout(row, 6);
  const QColor warn = current_theme().role("warning.background");
  auto* icon = new QLabel(row);
  // The icon is drawn at 14 and taken out at 14, so it is not scaled. Only the icon gets the
  // warning colour; the text keeps the normal one.
  icon->setPixmap(lucide_icon("triangle-alert", warn, 14).pixmap(14, 14));
  l->addWidget(icon, 0, Qt::AlignVCenter);
  auto* t = text(qs(i18n::translate_key(download_warning_key(warning))), 12, row);
  t->setWordWrap(true);
  QFont f = t->font();
  f.setWeight(QFont::Medium);
  t->setFont(f);
  l->addWidget(t, 1, Qt::AlignVCenter);
  return row;
}

QLabel* plugin_table_header_cell(const QString& title, QWidget* parent) { return new ElidedCell(title, 14, parent); }

QLabel* plugin_table_cell(const QStringList& row, std::size_t column, QWidget* parent) {
  // A short row must still fill its place in the table: with two values, column 2 gives an empty
  // cell. The size is cast to unsigned so that both sides of the comparison have the same type.
  const QString value = column < static_cast<std::size_t>(row.size()) ? row[static_cast<qsizetype>(column)] : QString();
  return new ElidedCell(value, 12, parent);
}

QLabel* code_chip(const QString& t, QWidget* parent) {
  auto* l = new QLabel(t, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(mono(12));
  // The style sheet below selects by this name, which keeps the background and padding to this
  // label.
  l->setObjectName("code-chip");
  const auto& theme = current_theme();
  const QColor bg = theme.role("muted.background");
  // Alpha is passed with the other channels so that a translucent theme colour stays translucent.
  l->setStyleSheet(QString("#code-chip { background: rgba(%1,%2,%3,%4); border-radius: 4px; padding: 2px 6px; }")
                       .arg(bg.red())
                       .arg(bg.green())
                       .arg(bg.blue())
                       .arg(bg.alpha()));
  // A Fixed policy keeps the background tight around the text when the layout has room to spare.
  l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return l;
}

QLabel* editor_line(const QString& line, const QFont& editor_font, const QColor& c, QWidget* parent) {
  auto* l = new QLabel(line, parent);
  l->setTextFormat(Qt::PlainText);
  // Family, weight and style follow the editor's font; only the size is replaced, on a copy.
  QFont f = editor_font;
  f.setPixelSize(12);
  l->setFont(f);
  colour(l, c);
  return l;
}

QLabel* scenario_message(const QString& message, QWidget* parent) {
  auto* l = text(message, 12, parent);
  l->setWordWrap(true);
  colour(l, current_theme().role("warning.background"));
  return l;
}

QWidget* example_request_row(const QString& request, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = row_layout(row, 8);
  // The dot sits in a box of its own with 7 pixels above it and a stretch below, so it stays
  // beside the first line when the request wraps to several.
  auto* dot_box = new QWidget(row);
  auto* dot_layout = new QVBoxLayout(dot_box);
  dot_layout->setContentsMargins(0, 7, 0, 0);
  dot_layout->addWidget(dot(current_theme().role("muted.foreground"), 4, dot_box));
  dot_layout->addStretch(1);
  dot_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  l->addWidget(dot_box, 0, Qt::AlignTop);
  auto* t = text(request, 14, row);
  t->setWordWrap(true);
  l->addWidget(t, 1, Qt::AlignTop);
  return row;
}

QWidget* shortcut_row(const ShortcutEntry& entry, QWidget* parent) {
  auto* row = new QWidget(parent);
  // A fixed height keeps the rows evenly spaced although label and key cap differ in font and
  // padding.
  row->setFixedHeight(24);
  auto* l = row_layout(row, 8);
  l->addWidget(text(entry.label, 14, row), 1, Qt::AlignVCenter);
  auto* cap = new QLabel(entry.keys, row);
  cap->setTextFormat(Qt::PlainText);
  cap->setObjectName("key-cap");
  cap->setFont(mono(12));
  const auto& theme = current_theme();
  const QColor border = theme.role("border"), bg = theme.role("secondary.background");
  // HexArgb writes the alpha into the colour, which Qt style sheets accept as #AARRGGBB. The
  // selector again limits the border to the cap.
  cap->setStyleSheet(QString("#key-cap { border: 1px solid %1; border-radius: 4px; background: %2; padding: 0 6px; }")
                         .arg(border.name(QColor::HexArgb), bg.name(QColor::HexArgb)));
  l->addWidget(cap, 0, Qt::AlignVCenter | Qt::AlignRight);
  return row;
}

QWidget* shortcut_group_block(const QString& title, const std::vector<ShortcutEntry>& entries, QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* t = text(title, 12, block);
  QFont f = t->font();
  f.setWeight(QFont::DemiBold);
  t->setFont(f);
  muted(t);
  col->addWidget(t);
  // Rows keep the order of the vector; an empty one leaves just the title.
  for (const auto& e : entries) col->addWidget(shortcut_row(e, block));
  return block;
}

QLabel* change_line(const QString& t, const QColor& c, QWidget* parent) {
  // No pixel size is set here, so the line takes the font it inherits from its parent.
  auto* l = new QLabel(t, parent);
  l->setTextFormat(Qt::PlainText);
  colour(l, c);
  return l;
}

QWidget* legend_row(const QString& label, const QColor& c, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = row_layout(row, 4);
  // The swatch has no stretch and the label after it has 1, so spare width goes to the text and
  // the swatch stays at the left.
  l->addWidget(dot(c, 8, row), 0, Qt::AlignVCenter);
  auto* t = new QLabel(label, row);
  t->setTextFormat(Qt::PlainText);
  l->addWidget(t, 1, Qt::AlignVCenter);
  return row;
}

QWidget* count_row(const QString& label, std::uint64_t count, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = row_layout(row, 12);
  auto* name = text(label, 14, row);
  // The fixed width makes the counts of stacked rows start at the same x, 250 + 12 = 262. The
  // label does not wrap, so a wider one is cut.
  name->setFixedWidth(250);
  muted(name);
  l->addWidget(name);
  auto* value = text(qs(i18n::format_count(count)), 14, row);
  // Each row uses the same name, so a search for it has to start from the row and not from the
  // list.
  value->setObjectName("count");
  l->addWidget(value, 1);
  return row;
}

QWidget* name_value_row(const QString& name, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = row_layout(row, 8);
  auto* n = new QLabel(name, row);
  n->setTextFormat(Qt::PlainText);
  n->setFont(mono(12));
  n->setFixedWidth(180);
  muted(n);
  l->addWidget(n, 0, Qt::AlignTop);
  auto* v = new QLabel(value, row);
  v->setTextFormat(Qt::PlainText);
  v->setFont(mono(12));
  v->setWordWrap(true);
  v->setObjectName("value");
  // The value wraps inside what the name leaves and cannot widen the row: at a row width of 600 it
  // gets 600 - 180 - 8 = 412 pixels. Both labels are aligned to the top, so the name stays level
  // with the first line of a long value.
  v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(v, 1, Qt::AlignTop);
  return row;
}

}  // namespace brinvalk::desktop::ui
