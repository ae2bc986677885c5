// The desktop's colour scheme from a stand-in portal on a private session
// bus (ctest runs this under dbus-run-session).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSignalSpy>

#include "app/theme.hpp"

namespace brinvalk::desktop::app {
namespace {

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  uint scheme = 1;  // dark

 public Q_SLOTS:
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    // The portal answers a variant inside a variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }
};

TEST(Portal, FollowsTheColourSchemeAndItsChanges) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  // A connection of its own, as the real portal is another peer on the bus.
  auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
  FakePortal portal;
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));

  auto& appearance = SystemAppearance::instance();
  QSignalSpy changed(&appearance, &SystemAppearance::changed);
  // Choosing System is what starts the watch (the choice may come long after start-up).
  apply_theme(ThemeChoice::System, std::nullopt);
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_TRUE(appearance.dark());
  apply_theme(ThemeChoice::System, std::nullopt);
  EXPECT_TRUE(current_theme_is_dark());

  auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                           "SettingChanged");
  signal << QString("org.freedesktop.appearance") << QString("color-scheme")
         << QVariant::fromValue(QDBusVariant(uint(2)));  // 2: prefers light
  ASSERT_TRUE(bus.send(signal));
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_FALSE(appearance.dark());
}

}  // namespace
}  // namespace brinvalk::desktop::app

#include "portal_test.moc"
