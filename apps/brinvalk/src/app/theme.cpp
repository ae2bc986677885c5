/*
 * Turns a theme choice into a set of named colour roles and puts it on the running application. A
 * choice ends in install, which stores the roles, builds the application palette from them, and
 * writes style sheets for the window chrome and menus. Roles come from a fixed palette record or
 * from a JSON theme file, both laid over a built-in base. ChromeStyler carries the sheets to
 * widgets that exist already and, through an event filter, to those made later. SystemAppearance
 * asks the desktop for its colour scheme over D-Bus and signals when the answer changes.
 */
#include "app/theme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "brinvalk/core/regular_file.hpp"

namespace brinvalk::desktop::app {
namespace {

// The position of a value is its meaning: Entry indexes both records, so a value inserted or
// removed in the middle shifts the colours of all roles after it.
constexpr PaletteRecord kLight{{0xf3efe6, 0xfbf9f4, 0xf3efe6, 0xe7e1d2, 0xd9d2c1, 0x857f6b, 0x12282d, 0x475b5e,
                                0x526668, 0x0e3b43, 0x155360, 0x0a2d33, 0xf3efe6, 0xc2481a, 0x0a6577, 0x1559b0,
                                0x11704a, 0x995400, 0xb81f3b, 0xffffff, 0xfff4cb, 0x7a5c00, 0x2b2200, 0x0e3b43,
                                0xe05b26, 0xb27300, 0x0e7c86, 0xd4531f, 0x2c6fd1, 0x1a8f5f},
                               false};
constexpr PaletteRecord kDark{{0x262626, 0x1e1e1e, 0x2b2b2b, 0x383838, 0x3a3a3a, 0x787878, 0xececec, 0xaeaeb2,
                               0x98989d, 0xffc857, 0xffd679, 0xedb53d, 0x1e1e1e, 0xffc857, 0x4aa8ff, 0x6db8ff,
                               0x4ade9b, 0xff9a52, 0xff7385, 0x1a1a1a, 0x3a3115, 0xc9a227, 0xffe9a8, 0xffc857,
                               0xffc857, 0xffc857, 0x64d2ff, 0xff7a45, 0x6db8ff, 0x4ade9b},
                              true};

// Record entries by their use.
enum Entry : std::size_t {
  // Positions 8 and 20 to 23 have no name here. Chart1 starts a run of five, 25 to 29, which
  // palette_roles reaches by adding 0 to 4, so those entries must stay together.
  Chrome = 0, Canvas = 1, Surface = 2, SurfaceHover = 3, Border = 4, ControlBorder = 5, Text = 6, TextMuted = 7,
  Primary = 9, PrimaryHover = 10, PrimaryActive = 11, OnPrimary = 12, Accent = 13, Link = 14, Info = 15,
  Success = 16, Warning = 17, Danger = 18, OnStatus = 19, NavAccent = 24, Chart1 = 25,
};

// Takes 0xRRGGBB: 0x0e3b43 gives red 14, green 59, blue 67. Opacity is separate, from 0 to 1, so
// one record entry can serve both a solid and a tinted role.
QColor rgb(std::uint32_t v, double alpha = 1.0) {
  QColor c(static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff));
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Qt's own light and dark colours, under the palette or a theme file.
ThemeRoles builtin_roles(bool dark) {
  // Both palette_roles and read_theme_set start from this set and write over it, so a theme file
  // that names a single colour still has all the roles listed here.
  ThemeRoles t;
  t.dark = dark;
  auto set = [&](const char* role, std::uint32_t v) { t.roles[role] = rgb(v); };
  if (dark) {
    set("background", 0x1e1e1e); set("foreground", 0xf0f0f0); set("border", 0x3c3c3c);
    set("muted.background", 0x2d2d2d); set("muted.foreground", 0x9a9a9a); set("primary.background", 0x3b82f6);
    set("primary.foreground", 0xffffff); set("accent.background", 0x333333); set("accent.foreground", 0xf0f0f0);
    set("sidebar.background", 0x252525); set("title_bar.background", 0x252525); set("status_bar.background", 0x252525);
    set("success.background", 0x22c55e); set("warning.background", 0xf59e0b); set("danger.background", 0xef4444);
    set("info.background", 0x3b82f6); set("popover.background", 0x2d2d2d); set("link", 0x60a5fa);
  } else {
    set("background", 0xffffff); set("foreground", 0x0a0a0a); set("border", 0xe5e5e5);
    set("muted.background", 0xf5f5f5); set("muted.foreground", 0x737373); set("primary.background", 0x2563eb);
    set("primary.foreground", 0xffffff); set("accent.background", 0xf0f0f0); set("accent.foreground", 0x0a0a0a);
    set("sidebar.background", 0xfafafa); set("title_bar.background", 0xfafafa); set("status_bar.background", 0xfafafa);
    set("success.background", 0x16a34a); set("warning.background", 0xd97706); set("danger.background", 0xdc2626);
    set("info.background", 0x2563eb); set("popover.background", 0xffffff); set("link", 0x2563eb);
  }
  return t;
}

// The light palette until a theme is applied.
const ThemeRoles& current() {
  // The static initialiser runs once, on the first call, and stores the roles without touching the
  // application's palette or sheets. A colour can therefore be read before any theme has been
  // applied.
  static const bool seeded = (ui::set_current_theme(palette_roles(kLight)), true);
  (void)seeded;
  return ui::current_theme();
}

// Alpha is written on the same 0 to 255 scale as the other channels, so an opaque 0x1e1e1e becomes
// rgba(30,30,30,255).
QString css(const QColor& c) {
  return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The current theme's sheets of the chrome widgets, by object name, and of menus.
std::map<QString, QString>& chrome_sheets() {
  // Filled by install and read by restyle. A pointer into the map is held only within one restyle
  // call, which is why install may clear and refill it.
  static std::map<QString, QString> sheets;
  return sheets;
}
QString& menu_sheet() {
  static QString sheet;
  return sheet;
}

// Gives the chrome widgets and menus made after a theme change their sheet
// before they are first shown.
class ChromeStyler final : public QObject {
 public:
  static void install_on(QApplication* app) {
    // The static makes this happen once, however often a theme is installed. A second filter
    // object would restyle each widget twice. The styler is a child of the application and is
    // deleted with it.
    static ChromeStyler* styler = [app] {
      auto* s = new ChromeStyler(app);
      app->installEventFilter(s);
      return s;
    }();
    (void)styler;
  }
  // A sheet the widget's own code gave it is kept, after the theme's.
  static void restyle(QWidget* w) {
    // Menus are matched by type, other widgets by object name. A widget that matches neither is
    // left as it is, including its sheet properties.
    const QString* wanted = nullptr;
    if (qobject_cast<QMenu*>(w)) {
      wanted = &menu_sheet();
    } else if (!w->objectName().isEmpty()) {
      auto it = chrome_sheets().find(w->objectName());
      if (it != chrome_sheets().end()) wanted = &it->second;
    }
    if (!wanted) return;
    const QString current = w->styleSheet();
    const QVariant written = w->property("brinvalk-theme-sheet");
    // A sheet that differs from the last one written here was set by the widget's own code, so it
    // is saved as its own part. With own sheet A, the first theme writes T1A. At the next theme
    // the current sheet equals the written one, A is kept, and the result is T2A. Without the
    // check it would grow to T2T1A.
    if (!written.isValid() || written.toString() != current) w->setProperty("brinvalk-own-sheet", current);
    // The own part comes last because, between rules of equal weight, the later one wins in a
    // style sheet.
    const QString sheet = *wanted + w->property("brinvalk-own-sheet").toString();
    w->setProperty("brinvalk-theme-sheet", sheet);
    // Setting a sheet makes Qt style the widget again, so an unchanged one is not set.
    if (sheet != current) w->setStyleSheet(sheet);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Qt sends Polish before a widget is first shown, when its object name is normally set. The
    // filter returns false in each case, so the event still reaches the widget.
    if (e->type() == QEvent::Polish && o->isWidgetType()) restyle(static_cast<QWidget*>(o));
    return false;
  }

 private:
  using QObject::QObject;
};

void install(const ThemeRoles& theme) {
  (void)current();  // seeded first, so a later first read keeps this theme
  // Stored before the application check, so a theme installed without a QApplication is still what
  // current_theme returns. Only the palette, sheets and repainting are then left out.
  ui::set_current_theme(theme);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  const auto r = [&](const char* n) { return theme.role(n); };
  QPalette p;
  // All three groups are filled, otherwise an inactive window or a disabled control would keep
  // colours from elsewhere. Only the text roles differ between them: disabled text takes the muted
  // colour.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? r("muted.foreground") : r("foreground");
    p.setColor(group, QPalette::Window, r("background"));
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, r("background"));
    p.setColor(group, QPalette::AlternateBase, r("muted.background"));
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, r("button.background"));
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::ToolTipBase, r("popover.background"));
    p.setColor(group, QPalette::ToolTipText, r("foreground"));
    p.setColor(group, QPalette::PlaceholderText, r("muted.foreground"));
    p.setColor(group, QPalette::Highlight, r("selection.background"));
    p.setColor(group, QPalette::HighlightedText, r("foreground"));
    p.setColor(group, QPalette::Link, r("link"));
    p.setColor(group, QPalette::LinkVisited, r("link"));
    p.setColor(group, QPalette::Mid, r("border"));
    p.setColor(group, QPalette::Dark, r("border"));
    p.setColor(group, QPalette::Light, r("accent.background"));
    p.setColor(group, QPalette::Midlight, r("accent.background"));
    p.setColor(group, QPalette::Shadow, r("border"));
    p.setColor(group, QPalette::BrightText, r("danger.foreground"));
  }
  app->setPalette(p);
  // Only what a palette cannot say: the shell's chrome, its separators and
  // the menus, each on its own widgets. A new application-wide sheet would
  // restyle and lay out every widget of every screen again (over half a
  // second per switch), so that one never changes.
  auto& sheets = chrome_sheets();
  // The clearing is needed because emplace does not replace an existing key: without it, the
  // sheets of the previous theme would stay in use.
  sheets.clear();
  // The selector names the widget itself, so the background and border do not spread to its
  // children. The key must equal the object name, since restyle looks the sheet up by it.
  sheets.emplace("brinvalk-title-bar",
                 QString("#brinvalk-title-bar { background: %1; border-bottom: 1px solid %2; }")
                     .arg(css(r("title_bar.background")), css(r("border"))));
  sheets.emplace("brinvalk-sidebar", QString("#brinvalk-sidebar { background: %1; border-right: 1px solid %2; }")
                                         .arg(css(r("sidebar.background")), css(r("sidebar.border"))));
  sheets.emplace("brinvalk-status-bar", QString("#brinvalk-status-bar { background: %1; border-top: 1px solid %2; }")
                                            .arg(css(r("status_bar.background")), css(r("border"))));
  menu_sheet() = QString("QMenu { background: %1; color: %2; border: 1px solid %3; }"
                         "QMenu::item:selected { background: %4; }"
                         "QMenu::item:disabled { color: %5; }")
                     .arg(css(r("popover.background")), css(r("popover.foreground")), css(r("border")),
                          css(r("accent.background")), css(r("muted.foreground")));
  const QString shared("#brinvalk-title-bar QMenuBar { background: transparent; }");
  // True when the application does not carry the shared sheet yet. Setting it makes Qt polish the
  // widgets itself, so the loop further down runs only on later theme changes.
  const bool first = app->styleSheet() != shared;
  if (first) app->setStyleSheet(shared);
  // The filter covers widgets polished from now on and the loop after it those that exist already.
  // The sheets must be complete before either of them runs.
  ChromeStyler::install_on(app);
  for (QWidget* w : QApplication::allWidgets()) ChromeStyler::restyle(w);
  // The style-sheet style gave each widget its palette when it polished
  // it: polished again, each takes the new one, without the relayout.
  if (!first)
    for (QWidget* w : QApplication::allWidgets()) {
      // A widget not polished yet is skipped, as Qt polishes it before it is first shown and it
      // takes the new palette then.
      if (!w->testAttribute(Qt::WA_WState_Polished)) continue;
      w->style()->unpolish(w);
      w->style()->polish(w);
    }
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

// Themes a file added stay for the run.
std::map<std::string, ThemeRoles>& registry() {
  static std::map<std::string, ThemeRoles> themes = [] {
    std::map<std::string, ThemeRoles> m;
    m["Default Dark"] = builtin_roles(true);
    m["Default Light"] = builtin_roles(false);
    return m;
  }();
  return themes;
}

// A theme set: {"themes": [{"name", "mode", "colors": {role: "#rrggbb"}}]}.
std::optional<std::vector<std::pair<std::string, ThemeRoles>>> read_theme_set(const QByteArray& text) {
  // A set is taken whole or not at all: bad JSON, an entry that is not an object or a name that is
  // not a string gives nullopt. An empty themes array is valid and gives an empty list.
  QJsonParseError err;
  auto doc = QJsonDocument::fromJson(text, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  auto themes = doc.object().value("themes");
  if (!themes.isArray()) return std::nullopt;
  std::vector<std::pair<std::string, ThemeRoles>> out;
  for (const auto& v : themes.toArray()) {
    if (!v.isObject()) return std::nullopt;
    auto o = v.toObject();
    if (!o.value("name").isString()) return std::nullopt;
    // A missing mode, or one other than "dark", counts as light and selects the light base
    // colours.
    const bool dark = o.value("mode").toString() == "dark";
    ThemeRoles t = builtin_roles(dark);
    const auto colours = o.value("colors").toObject();
    for (auto it = colours.begin(); it != colours.end(); ++it) {
      // A value that is not a string reads as empty text and gives an invalid colour. Such a role
      // is skipped and keeps its base colour, without failing the set. Role names are not checked,
      // so unknown ones are stored too.
      QColor c = QColor::fromString(it.value().toString());
      if (c.isValid()) t.roles[it.key().toStdString()] = c;
    }
    out.emplace_back(o.value("name").toString().toStdString(), std::move(t));
  }
  return out;
}

void apply_custom(const std::optional<std::string>& path) {
  // Installed first so that each early return below, for no path, an unreadable file or a bad set,
  // leaves a complete dark theme in place.
  install(builtin_roles(true));
  if (!path) return;
  // A regular file only, named by its bytes: a pipe or a device in the
  // path's place would hold the start-up until someone wrote to it.
  auto text = core::read_regular_file(std::filesystem::path(*path));
  if (!text) return;
  auto set = read_theme_set(QByteArray::fromStdString(*text));
  if (!set) return;
  std::set<std::string> before;
  for (const auto& [name, _] : registry()) before.insert(name);
  std::optional<std::string> added;
  for (auto& [name, theme] : *set) {
    if (!before.contains(name) && !added) added = name;
    registry()[name] = theme;
  }
  if (registry().empty()) return;
  install(registry()[added ? *added : registry().begin()->first]);
}

}  // namespace

const PaletteRecord& light_palette_record() { return kLight; }
const PaletteRecord& dark_palette_record() { return kDark; }

// The base roles are written first and the record's colours over them, so a base colour survives
// only where no call below names its role.
ThemeRoles palette_roles(const PaletteRecord& record) {
  ThemeRoles t = builtin_roles(record.dark);
  const auto c = [&](Entry e, double alpha = 1.0) { return rgb(record.colours[e], alpha); };
  auto set = [&](std::initializer_list<const char*> names, const QColor& colour) {
    for (const char* n : names) t.roles[n] = colour;
  };
  // Each status colour fills eight roles, four of its own and the same four for buttons. In the
  // light record "success" takes entry 16, 0x11704a, solid for the background, at 0.9 for hover
  // and at 0.8 when active, with the shared OnStatus entry as its text colour.
  for (auto [name, entry] : {std::pair{"info", Info}, {"success", Success}, {"warning", Warning}, {"danger", Danger}}) {
    const std::string n(name);
    set({(n + ".background").c_str()}, c(entry));
    t.roles["button." + n + ".background"] = c(entry);
    t.roles[n + ".hover.background"] = c(entry, 0.9);
    t.roles["button." + n + ".hover.background"] = c(entry, 0.9);
    t.roles[n + ".active.background"] = c(entry, 0.8);
    t.roles["button." + n + ".active.background"] = c(entry, 0.8);
    t.roles[n + ".foreground"] = c(OnStatus);
    t.roles["button." + n + ".foreground"] = c(OnStatus);
  }
  // Besides the record's own colours and the base, this flag decides four roles below: the even
  // table row, the active table row, the switch thumb and the overlay.
  const bool dark = record.dark;
  set({"background", "accordion.background", "list.background", "table.background", "tab.active.background"}, c(Canvas));
  set({"tab.background", "scrollbar.background"}, c(Canvas, 0));
  set({"sidebar.background", "sidebar.border", "title_bar.background", "status_bar.background"}, c(Chrome));
  set({"button.background", "button.secondary.background", "secondary.background", "muted.background",
       "popover.background", "group_box.background", "description_list.label.background", "list.head.background",
       "table.head.background", "table.foot.background", "tab_bar.background"},
      c(Surface));
  set({"list.even.background"}, c(Surface, 0.55));
  set({"table.even.background"}, c(Surface, dark ? 0.55 : 0.7));
  set({"accent.background", "button.hover.background", "button.active.background", "button.secondary.hover.background",
       "button.secondary.active.background", "secondary.hover.background", "secondary.active.background",
       "list.hover.background", "table.hover.background", "sidebar.accent.background", "skeleton.background",
       "tab_bar.segmented.background"},
      c(SurfaceHover));
  set({"border", "title_bar.border", "status_bar.border", "window.border"}, c(Border));
  set({"chart.grid"}, c(Border, 0.8));
  set({"table.row.border"}, c(Border, 0.55));
  set({"input.border", "switch.background"}, c(ControlBorder));
  set({"switch.thumb.background"}, dark ? c(Canvas) : QColor(0xffffff));
  set({"foreground", "accent.foreground", "button.foreground", "button.secondary.foreground", "secondary.foreground",
       "popover.foreground", "sidebar.foreground", "tab.active.foreground", "caret"},
      c(Text));
  set({"muted.foreground", "tab.foreground", "table.head.foreground", "table.foot.foreground"}, c(TextMuted));
  set({"scrollbar.thumb.background"}, c(TextMuted, 0.45));
  set({"scrollbar.thumb.hover.background"}, c(TextMuted, 0.7));
  set({"primary.background", "button.primary.background", "sidebar.primary.background", "progress.bar.background",
       "slider.background", "slider.thumb.background", "list.active.border", "table.active.border"},
      c(Primary));
  set({"list.active.background"}, c(Primary, 0.14));
  set({"table.active.background"}, c(Primary, dark ? 0.16 : 0.12));
  set({"primary.hover.background", "button.primary.hover.background"}, c(PrimaryHover));
  set({"primary.active.background", "button.primary.active.background"}, c(PrimaryActive));
  set({"primary.foreground", "button.primary.foreground", "sidebar.primary.foreground"}, c(OnPrimary));
  set({"ring", "drag.border"}, c(Accent));
  set({"selection.background"}, c(Accent, 0.3));
  set({"drop_target.background"}, c(Accent, 0.14));
  set({"link"}, c(Link));
  set({"link.hover"}, c(Link, 0.85));
  set({"link.active"}, c(Link, 0.7));
  set({"sidebar.accent.foreground"}, c(NavAccent));
  // Gives chart.1 to chart.5 the entries 25 to 29. The role names count from one, the offset from
  // zero.
  for (int i = 0; i < 5; ++i) t.roles["chart." + std::to_string(i + 1)] = c(static_cast<Entry>(Chart1 + i));
  set({"overlay"}, dark ? rgb(0x000000, 0.55) : rgb(0x12282d, 0.35));
  return t;
}

// Goes through current() and not straight to the stored theme, so the light palette is in place
// even when nothing has been applied yet.
const ThemeRoles& current_theme() { return current(); }
bool current_theme_is_dark() { return current().dark; }

void apply_theme(ThemeChoice choice, const std::optional<std::string>& custom_path) {
  switch (choice) {
    case ThemeChoice::Light: install(palette_roles(kLight)); return;
    case ThemeChoice::Dark: install(palette_roles(kDark)); return;
    case ThemeChoice::System:
      // Watched from the first time it is asked for: the desktop's answer
      // comes later and the window then applies the theme again.
      SystemAppearance::instance().start();
      // start() only sends the question, so on first use this picks by the value held before the
      // reply. An answer that differs comes later, through the changed signal.
      install(palette_roles(SystemAppearance::instance().dark() ? kDark : kLight));
      return;
    case ThemeChoice::Custom: apply_custom(custom_path); return;
  }
}

SystemAppearance& SystemAppearance::instance() {
  // Never deleted, so no destructor runs at exit, when the application object and the bus
  // connection may already be gone.
  static auto* appearance = new SystemAppearance;  // lives with the process
  return *appearance;
}

void SystemAppearance::start() {
  if (started_) return;
  // Set before the bus is tried, so without a session bus later calls return at once and the
  // initial value stays.
  started_ = true;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  constexpr auto kService = "org.freedesktop.portal.Desktop";
  constexpr auto kPath = "/org/freedesktop/portal/desktop";
  constexpr auto kInterface = "org.freedesktop.portal.Settings";
  // Subscribed before the current value is asked for, so a change made in between is not lost. The
  // slot is found by its text at run time: renaming the method alone would still compile but break
  // the connection.
  bus.connect(kService, kPath, kInterface, "SettingChanged", this, SLOT(on_setting_changed(QDBusMessage)));
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  // The call is asynchronous, so the window does not wait for the desktop. After 2000 ms without a
  // reply it finishes with an error, and the value held so far is kept.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusVariant> reply = *w;
    // Deleted later and not at once, because the watcher is still emitting its own signal here.
    w->deleteLater();
    if (reply.isError()) return;
    // Read answers a variant inside a variant.
    QVariant v = reply.value().variant();
    if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    // In the portal's colour scheme setting 1 means that dark is preferred. No preference, light,
    // and a value that cannot be read as a number all count as not dark.
    set_dark(v.toUInt() == 1);
  });
}

// The portal sends this signal for its other settings too, so the namespace and key are checked
// first. The value is wrapped in one variant here, not in two as in the reply to Read.
void SystemAppearance::on_setting_changed(const QDBusMessage& message) {
  const auto args = message.arguments();
  if (args.size() != 3 || args[0].toString() != "org.freedesktop.appearance" || args[1].toString() != "color-scheme")
    return;
  set_dark(args[2].value<QDBusVariant>().variant().toUInt() == 1);
}

void SystemAppearance::set_dark(bool dark) {
  // Both the first reply and later signals end here, and a repeated value stops at this line, so
  // listeners hear only real changes. The field is set before the signal, so a listener that calls
  // dark() gets the new value.
  if (dark == dark_) return;
  dark_ = dark;
  Q_EMIT changed(dark);
}

}  // namespace brinvalk::desktop::app
