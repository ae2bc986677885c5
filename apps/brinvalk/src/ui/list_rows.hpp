#pragma once
// Renderers of short lists: one item in, one row out, in the caller's order.
// They read only their item and the theme, and keep no state.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/setting_rows.hpp"

namespace brinvalk::desktop::ui {

// The configuration preferences' threshold labels by position; 22 and above
// is the last one.
std::string_view threshold_label_key(std::size_t position);
SettingRow* threshold_row(std::size_t position, QLineEdit* input, QWidget* parent = nullptr);

// A server-log file path at 12 px that wraps and may shrink to nothing.
QLabel* log_file_line(const QString& path, QWidget* parent = nullptr);
// "Combined" for "combined", "W3C Extended" for "w3c", else the code as is.
QString log_format_name(const QString& code);
// "<file> — <format name>".
QLabel* log_file_format_line(const QString& file, const QString& format_code, QWidget* parent = nullptr);

// 1 insecure TLS, 2 robots off, 3 hammering, anything else very large.
std::string_view download_warning_key(std::uint8_t warning);
QWidget* download_warning_row(std::uint8_t warning, QWidget* parent = nullptr);

// A cell of a plugin's data table: at least 80 px, one line cut with "…".
QLabel* plugin_table_header_cell(const QString& title, QWidget* parent = nullptr);
// The row's value at `column`, empty when the row is shorter.
QLabel* plugin_table_cell(const QStringList& row, std::size_t column, QWidget* parent = nullptr);
// Monospace text on the muted background.
QLabel* code_chip(const QString& text, QWidget* parent = nullptr);
QLabel* editor_line(const QString& line, const QFont& editor_font, const QColor& colour, QWidget* parent = nullptr);
QLabel* scenario_message(const QString& message, QWidget* parent = nullptr);

// A muted dot 7 px below the top, the request wrapping beside it.
QWidget* example_request_row(const QString& request, QWidget* parent = nullptr);
struct ShortcutEntry {
  QString label;
  QString keys;
};
// A 24 px row: the label left, the keys in a key cap right.
QWidget* shortcut_row(const ShortcutEntry& entry, QWidget* parent = nullptr);
QWidget* shortcut_group_block(const QString& title, const std::vector<ShortcutEntry>& entries,
                              QWidget* parent = nullptr);
QLabel* change_line(const QString& text, const QColor& colour, QWidget* parent = nullptr);
QWidget* legend_row(const QString& label, const QColor& colour, QWidget* parent = nullptr);
// The label in a 250 px muted column, the count grouped for the locale.
QWidget* count_row(const QString& label, std::uint64_t count, QWidget* parent = nullptr);
// Monospace: the name in a 180 px column, the value beside it.
QWidget* name_value_row(const QString& name, const QString& value, QWidget* parent = nullptr);

}  // namespace brinvalk::desktop::ui
