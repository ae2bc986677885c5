#include "ui/client_logos.hpp"

#include <QString>
#include <array>

#include "ui/icons.hpp"

namespace brinvalk::desktop::ui {
namespace {

struct Mark {
  const char* product;  // the SVG title
  const char* letters;
};

// Index 3 (Pi) and 8 (other clients) come from the icon set.
constexpr std::array<Mark, kClientLogoCount> kMarks{{{"Claude", "Cl"},
                                                     {"OpenAI", "O"},
                                                     {"OpenCode", "OC"},
                                                     {nullptr, nullptr},
                                                     {"DeepSeek", "DS"},
                                                     {"GitHub Copilot", "GC"},
                                                     {"Cursor", "Cu"},
                                                     {"Zed Industries", "Z"},
                                                     {nullptr, nullptr}}};

QByteArray lettered_mark(const Mark& m) {
  const bool one = QByteArray(m.letters).size() == 1;
  return QByteArray(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" role=\"img\">"
             "<title>") +
         m.product +
         "</title><path d=\"M7 2.5h10a4.5 4.5 0 0 1 4.5 4.5v10a4.5 4.5 0 0 1-4.5 4.5H7A4.5 4.5 0 0 1 2.5 17V7A4.5 "
         "4.5 0 0 1 7 2.5z\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.6\"/>"
         "<text x=\"12\" y=\"" +
         (one ? "16.6" : "15.9") + "\" text-anchor=\"middle\" font-family=\"sans-serif\" font-weight=\"bold\" font-size=\"" +
         (one ? "13" : "10") + "\" fill=\"currentColor\">" + m.letters + "</text></svg>";
}

}  // namespace

QByteArray client_logo_svg(std::size_t client) {
  if (client >= kClientLogoCount) client = kClientLogoCount - 1;
  if (kMarks[client].product) return lettered_mark(kMarks[client]);
  return icon_svg(client == 3 ? "pi" : "braces");
}

QIcon client_logo(std::size_t client, const QColor& colour, int size) {
  return svg_icon(client_logo_svg(client), colour, size);
}

}  // namespace brinvalk::desktop::ui
