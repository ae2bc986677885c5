#pragma once
// The small marks beside the MCP client tabs, numbered like the tabs
// (0 Claude … 7 Zed, 8 other clients). The named products get their brand
// glyph; Pi and the other clients use the Lucide icons.
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <cstddef>

namespace brinvalk::desktop::ui {

inline constexpr std::size_t kClientLogoCount = 9;

// The mark's SVG document (a brand glyph as released, without a colour); a
// number past the end reads as the other clients.
QByteArray client_logo_svg(std::size_t client);
// The mark in `colour`, `size` pixels square.
QIcon client_logo(std::size_t client, const QColor& colour, int size);

}  // namespace brinvalk::desktop::ui
