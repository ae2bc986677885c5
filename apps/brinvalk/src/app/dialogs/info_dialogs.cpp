/*
 * Builds three help dialogs on the shared frame and shows them without blocking. Each open
 * function allocates a dialog, fills the body column that frame_dialog returns and ends in
 * open_modal, which also settles when the dialog is deleted. The shortcut list is drawn from a
 * static table whose key strings carry a placeholder, replaced only while the rows are built. The
 * backend's name, the modifier and the support address come from the caller.
 */
#include "app/dialogs/info_dialogs.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

#include "app/dialogs/dialog_frame.hpp"
#include "app/notices.hpp"
#include "brinvalk/core/version.hpp"
#include "i18n/translate.hpp"
#include "ui/form_rows.hpp"
#include "ui/icons.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app::dialogs {
namespace {

// open() returns at once, so the dialog cannot be owned by the calling scope and deletes itself on
// closing instead. Callers may use the returned pointer only until then; a QPointer notices the
// deletion.
QDialog* open_modal(QDialog* d) {
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  d->open();
  return d;
}

QLabel* small(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // Text from translations and from the caller, such as the backend's name, passes through here;
  // as plain text a "<" is shown and not read as markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(14);
  l->setFont(f);
  return l;
}

QFont mono(int px) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(px);
  return f;
}

// The colour is read from the button's palette at the moment of the call, so the button must exist
// before its icon is made.
QIcon button_icon(const QPushButton* button, std::string_view name) {
  return ui::lucide_icon(name, button->palette().color(QPalette::ButtonText), 16);
}

}  // namespace

// Every group has room for seven rows, the size of the largest one. Shorter groups end in empty
// rows, so readers must stop at `count`, and adding or removing a row means changing that number
// too. An eighth row in a group needs a larger array in ShortcutGroup.
const std::array<ShortcutGroup, 3>& shortcut_groups() {
  static const std::array<ShortcutGroup, 3> groups{{
      {"app.shortcuts.group.crawl",
       {{{"app.shortcuts.new_crawl", "M+N"},
         {"app.shortcuts.open_crawl", "M+O"},
         {"app.shortcuts.export_view", "M+E"},
         {"app.shortcuts.start_crawl", "M+Enter"},
         {"app.shortcuts.pause_resume", "M+."},
         {"app.shortcuts.stop", "M+Shift+."},
         {"app.shortcuts.configuration", "M+Shift+C"}}},
       7},
      {"app.shortcuts.group.navigate",
       {{{"app.shortcuts.search_addresses", "M+F"},
         {"app.shortcuts.next_prev_tab", "M+]  /  M+["},
         {"app.shortcuts.switch_screen", "M+1 \u2026 M+9"},
         {"app.shortcuts.settings", "M+,"},
         {"app.shortcuts.shortcuts", "M+/"}}},
       5},
      {"app.shortcuts.group.view",
       {{{"app.shortcuts.toggle_sidebar", "M+B"},
         {"app.shortcuts.toggle_right_panel", "M+Alt+R"},
         {"app.shortcuts.toggle_details_panel", "M+Alt+B"},
         {"app.shortcuts.toggle_theme", "M+Shift+T"}}},
       4},
  }};
  return groups;
}

// A plain, case-sensitive text replacement of every "M+": with "Ctrl", "M+Shift+." becomes
// "Ctrl+Shift+.", and both halves of "M+]  /  M+[" are changed. A new key name that itself ends in
// a capital M before a plus sign would be altered as well.
QString shortcut_keys(std::string_view keys, const QString& modifier) {
  return QString::fromUtf8(keys.data(), int(keys.size())).replace("M+", modifier + "+");
}

// There is no footer here: the licences button sits in the text column, and the dialog is left
// with Escape or the title bar.
QDialog* open_about_dialog(QWidget* window, const QString& backend_kind) {
  auto* d = new QDialog(window);
  d->setObjectName("about-dialog");
  auto* body = frame_dialog(d, tr_text("app.about.title"), 420, 0);
  auto* row = new QHBoxLayout();
  row->setSpacing(16);
  row->addWidget(new ui::Logo(64, d), 0, Qt::AlignVCenter);
  auto* col = new QVBoxLayout();
  col->setSpacing(4);
  auto* name = new QLabel("Brinvalk " + QString::fromUtf8(core::kVersion.data(), int(core::kVersion.size())), d);
  name->setObjectName("about-name");
  QFont f = name->font();
  f.setPixelSize(18);
  f.setWeight(QFont::DemiBold);
  name->setFont(f);
  col->addWidget(name);
  col->addWidget(small(tr_text("app.about.tagline"), d));
  auto* backend = small(QString::fromStdString(i18n::translate_key("app.about.backend", std::nullopt,
                                                                     {{"backend", backend_kind.toStdString()}})),
                        d);
  backend->setObjectName("about-backend");
  backend->setForegroundRole(QPalette::PlaceholderText);
  col->addWidget(backend);
  auto* licences = footer_button(d, "about-licenses", tr_text("settings.licenses.open"), false);
  licences->setIcon(button_icon(licences, "file-text"));
  // With `d` as the context object the connection ends with the dialog, and as a child of `window`
  // the dialog does not outlive the captured pointer. Without a window the click does nothing.
  QObject::connect(licences, &QPushButton::clicked, d, [window] {
    if (window) write_third_party_notices(*window);
  });
  auto* lrow = new QHBoxLayout();
  lrow->setContentsMargins(0, 4, 0, 0);
  lrow->addWidget(licences);
  lrow->addStretch(1);
  col->addLayout(lrow);
  row->addLayout(col, 1);
  body->addLayout(row);
  return open_modal(d);
}

QDialog* open_shortcuts_dialog(QWidget* window, const QString& modifier) {
  auto* d = new QDialog(window);
  d->setObjectName("shortcuts-dialog");
  auto* body = frame_dialog(d, tr_text("app.shortcuts.title"), 520, 12);
  // Numbers the rows across the groups, so the object names stay unique: the first group gets
  // shortcut-row0 to 6, the second 7 to 11, the third 12 to 15.
  int n = 0;
  for (const auto& g : shortcut_groups()) {
    auto* group = new QVBoxLayout();
    group->setSpacing(4);
    auto* title = new QLabel(tr_text(g.title_key), d);
    QFont f = title->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setForegroundRole(QPalette::PlaceholderText);
    group->addWidget(title);
    for (std::size_t i = 0; i < g.count; ++i) {
      auto* row = new QWidget(d);
      row->setObjectName(QString("shortcut-row%1").arg(n++));
      row->setFixedHeight(24);
      auto* l = new QHBoxLayout(row);
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(small(tr_text(g.rows[i].label_key), row), 1);
      auto* keys = new QLabel(shortcut_keys(g.rows[i].keys, modifier), row);
      keys->setObjectName("shortcut-keys");
      keys->setFont(mono(12));
      keys->setStyleSheet("QLabel { padding: 0 6px; border: 1px solid palette(mid); border-radius: 4px;"
                          " background: palette(alternate-base); }");
      l->addWidget(keys);
      group->addWidget(row);
    }
    body->addLayout(group);
  }
  return open_modal(d);
}

QDialog* open_support_dialog(QWidget* window, const QString& address) {
  auto* d = new QDialog(window);
  d->setObjectName("support-dialog");
  auto* body = frame_dialog(d, tr_text("app.support.title"), 480, 12);
  body->addWidget(small(QString::fromStdString(i18n::translate_key(
                            "app.support.body", std::nullopt,
                            {{"email", address.toStdString()}, {"subject", "Support request"}})),
                        d));
  auto* box = new QLabel(address, d);
  box->setObjectName("support-address");
  // A QLabel's text cannot be selected by default; this lets the user mark the address by hand as
  // well as copy it with the button.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setFont(mono(13));
  box->setStyleSheet("QLabel { padding: 8px 12px; border-radius: 6px; background: palette(alternate-base); }");
  body->addWidget(box);
  auto* close = footer_button(d, "support-close", tr_text("app.support.close"), false);
  auto* copy = footer_button(d, "support-copy", tr_text("app.support.copy"), true);
  copy->setIcon(button_icon(copy, "copy"));
  QObject::connect(close, &QPushButton::clicked, d, &QDialog::reject);
  // Copying does not close the dialog, so the address stays readable until Close. The notice goes
  // to the top-level window behind the dialog, or to the dialog itself when it has no parent.
  QObject::connect(copy, &QPushButton::clicked, d, [d, address] {
    QApplication::clipboard()->setText(address);
    ui::push_notification(d->parentWidget() ? d->parentWidget()->window() : d, ui::NotificationKind::Success,
                          tr_text("app.support.copied"));
  });
  add_footer(d, {close, copy});
  return open_modal(d);
}

}  // namespace brinvalk::desktop::app::dialogs
