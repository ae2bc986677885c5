#pragma once
// A settings screen on the demo backend, in English, and a wait for its
// background jobs.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "backend/demo/demo_backend.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screens/settings/settings_screen.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::settings::testing {

struct English {
  English() : saved(i18n::current_locale_code()) { i18n::set_current_locale("en"); }
  ~English() { i18n::set_current_locale(saved); }
  std::string saved;
};

struct Screen {
  explicit Screen(backend::BackendHandle b = backend::demo::new_demo_backend()) : backend(std::move(b)) {
    screen = std::make_unique<SettingsScreen>(backend);
    screen->resize(1100, 800);
    screen->show();
    QApplication::processEvents();
  }
  // Waits for the next `n` background results of the screen. The live
  // backend's jobs write files and start programs, which a busy machine may
  // hold up for seconds: the limit only ends a job that never answers.
  bool wait_jobs(int n = 1) {
    QSignalSpy spy(screen.get(), &SettingsScreen::job_applied);
    while (spy.count() < n)
      if (!spy.wait(30000)) return false;
    QApplication::processEvents();  // the deferred redraw
    return true;
  }
  // No further result arrives while the event loop runs a little longer.
  bool no_more_jobs() {
    QSignalSpy spy(screen.get(), &SettingsScreen::job_applied);
    QTest::qWait(200);
    return spy.count() == 0;
  }
  template <class T>
  T* find(const char* name) const {
    return screen->findChild<T*>(name);
  }
  // The texts of the screen's toasts so far, oldest first.
  QStringList notices() const {
    QStringList out;
    for (auto* t : ui::notification_layer(screen.get())->toasts())
      for (auto* l : t->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    return out;
  }
  bool has_notice(const QString& part) const {
    for (const auto& n : notices())
      if (n.contains(part)) return true;
    return false;
  }
  backend::BackendHandle backend;
  std::unique_ptr<SettingsScreen> screen;
};

}  // namespace brinvalk::desktop::screens::settings::testing
