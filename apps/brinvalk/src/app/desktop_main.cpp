#include "app/desktop_main.hpp"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "app/brinvalk_app.hpp"
#include "app/screenshot.hpp"
#include "app/stall_probe.hpp"
#include "app/startup_options.hpp"
#include "app/theme.hpp"
#include "backend/demo/demo_backend.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/open_files.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/process_exit.hpp"
#include "brinvalk/updater/updater.hpp"
#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "ui/toolkit_translator.hpp"

namespace brinvalk::desktop::app {
namespace {

// A closed standard descriptor would be reused by the first file opened.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::abort();
  }
}

// Ctrl-C in a terminal, or the end of the session (SIGTERM), quits as the
// Quit action does. Ended by the signal itself, the program left a crawl's
// browser folders in the temporary folder and its crawl unclosed.
int g_quit_signals[2] = {-1, -1};

void on_quit_signal(int) {
  const char one = 1;
  (void)!::write(g_quit_signals[1], &one, 1);
}

void quit_on_signals(BrinvalkApp& window) {
  if (::pipe2(g_quit_signals, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_quit_signals[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char drained[16];
    while (::read(g_quit_signals[0], drained, sizeof drained) > 0) {
    }
    window.quit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A signal the program was started to ignore (started in the background,
  // under nohup) stays ignored.
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// `data_dir` is set to the folder the service opened.
backend::BackendHandle select_backend(std::filesystem::path& data_dir) {
  if (wants_demo_backend(std::getenv("BRINVALK_BACKEND"))) return backend::demo::new_demo_backend();
  // The program's own options: the managed Chromium and the page renderer,
  // without which no crawl or site download renders JavaScript.
  data_dir = service::settings::resolve_data_dir();
  auto live = backend::open_service_for_gui(data_dir);
  if (live) return *live;
  std::cerr << "brinvalk: could not start the service (" << live.error() << "); falling back to demo data\n";
  remember_startup_error(live.error());
  return backend::demo::new_demo_backend();
}

// The demo backend stores nothing, so it gets no updater either. The folder
// is the path itself, not its text: a name that is not UTF-8 would have the
// state file written to a folder of another name.
UpdaterHandle install_updater(const backend::Backend& b, const std::filesystem::path& data_dir) {
  if (b.kind_name() == "mock") return nullptr;
  auto updater = updater::start_updater(data_dir);
  if (!updater)
    std::cerr << "brinvalk: auto-update is off (" << i18n::translate_key("shell.updates.unavailable_dev") << ")\n";
  return updater;
}

// Qt ends the process from inside QApplication's constructor when no display
// can be opened; the user gets one line saying what failed instead of an abort.
QtMessageHandler g_default_messages = nullptr;

void startup_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_default_messages) g_default_messages(type, context, message);
    return;
  }
  std::cerr << "brinvalk: open window: " << message.simplified().toStdString() << std::endl;
  _exit(1);
}

void place_window(QWidget& window) {
  const auto plan = plan_window_from_env();
  QScreen* screen = QGuiApplication::primaryScreen();
  QSizeF size = plan.size ? QSizeF(plan.size->width, plan.size->height) : QSizeF(1480, 920);
  if (!plan.size && screen) size = QSizeF(screen->geometry().size()) * 0.8;
  QRect bounds(QPoint(0, 0), size.toSize());
  if (screen) bounds.moveCenter(screen->geometry().center());
  window.setGeometry(bounds);
  if (plan.maximised) window.showMaximized();
  else window.show();
  window.activateWindow();
}

}  // namespace

int desktop_main(int argc, char** argv) {
  ensure_standard_descriptors();
  // Open crawls keep their database files, and the screens can hold many.
  brinvalk::core::raise_open_file_limit();
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit (ulimit -f) a write fails (EFBIG) and is reported
  // as a storage error, instead of ending the process mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  i18n::init_locale();

  QApplication::setApplicationName("brinvalk");
  QApplication::setDesktopFileName("com.mostrevallen.brinvalk");
  g_default_messages = qInstallMessageHandler(startup_messages);
  QApplication application(argc, argv);
  qInstallMessageHandler(g_default_messages);
  // Qt set the process locale from the environment; numbers stay in C form.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationDisplayName("Brinvalk");
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own texts (the edit menus of inputs) in the interface language.
  application.installTranslator(new ui::ToolkitTranslator(&application));

  std::filesystem::path data_dir;
  auto backend = select_backend(data_dir);
  auto settings = backend->settings_snapshot();
  i18n::LocaleRevision revision;
  i18n::apply_ui_locale(i18n::choose_ui_locale(settings.language), revision);
  auto updater = install_updater(*backend, data_dir);
  apply_theme(settings.theme, settings.custom_theme_path);

  auto* window = new BrinvalkApp(backend, updater);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  place_window(*window);
  quit_on_signals(*window);
  screenshot_mode_from_env(*window);
  StallProbe* probe = stall_probe_from_env(&application);

  application.exec();
  if (probe) probe->report();
  delete window;
  // The backend was shut down by Quit; what is left of it ends with the
  // process. A crawl that did not end within the wait Quit gave it (an
  // agent's, a schedule's) may still hold its browser: killed here, with its
  // profile folder.
  service::end_process_work();
  std::cout.flush();
  std::cerr.flush();
  _exit(0);
}

}  // namespace brinvalk::desktop::app
