#pragma once
// The frame the window's own dialogs share: a title, a fixed width, a body
// column and a footer of buttons at the right end.
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <string_view>

namespace brinvalk::desktop::app::dialogs {

QString tr_text(std::string_view key);

// Sets the title and width and returns the body column (`spacing` px apart).
QVBoxLayout* frame_dialog(QDialog* dialog, const QString& title, int width, int spacing);
// Adds the footer row under the body; buttons in the order given.
void add_footer(QDialog* dialog, std::initializer_list<QPushButton*> buttons);
// A footer button named `id`; the confirming one is the default.
QPushButton* footer_button(QDialog* dialog, const char* id, const QString& label, bool confirming);
// 14 px body text that wraps, plain text.
QWidget* body_text(const QString& text, QWidget* parent);

}  // namespace brinvalk::desktop::app::dialogs
