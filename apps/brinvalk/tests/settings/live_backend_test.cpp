// The settings screen on the live backend over a temporary data directory:
// the MCP server as the MCP SDK client sees it, the background service
// through a recording systemctl, and a refused save of the CLI switch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>

#include "../backend/backend_fixture.hpp"
#include "../screens/forwarding_backend.hpp"
#include "../screens/held_settings_read.hpp"
#include "app/background.hpp"
#include "backend/settings_change.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/scoped_env.hpp"
#include "i18n/languages.hpp"
#include "i18n/locale.hpp"
#include "screens/config/config_form.hpp"
#include "screens/config/crawl_defaults.hpp"
#include "settings_fixture.hpp"
#include "ui/choice_button.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

namespace fs = std::filesystem;
using backend::testing::TempDir;
using backend::testing::open_backend;
using testing::English;
using testing::Screen;
using testkit::ScopedEnv;

// A loopback socket of the test's own: bound, and listening when asked.
class HeldPort {
 public:
  explicit HeldPort(bool listen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listen) ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~HeldPort() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port = 0;

 private:
  int fd_ = -1;
};

// The status of one MCP initialize request sent with `token`.
int initialize_status(std::uint16_t port, const std::string& token) {
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " +
                              token +
                              "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
}

// What the MCP TypeScript SDK client saw of the server at `url`.
QJsonObject sdk_client(const QString& url, const QString& token) {
  QProcess node;
  node.start("node", {BRINVALK_MCP_NODE_DIR "/sdk_client.mjs", "http", url, token});
  if (!node.waitForFinished(60000)) return {};
  const auto out = node.readAllStandardOutput();
  EXPECT_EQ(node.exitCode(), 0) << "node and the npm test peers are needed (scripts/install-deps): "
                                << node.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(out).object();
}

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl& u) { urls << u; }
};

void write_executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

// Stores a port that is free now as the MCP port; 0 when the save fails.
std::uint16_t store_free_mcp_port(backend::Backend& live) {
  std::uint16_t port;
  {
    HeldPort probe(false);
    port = probe.port;
  }
  auto stored = live.settings_snapshot();
  stored.mcp_port = port;
  return live.save_settings(stored) ? port : 0;
}

TEST(SettingsLive, McpServerServesTheSdkClientAndRenewsItsToken) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  const std::uint16_t port = store_free_mcp_port(*live);
  ASSERT_NE(port, 0);
  Screen s(live);
  s.screen->open_section_by_name("mcp");

  // A port the backend refuses shows the stored one again and blocks no later save.
  s.find<QLineEdit>("mcp-port")->setText("80");
  s.find<QPushButton>("port-apply")->click();
  ASSERT_TRUE(s.wait_jobs(2));
  EXPECT_EQ(live->settings_snapshot().mcp_port, port);
  EXPECT_EQ(s.find<QLineEdit>("mcp-port")->text(), QString::number(port));
  s.screen->set_theme(backend::ThemeMode::Dark);
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(live->settings_snapshot().theme, backend::ThemeMode::Dark);

  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  ASSERT_EQ(s.find<QLabel>("mcp-status-title")->text(), "Server running");
  EXPECT_TRUE(s.find<ui::Switch>("mcp-switch")->isChecked());
  EXPECT_TRUE(live->settings_snapshot().mcp_enabled);

  // The "Other clients" HTTP entry, as copied, is all a client needs.
  Q_EMIT s.find<ui::TabStrip>("mcp-clients")->tab_selected(8);
  QApplication::processEvents();
  s.find<QPushButton>("cp-snip-0")->click();
  const auto entry = QJsonDocument::fromJson(QApplication::clipboard()->text().toUtf8())
                         .object()["mcpServers"].toObject()["brinvalk"].toObject();
  const QString url = entry["url"].toString();
  const QString bearer = entry["headers"].toObject()["Authorization"].toString();
  ASSERT_TRUE(bearer.startsWith("Bearer ")) << bearer.toStdString();
  const QString old_token = bearer.mid(7);
  EXPECT_EQ(url, QString("http://127.0.0.1:%1/mcp").arg(port));
  EXPECT_EQ(old_token.toStdString(), live->settings_snapshot().mcp_token);
  EXPECT_FALSE(s.find<QLabel>("mcp-snippet-text-0")->text().contains(old_token));
  EXPECT_EQ(sdk_client(url, old_token)["tools"].toArray().size(), 44);

  s.find<QPushButton>("tok-regen")->click();
  ASSERT_TRUE(s.wait_jobs());
  const auto new_token = QString::fromStdString(live->settings_snapshot().mcp_token);
  ASSERT_NE(new_token, old_token);
  EXPECT_EQ(s.find<QLineEdit>("mcp-token")->text(), new_token);
  EXPECT_TRUE(s.has_notice("The old token no longer works"));
  EXPECT_EQ(initialize_status(port, old_token.toStdString()), 401);
  EXPECT_EQ(sdk_client(url, new_token)["tools"].toArray().size(), 44);
  s.find<QPushButton>("tok-copy")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), new_token);
  // The snippets carry the new token, masked until revealed, and a copied one connects.
  QApplication::processEvents();
  const auto shown = s.find<QLabel>("mcp-snippet-text-0")->text();
  EXPECT_FALSE(shown.contains(new_token) || shown.contains(old_token)) << shown.toStdString();
  EXPECT_TRUE(shown.contains("<token>"));
  s.find<QPushButton>("cp-snip-0")->click();
  const auto renewed = QJsonDocument::fromJson(QApplication::clipboard()->text().toUtf8())
                           .object()["mcpServers"].toObject()["brinvalk"].toObject();
  EXPECT_EQ(renewed["headers"].toObject()["Authorization"].toString(), "Bearer " + new_token);
  EXPECT_EQ(sdk_client(renewed["url"].toString(), new_token)["tools"].toArray().size(), 44);
  s.find<QPushButton>("tok-show")->click();
  QApplication::processEvents();
  EXPECT_TRUE(s.find<QLabel>("mcp-snippet-text-0")->text().contains(new_token));
  s.find<QPushButton>("tok-show")->click();
  QApplication::processEvents();

  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_FALSE(live->mcp_server_status().running);
  EXPECT_EQ(initialize_status(port, new_token.toStdString()), -1);
}

// After a reset the language is the system's: the start-up override is not consulted.
TEST(SettingsLive, FactoryResetIgnoresTheStartupLanguageOverride) {
  English en;
  ScopedEnv forced("BRINVALK_LANG", "de");
  ScopedEnv system("LANGUAGE", "fr");
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  Screen s(live);
  s.screen->start_factory_reset();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(i18n::current_locale_code(), "fr");
}

// The copied client entries follow the reset's port, not the one shown before.
TEST(SettingsLive, FactoryResetRenewsTheClientSnippets) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  auto custom = live->settings_snapshot();
  custom.mcp_port = 9911;
  ASSERT_TRUE(live->save_settings(custom));
  Screen s(live);
  s.screen->open_section_by_name("mcp");
  s.screen->activated();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(s.find<QLabel>("mcp-snippet-text-0")->text().contains("9911"));
  s.screen->start_factory_reset();
  ASSERT_TRUE(s.wait_jobs());
  const auto port = QString::number(live->settings_snapshot().mcp_port);
  ASSERT_NE(port, "9911");
  EXPECT_EQ(s.find<QLineEdit>("mcp-port")->text(), port);
  const auto shown = s.find<QLabel>("mcp-snippet-text-0")->text();
  EXPECT_FALSE(shown.contains("9911")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(port)) << shown.toStdString();
}

// A reset erases the crawl defaults too: neither the open editor nor the
// crawl screen may keep the erased ones (and their credentials).
TEST(SettingsLive, FactoryResetReplacesTheCrawlDefaultsEverywhere) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  auto custom = live->settings_snapshot();
  custom.default_config.auth = core::HttpAuth{"editor", "secret"};
  custom.default_config.threads = 9;
  ASSERT_TRUE(live->save_settings(custom));
  Screen s(live);
  ASSERT_TRUE(s.screen->stage("config", "10"));
  auto* panel = s.screen->defaults_panel();
  ASSERT_EQ(panel->form()->config().auth, custom.default_config.auth);
  std::vector<core::CrawlConfig> adopted;
  QObject::connect(s.screen.get(), &app::ScreenPage::crawl_defaults_applied,
                   [&](const core::CrawlConfig& c) { adopted.push_back(c); });
  s.screen->start_factory_reset();
  ASSERT_TRUE(s.wait_jobs());
  const auto reset = live->settings_snapshot().default_config;
  ASSERT_FALSE(reset.auth);
  auto shown = panel->form()->read_back();
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, reset);
  EXPECT_EQ(panel->section(), 10u);
  EXPECT_EQ(s.find<QLineEdit>("f-username")->text(), "");
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0], reset);
}

// A factory reset asked while a change is being saved comes after that save,
// which read the settings before the reset and would put them back.
TEST(SettingsLive, AResetAskedWhileAChangeSavesIsNotUndoneByIt) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  auto custom = live->settings_snapshot();
  custom.default_config.threads = 9;
  ASSERT_TRUE(live->save_settings(custom));
  struct CountedResets : backend::testing::HeldSettingsRead {
    using HeldSettingsRead::HeldSettingsRead;
    backend::Done reset_settings() override {
      auto done = HeldSettingsRead::reset_settings();
      ++resets;
      return done;
    }
    std::atomic<int> resets = 0;
  };
  auto held = std::make_shared<CountedResets>(live);
  struct Answer {
    CountedResets& b;
    ~Answer() { b.answer.release(); }
  } answer_at_the_end{*held};
  const auto settled = [] { return app::background_work_in_flight() == 0; };
  Screen s(held);
  s.screen->open_section_by_name("cli");
  ASSERT_TRUE(QTest::qWaitFor(settled, 30000));
  held->hold = true;
  s.find<ui::Switch>("cli-switch")->click();
  held->read.wait();
  const auto asked = backend::SettingsTurn::asked();
  s.screen->start_factory_reset();
  // The reset has run over the held read, or waits for it to end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held->resets > 0 || backend::SettingsTurn::asked() > asked; }, 60000));
  held->answer.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.screen->reset_running() && settled(); }, 60000));
  EXPECT_EQ(held->resets, 1);
  EXPECT_NE(live->settings_snapshot().default_config.threads, custom.default_config.threads);
}

// A proxy the crawl's HTTP client cannot read is refused where the crawl
// defaults and profiles are saved, not later by every crawl started from them.
TEST(SettingsLive, UnreadableProxyIsRefusedWhenSaved) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  auto with_proxy = [&](const char* proxy) {
    auto snapshot = live->settings_snapshot();
    snapshot.default_config.proxy = proxy;
    return snapshot;
  };
  for (const char* fine : {"http://proxy.test:3128", "proxy.test:3128", "socks5://proxy.test:1080", "  "}) {
    EXPECT_TRUE(live->save_settings(with_proxy(fine))) << fine;
    auto config = live->settings_snapshot().default_config;
    EXPECT_TRUE(live->save_profile("with proxy", config)) << fine;
  }
  const auto before = live->settings_snapshot().default_config;
  auto refused = live->save_settings(with_proxy("http://bad host:80"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("This proxy cannot be used: invalid proxy http://bad host:80: ", 0), 0u)
      << refused.error();
  EXPECT_EQ(live->settings_snapshot().default_config, before);
  auto bad = before;
  bad.proxy = "http://editor:s3cret@bad host:80";
  auto profile = live->save_profile("bad proxy", bad);
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().find("s3cret"), std::string::npos) << profile.error();
  EXPECT_FALSE(live->load_profile("bad proxy"));

  // Through the screen: the error is shown, nothing is saved, and the crawl
  // screen keeps its defaults.
  Screen s(live);
  ASSERT_TRUE(s.screen->stage("config", "7"));
  auto* panel = s.screen->defaults_panel();
  ASSERT_NE(panel, nullptr);
  std::vector<core::CrawlConfig> adopted;
  QObject::connect(s.screen.get(), &app::ScreenPage::crawl_defaults_applied,
                   [&](const core::CrawlConfig& c) { adopted.push_back(c); });
  QSignalSpy done(panel, &config::CrawlDefaultsPanel::apply_finished);
  s.find<QLineEdit>("f-proxy")->setText("http://bad host:80");
  s.find<QPushButton>("cfg-ok")->click();
  ASSERT_TRUE(done.count() > 0 || done.wait(30000));
  QApplication::processEvents();
  EXPECT_TRUE(s.has_notice("This proxy cannot be used: invalid proxy http://bad host:80"));
  EXPECT_TRUE(adopted.empty());
  EXPECT_EQ(live->settings_snapshot().default_config, before);
}

TEST(SettingsLive, BusyMcpPortTurnsTheSwitchOff) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  HeldPort busy(true);
  Screen s(live);
  s.screen->open_section_by_name("mcp");
  s.find<QLineEdit>("mcp-port")->setText(QString::number(busy.port));
  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_FALSE(live->mcp_server_status().running);
  EXPECT_FALSE(live->settings_snapshot().mcp_enabled);
  EXPECT_EQ(live->settings_snapshot().mcp_port, busy.port);
  EXPECT_FALSE(s.find<ui::Switch>("mcp-switch")->isChecked());
  EXPECT_EQ(s.find<QLabel>("mcp-status-title")->text(), "Server stopped");
  const auto error = live->mcp_server_status().error;
  ASSERT_TRUE(error);
  EXPECT_EQ(s.find<QLabel>("mcp-status-line")->text().toStdString(), *error);
  EXPECT_TRUE(s.has_notice(QString::fromStdString(*error)));
}

// systemctl first on PATH, logging each call's arguments on a line.
struct RecordingSystemctl {
  RecordingSystemctl()
      : path("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH")),
        home("HOME", (dir.path() / "home").string()),
        config("XDG_CONFIG_HOME", (dir.path() / "home/.config").string()) {
    write_executable(dir.path() / "bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + log().string() + "\"\n");
  }
  fs::path log() const { return dir.path() / "calls.log"; }
  std::string calls() const {
    std::ifstream in(log());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void clear() const { fs::remove(log()); }
  TempDir dir;
  ScopedEnv path, home, config;
};

TEST(SettingsLive, BackgroundServiceInstallsAndUninstallsThroughSystemctl) {
  English en;
  RecordingSystemctl systemctl;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  ASSERT_TRUE(service::settings::update_settings(*live->service(), [](core::Settings& s) {
    s.cli_path = BRINVALK_CLI;
    s.cli.enabled = false;
  }));
  Screen s(live);
  s.screen->open_section_by_name("background");
  ASSERT_TRUE(s.wait_jobs());
  ASSERT_TRUE(s.screen->background_status());
  EXPECT_FALSE(s.screen->background_status()->installed);
  EXPECT_EQ(s.find<QLabel>("bg-status-title")->text(), "Not installed");
  EXPECT_FALSE(s.find<QPushButton>("bg-install")->isEnabled());
  ASSERT_NE(s.find<QLabel>("bg-cli-note"), nullptr);
  EXPECT_TRUE(s.find<QLabel>("bg-cli-note")->text().contains("Enable the CLI before installing the background service."));

  s.screen->open_section_by_name("cli");
  s.find<ui::Switch>("cli-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  s.screen->open_section_by_name("background");
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(s.find<QLabel>("bg-cli-note"), nullptr);
  systemctl.clear();
  auto* install = s.find<QPushButton>("bg-install");
  ASSERT_TRUE(install->isEnabled());
  install->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(systemctl.calls(),
            "--user daemon-reload\n--user enable brinvalk-scheduler.service\n--user restart brinvalk-scheduler.service\n");
  const auto unit = systemctl.dir.path() / "home/.config/systemd/user/brinvalk-scheduler.service";
  EXPECT_TRUE(fs::exists(unit));
  ASSERT_TRUE(s.screen->background_status() && s.screen->background_status()->installed);
  // Nothing holds the scheduler lock as the background service here.
  EXPECT_EQ(s.find<QLabel>("bg-status-title")->text(), "Installed but not running");
  EXPECT_TRUE(s.has_notice("Background service installed."));
  EXPECT_EQ(s.screen->findChild<QLabel*>("bg-program")->text(), BRINVALK_CLI);
  {
    // The log is not written yet: its folder is shown.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    s.find<QPushButton>("bg-log")->click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(fs::path(recorder.urls[0].toLocalFile().toStdString()), data.path() / "logs");
  }

  systemctl.clear();
  auto* uninstall = s.find<QPushButton>("bg-uninstall");
  uninstall->click();
  uninstall->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(s.no_more_jobs());
  EXPECT_EQ(systemctl.calls(), "--user disable --now brinvalk-scheduler.service\n--user daemon-reload\n");
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_EQ(s.find<QLabel>("bg-status-title")->text(), "Not installed");
}

// Refuses every save.
class RefusingBackend : public backend::testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  backend::Done save_settings(backend::SettingsSnapshot) override {
    return tl::unexpected(std::string("the settings file is read-only"));
  }
};

// Choices already in effect stay shown when their save is refused; only the
// CLI switch goes back.
TEST(SettingsLive, RefusedSavesKeepTheChosenThemeLanguageAndSwitches) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  const auto stored = live->settings_snapshot();
  ASSERT_NE(stored.theme, backend::ThemeMode::Dark);
  Screen s(std::make_shared<RefusingBackend>(live));
  s.find<QPushButton>("th-dark")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(s.find<QPushButton>("th-dark")->findChild<QLabel*>("theme-option-check"));
  EXPECT_EQ(s.notices().size(), 1);

  const auto& languages = i18n::load_language_list();
  std::size_t de = 0;
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (languages[i].code == "de") de = i + 1;
  ASSERT_GT(de, 0u);
  Q_EMIT s.find<ui::ChoiceButton>("lang-select")->chosen(de);
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(i18n::current_locale_code(), "de");
  EXPECT_EQ(s.find<ui::ChoiceButton>("lang-select")->text(), "Deutsch");

  s.screen->open_section_by_name("data");
  const bool autosave = stored.autosave;
  s.find<ui::Switch>("autosave")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_EQ(s.find<ui::Switch>("autosave")->isChecked(), !autosave);

  const auto after = live->settings_snapshot();
  EXPECT_EQ(after.theme, stored.theme);
  EXPECT_EQ(after.language, stored.language);
  EXPECT_EQ(after.autosave, autosave);
}

TEST(SettingsLive, RefusedCliSaveFlipsTheSwitchBack) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  auto stored = live->settings_snapshot();
  stored.cli_enabled = true;
  ASSERT_TRUE(live->save_settings(stored));
  Screen s(std::make_shared<RefusingBackend>(live));
  s.screen->open_section_by_name("cli");
  auto* sw = s.find<ui::Switch>("cli-switch");
  ASSERT_TRUE(sw->isChecked());
  sw->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(s.find<ui::Switch>("cli-switch")->isChecked());
  EXPECT_TRUE(live->settings_snapshot().cli_enabled);
  EXPECT_EQ(s.find<QLabel>("cli-state")->text(), "Enabled");
  EXPECT_TRUE(s.has_notice("the settings file is read-only"));
}

// The MCP switch saves `enabled` on the way: a refused save is told once,
// both ways, and the server still follows the switch.
TEST(SettingsLive, RefusedSavesOfTheMcpSwitchAreToldOnce) {
  English en;
  TempDir data;
  auto live = open_backend(data.path());
  ASSERT_TRUE(live);
  const std::uint16_t port = store_free_mcp_port(*live);
  ASSERT_NE(port, 0);
  {
    Screen s(std::make_shared<RefusingBackend>(live));
    s.screen->open_section_by_name("mcp");
    s.find<ui::Switch>("mcp-switch")->click();
    ASSERT_TRUE(s.wait_jobs());
    EXPECT_TRUE(live->mcp_server_status().running);
    EXPECT_FALSE(live->settings_snapshot().mcp_enabled);
    EXPECT_EQ(s.notices().join(" | ").toStdString(), "the settings file is read-only");
    qDeleteAll(ui::notification_layer(s.screen.get())->toasts());
    s.find<ui::Switch>("mcp-switch")->click();
    ASSERT_TRUE(s.wait_jobs());
    EXPECT_FALSE(live->mcp_server_status().running);
    EXPECT_EQ(s.notices().join(" | ").toStdString(), "the settings file is read-only");
  }
  // A typed port the backend refuses is told; the server starts on the stored one.
  Screen s(live);
  s.screen->open_section_by_name("mcp");
  s.find<QLineEdit>("mcp-port")->setText("80");
  s.find<ui::Switch>("mcp-switch")->click();
  ASSERT_TRUE(s.wait_jobs());
  EXPECT_TRUE(live->mcp_server_status().running);
  EXPECT_TRUE(live->settings_snapshot().mcp_enabled);
  EXPECT_EQ(live->settings_snapshot().mcp_port, port);
  EXPECT_EQ(s.find<QLineEdit>("mcp-port")->text(), QString::number(port));
  EXPECT_EQ(s.notices().size(), 1) << s.notices().join(" | ").toStdString();
  live->stop_mcp_server();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::settings

#include "live_backend_test.moc"
