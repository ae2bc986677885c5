// The right panel's findings over the live backend, with a crawl of a
// loopback site open: accepting with a note at the service's limit and one
// past it, restoring, and the AI-fix package written where the save prompt
// said.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "../backend/backend_fixture.hpp"
#include "../shell/shell_fixture.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/panel/accept_dialog.hpp"
#include "screens/crawl/panel/panel_widgets.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;
using testing::wait_until;

// Crawls a served site to its end and then opens the crawl screen on the result, so a test starts
// with a crawl that has finished. Tests drive the widgets by object name and read outcomes from
// the screen's state or the window's notices. The order of the members matters: they are destroyed
// in reverse, so the directory and the server outlast the backend.
struct LiveScreen {
  TempDir dir;
  testkit::HttpServer server;
  std::shared_ptr<backend::ServiceBackend> backend;
  std::unique_ptr<app::BrinvalkApp> window;
  // Both raw pointers are borrowed from objects handed to or made by the window, and must not be
  // used once the window is reset.
  app::testing::ScriptedPicker* picker = nullptr;
  CrawlScreen* screen = nullptr;
  // The window gets the real crawl screen, and later windows what they had.
  app::ScreenFactory saved = app::screen_factories()[static_cast<std::size_t>(app::ScreenId::Crawl)];
  LiveScreen() {
    // Member initialisers run before this body, so `saved` already holds the earlier factory when
    // the registration takes place.
    register_crawl_screen();
    backend = backend::testing::open_backend(dir.path());
    backend::testing::serve_site(server);
    // Constructors cannot use the ASSERT macros, which return from the function. A failure here is
    // reported and the later steps still run.
    EXPECT_TRUE(backend->start_crawl(backend::testing::site_config(server)));
    EXPECT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
    window = std::make_unique<app::BrinvalkApp>(backend, nullptr);
    auto p = std::make_unique<app::testing::ScriptedPicker>();
    // The pointer is taken before the move, because `p` is null afterwards. Tests set the picker's
    // answer through it.
    picker = p.get();
    window->set_file_picker(std::move(p));
    window->resize(1480, 900);
    window->show();
    window->show_screen(app::ScreenId::Crawl);
    screen = qobject_cast<CrawlScreen*>(window->screen(app::ScreenId::Crawl));
    EXPECT_TRUE(screen);
  }
  ~LiveScreen() {
    // The window goes first because its screens use the backend; shutting the backend down before
    // that would leave live widgets calling a stopped service.
    window.reset();
    app::screen_factories()[static_cast<std::size_t>(app::ScreenId::Crawl)] = saved;
    backend->shutdown();
  }
  template <class T>
  T* find(const std::string& id) const {
    return window->findChild<T*>(QString::fromStdString(id));
  }
  bool has_row(const std::string& id) const {
    const auto& rows = screen->state().findings.rows;
    return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
  }
  // Opens the finding, its accept dialog, and accepts with `note`.
  void accept_with_note(const std::string& id, const std::string& note) {
    auto* row = find<panel::ClickRow>("is-" + id);
    // A failed ASSERT leaves only this helper. The calling test goes on to its own checks.
    ASSERT_TRUE(row) << id;
    Q_EMIT row->clicked();
    ASSERT_TRUE(wait_until([&] { return find<QPushButton>("accept-finding") != nullptr; }));
    find<QPushButton>("accept-finding")->click();
    AcceptDialog* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
      // A dialog from an earlier call may still be a child of the window, hidden, so the visible
      // one is chosen instead of the first found.
      for (auto* d : window->findChildren<AcceptDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    }));
    // QLineEdit cuts text at its maximum length, so the 501-character case reaches the service
    // only if the field lets the whole note through.
    dialog->note_input()->setText(QString::fromStdString(note));
    dialog->findChild<QPushButton*>("accept-ok")->click();
  }
};

TEST(CrawlPanelLive, AcceptAtTheNoteLimitRefusePastItAndRestore) {
  LiveScreen f;
  f.screen->stage("rtab", "issues");
  ASSERT_TRUE(wait_until([&] { return f.screen->state().findings.rows.size() >= 2; }));
  // The ids are copied: accepting a finding reloads the rows, and what was row 1 may then be row
  // 0.
  const std::string first = f.screen->state().findings.rows[0].id;
  const std::string second = f.screen->state().findings.rows[1].id;
  ASSERT_TRUE(wait_until([&] { return f.find<QWidget>("is-" + first) != nullptr; }));

  f.accept_with_note(first, std::string(500, 'n'));
  ASSERT_TRUE(wait_until([&] { return !f.screen->state().findings.accepted.empty(); }));
  const auto accepted = f.screen->state().findings.accepted.front();
  EXPECT_EQ(accepted.rule, first);
  // No URL means the finding was accepted for the whole crawl.
  EXPECT_FALSE(accepted.url);
  EXPECT_EQ(accepted.note, std::string(500, 'n'));
  EXPECT_FALSE(f.has_row(first));

  f.accept_with_note(second, std::string(501, 'n'));
  ASSERT_TRUE(wait_until([&] {
    // The refusal arrives as a notice, and its text has to name the limit of 500, not just report
    // a failure.
    for (const auto& n : testing::notices(f.window.get()))
      if (n.kind == ui::NotificationKind::Error && n.text.starts_with("Could not change the accepted findings: ") &&
          n.text.find("500") != std::string::npos)
        return true;
    return false;
  }));
  EXPECT_EQ(f.screen->state().findings.accepted.size(), 1u);
  EXPECT_TRUE(f.has_row(second));

  // Restore from the accepted list brings the finding back.
  ASSERT_TRUE(wait_until([&] { return f.find<panel::ClickRow>("accepted-toggle") != nullptr; }));
  Q_EMIT f.find<panel::ClickRow>("accepted-toggle")->clicked();
  ASSERT_TRUE(wait_until([&] { return f.find<QPushButton>("restore-0") != nullptr; }));
  f.find<QPushButton>("restore-0")->click();
  ASSERT_TRUE(wait_until([&] { return f.screen->state().findings.accepted.empty() && f.has_row(first); }));
}

TEST(CrawlPanelLive, AiFixWritesTheZipWhereTheSavePromptSaid) {
  LiveScreen f;
  const fs::path zip = f.dir.path() / "out" / "brinvalk-ai-fix.zip";
  fs::create_directories(zip.parent_path());
  // The scripted picker answers the save prompt with this path, so the folder has to exist
  // beforehand.
  f.picker->file = zip.string();
  f.screen->stage("rtab", "issues");
  ASSERT_TRUE(wait_until([&] {
    auto* b = f.find<QPushButton>("ai-export-findings");
    return b && b->isEnabled() && b->isVisible();
  }));
  f.find<QPushButton>("ai-export-findings")->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] { return (box = f.window->findChild<QMessageBox*>("confirm-4")) != nullptr; }));
  EXPECT_EQ(box->text(), "Brinvalk will save a ZIP with a Markdown brief for your AI agent and one CSV per finding, "
                         "each listing the affected URLs. The brief groups every finding by type and impact and asks "
                         "the agent to fix the confirmed issues in your website project without unrelated changes.");
  box->findChild<QPushButton*>("confirm-ok")->click();
  // The notice comes once the package is saved, so waiting for it keeps the file checks below from
  // running too early.
  ASSERT_TRUE(wait_until([&] {
    return testing::has_notice(f.window.get(), ui::NotificationKind::Success,
                               "AI fix package saved to " + zip.string());
  }));
  EXPECT_EQ(f.picker->suggested_name, "brinvalk-ai-fix.zip");
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_GT(fs::file_size(zip), 22u);  // more than an empty archive
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
