#pragma once
// What the crawl tables share beside the model: row-menu actions, the grey
// of empty cells, the fonts of numeric and URL cells, and empty views.
#include <QColor>
#include <QFont>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/actions.hpp"
#include "brinvalk/core/time.hpp"
#include <optional>

namespace brinvalk::desktop::screens::crawl::tables {

// The crawl screen's way of sending a window action from an empty view.
using ActionSink = std::function<void(app::AppAction)>;

// Hands only http and https addresses to the desktop; false otherwise.
bool open_web_url(const std::string& url);
void copy_text(const std::string& text);
// "Copy …" and "Open …" entries of a row menu.
void add_copy_action(QMenu& menu, std::string_view label_key, std::string text);
void add_open_action(QMenu& menu, std::string_view label_key, std::string url);

// #98989D on a dark theme, #526668 on a light one.
QColor empty_cell_colour();
QFont tabular_font();
// A status code's cell font: tabular, weight 500 for 4xx, 600 for 1xx and 5xx
// and above, the default weight for 2xx and 3xx.
QFont status_code_font(std::uint16_t code);
QFont mono_cell_font();
QFont weighted_font(int weight);

// `ui::empty_state` with a Lucide icon and two translated keys.
QWidget* keyed_empty_state(std::string_view icon, std::string_view title_key, std::string_view body_key,
                           QWidget* parent, int body_width = 360);
QWidget* text_empty_state(std::string_view icon, const QString& title, const QString& body, QWidget* parent,
                          int body_width = 360);
// A button with an element id that sends `action`.
QWidget* action_button(const char* object_name, std::string_view icon, std::string_view label_key,
                       app::AppAction action, const ActionSink& sink, QWidget* parent);

}  // namespace brinvalk::desktop::screens::crawl::tables

namespace brinvalk::desktop::screens::crawl {
// A UTC instant in the system's local time, "2024-03-07 09:05".
std::string format_local_time(const core::DateTime& t);
// "All bots", or the bot's usual name.
std::string bot_choice_label(const std::optional<std::string>& bot);
}  // namespace brinvalk::desktop::screens::crawl
