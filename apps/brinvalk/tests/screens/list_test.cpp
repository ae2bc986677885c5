// The URL list screen on the demo backend: counts while typing, import
// through the backend's reader, the list crawl and its errors.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/theme.hpp"
#include "i18n/locale.hpp"
#include "screen_fixture.hpp"
#include "screens/list/list_screen.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::list {
namespace {

namespace fs = std::filesystem;
using app::ScreenId;
using testing::wait_until;

// Gives each test its own demo window with the list screen showing, and a scratch directory for
// import files that is removed afterwards.
class ListScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = app::testing::demo_window();
    window_->show_screen(ScreenId::List);
    // The cast gives null if another kind of screen is registered under this id, and the assertion
    // then ends the test before anything uses the pointer.
    screen_ = dynamic_cast<ListScreen*>(window_->screen(ScreenId::List));
    ASSERT_NE(screen_, nullptr);
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("brinvalk-list-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. A file of the same name is overwritten.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  std::unique_ptr<app::BrinvalkApp> window_;
  // Points into window_, which owns the screen, so it is valid only as long as the window is.
  ListScreen* screen_ = nullptr;
  fs::path dir_;
};

TEST_F(ListScreenTest, CountsCsvColumnsQuotesCapitalSchemesAndDuplicates) {
  EXPECT_FALSE(screen_->crawl_button()->isEnabled());
  EXPECT_EQ(screen_->valid_label()->text(), "0 valid URLs");
  // With no text the valid count still reads 0, while the ignored line is hidden instead of
  // showing a zero.
  EXPECT_TRUE(screen_->ignored_label()->isHidden());
  // The labels are read straight after this call, so the counting has to happen within the text
  // change, not on a later event. The first line, cut at its comma, is the same URL as the later
  // plain /x.
  screen_->input()->setPlainText(
      "https://a.example/x,Title,200\n\"https://a.example/q\"\nHTTPS://a.example/caps\n# note\n\n"
      "https://a.example/x\nhttps://a.example/t\tmore\nhttps://a.example/s;more");
  EXPECT_EQ(screen_->valid_label()->text(), "4 valid URLs");
  EXPECT_FALSE(screen_->ignored_label()->isHidden());
  EXPECT_EQ(screen_->ignored_label()->text(), "1 line ignored (not http/https)");
  EXPECT_EQ(screen_->crawl_button()->text(), "Crawl 4 URLs");
}

// The label groups thousands for the locale, while the button prints the bare number.
TEST_F(ListScreenTest, ManyUrlsAreGroupedInTheCountButNotOnTheButton) {
  QStringList lines;
  for (int i = 0; i < 1234; ++i) lines << QString("https://a.example/%1").arg(i);
  screen_->input()->setPlainText(lines.join('\n'));
  EXPECT_EQ(screen_->valid_label()->text(), "1,234 valid URLs");
  EXPECT_EQ(screen_->crawl_button()->text(), "Crawl 1234 URLs");
}

TEST_F(ListScreenTest, CrawlStartsAListCrawlOfExactlyThoseUrls) {
  screen_->input()->setPlainText("https://a.example/1\nhttps://a.example/2\nftp://a.example/3\nhttps://a.example/1");
  screen_->crawl_button()->click();
  // Busy is set within the click itself, and the disabled button keeps a second click from
  // starting another crawl.
  EXPECT_TRUE(screen_->busy());
  EXPECT_FALSE(screen_->crawl_button()->isEnabled());
  // The crawl's start is reported through the event loop, so the test has to wait. The switch to
  // the crawl screen marks success, and busy must be cleared by then.
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  EXPECT_FALSE(screen_->busy());
  const auto config = window_->backend()->current_crawl_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->second.mode, core::CrawlMode::List);
  // Four lines leave two URLs: the ftp line is dropped, the repeated /1 is taken once, and the
  // typed order is kept.
  EXPECT_EQ(config->second.start_urls, (std::vector<std::string>{"https://a.example/1", "https://a.example/2"}));
  // The click started a crawl on the backend, so it is stopped before the fixture destroys the
  // window.
  window_->backend()->stop_crawl();
}

TEST_F(ListScreenTest, ImportReplacesTheTextAndAFailureKeepsIt) {
  const auto good = write("urls.txt", "https://b.example/1\nhttps://b.example/2\n");
  std::optional<std::string> answer = good.string();
  // The chooser captures answer by reference, so changing the variable decides what the next
  // import gets: a good path, a missing file, then no choice.
  screen_->set_file_chooser([&](QWidget*, const QString&) { return answer; });
  screen_->import_file();
  // The box starts empty, so its first text shows that the import has finished. The file's last
  // newline does not become an empty line.
  ASSERT_TRUE(wait_until([&] { return !screen_->input()->toPlainText().isEmpty(); }));
  EXPECT_EQ(screen_->input()->toPlainText(), "https://b.example/1\nhttps://b.example/2");
  EXPECT_TRUE(screen_->error_label()->isHidden());
  answer = (dir_ / "missing.txt").string();
  screen_->import_file();
  // The successful import left the error hidden, so its appearance can only come from the second
  // one.
  ASSERT_TRUE(wait_until([&] { return !screen_->error_label()->isHidden(); }));
  EXPECT_TRUE(screen_->error_label()->text().startsWith("Could not import: "));
  EXPECT_EQ(screen_->input()->toPlainText(), "https://b.example/1\nhttps://b.example/2");
  answer.reset();  // cancelled: nothing changes
  screen_->import_file();
  EXPECT_FALSE(screen_->error_label()->isHidden());
  // The error line stays until the next import, in the new language.
  const auto english = screen_->error_label()->text();
  // The locale is global to the process. Only EXPECT checks stand between here and the switch
  // back, so a failure can't leave later tests in German.
  i18n::set_current_locale("de");
  window_->retranslate();
  EXPECT_FALSE(screen_->error_label()->isHidden());
  EXPECT_NE(screen_->error_label()->text(), english);
  // Only the prefix is translated. The reason behind it must be carried over unchanged, so the
  // English text without its prefix is still the ending.
  EXPECT_TRUE(screen_->error_label()->text().endsWith(english.mid(QString("Could not import: ").size())));
  i18n::set_current_locale("en");
  window_->retranslate();
  EXPECT_EQ(screen_->error_label()->text(), english);
}

// The lines cut at a comma, a semicolon or a tab; imported URLs holding one
// still reach the crawl whole.
TEST_F(ListScreenTest, ImportedUrlsWithCommasOrSemicolonsAreCrawledWhole) {
  const std::vector<std::string> urls{"https://b.example/p?ids=1,2&sort=a", "https://b.example/a;jsessionid=9",
                                      "https://b.example/plain"};
  const auto file = write("urls.txt", urls[0] + "\n" + urls[1] + "\n" + urls[2] + "\n");
  screen_->set_file_chooser([&](QWidget*, const QString&) { return std::optional<std::string>(file.string()); });
  screen_->import_file();
  ASSERT_TRUE(wait_until([&] { return !screen_->input()->toPlainText().isEmpty(); }));
  EXPECT_EQ(screen_->valid_label()->text(), "3 valid URLs");
  EXPECT_TRUE(screen_->ignored_label()->isHidden());
  screen_->crawl_button()->click();
  ASSERT_TRUE(wait_until([&] { return window_->active_screen() == ScreenId::Crawl; }));
  const auto config = window_->backend()->current_crawl_config();
  ASSERT_TRUE(config.has_value());
  // Compares whole strings and their order, so a URL cut at its comma or semicolon fails here even
  // though the count of 3 would still be right.
  EXPECT_EQ(config->second.start_urls, urls);
  window_->backend()->stop_crawl();
}

TEST_F(ListScreenTest, ClearEmptiesTheText) {
  screen_->input()->setPlainText("https://a.example/");
  window_->findChild<QPushButton*>("l-clear")->click();
  EXPECT_TRUE(screen_->input()->toPlainText().isEmpty());
  // Clearing has to go through the same recount as typing, or the button would stay enabled with
  // nothing to crawl.
  EXPECT_FALSE(screen_->crawl_button()->isEnabled());
}

// A theme chosen while the screen shows: the count lines take its colours,
// the typed list stays.
TEST_F(ListScreenTest, AThemeChangeRecoloursTheCountLines) {
  // The theme is application-wide, so the test sets its starting point instead of relying on what
  // ran before.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
  // The second line is no URL, so the ignored line has something to show.
  screen_->input()->setPlainText("https://a.example/\nnot a url");
  const auto colour = [&](const char* id) {
    return window_->findChild<QLabel*>(id)->palette().color(QPalette::WindowText);
  };
  // Copied by value before the switch, since current_theme() answers for the dark theme
  // afterwards.
  const QColor light = ui::current_theme().role("warning.background");
  EXPECT_EQ(colour("l-ignored"), light);
  app::apply_theme(app::ThemeChoice::Dark, std::nullopt);
  QApplication::processEvents();
  const auto& dark = ui::current_theme();
  // If both themes used one colour for this role, the next check would pass even with a label that
  // was never recoloured.
  ASSERT_NE(dark.role("warning.background"), light);
  EXPECT_EQ(colour("l-ignored"), dark.role("warning.background"));
  EXPECT_EQ(colour("l-valid"), dark.role("muted.foreground"));
  EXPECT_EQ(screen_->input()->toPlainText(), "https://a.example/\nnot a url");
  // Puts the light theme back for the tests that follow in this process.
  app::apply_theme(app::ThemeChoice::Light, std::nullopt);
  QApplication::processEvents();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::list
