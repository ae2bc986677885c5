/*
 * Finishes jobs and sends badge updates, then checks what really went over the session bus. A
 * DbusMonitor records the messages as text, and the helpers below turn its lines back into badges,
 * strings and notification numbers. The monitor has to be ready before anything is sent, because
 * it reports only what passes after that. Messages arrive later than the calls that cause them, so
 * the tests wait for an expected state before comparing. The unseen count lives in the handle set
 * up by register_main_window(), and notify_job_finished() raises it only while that window is
 * inactive. The last test is the opposite case and needs a run without a session bus.
 */
#include "ui/job_notifications.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "dbus_monitor.hpp"
#include "i18n/locale.hpp"
#include "ui/launcher_badge.hpp"
#include "ui/main_window_handle.hpp"

namespace brinvalk::desktop::app {
namespace {

using test::BusMessage;
using test::DbusMonitor;

// The count and the two switches of an Update signal's dictionary.
struct Badge {
  // -1 marks a signal whose count was not read. A signal with only its header in so far is thus
  // {-1, false, false} and cannot be mistaken for a cleared badge, {0, false, false}.
  qint64 count = -1;
  bool visible = false;
  bool urgent = false;
  bool operator==(const Badge&) const = default;
};

// The monitor prints a key and its value on two successive lines, so each line is tried as a key
// with the next one as its value; the bound i + 1 keeps a key without a value out. simplified()
// squeezes the padding: "variant     int64 3" becomes "variant int64 3", and the 3 starts after
// the 14 characters of the prefix.
Badge badge_of(const BusMessage& m) {
  Badge b;
  for (qsizetype i = 0; i + 1 < m.lines.size(); ++i) {
    const QString& key = m.lines[i];
    const QString value = m.lines[i + 1].simplified();
    if (key == "string \"count\"" && value.startsWith("variant int64 ")) b.count = value.mid(14).toLongLong();
    if (key == "string \"count-visible\"") b.visible = value == "variant boolean true";
    if (key == "string \"urgent\"") b.urgent = value == "variant boolean true";
  }
  return b;
}

// The badges of the Update signals among `all`, in order.
std::vector<Badge> badges_in(const QList<BusMessage>& all) {
  std::vector<Badge> out;
  for (const auto& m : all)
    if (m.member() == "Update") out.push_back(badge_of(m));
  return out;
}

// The body's strings: app name, icon, summary, body, then the hints' keys
// and texts.
QStringList strings_of(const BusMessage& m) {
  // Other types are skipped, so the number between app name and icon in a Notify call does not
  // shift the positions: summary is 2 and body is 3. Of string "ab", 11 characters long, mid(8, 11
  // - 9) takes the two between the quotes.
  QStringList out;
  for (const auto& line : m.lines) {
    QString value = line.simplified();
    if (value.startsWith("variant ")) value = value.mid(8);
    if (value.startsWith("string \"")) out.append(value.mid(8, value.size() - 9));
  }
  return out;
}

// The number of the notification's "brinvalk.finished.<n>", or 0.
int notification_number(const BusMessage& m) {
  // The prefix is 18 characters long, so "brinvalk.finished.7" gives 7. A result of 0 can mean
  // that no such string was found, which is why the caller asks for more than 0.
  for (const auto& s : strings_of(m))
    if (s.startsWith("brinvalk.finished.")) return s.mid(18).toInt();
  return 0;
}

FinishedJob job(FinishedJob::Kind kind, bool succeeded, std::uint64_t count = 0, std::string name = {}) {
  FinishedJob j;
  j.kind = kind;
  j.succeeded = succeeded;
  j.count = count;
  j.name = std::move(name);
  return j;
}

// Each rule becomes an argument of its own for dbus-monitor, which shows a message that matches
// either one.
const QStringList kRules = {
    "type='signal',interface='com.canonical.Unity.LauncherEntry'",
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
};

// One scenario, as it happens in a run: a finished job with the window
// active, three while it is in the background, then the user comes back.
TEST(JobNotifications, NotifyAndBadgeOnTheSessionBus) {
  ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
  i18n::set_current_locale("en");
  DbusMonitor monitor(kRules);
  ASSERT_TRUE(monitor.started());
  // Without this wait the first messages could pass before the monitor listens, and the counts
  // below would be short.
  ASSERT_TRUE(monitor.ready());

  QWidget window;
  register_main_window(window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Were anything sent here, it would show up as a fourth Notify or an extra Update further down,
  // where the exact numbers are checked.
  notify_job_finished(job(FinishedJob::Kind::Crawl, true, 12345), window);  // seen: nothing sent
  EXPECT_EQ(main_window_handle()->unseen_jobs, 0u);

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(window.isActiveWindow());
  notify_job_finished(job(FinishedJob::Kind::Crawl, true, 12345), window);
  notify_job_finished(job(FinishedJob::Kind::Download, true, 3, "example site"), window);
  notify_job_finished(job(FinishedJob::Kind::Compare, false), window);
  // A failed job counts as unseen just like the two that succeeded.
  EXPECT_EQ(main_window_handle()->unseen_jobs, 3u);

  // Coming back to the window is the only step between 3 and 0, so the activation itself must
  // reset the count and send the clearing badge.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(main_window_handle()->unseen_jobs, 0u);

  // The clear is the last update queued: once it is seen, all are. A
  // message's header can come before its body, so wait for the values.
  const std::vector<Badge> expected{{1, true, true}, {2, true, true}, {3, true, true}, {0, false, false}};
  // The result is not checked: on a timeout the comparisons below fail and show which part
  // differs. all.back() is reached only once three Notify calls are in, so the list is not empty
  // there, and four strings mean that the last message has its body text.
  monitor.wait_for([&](const QList<BusMessage>& all) {
    int notifies = 0;
    for (const auto& m : all) notifies += m.member() == "Notify";
    return notifies >= 3 && badges_in(all) == expected && strings_of(all.back()).size() >= 4;
  });
  auto updates = monitor.messages("Update");
  ASSERT_EQ(updates.size(), 4);
  for (const auto& u : updates) {
    EXPECT_EQ(u.path(), "/com/mostrevallen/brinvalk/launcher");
    EXPECT_TRUE(u.header.contains("interface=com.canonical.Unity.LauncherEntry"));
    EXPECT_EQ(strings_of(u).value(0), "application://com.mostrevallen.brinvalk.desktop");
  }
  EXPECT_EQ(badges_in(updates), expected);

  auto notifies = monitor.messages("Notify");
  ASSERT_EQ(notifies.size(), 3);
  auto first = strings_of(notifies[0]);
  ASSERT_GE(first.size(), 4);
  EXPECT_EQ(first[2], "Crawl finished");
  EXPECT_EQ(first[3], "12,345 URLs crawled");
  EXPECT_TRUE(first.contains("com.mostrevallen.brinvalk"));  // the desktop-entry hint
  // Numbered in order, one apart (the count is the run's, not this test's).
  int n = notification_number(notifies[0]);
  EXPECT_GT(n, 0);
  EXPECT_EQ(notification_number(notifies[1]), n + 1);
  EXPECT_EQ(notification_number(notifies[2]), n + 2);
  auto second = strings_of(notifies[1]);
  EXPECT_EQ(second.value(2), "Download finished");
  EXPECT_EQ(second.value(3), "example site: 3 files saved");
  auto third = strings_of(notifies[2]);
  EXPECT_EQ(third.value(2), "Comparison failed");
  EXPECT_EQ(third.value(3), "Open Brinvalk for the details.");
}

// The dictionary's values carry their own types; the largest count stays
// positive.
TEST(JobNotifications, BadgeSignalValues) {
  DbusMonitor monitor({"type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  ASSERT_TRUE(monitor.started());
  ASSERT_TRUE(monitor.ready());
  QDBusConnection bus = QDBusConnection::sessionBus();
  // An update with 0 still shows the badge, while one without a value hides it and sends 0. The
  // second empty update must be sent too, not dropped as a repeat. The empty string returned by
  // each call means that there was no error.
  for (BadgeUpdate u : {BadgeUpdate{0}, BadgeUpdate{std::numeric_limits<std::uint32_t>::max()}, BadgeUpdate{},
                        BadgeUpdate{}})
    EXPECT_EQ(emit_launcher_badge(bus, u), "");
  // 4294967295 is the largest 32-bit unsigned value; it needs the signal's int64, as a signed
  // 32-bit field would turn it into -1.
  const std::vector<Badge> expected{{0, true, true}, {4294967295, true, true}, {0, false, false}, {0, false, false}};
  monitor.wait_for([&](const QList<BusMessage>& all) { return badges_in(all) == expected; });
  EXPECT_EQ(badges_in(monitor.messages("Update")), expected);
}

TEST(JobNotifications, UnseenCountSaturates) {
  QWidget window;
  register_main_window(window);
  // Written straight into the handle to start at the limit. The window is never shown and so is
  // not active, which makes the next job count as unseen; one more must leave the value as it is
  // instead of wrapping to 0.
  main_window_handle()->unseen_jobs = std::numeric_limits<std::uint32_t>::max();
  auto exported = job(FinishedJob::Kind::Export, true);
  exported.text = "Exported 3 rows";
  notify_job_finished(exported, window);
  EXPECT_EQ(main_window_handle()->unseen_jobs, std::numeric_limits<std::uint32_t>::max());
}

TEST(JobNotifications, NotificationIdsCount) {
  // The two declarators are evaluated from left to right, so a takes the earlier number.
  std::string a = next_notification_id(), b = next_notification_id();
  ASSERT_TRUE(a.starts_with("brinvalk.finished."));
  EXPECT_EQ(std::stoull(b.substr(18)), std::stoull(a.substr(18)) + 1);
}

// Run without a session bus (its own ctest entry): one line, then silence.
TEST(NoSessionBus, OneStderrLine) {
  ASSERT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
  // An array and not a pointer to a literal, because mkstemp() writes the chosen name into it.
  char path[] = "/tmp/brinvalk-badge-stderr-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Text still buffered goes to the real stderr before descriptor 2 is pointed at the file, and a
  // copy of the descriptor is kept for the way back.
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fd, 2);
  send_launcher_badge(1);
  send_launcher_badge(std::nullopt);
  auto text = [&] {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The line may be written after the sends have returned, so the file is read again until it
  // appears, for up to 30 seconds.
  bool seen = QTest::qWaitFor([&] { return text().find("launcher badge") != std::string::npos; }, 30000);
  // Sent after the line has been seen, so this call finds the failure already reported and must
  // add nothing.
  send_launcher_badge(2);
  std::fflush(stderr);
  // stderr is put back and the file removed before the first assertion on the result, so a failure
  // is printed where it can be seen and leaves no file behind.
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string out = text();
  unlink(path);
  ASSERT_TRUE(seen);
  std::string lines;
  std::istringstream in(out);
  int badge_lines = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("launcher badge") != std::string::npos) {
      ++badge_lines;
      EXPECT_TRUE(line.starts_with("brinvalk: launcher badge: no session bus (")) << line;
      EXPECT_TRUE(line.ends_with(")")) << line;
    }
  // Two sends before the line was seen and one after it, but a single line; other output on stderr
  // is ignored and only printed if this fails.
  EXPECT_EQ(badge_lines, 1) << out;
}

}  // namespace
}  // namespace brinvalk::desktop::app
