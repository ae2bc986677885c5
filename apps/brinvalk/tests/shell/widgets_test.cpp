// The shared widgets inside the shell: the background-service link, and the
// gallery of every widget in light and dark against its goldens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/service_link.hpp"
#include "app/theme.hpp"
#include "golden_compare.hpp"
#include "shell_fixture.hpp"
#include "widget_gallery.hpp"

namespace brinvalk::desktop::app {
namespace {

namespace fs = std::filesystem;

TEST(SharedWidgets, BackgroundServiceLinkDispatchesItsAction) {
  testing::DismissDialogs guard;
  auto window = testing::demo_window();
  QSignalSpy dispatched(window.get(), &BrinvalkApp::action_dispatched);
  std::unique_ptr<ui::GuideLink> link(background_service_link("Background service settings…", *window));
  EXPECT_EQ(link->objectName(), "sc-bg-link");
  link->activate();
  ASSERT_GE(dispatched.size(), 1);
  EXPECT_EQ(dispatched[0][0].value<AppAction>(), AppAction::OpenBackgroundService);
  // The test owns the link through its own pointer, so the link outlives the window. The second
  // activation must notice that the window has been destroyed instead of calling into it.
  window.reset();
  link->activate();  // the window is gone: nothing happens
}

// Run in a child process with the golden fonts; writes the two shots.
TEST(GalleryShots, Write) {
  // The variable tells the child process from a plain run of the suite: without it there is no
  // folder to write to, so the test skips.
  const char* out = std::getenv("BRINVALK_GALLERY_OUT");
  if (!out) GTEST_SKIP() << "run by WidgetGallery.MatchesGoldens";
  for (auto [choice, name] : {std::pair{ThemeChoice::Light, "widgets-light"}, {ThemeChoice::Dark, "widgets-dark"}}) {
    // The gallery takes the theme in force when it is built, so the theme has to be set before
    // widget_gallery() is called.
    apply_theme(choice, std::nullopt);
    std::unique_ptr<QWidget> gallery(testing::widget_gallery());
    gallery->show();
    QApplication::processEvents();
    ASSERT_TRUE(gallery->grab().save(QString::fromUtf8(out) + "/" + name + ".png"));
  }
  apply_theme(ThemeChoice::Light, std::nullopt);
}

TEST(WidgetGallery, MatchesGoldensInLightAndDark) {
  auto templ = (fs::temp_directory_path() / "brinvalk-gallery-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer and templ cannot
  // be const.
  const fs::path dir = mkdtemp(templ.data());
  auto env = QProcessEnvironment::systemEnvironment();
  // Qt and fontconfig read these when the application starts, too late to change in this process.
  // That is why the shots come from a child.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_FONT_DPI", "96");
  env.insert("FONTCONFIG_FILE", BRINVALK_GOLDEN "/fonts.conf");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.string()));
  env.insert("BRINVALK_GALLERY_OUT", QString::fromStdString(dir.string()));
  env.insert("BRINVALK_LANG", "en");
  QProcess p;
  p.setProcessEnvironment(env);
  // The child is this same test binary, limited by the filter to the test that writes the shots.
  p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=GalleryShots.*"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  const bool update = std::getenv("BRINVALK_UPDATE_GOLDEN") != nullptr;
  for (const char* name : {"widgets-light", "widgets-dark"}) {
    const auto shot = QString::fromStdString((dir / (std::string(name) + ".png")).string());
    const auto golden = QString(BRINVALK_GOLDEN "/") + name + ".png";
    if (update) {
      // QFile::copy does not overwrite an existing file, so the old golden goes first. The
      // comparison below then runs against the fresh copy.
      QFile::remove(golden);
      ASSERT_TRUE(QFile::copy(shot, golden));
    }
    const auto failure = compare_shot(golden, shot);
    EXPECT_TRUE(failure.empty()) << name << ": " << failure << " (new shot: " << shot.toStdString() << ")";
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);  // kept to look at otherwise
}

}  // namespace
}  // namespace brinvalk::desktop::app
