/*
 * Maps window commands to names and keystrokes and back through constant tables. One macro list
 * expands into the enum, the names and the values in the same order, so an action's number is also
 * its index in both tables. Lookups by text scan from the front and give nullopt when nothing
 * matches. The views and spans handed out point at static data, so they stay valid for the whole
 * run.
 */
#include "app/actions.hpp"

#include <array>

namespace brinvalk::desktop::app {
namespace {

constexpr std::array<std::string_view, kActionCount> kNames{
#define BRINVALK_ACTION_NAME(name) "brinvalk::" #name,
    BRINVALK_APP_ACTIONS(BRINVALK_ACTION_NAME)
#undef BRINVALK_ACTION_NAME
};

constexpr std::array<AppAction, kActionCount> kActions{
#define BRINVALK_ACTION_VALUE(name) AppAction::name,
    BRINVALK_APP_ACTIONS(BRINVALK_ACTION_VALUE)
#undef BRINVALK_ACTION_VALUE
};

using enum AppAction;
// Text must match exactly, modifier order included: "ctrl-shift-e" is found, "shift-ctrl-e" is
// not. A list shorter than 34 would still compile, leaving empty keystrokes bound to value 0,
// NewCrawl.
constexpr std::array<KeyBinding, 34> kBindings{{
    {"ctrl-n", NewCrawl},
    {"ctrl-o", OpenCrawl},
    {"ctrl-s", SaveCrawl},
    {"ctrl-e", ExportView},
    {"ctrl-shift-e", ExportAllTabs},
    {"ctrl-enter", StartCrawl},
    {"ctrl-.", PauseResume},
    {"ctrl-shift-.", StopCrawl},
    {"ctrl-,", OpenSettings},
    {"ctrl-f", FocusSearch},
    {"ctrl-alt-r", ToggleRightPanel},
    {"ctrl-alt-b", ToggleDetailPanel},
    {"ctrl-b", ToggleSidebar},
    {"ctrl-]", NextTab},
    {"ctrl-[", PrevTab},
    {"ctrl-1", GoCrawl},
    {"ctrl-2", GoList},
    {"ctrl-3", GoSerp},
    {"ctrl-4", GoCompare},
    {"ctrl-5", GoVisualise},
    {"ctrl-6", GoDownload},
    {"ctrl-7", GoHistory},
    {"ctrl-8", GoScheduler},
    {"ctrl-9", GoPlugins},
    {"ctrl-shift-t", ToggleTheme},
    {"ctrl-shift-c", OpenConfig},
    {"ctrl-shift-b", BuildCards},
    {"ctrl-shift-d", ExportCards},
    {"ctrl-shift-a", AcceptCardProposals},
    {"ctrl-shift-enter", AcceptCardProposal},
    {"ctrl-shift-backspace", RejectCardProposal},
    {"ctrl-shift-p", CopyTestsPrompt},
    {"ctrl-/", ShowShortcuts},
    {"ctrl-q", Quit},
}};

// ZoomWindow ends the list, so 99 + 1 must give 100. Removing an action without lowering the count
// stops the build here instead of leaving an empty name.
static_assert(static_cast<std::size_t>(ZoomWindow) + 1 == kActionCount);

}  // namespace

std::string_view action_name(AppAction action) { return kNames[static_cast<std::size_t>(action)]; }

std::optional<AppAction> action_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kActionCount; ++i)
    if (kNames[i] == name) return kActions[i];
  return std::nullopt;
}

std::span<const AppAction> all_actions() { return kActions; }

std::span<const KeyBinding> key_bindings() { return kBindings; }

std::optional<AppAction> action_for_keystroke(std::string_view keystroke) {
  for (const auto& b : kBindings)
    if (b.keystroke == keystroke) return b.action;
  return std::nullopt;
}

// Many actions have no key: GoAiPages, for one, gives nullopt.
std::optional<std::string_view> keystroke_for(AppAction action) {
  for (const auto& b : kBindings)
    if (b.action == action) return b.keystroke;
  return std::nullopt;
}

}  // namespace brinvalk::desktop::app
