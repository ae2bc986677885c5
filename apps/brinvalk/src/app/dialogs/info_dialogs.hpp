#pragma once
// The Help menu's dialogs: about (logo, version, which backend serves the
// data, the licences), the keyboard shortcuts in three groups, and the
// support address when no e-mail program could be opened.
#include <QDialog>
#include <QString>
#include <array>
#include <string_view>

namespace brinvalk::desktop::app::dialogs {

struct ShortcutRow {
  std::string_view label_key;
  std::string_view keys;  // "M" stands for the modifier
};
struct ShortcutGroup {
  std::string_view title_key;
  std::array<ShortcutRow, 7> rows;
  std::size_t count;
};
// Crawl (7), Navigate (5), View (4).
const std::array<ShortcutGroup, 3>& shortcut_groups();
// "M+]  /  M+[" with the modifier written out.
QString shortcut_keys(std::string_view keys, const QString& modifier);

QDialog* open_about_dialog(QWidget* window, const QString& backend_kind);
QDialog* open_shortcuts_dialog(QWidget* window, const QString& modifier = "Ctrl");
QDialog* open_support_dialog(QWidget* window, const QString& address);

}  // namespace brinvalk::desktop::app::dialogs
