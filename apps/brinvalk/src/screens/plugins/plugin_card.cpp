/*
 * Builds a finished widget tree from one plugin row and does not update it later: theme colours,
 * translated texts and the enabled state are read once. A change of any of them needs a new card.
 * The user's actions leave through the two callbacks, each given the plugin's id.
 */
#include "screens/plugins/plugin_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "screens/browse/screen_kit.hpp"
#include "ui/blocks.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/list_rows.hpp"
#include "ui/setting_rows.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::plugins {
namespace {

QLabel* plain_label(const QString& text, int px, QFont::Weight weight, const QColor& colour, QWidget* parent) {
  return ui::plain_label(text, px, weight, colour, parent);  // names and texts come from the scripts
}

}  // namespace

QString plugin_meta_line(const backend::PluginRow& plugin) {
  return "v" + qs(plugin.version) + " \u00b7 " + qs(plugin.author);
}

QFrame* plugin_card(const backend::PluginRow& plugin, std::size_t position, const PluginCardActions& actions,
                    QWidget* parent) {
  const auto& t = ui::current_theme();
  auto* card = new QFrame(parent);
  card->setObjectName("pl-card");
  // The id selector limits the border to the card; declarations without a selector would also
  // reach the child widgets.
  card->setStyleSheet(QString("#pl-card{border:1px solid %1;border-radius:8px;background:%2}")
                          .arg(t.role("border").name(), t.role("background").name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* tile = new QLabel(card);
  tile->setFixedSize(36, 36);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(ui::lucide_icon("puzzle", t.role("accent.foreground"), 20).pixmap(20, 20));
  tile->setStyleSheet(QString("background:%1;border-radius:8px").arg(t.role("accent.background").name()));
  header->addWidget(tile);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* name = plain_label(qs(i18n::plugin_manifest_text(plugin.id, "name", plugin.name)), 14, QFont::DemiBold,
                           t.role("foreground"), card);
  name->setObjectName("pl-name");
  names->addWidget(name);
  names->addWidget(plain_label(plugin_meta_line(plugin), 12, QFont::Normal, t.role("muted.foreground"), card));
  header->addLayout(names, 1);
  // Named by plugin id rather than by position, so the same switch can be found by name after the
  // cards are rebuilt.
  auto* toggle = new ui::Switch("pl-" + qs(plugin.id), name->text(), card);
  // Set before toggled is connected. The other way round, building the card of an enabled plugin
  // would report a toggle, which asks for a new list and builds the cards again.
  toggle->setChecked(plugin.enabled);
  // The handlers outlive this call, so they hold copies of the id and the callbacks, not
  // references to the row or to actions.
  const std::string id = plugin.id;
  QObject::connect(toggle, &QAbstractButton::toggled, card, [toggle = actions.toggle, id](bool on) {
    // An empty callback is allowed and makes the switch do nothing further.
    if (toggle) toggle(id, on);
  });
  header->addWidget(toggle);
  column->addLayout(header);

  auto* description = plain_label(qs(i18n::plugin_manifest_text(plugin.id, "description", plugin.description)),
                                  14, QFont::Normal, t.role("muted.foreground"), card);
  description->setWordWrap(true);
  column->addWidget(description);

  auto* hooks = new QWidget(card);
  auto* flow = new ui::FlowLayout(hooks, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const auto& hook : plugin.hooks) flow->addWidget(ui::code_chip(qs(hook), hooks));
  column->addWidget(hooks);

  if (plugin.problem) {
    auto* problem = plain_label(qs(*plugin.problem), 12, QFont::Normal, t.role("danger.background"), card);
    problem->setObjectName("pl-error");
    problem->setWordWrap(true);
    column->addWidget(problem);
  }
  if (plugin.tab_title) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    const auto title = i18n::plugin_manifest_text(plugin.id, "tab_title", *plugin.tab_title);
    const auto label = i18n::translate_key("plugins.open_tab", std::nullopt, {{"title", title}});
    // The position counts all cards, not only those with a tab: if only the third plugin has one,
    // its button is "pl-tab-2".
    auto* button = make_button("pl-tab-" + QString::number(position), qs(label), ButtonStyle::Plain, card);
    button->setIcon(ui::lucide_icon("table", t.role("foreground"), 14));
    // A disabled plugin keeps its button, greyed out; it becomes usable on the card built after
    // the plugin is enabled.
    button->setEnabled(plugin.enabled);
    QObject::connect(button, &QPushButton::clicked, card, [open = actions.open_tab, id] {
      if (open) open(id);
    });
    row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
  }
  return card;
}

}  // namespace brinvalk::desktop::screens::plugins
