#pragma once
// Small pieces the settings sections are built from.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <string_view>

#include "backend/job_records.hpp"
#include "i18n/translate.hpp"
#include "ui/form_rows.hpp"
#include "ui/screen_header.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::settings {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString tr_text(std::string_view key) { return qs(i18n::translate_key(key)); }

inline constexpr std::size_t kMcpClientCount = 9;

// A column of sections, 20 px apart.
QWidget* section_column(QVBoxLayout*& layout);
ui::Section* heading(const char* title_key, const char* description_key, QWidget* parent);
// With a Lucide icon in the foreground colour when `icon` names one.
QPushButton* button(const char* id, const QString& label, QWidget* parent, std::string_view icon = {});
// The widget at its natural width, at the start of a full-width row.
QWidget* at_start(QWidget* w, QWidget* parent);
// A muted round dot of `dot` px beside the first line of a text that wraps
// under itself, not under the dot.
QWidget* bullet(const QString& text, QWidget* parent, int dot = 4);
// A bordered rounded box holding a row.
QFrame* card(QWidget* parent, QHBoxLayout*& row);
// A Lucide icon of `size` px, alone or in a small rounded box tinted with
// its colour.
QLabel* icon_mark(std::string_view icon, const QColor& colour, int size, QWidget* parent, bool boxed = false);
QLabel* monospace_value(const QString& text, QWidget* parent);
// A muted line after the warning-triangle icon; the text label carries `id`.
QWidget* warning_note(const QString& id, const QString& text, QWidget* parent);
ui::ThemeColours colours(const QWidget* w);

bool same_chromium(const backend::ChromiumState& a, const backend::ChromiumState& b);
bool same_background(const backend::BackgroundServiceStatus& a, const backend::BackgroundServiceStatus& b);

}  // namespace brinvalk::desktop::screens::settings
