// The recommendation tests end to end: the live backend's MCP server runs, a
// scenario is saved active on the Tests tab, Copy prompt puts the prompt on
// the clipboard, a scripted agent on the npm MCP SDK client answers it, and
// the auto refresh brings the runs with their outcome, grounded share,
// proposed product and comparison.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <fstream>

#include "../backend/backend_fixture.hpp"
#include "job_queue.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "screens/ai_pages/scenarios_model.hpp"
#include "ui/choice_button.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;
using crawl::tables::testing::JobQueue;

// Runs the agent on the prompt; its JSON line, or the error output.
std::string run_agent(const fs::path& dir, const backend::McpServerStatus& server, const std::string& token,
                      const QString& prompt, const char* pick) {
  // The SDK resolves from the script's folder: a copy beside the peers' modules.
  const auto agent_dir = dir / "agent";
  fs::create_directories(agent_dir);
  if (!fs::exists(agent_dir / "node_modules")) fs::create_directory_symlink(BRINVALK_MCP_NODE_MODULES, agent_dir / "node_modules");
  fs::copy_file(BRINVALK_AGENT_SCRIPT, agent_dir / "agent.mjs", fs::copy_options::overwrite_existing);
  std::ofstream(agent_dir / "prompt.txt", std::ios::binary) << prompt.toStdString();
  QProcess node;
  node.start("node", {QString::fromStdString((agent_dir / "agent.mjs").string()), QString::fromStdString(server.text),
                      QString::fromStdString(token), QString::fromStdString((agent_dir / "prompt.txt").string()), pick});
  if (!node.waitForFinished(120000) || node.exitCode() != 0)
    return "failed: " + node.readAllStandardError().toStdString();
  return node.readAllStandardOutput().toStdString();
}

TEST(AiPagesMcp, AnAgentAnswersTheCopiedPromptAndTheRunsShow) {
  ASSERT_TRUE(fs::exists(BRINVALK_MCP_NODE_MODULES)) << "node and the npm test peers are needed (scripts/install-deps)";
  TempDir dir;
  testkit::HttpServer shop;
  backend::testing::serve_shop(shop);
  auto backend = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(backend);
  ASSERT_TRUE(backend->start_crawl(backend::testing::site_config(shop)));
  ASSERT_EQ(backend::testing::wait_settled(*backend), backend::CrawlState::Finished);
  ASSERT_TRUE(backend->build_cards());
  auto settings = backend->settings_snapshot();
  {
    testkit::HttpServer probe;
    settings.mcp_port = probe.port();
  }
  ASSERT_TRUE(backend->save_settings(settings));
  auto server = backend->start_mcp_server();
  ASSERT_TRUE(server) << server.error();

  auto now = std::chrono::steady_clock::now();
  std::string label = "2026-03-07 09:15";
  JobQueue jobs;
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner(), [&] { return now; },
                                   [&] { return label; });
  screen->activated();
  screen->stage("ai", "tests:0");
  jobs.drain();

  auto* form = screen->open_scenario_form(std::nullopt);
  form->findChild<QLineEdit*>("sf-name")->setText("A kettle for a small kitchen");
  form->findChild<QPlainTextEdit*>("sf-need")->setPlainText("I need a kettle that fits a small kitchen.");
  form->findChild<QLineEdit*>("sf-expected")->setText(QString::fromStdString(shop.url("/kettle")));
  form->findChild<QPushButton*>("sf-save")->click();
  jobs.drain();
  ASSERT_EQ(screen->scenarios().size(), 1u);
  ASSERT_FALSE(screen->scenarios().front().draft);

  const auto answer_run = [&](const char* pick) {
    screen->findChild<QPushButton*>("ai-copy-prompt")->click();
    const QString prompt = QApplication::clipboard()->text();
    EXPECT_TRUE(prompt.contains(QString::fromStdString("\"" + *backend->current_crawl_id() + "\"")));
    EXPECT_TRUE(prompt.contains(QString::fromStdString("\"" + label + "\"")));
    const auto out = run_agent(dir.path(), *server, settings.mcp_token, prompt, pick);
    EXPECT_NE(out.find("recorded"), std::string::npos) << out;
    // The next auto refresh: every fifth tick, 15 s after the last result.
    now += std::chrono::seconds(16);
    for (int i = 0; i < 5; ++i) screen->refresh();
    jobs.drain();
  };
  answer_run("Pan");
  ASSERT_EQ(screen->runs().size(), 1u);
  EXPECT_EQ(screen->runs().front().label, label);
  const auto* model = screen->scenarios_model();
  ASSERT_EQ(model->rowCount(), 1);
  const auto cell = [&](int column) { return model->data(model->index(0, column), Qt::DisplayRole).toString(); };
  EXPECT_EQ(cell(2), "Failed");  // the pan was not expected
  EXPECT_EQ(cell(3), "100%");    // its quote is in the published card
  EXPECT_EQ(cell(4).toStdString(), shop.url("/pan"));
  EXPECT_TRUE(screen->findChild<QLabel*>("ai-grounded")->text().endsWith(": 100%"));

  label = "2026-03-07 09:40";
  answer_run("Kettle");
  ASSERT_EQ(screen->runs().size(), 2u);
  EXPECT_EQ(cell(2), "Passed");
  EXPECT_EQ(cell(4).toStdString(), shop.url("/kettle"));
  screen->stage("ai", "tests:2");
  // The first run's arrival moved "To" onto it; the user picks the second.
  auto* compare = screen->findChild<QWidget*>("ai-compare");
  ASSERT_TRUE(compare);
  Q_EMIT compare->findChild<ui::ChoiceButton*>("ai-run-b")->chosen(1);
  compare = screen->findChild<QWidget*>("ai-compare");
  QStringList texts;
  for (auto* l : compare->findChild<QWidget*>("ai-compare-row0")->findChildren<QLabel*>()) texts << l->text();
  EXPECT_EQ(texts, (QStringList{"A kettle for a small kitchen", "Failed → Passed", "Improved"}));
  screen->stage("ai", "tests:1");
  EXPECT_TRUE(screen->findChild<QWidget*>("ai-missing0"));
  backend->stop_mcp_server();
  backend->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
