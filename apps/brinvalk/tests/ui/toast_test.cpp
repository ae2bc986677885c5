/*
 * Checks the life of a toast: push_notification adds one to the window's notification layer, a
 * timer or the close button takes it off, and the object is deleted afterwards. Leaving the layer
 * and being deleted are two steps, so the tests look at toasts() first, then flush the posted
 * deletions and expect their QPointer to be null. The remaining tests cover what is drawn: icon
 * colours, text shown literally and room for wrapped lines.
 */
#include "ui/toast.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "i18n/locale.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::ui {
namespace {

// deleteLater() only posts an event, and the object lives on until that event is delivered.
// Sending the posted ones here makes the deletion happen at a known point, so a QPointer can be
// checked right after.
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Toast, OneTimerHoweverOftenPaintedAndItsFiringRemovesTheToast) {
  i18n::set_current_locale("en");
  QWidget window;
  window.resize(800, 600);
  window.show();
  // Painting needs an exposed window; without the wait the repaints below might draw nothing and
  // the test would prove little.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<Toast> toast = push_notification(&window, NotificationKind::Success, "Saved");
  // repaint() paints at once, whereas update() would merge the 50 requests into one. A timer
  // started by painting would show up as more than one child.
  for (int i = 0; i < 50; ++i) toast->repaint();
  EXPECT_EQ(toast->findChildren<QTimer*>().size(), 1);
  ASSERT_NE(toast->dismissal_timer(), nullptr);
  EXPECT_TRUE(toast->dismissal_timer()->isActive());
  EXPECT_EQ(toast->dismissal_timer()->interval(), 3000);
  EXPECT_EQ(notification_layer(&window)->toasts().size(), 1);

  // Fires the timer's signal by name through the meta-object, so the test does not wait the three
  // seconds.
  ASSERT_TRUE(QMetaObject::invokeMethod(toast->dismissal_timer(), "timeout"));
  // The toast leaves the layer's list as soon as the timer fires, before its object is deleted.
  EXPECT_TRUE(notification_layer(&window)->toasts().isEmpty());
  flush_deletes();
  EXPECT_TRUE(toast.isNull());
}

TEST(Toast, ErrorToastsStayAndTheCloseButtonDismisses) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<Toast> error = push_notification(&window, NotificationKind::Error, "Export failed");
  for (int i = 0; i < 5; ++i) error->repaint();
  // An error has no timer at all, not just a stopped one, so it stays until it is dismissed.
  EXPECT_EQ(error->dismissal_timer(), nullptr);
  EXPECT_TRUE(error->findChildren<QTimer*>().isEmpty());

  QPointer<Toast> notice = push_notification(&window, NotificationKind::Notice, "Exporting…");
  notice->repaint();
  // A QPointer, because the timer is expected to be deleted together with its toast.
  QPointer<QTimer> timer = notice->dismissal_timer();
  ASSERT_FALSE(timer.isNull());
  auto* close = notice->findChild<QToolButton*>("toast-close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->toolTip(), "Close");
  close->click();
  flush_deletes();
  EXPECT_TRUE(notice.isNull());
  EXPECT_TRUE(timer.isNull());  // the later timer cannot fire on a closed toast
  // The one left is the error toast: closing the notice must not touch it.
  EXPECT_EQ(notification_layer(&window)->toasts().size(), 1);
}

// A failure reported at every refresh shows once while its toast is up;
// another text or kind is a toast of its own, and a closed one can come back.
TEST(Toast, TheSameMessageIsNotStackedWhileItIsShown) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<Toast> full = push_notification(&window, NotificationKind::Error, "database or disk is full");
  // A repeated push returns the toast already shown, so callers get a valid pointer either way.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(push_notification(&window, NotificationKind::Error, "database or disk is full"), full.data());
  push_notification(&window, NotificationKind::Error, "database or disk is full (plugins)");
  push_notification(&window, NotificationKind::Success, "database or disk is full");
  // The three are the first error, the error with the longer text, and the success with the same
  // text as the first.
  EXPECT_EQ(notification_layer(&window)->toasts().size(), 3);

  full->dismiss();
  flush_deletes();
  ASSERT_TRUE(full.isNull());
  Toast* again = push_notification(&window, NotificationKind::Error, "database or disk is full");
  // Not compared with the old address, since the allocator may hand out the same memory again. The
  // count is 3 - 1 + 1, so the message did get a new toast.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(notification_layer(&window)->toasts().size(), 3);
}

// The most opaque pixel of a drawn icon: its stroke colour.
QColor stroke_of(const QPixmap& pixmap) {
  // ARGB32 is not premultiplied, so the colour channels can be read without the alpha scaled into
  // them. Pixels on antialiased edges are partly transparent, which is why the most opaque one is
  // taken. An empty picture gives a fully transparent black.
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QColor best(0, 0, 0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
  return best;
}

TEST(Toast, EachKindShowsItsIconInItsColour) {
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The expected colours come from the window's own palette, so the test holds in a light and in a
  // dark theme.
  const auto theme = theme_colours(window.palette());
  for (auto [kind, colour] : {std::pair{NotificationKind::Error, theme.danger},
                              std::pair{NotificationKind::Success, theme.success},
                              std::pair{NotificationKind::Notice, theme.warning}}) {
    auto* toast = push_notification(&window, kind, "Message");
    auto* icon = toast->findChild<QLabel*>("toast-icon");
    ASSERT_NE(icon, nullptr);
    const QColor stroke = stroke_of(icon->pixmap());
    // rgb() leaves out the alpha, so only the hue of the stroke is compared.
    EXPECT_EQ(stroke.rgb(), colour.rgb()) << static_cast<int>(kind);
  }
}

TEST(Toast, CrawledTextIsShownAsText) {
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* toast = push_notification(&window, NotificationKind::Notice, "<img src=\"http://127.0.0.1:9/x.png\"><b>t</b>");
  auto* label = toast->findChild<QLabel*>("toast-text");
  ASSERT_NE(label, nullptr);
  // With QLabel's default format this text would be taken for markup: the tags would vanish and
  // the image would be looked up.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<img src=\"http://127.0.0.1:9/x.png\"><b>t</b>");
}

// Every toast is tall enough for its wrapped text, a short one beside long
// ones and alone: Qt's first guess at a wrapped label's width is narrow.
TEST(Toast, WrappedTextFitsTheToast) {
  QWidget window;
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString texts[] = {"at least one start URL is required",
                           "'https://not a url' is not a URL (invalid domain character): a start URL is an address "
                           "such as https://example.com/",
                           "Saved"};
  for (const auto& text : texts) {
    // Errors do not time out, so the toasts pile up and the last round checks all three together.
    push_notification(&window, NotificationKind::Error, text);
    // Lets the pending layout work run before any geometry is read.
    QApplication::processEvents();
    for (auto* toast : notification_layer(&window)->toasts()) {
      auto* label = toast->findChild<QLabel*>("toast-text");
      const QRect room = label->contentsRect();
      // The label's width is kept and the height extended by 10000, so the text wraps as in the
      // label while its full height is measured.
      const QRect needed = label->fontMetrics().boundingRect(room.adjusted(0, 0, 0, 10000), Qt::TextWordWrap,
                                                             label->text());
      EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
      EXPECT_TRUE(toast->rect().contains(label->geometry())) << label->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace brinvalk::desktop::ui
