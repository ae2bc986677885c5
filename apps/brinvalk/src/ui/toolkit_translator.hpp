#pragma once
// Qt's own widget texts in the current interface language: the edit menus
// of text inputs and the standard buttons of message boxes from the
// program's catalogue, the rest (file dialogs, scroll-bar menus) from Qt's
// own translations where the system has them for that language.
#include <QTranslator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brinvalk::desktop::ui {

class ToolkitTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }

 private:
  // Qt's catalogue of `locale`, loaded on first use; null when it has none.
  const QTranslator* qt_catalogue(const std::string& locale) const;

  mutable std::mutex mu_;
  mutable std::map<std::string, std::unique_ptr<QTranslator>> qt_;
};

// The catalogue key of a Qt text, or empty when the catalogue has none for
// that widget: "&Copy" of a line edit is "qt.Edit.Copy", a message box's
// "Cancel" is "qt.Button.Cancel".
std::string toolkit_key(std::string_view context, std::string_view source_text);

}  // namespace brinvalk::desktop::ui
