#pragma once
// Small blocks every screen shares: the status-code cell, empty states and
// notes, the statistics strip, the URL panel's detail boxes and dots.
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace brinvalk::desktop::ui {

// One label of plain text (texts may come from a crawl, a file or a script)
// at `px` pixels, with a weight when not 0 and a colour when given.
QLabel* plain_label(const QString& text, int px, int weight = 0, std::optional<QColor> colour = std::nullopt,
                    QWidget* parent = nullptr);

// A filled circle of one colour, `size` px across.
QWidget* dot(const QColor& colour, int size, QWidget* parent);

// The code in digits ("–" for no response), coloured by its class.
QLabel* status_code_cell(std::uint16_t code, QWidget* parent = nullptr);

// The icon at 70 % of its opacity, the title, and the body at most
// `body_width` px wide.
QWidget* empty_state(const QIcon& icon, const QString& title, const QString& body, QWidget* parent = nullptr,
                     int body_width = 360);
// The column under a box's texts made by empty_state, for its buttons and
// links: they stay centred with the texts.
QVBoxLayout* empty_state_extras(QWidget* box);
// New texts for a box made by empty_state (a language change).
void set_empty_state_texts(QWidget* box, const QString& title, const QString& body);
QWidget* titled_note(const QIcon& icon, const QString& title, const QString& body, QWidget* parent = nullptr);

struct StatItem {
  QString label;
  QString value;  // already formatted
  bool has_colour = false;
  QColor colour;
};
QWidget* stat_strip(const std::vector<StatItem>& items, QWidget* parent = nullptr);

// The padded, bordered box of one group of details.
QWidget* detail_row(QWidget* parent = nullptr);
// A detail box headed by an icon and a semibold title; callers add rows to
// its layout.
QWidget* detail_list(const QIcon& icon, const QString& title, QWidget* parent = nullptr);
// At most 400 item rows (built by `row` on demand) and, when some are left
// out, the truncation notice; the total is at least the item count.
QWidget* detail_grid(QWidget* header, std::size_t items, std::size_t total,
                     const std::function<QWidget*(std::size_t)>& row, QWidget* parent = nullptr);

QString mono_font_family();
// The font with digits of equal width. Qt 6.4 cannot switch on the OpenType
// "tnum" feature, so a font whose digits already share one advance (as most
// UI fonts' do) is kept, and any other gives way to DejaVu Sans, whose
// default digits are tabular, at the same size and weight.
QFont tabular_numbers_style(const QFont& base);
QString input_text_trimmed(const QLineEdit& input);

}  // namespace brinvalk::desktop::ui
