#pragma once
// Changing the interface language while the program runs.
#include <optional>
#include <string>

class QWidget;

namespace brinvalk::desktop::app {

// Makes the language current for the whole window (not saved): the code when
// the catalogue has it, else the system's languages, else English. Every
// screen of the window follows at once.
// `startup_override` false: BRINVALK_LANG is not consulted (a factory reset).
void apply_ui_language(QWidget* window, const std::optional<std::string>& code, bool startup_override = true);

}  // namespace brinvalk::desktop::app
