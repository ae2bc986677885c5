#pragma once
// The Lucide icons shipped in icons/ (ISC licence beside them), drawn in a
// theme colour.
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <string_view>

namespace brinvalk::desktop::ui {

// A square icon of `size` pixels; an unknown name gives a null icon.
QIcon lucide_icon(std::string_view name, const QColor& colour, int size);

// The icon's SVG document; empty when there is no such icon.
QByteArray icon_svg(std::string_view name);
// An SVG document drawn `size` pixels square with "currentColor" as `colour`;
// a null icon when it does not parse.
QIcon svg_icon(QByteArray svg, const QColor& colour, int size);

}  // namespace brinvalk::desktop::ui
