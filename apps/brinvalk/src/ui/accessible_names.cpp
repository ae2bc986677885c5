/*
 * Gives controls accessible names and roles through dynamic properties, event filters and a Qt
 * accessibility factory. Button names follow tooltip changes through a filter on the application,
 * while a name tied to a catalogue key is renewed by a small helper object owned by its widget.
 * Roles and selected states are stored as properties on the widget, and the interface built by the
 * factory reads them when Qt asks.
 */
#include "ui/accessible_names.hpp"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

#include "i18n/translate.hpp"
#include "ui/elided_label.hpp"

namespace brinvalk::desktop::ui {
namespace {

// Set on a button whose name came from its tooltip, so that only those
// names follow the tooltip and a name given on purpose stays.
constexpr const char* kFromTooltip = "accessible-name-from-tooltip";

// A button with tooltip "Zoom in" and no text gets that name and the mark. If it has a text at a
// later tooltip change, the name is emptied and the mark cleared, so Qt falls back to the text.
void name_from_tooltip(QAbstractButton* b) {
  const bool ours = b->property(kFromTooltip).toBool();
  if (!ours && !b->accessibleName().isEmpty()) return;
  // A button with a text of its own says that text.
  const QString name = b->text().isEmpty() ? plain_tooltip_text(b->toolTip()) : QString();
  if (!ours && name.isEmpty()) return;
  b->setAccessibleName(name);
  b->setProperty(kFromTooltip, !name.isEmpty());
}

class TooltipNames : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed on the application, this sees the events of its objects in general, so the cheap
  // type check comes first. Returning false lets the event go on to its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange)
      if (auto* b = qobject_cast<QAbstractButton*>(watched)) name_from_tooltip(b);
    return false;
  }
};

constexpr const char* kKeptName = "kept-accessible-name";

class KeptName : public QObject {
 public:
  // A child of the widget, so it goes when the widget goes. The object name is how
  // keep_accessible_name finds it again.
  KeptName(QWidget* w, std::string key) : QObject(w), key_(std::move(key)) {
    setObjectName(kKeptName);
    w->installEventFilter(this);
    apply(w);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) apply(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void apply(QWidget* w) const { w->setAccessibleName(QString::fromStdString(i18n::translate_key(key_))); }
  std::string key_;
};

constexpr const char* kRole = "accessible-role";
constexpr const char* kSelected = "accessible-selected";

// A widget of the program's own with the role it declared.
class RoleInterface : public QAccessibleWidget {
 public:
  RoleInterface(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  // Without a name of its own, a row of labels says what it shows.
  QString text(QAccessible::Text t) const override {
    QString own = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !own.isEmpty()) return own;
    QStringList shown;
    for (auto* label : widget()->findChildren<QLabel*>()) {
      if (label->isHidden()) continue;
      // An elided label may show a shortened text; the full one is read out instead. Labels
      // "Saved" and "Undo" give "Saved, Undo".
      auto* elided = dynamic_cast<ElidedLabel*>(label);
      const QString text = (elided ? elided->full_text() : label->text()).simplified();
      if (!text.isEmpty()) shown << text;
    }
    return shown.join(", ");
  }
  QAccessible::State state() const override {
    auto s = QAccessibleWidget::state();
    if (role() == QAccessible::PageTab) {
      s.selectable = true;
      s.selected = widget()->property(kSelected).toBool();
    }
    return s;
  }
};

QAccessibleInterface* role_factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  const auto role = object->property(kRole);
  // Null means no answer from this factory, so widgets without a declared role keep Qt's usual
  // interface.
  if (!role.isValid()) return nullptr;
  return new RoleInterface(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void set_accessible_role(QWidget* w, QAccessible::Role role) { w->setProperty(kRole, static_cast<int>(role)); }

void set_accessible_selected(QWidget* w, bool selected) {
  // A property that was not set reads as false, so a first call with false sends nothing.
  if (w->property(kSelected).toBool() == selected) return;
  w->setProperty(kSelected, selected);
  QAccessible::State changed;
  // The event's state marks which flag changed, not its new value, so this is true on deselecting
  // too. The new value is read from the property, which is why that is set before the event.
  changed.selected = true;
  QAccessibleStateChangeEvent event(w, changed);
  QAccessible::updateAccessibility(&event);
}

QString plain_tooltip_text(const QString& tooltip) {
  // Without '<' or '&' there is no markup or escape to decode, so the HTML parser is skipped.
  // "Zoom &amp; pan" takes the second way and becomes "Zoom & pan".
  if (!tooltip.contains('<') && !tooltip.contains('&')) return tooltip.simplified();
  return QTextDocumentFragment::fromHtml(tooltip).toPlainText().simplified();
}

void install_accessibility() {
  auto* app = qApp;
  if (app == nullptr || app->property("accessibility-installed").toBool()) return;
  app->setProperty("accessibility-installed", true);
  QAccessible::installFactory(role_factory);
  app->installEventFilter(new TooltipNames(app));
  // Buttons that already have their tooltip send no change event for it, so they are named here
  // once.
  for (auto* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QAbstractButton*>(w)) name_from_tooltip(b);
}

void keep_accessible_name(QWidget* w, std::string key) {
  if (w == nullptr) return;
  // Removes an earlier helper, which would otherwise set its old key again at the next language
  // change. The search stays with direct children, so helpers of nested widgets are kept.
  for (auto* old : w->findChildren<QObject*>(kKeptName, Qt::FindDirectChildrenOnly)) delete old;
  new KeptName(w, std::move(key));
}

}  // namespace brinvalk::desktop::ui
