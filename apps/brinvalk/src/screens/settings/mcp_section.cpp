// The MCP server section: status and switch, port, token, import folder and
// the client snippets.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>

#include "app/background.hpp"
#include "app/file_picker.hpp"
#include "backend/settings_change.hpp"
#include "brinvalk/mcp/snippets.hpp"
#include "screens/settings/section_widgets.hpp"
#include "screens/settings/settings_screen.hpp"
#include "ui/client_logos.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_strip.hpp"

namespace brinvalk::desktop::screens::settings {
namespace {

using app::run_in_background;

// The client tables in this file and the logos are looked up with the same index. A client added
// on one side only stops the build here instead of reading past a table.
static_assert(kMcpClientCount == ui::kClientLogoCount);

// The position of a name is the client's number: build_mcp casts the same index to
// mcp::ClientFamily, so the order must follow that enum. Null means the name is translated. A name
// left out at the end is no compile error, as the array fills up with nulls.
constexpr std::array<const char*, kMcpClientCount> kClientNames{
    "Claude", "ChatGPT", "OpenCode", "Pi", "DeepSeek Harness", "GitHub Copilot", "Cursor", "Zed", nullptr};
// In the same order as the names. Null means the client has no note, and build_mcp then leaves the
// line out.
constexpr std::array<const char*, kMcpClientCount> kClientNotes{
    "settings.mcp.note.claude_desktop", "settings.mcp.note.codex", nullptr, nullptr, "settings.mcp.note.deepseek",
    "settings.mcp.note.copilot", nullptr, "settings.mcp.note.zed", nullptr};
// Looked up by the numeric value of the snippet's kind, so the order must follow mcp::SnippetKind.
// A value past the end falls back to the first entry in build_mcp.
constexpr std::array<const char*, 6> kKindKeys{"settings.mcp.kind.command",       "settings.mcp.kind.config_http",
                                               "settings.mcp.kind.command_stdio", "settings.mcp.kind.config_stdio",
                                               "settings.mcp.kind.link",          "settings.mcp.kind.check"};

// The index is not checked, so it must be below kMcpClientCount.
QString client_name(std::size_t i) {
  return kClientNames[i] ? QString(kClientNames[i]) : tr_text("settings.mcp.client.other");
}

// The snippets write the token escaped where a quote or a backslash in it
// needs it: each of those spellings is hidden too, not only the plain one.
std::string masked(const std::string& text, const std::string& token) {
  // Scans from left to right and tries the spellings at each position. The first match in list
  // order wins, so that order matters if one spelling begins with another. No spelling may be
  // empty: it would match everywhere without moving the scan on.
  const auto spellings = mcp::token_spellings(token);
  if (spellings.empty()) return text;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto hit = std::find_if(spellings.begin(), spellings.end(),
                                  [&](const std::string& s) { return text.compare(at, s.size(), s) == 0; });
    if (hit != spellings.end()) {
      out += "<token>";
      // The scan continues behind the hit, so replaced text is not examined again. With the
      // spelling "abc", the text "key=abc;" is copied up to "=", the three letters are skipped
      // together and the result is "key=<token>;".
      at += hit->size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

// Makes the file-local masking callable from outside this file.
std::string mask_token(const std::string& text, const std::string& token) { return masked(text, token); }

// Draws the section from values the screen already holds: mcp_status_, settings_, mcp_clients_ and
// the remembered tab and token visibility. It asks the backend for nothing itself. The handlers
// start jobs that refresh those values and then rebuild the section.
QWidget* SettingsScreen::build_mcp() {
  QVBoxLayout* col;
  auto* page = section_column(col);
  const auto c = colours(this);

  QHBoxLayout* row;
  auto* status = card(page, row);
  status->setObjectName("mcp-status");
  auto* plug = icon_mark("plug", c.foreground, 20, status);
  plug->setObjectName("mcp-status-icon");
  row->addWidget(plug);
  auto* texts = new QVBoxLayout();
  auto* title = new QLabel(tr_text(mcp_status_.running ? "settings.mcp.running" : "settings.mcp.stopped"), status);
  title->setObjectName("mcp-status-title");
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  texts->addWidget(title);
  // The running server's text comes first, then the error of a stopped one. The hint to turn it on
  // is left for a stopped server without an error.
  const QString line = mcp_status_.running ? qs(mcp_status_.text)
                       : mcp_status_.error ? qs(*mcp_status_.error)
                                           : tr_text("settings.mcp.turn_on");
  auto* status_line = ui::muted_line(line, status);
  status_line->setObjectName("mcp-status-line");
  if (mcp_status_.error) {
    QPalette p = status_line->palette();
    p.setColor(QPalette::WindowText, c.danger);
    status_line->setPalette(p);
  }
  texts->addWidget(status_line);
  row->addLayout(texts, 1);
  auto* sw = new ui::Switch("mcp-switch", tr_text("settings.mcp.title"), status);
  // Set before the signal is connected, so drawing a running server does not call set_mcp_enabled.
  sw->setChecked(mcp_status_.running);
  connect(sw, &ui::Switch::toggled, this, [this](bool on) { set_mcp_enabled(on); });
  row->addWidget(sw);
  col->addWidget(status);

  auto* ask = heading("settings.mcp.ask.title", "settings.mcp.ask.hint", page);
  for (const char* key : {"settings.mcp.ask.audit", "settings.mcp.ask.issues", "settings.mcp.ask.broken",
                          "settings.mcp.ask.meta", "settings.mcp.ask.compare", "settings.mcp.ask.export"})
    ask->add(bullet(tr_text(key), ask));
  auto* fix = new QLabel(tr_text("settings.mcp.ask.fix"), ask);
  fix->setWordWrap(true);
  QFont bold = fix->font();
  bold.setWeight(QFont::Bold);
  fix->setFont(bold);
  ask->add(fix);
  col->addWidget(ask);

  auto* conn = heading("settings.mcp.connection", nullptr, page);
  auto* port_box = new QWidget(conn);
  auto* port_row = new QHBoxLayout(port_box);
  port_row->setContentsMargins(0, 0, 0, 0);
  mcp_port_input_->setFixedWidth(120);
  port_row->addWidget(mcp_port_input_);
  auto* port_apply = button("port-apply", tr_text("settings.apply"), port_box);
  connect(port_apply, &QPushButton::clicked, this, [this] {
    apply_mcp_port();
  });
  port_row->addWidget(port_apply);
  port_row->addStretch(1);
  conn->add(new ui::SettingRow(tr_text("settings.mcp.port.label"), tr_text("settings.mcp.port.hint"), port_box, conn));

  auto* tok_box = new QWidget(conn);
  auto* tok_row = new QHBoxLayout(tok_box);
  tok_row->setContentsMargins(0, 0, 0, 0);
  // mcp_token_shown_ governs three things together: this field, the eye icon and the masking of
  // the snippets. The show button therefore flips the flag and rebuilds the whole section.
  mcp_token_input_->setEchoMode(mcp_token_shown_ ? QLineEdit::Normal : QLineEdit::Password);
  mcp_token_input_->setReadOnly(true);
  tok_row->addWidget(mcp_token_input_, 1);
  auto* show = button("tok-show", QString(), tok_box);
  show->setIcon(ui::lucide_icon(mcp_token_shown_ ? "eye-off" : "eye", ui::current_theme().role("foreground"), 16));
  show->setToolTip(tr_text("settings.mcp.token.label"));
  connect(show, &QPushButton::clicked, this, [this] {
    mcp_token_shown_ = !mcp_token_shown_;
    rebuild_section();
  });
  auto* copy = button("tok-copy", QString(), tok_box, "copy");
  copy->setToolTip(tr_text("settings.copy"));
  connect(copy, &QPushButton::clicked, this, [this] {
    // The token is taken from the settings rather than from the field, because a line edit in
    // password mode does not let its text be copied.
    QApplication::clipboard()->setText(qs(settings_.mcp_token));
    notify_success(i18n::translate_key("settings.mcp.token_copied"));
  });
  auto* regen = button("tok-regen", tr_text("settings.mcp.regenerate"), tok_box);
  connect(regen, &QPushButton::clicked, this, [this] { regenerate_token(); });
  tok_row->addWidget(show);
  tok_row->addWidget(copy);
  tok_row->addWidget(regen);
  conn->add(new ui::SettingRow(tr_text("settings.mcp.token.label"), tr_text("settings.mcp.token.hint"), tok_box, conn));

  auto* dir_box = new QWidget(conn);
  auto* dir_row = new QHBoxLayout(dir_box);
  dir_row->setContentsMargins(0, 0, 0, 0);
  dir_row->addWidget(mcp_import_dir_input_, 1);
  auto* choose = button("import-choose", tr_text("settings.mcp.import_dir.choose"), dir_box);
  connect(choose, &QPushButton::clicked, this, [this] {
    if (auto* picker = file_picker())
      if (auto p = picker->choose_folder(app_window(), i18n::translate_key("settings.mcp.import_dir.choose")))
        mcp_import_dir_input_->setText(qs(*p));
  });
  auto* apply = button("import-apply", tr_text("settings.mcp.import_dir.apply"), dir_box);
  // An empty field is valid and clears the stored folder. Any other text must name an existing
  // folder, otherwise the handler reports it and returns before the save.
  connect(apply, &QPushButton::clicked, this, [this] {
    const auto typed = mcp_import_dir_input_->text().trimmed().toStdString();
    std::optional<std::string> dir;
    if (!typed.empty()) {
      std::error_code ec;
      // With ec, a missing or unreadable path gives false instead of an exception.
      if (!std::filesystem::is_directory(typed, ec)) {
        notify_error(i18n::translate_key("settings.mcp.import_dir.invalid", std::nullopt, {{"path", typed}}));
        return;
      }
      dir = typed;
    }
    save_field([dir](backend::SettingsSnapshot& s) { s.mcp_import_dir = dir; });
  });
  dir_row->addWidget(choose);
  dir_row->addWidget(apply);
  conn->add(new ui::SettingRow(tr_text("settings.mcp.import_dir.label"), tr_text("settings.mcp.import_dir.hint"),
                               dir_box, conn));
  col->addWidget(conn);

  auto* clients = heading("settings.mcp.client.title", "settings.mcp.client.hint", page);
  std::vector<ui::TabItem> tabs;
  // One tab is made for each client number in ascending order, so the index the strip reports is
  // itself the client number.
  for (std::size_t i = 0; i < kMcpClientCount; ++i)
    tabs.push_back({client_name(i).toStdString(), std::nullopt, ui::client_logo(i, c.foreground, 28), std::nullopt});
  // A remembered index past the end selects the last client, which keeps the table lookups below
  // within bounds.
  const std::size_t selected = std::min<std::size_t>(mcp_client_, kMcpClientCount - 1);
  auto* strip = new ui::TabStrip("mcp-clients", 13, 40, clients);
  strip->set_tabs(tabs, selected);
  connect(strip, &ui::TabStrip::tab_selected, this, [this](std::size_t i) {
    mcp_client_ = i;
    rebuild_section();
  });
  clients->add(strip);
  if (kClientNotes[selected]) {
    auto* note = ui::muted_line(tr_text(kClientNotes[selected]), clients);
    note->setObjectName("mcp-client-note");
    clients->add(note);
  }
  // Counts the snippets shown from zero and goes into their object names, so each widget can be
  // found by its own name, such as mcp-snippet-0 and cp-snip-0 for the first.
  std::size_t n = 0;
  for (const auto& snip : mcp_clients_of_kind(mcp_clients_, static_cast<mcp::ClientFamily>(selected))) {
    auto* box = new QWidget(clients);
    box->setObjectName(QString("mcp-snippet-%1").arg(n));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(4);
    auto* head = new QHBoxLayout();
    const auto k = static_cast<std::size_t>(snip.kind);
    // The label gets the kind's text, and a snippet with a variant has both merged into one
    // translated phrase, which lets each language choose the word order.
    const auto kind_text = i18n::translate_key(kKindKeys[k < kKindKeys.size() ? k : 0]);
    auto* label = new QLabel(qs(snip.variant ? i18n::translate_key("settings.mcp.kind.with_variant", std::nullopt,
                                                                   {{"variant", *snip.variant}, {"kind", kind_text}})
                                             : kind_text),
                             box);
    label->setObjectName(QString("mcp-snippet-kind-%1").arg(n));
    QFont heading_font = label->font();
    heading_font.setPixelSize(14);
    heading_font.setWeight(QFont::DemiBold);
    label->setFont(heading_font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    head->addWidget(label, 1);
    // The handlers below keep copies of this text, because mcp_clients_ can be replaced by a
    // finished job after the loop has ended.
    const auto text = snip.text;
    // A link gets a button that opens it and no code box further down, but it can still be copied
    // like the other kinds.
    if (snip.kind == mcp::SnippetKind::Link) {
      auto* open = button("op-snip", qs(i18n::translate_key("settings.mcp.install_in", std::nullopt,
                                                              {{"client", client_name(selected).toStdString()}})),
                          box, "external-link");
      open->setObjectName(QString("op-snip-%1").arg(n));
      connect(open, &QPushButton::clicked, this, [text] { QDesktopServices::openUrl(QUrl(qs(text))); });
      head->addWidget(open);
    }
    auto* cp = button("cp-snip", tr_text("settings.copy"), box, "copy");
    cp->setObjectName(QString("cp-snip-%1").arg(n));
    connect(cp, &QPushButton::clicked, this, [this, text] {
      // The clipboard receives the full snippet with the real token, even while the box on screen
      // shows it masked, since a masked snippet would not work when pasted.
      QApplication::clipboard()->setText(qs(text));
      notify_success(i18n::translate_key("settings.mcp.snippet_copied"));
    });
    head->addWidget(cp);
    v->addLayout(head);
    if (snip.file) v->addWidget(ui::muted_line(qs(i18n::translate_key("settings.mcp.paste_into", std::nullopt,
                                                                       {{"path", *snip.file}})), box));
    // These start brinvalk-cli, which refuses to run while the CLI is off.
    const bool starts_cli = snip.kind == mcp::SnippetKind::CommandStdio || snip.kind == mcp::SnippetKind::ConfigStdio;
    if (starts_cli && !settings_.cli_enabled) {
      v->addWidget(warning_note(QString("mcp-cli-note-%1").arg(n), tr_text("settings.mcp.cli_required"), box));
    }
    if (snip.kind != mcp::SnippetKind::Link) {
      // Masking finds only the token in settings_, so that value and mcp_clients_ have to be
      // replaced together. If one lagged behind, the token inside the snippets would not match and
      // would appear in plain text.
      auto* code = monospace_value(qs(mcp_token_shown_ ? text : masked(text, settings_.mcp_token)), box);
      code->setObjectName(QString("mcp-snippet-text-%1").arg(n));
      code->setAutoFillBackground(true);
      code->setContentsMargins(10, 10, 10, 10);
      v->addWidget(code);
    }
    clients->add(box);
    ++n;
  }
  col->addWidget(clients);
  col->addStretch(1);
  return page;
}

// Parses the port field and reports text that is not a valid port. The empty result tells the
// caller that the user has already been informed.
std::optional<std::uint16_t> SettingsScreen::read_port_field() {
  auto port = parse_port(mcp_port_input_->text().toStdString());
  if (!port)
    notify_error(i18n::translate_key("settings.mcp.invalid_port", std::nullopt,
                                     {{"port", mcp_port_input_->text().trimmed().toStdString()}}));
  return port;
}

// Runs in three steps: check the field, save the port, then read the snippets and the token again
// on a worker. An invalid field ends it before the save.
void SettingsScreen::apply_mcp_port() {
  auto port = read_port_field();
  if (!port) return;
  save_field([p = *port](backend::SettingsSnapshot& s) { s.mcp_port = p; },
             [this](bool) {
               // The refused port shows the stored one again.
               mcp_port_input_->setText(QString::number(settings_.mcp_port));
               // Started whether or not the save succeeded. The backend is queried on the worker,
               // and the second function brings the results back to the screen.
               run_in_background(this,
                                 [b = backend()] {
                                   auto clients = b->mcp_client_setup();
                                   return std::make_pair(std::move(clients), b->settings_snapshot().mcp_token);
                                 },
                                 [this](std::pair<std::vector<backend::McpClientSnippet>, std::string> read) {
                                   // The mask is the token the snippets were built with.
                                   mcp_clients_ = std::move(read.first);
                                   // Token and snippets come from the same job and are stored
                                   // together, before the rebuild that masks one with the other.
                                   settings_.mcp_token = std::move(read.second);
                                   // The user may have moved to another section while the job ran.
                                   // The new values are kept either way, and only a visible MCP
                                   // section needs redrawing.
                                   if (section_ == Section::Mcp) rebuild_section();
                                   Q_EMIT job_applied();
                                 });
             });
}

// Starts or stops the server and stores the matching setting. mcp_starting_ is true from the click
// until the start has answered. In that time another start request is dropped and a stop request
// is noted in mcp_stop_after_start_, to be carried out by the start's completion function.
void SettingsScreen::set_mcp_enabled(bool on) {
  if (on) {
    if (mcp_starting_) return;
    mcp_starting_ = true;
    mcp_stop_after_start_ = false;
    // The field is parsed here before the job begins, since widgets must not be read from a worker
    // thread.
    const auto port = parse_port(mcp_port_input_->text().toStdString());
    // Called just for its error notice. An invalid port does not prevent the start, which then
    // goes ahead on the stored port.
    if (!port) read_port_field();
    saves_.run(
        [b = backend(), port] {
          const auto enable = [](backend::SettingsSnapshot& s) { s.mcp_enabled = true; };
          const auto enable_on_port = [&](backend::SettingsSnapshot& s) {
            if (port) s.mcp_port = *port;
            enable(s);
          };
          // The first refusal is told (a port typed but refused, a settings file
          // that cannot be written); the retry's says nothing new.
          std::optional<std::string> refused;
          // The first attempt stores port and switch in one change. If that is refused, the second
          // stores the switch alone. Suppose 8123 is stored and a typed 80 is refused: the retry
          // leaves 8123 in place and the server is started with it.
          if (auto saved = backend::change_settings(*b, enable_on_port).saved; !saved) {
            refused = saved.error();
            // A refused port: start on the stored one.
            (void)backend::change_settings(*b, enable);
          }
          auto started = b->start_mcp_server();
          // The setting was switched on before the start was tried, so a failed start switches it
          // off again. Otherwise the stored setting would claim a server that is not running.
          if (!started) (void)backend::change_settings(*b, [](backend::SettingsSnapshot& s) { s.mcp_enabled = false; });
          return std::make_tuple(std::move(refused), std::move(started), b->mcp_server_status(),
                                 b->settings_snapshot(), b->mcp_client_setup());
        },
        [this](auto outcome) {
          // Cleared before anything else. The call to set_mcp_enabled(false) below would otherwise
          // take the branch for a start in progress and merely note the stop again.
          mcp_starting_ = false;
          auto& [refused, started, status, stored, clients] = outcome;
          settings_ = stored;
          mcp_clients_ = clients;
          // The field shows the port that is now stored, which replaces a typed one that was
          // invalid or refused.
          mcp_port_input_->setText(QString::number(settings_.mcp_port));
          if (refused) notify_error(*refused);
          if (!started) notify_error(started.error());
          // A successful start returns its own status. After a failed one, the status read from
          // the backend is shown instead.
          mcp_status_ = started ? *started : status;
          // The user switched off while the start was under way. The stop path does its own
          // rebuild and emits job_applied, so this function returns without doing either.
          if (mcp_stop_after_start_) {
            mcp_stop_after_start_ = false;
            set_mcp_enabled(false);
            return;
          }
          rebuild_section();
          Q_EMIT job_applied();
        });
    return;
  }
  if (mcp_starting_) {
    // Stopped once the start has answered, so no server outlives the switch.
    mcp_stop_after_start_ = true;
    return;
  }
  // The status is emptied at once, so the rebuild at the end of this method shows a stopped server
  // without waiting for the job.
  mcp_status_ = {};
  saves_.run(
      [b = backend()] {
        b->stop_mcp_server();
        // The server is stopped before the setting is saved, so a settings file that cannot be
        // written does not keep it running. The failure is still reported when the job returns.
        auto saved = backend::change_settings(*b, [](backend::SettingsSnapshot& s) { s.mcp_enabled = false; }).saved;
        return std::make_pair(std::move(saved), b->settings_snapshot());
      },
      [this](std::pair<backend::Done, backend::SettingsSnapshot> outcome) {
        if (!outcome.first) notify_error(outcome.first.error());
        // Taken from the backend after the save, so following a failed save the screen holds what
        // is really stored.
        settings_ = std::move(outcome.second);
        rebuild_section();
        Q_EMIT job_applied();
      });
  rebuild_section();
}

// Replaces the token and the snippets in one job. If the backend refuses, the old token and the
// old snippets both stay, so they still belong together, and the page is rebuilt in either case.
void SettingsScreen::regenerate_token() {
  app::run_file_job(
      this,
      [b = backend()] {
        // In this order: the snippets are built with the new token.
        auto token = b->regenerate_mcp_token();
        auto clients = b->mcp_client_setup();
        return std::make_pair(std::move(token), std::move(clients));
      },
      [this](std::pair<backend::Expected<std::string>, std::vector<backend::McpClientSnippet>> outcome) {
        // On failure the snippets fetched by the job are dropped unused.
        if (!outcome.first) {
          notify_error(outcome.first.error());
        } else {
          settings_.mcp_token = *outcome.first;
          mcp_token_input_->setText(qs(*outcome.first));
          mcp_clients_ = std::move(outcome.second);
          notify_success(i18n::translate_key("settings.mcp.token_regenerated"));
        }
        rebuild_section();
        Q_EMIT job_applied();
      });
}

}  // namespace brinvalk::desktop::screens::settings
