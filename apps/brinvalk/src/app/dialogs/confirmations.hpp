#pragma once
// The nine questions the window asks before it deletes, resets, exports
// findings for an AI agent, quits or replaces a running crawl. Each is a
// window-modal QMessageBox; the six that delete or reset mark their
// confirming button destructive.
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace brinvalk::desktop::app::dialogs {

enum class Confirmation : std::uint8_t {
  DeleteSchedule, DeleteAllCrawls, DeleteCrawl, DeleteDownloadHistory, AiFindingsExport, FactoryReset, Quit,
  NewCrawl, DeleteScenario,
};
inline constexpr int kConfirmationCount = 9;

// What a body names: a count (all crawls, download history), a URL (one
// crawl) or a scenario's name.
struct ConfirmationArgs {
  std::uint64_t n = 0;
  std::string url;
  std::string name;
};

struct ConfirmationTexts {
  std::string title;
  std::string body;
  std::string confirm;
  bool destructive = false;
};

// Translated now, counts with the language's digit grouping.
ConfirmationTexts confirmation_texts(Confirmation kind, const ConfirmationArgs& args = {});

// Opens the question on `parent` without a nested event loop and returns it
// ("confirm-<n>" by kind order, the buttons "confirm-ok" and "confirm-cancel").
// `on_confirm` runs once, after the box has closed, only when confirmed.
QMessageBox* open_confirmation(QWidget* parent, Confirmation kind, const ConfirmationArgs& args,
                               std::function<void()> on_confirm);

}  // namespace brinvalk::desktop::app::dialogs
