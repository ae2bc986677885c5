#pragma once
// Exact widths by shaping with Qt, for sizing columns and small labels to
// their content.
#include <QFont>
#include <QWidget>
#include <string_view>

namespace brinvalk::desktop::ui {

// One line in `font` at `size_px`; 0 for an empty text.
float measure_text_width(std::string_view text, const QFont& font, float size_px);
// A small label (0.875 × the window's text size) with its padding and icon.
int small_label_width(std::string_view text, const QWidget& window);

}  // namespace brinvalk::desktop::ui

// The width a column's translated header needs, as a small label.
namespace brinvalk::desktop::screens::crawl::broken {
int column_width(std::size_t column, const QWidget& window);
}
namespace brinvalk::desktop::screens::crawl::opportunities {
int column_width(std::size_t column, const QWidget& window);
}
