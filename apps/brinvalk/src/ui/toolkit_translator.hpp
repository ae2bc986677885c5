#pragma once
// Qt's own widget texts (the edit menus of text inputs, the standard buttons
// of message boxes) from the program's catalogue, in the current interface
// language.
#include <QTranslator>

namespace brinvalk::desktop::ui {

class ToolkitTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// The catalogue key of a Qt text, or empty when the catalogue has none for
// that widget: "&Copy" of a line edit is "qt.Edit.Copy", a message box's
// "Cancel" is "qt.Button.Cancel".
std::string toolkit_key(std::string_view context, std::string_view source_text);

}  // namespace brinvalk::desktop::ui
