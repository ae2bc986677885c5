#pragma once
// The Lucide icons shipped in icons/ (ISC licence beside them), drawn in a
// theme colour.
#include <QColor>
#include <QIcon>
#include <string_view>

namespace brinvalk::desktop::ui {

// A square icon of `size` pixels; an unknown name gives a null icon.
QIcon lucide_icon(std::string_view name, const QColor& colour, int size);

}  // namespace brinvalk::desktop::ui
