#include "ui/client_logos.hpp"

#include <QFile>
#include <QString>
#include <array>

#include "ui/icons.hpp"

namespace brinvalk::desktop::ui {
namespace {

// The brand glyph of each client, by its file under icons/brands; none for
// Pi and the other clients (icon set) and for ChatGPT, whose "OpenAI" glyph
// the icon release no longer carries.
constexpr std::array<const char*, kClientLogoCount> kGlyphs{
    "claude", nullptr, "opencode", nullptr, "deepseek", "githubcopilot", "cursor", "zedindustries", nullptr};

QByteArray glyph_svg(const char* slug) {
  QFile file(QStringLiteral(":/icons/brands/%1.svg").arg(QLatin1String(slug)));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// ChatGPT's stand-in: the OpenAI name in a rounded frame, drawn in "currentColor".
QByteArray openai_mark() {
  return QByteArray(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" role=\"img\">"
      "<title>OpenAI</title><path d=\"M7 2.5h10a4.5 4.5 0 0 1 4.5 4.5v10a4.5 4.5 0 0 1-4.5 4.5H7A4.5 4.5 0 0 1 2.5 17V7A4.5 "
      "4.5 0 0 1 7 2.5z\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.6\"/>"
      "<text x=\"12\" y=\"16.6\" text-anchor=\"middle\" font-family=\"sans-serif\" font-weight=\"bold\" "
      "font-size=\"13\" fill=\"currentColor\">O</text></svg>");
}

}  // namespace

QByteArray client_logo_svg(std::size_t client) {
  if (client >= kClientLogoCount) client = kClientLogoCount - 1;
  if (kGlyphs[client]) return glyph_svg(kGlyphs[client]);
  if (client == 1) return openai_mark();
  return icon_svg(client == 3 ? "pi" : "braces");
}

QIcon client_logo(std::size_t client, const QColor& colour, int size) {
  QByteArray svg = client_logo_svg(client);
  // The glyphs carry no colour: they fill in the colour the list gives.
  if (client < kClientLogoCount && kGlyphs[client]) svg.replace("<svg ", "<svg fill=\"currentColor\" ");
  return svg_icon(std::move(svg), colour, size);
}

}  // namespace brinvalk::desktop::ui
