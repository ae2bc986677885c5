#pragma once
// dbus-monitor on the test's session bus, read message by message.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

namespace brinvalk::desktop::test {

struct BusMessage {
  QString header;  // "signal … member=Update"
  QStringList lines;  // the body, one value a line, trimmed
  QString member() const {
    auto m = QRegularExpression("member=(\\S+)").match(header);
    return m.hasMatch() ? m.captured(1) : QString();
  }
  QString path() const {
    auto m = QRegularExpression("path=([^;\\s]+)").match(header);
    return m.hasMatch() ? m.captured(1) : QString();
  }
};

class DbusMonitor {
 public:
  explicit DbusMonitor(const QStringList& match_rules) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start("dbus-monitor", QStringList{"--session"} + match_rules);
  }
  ~DbusMonitor() {
    process_.kill();
    process_.waitForFinished();
  }
  bool started() { return process_.waitForStarted(10000); }
  // dbus-monitor prints its own NameLost once it has become a monitor.
  bool ready() {
    return wait_for([](const QList<BusMessage>& all) {
      for (const auto& m : all)
        if (m.member() == "NameLost") return true;
      return false;
    });
  }
  // Until `done` holds for what was seen so far; false after 30 s without it.
  bool wait_for(const std::function<bool(const QList<BusMessage>&)>& done) {
    for (int i = 0; i < 3000; ++i) {
      read();
      if (done(messages_)) return true;
      process_.waitForReadyRead(10);
      QCoreApplication::processEvents();
    }
    return false;
  }
  QList<BusMessage> messages(const QString& member) {
    read();
    QList<BusMessage> out;
    for (const auto& m : messages_)
      if (m.member() == member) out.append(m);
    return out;
  }

 private:
  void read() {
    buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
    qsizetype nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      QString line = buffer_.left(nl);
      buffer_.remove(0, nl + 1);
      if (line.startsWith("signal ") || line.startsWith("method call ") || line.startsWith("method return ") ||
          line.startsWith("error ")) {
        messages_.append({line, {}});
      } else if (!messages_.isEmpty()) {
        messages_.last().lines.append(line.trimmed());
      }
    }
  }

  QProcess process_;
  QString buffer_;
  QList<BusMessage> messages_;
};

}  // namespace brinvalk::desktop::test
