// The visualise screen on the demo backend: fitting, zoom limits, picking
// and panning, the edge batch, mode switches and the empty graph.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "screen_fixture.hpp"
#include "screens/visualise/graph_canvas.hpp"
#include "screens/visualise/visualise_screen.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::visualise {
namespace {

using app::ScreenId;
using testing::wait_until;

backend::GraphData graph_of(std::size_t nodes, std::size_t edges) {
  backend::GraphData g;
  for (std::size_t i = 0; i < nodes; ++i) {
    g.nodes.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i % 3), 1.0f, 200});
    g.labels.push_back("shop.example/" + std::to_string(i));
  }
  for (std::size_t i = 0; i < edges; ++i)
    g.edges.emplace_back(static_cast<std::uint32_t>(i % nodes), static_cast<std::uint32_t>((i * 7 + 1) % nodes));
  return g;
}

class VisualiseScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = app::testing::demo_window();
    window_->show_screen(ScreenId::Visualise);
    screen_ = dynamic_cast<VisualiseScreen*>(window_->screen(ScreenId::Visualise));
    ASSERT_NE(screen_, nullptr);
    ASSERT_TRUE(wait_until([&] { return !screen_->graph().nodes.empty(); }));
  }
  void show(backend::GraphData g) { screen_->show_graph(std::move(g)); }
  std::unique_ptr<app::BrinvalkApp> window_;
  VisualiseScreen* screen_ = nullptr;
};

TEST_F(VisualiseScreenTest, OneNodeFitsAtZoom12InTheCentre) {
  show(graph_of(1, 0));
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  EXPECT_FLOAT_EQ(screen_->zoom(), 12.0f);
  const QPointF c = screen_->node_centre(0);
  EXPECT_NEAR(c.x(), screen_->canvas()->width() / 2.0, 0.5);
  EXPECT_NEAR(c.y(), screen_->canvas()->height() / 2.0, 0.5);
}

TEST_F(VisualiseScreenTest, ZoomButtonsStopAt20AndWheelStepsStayWithinHalfAndDouble) {
  for (int i = 0; i < 40; ++i) window_->findChild<QPushButton*>("vz-in")->click();
  EXPECT_FLOAT_EQ(screen_->zoom(), 20.0f);
  EXPECT_FALSE(screen_->auto_fit());
  screen_->wheel({100, 100}, -1000);  // 1 - 4 = -3, held at 0.5
  EXPECT_FLOAT_EQ(screen_->zoom(), 10.0f);
  screen_->wheel({100, 100}, 1000);  // 5, held at 2
  EXPECT_FLOAT_EQ(screen_->zoom(), 20.0f);
  window_->findChild<QPushButton*>("vz-fit")->click();
  EXPECT_TRUE(screen_->auto_fit());
}

TEST_F(VisualiseScreenTest, APressOnANodeSelectsItAndStartsAPan) {
  show(graph_of(3, 2));
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  const QPointF at = screen_->node_centre(1).toPoint();  // where a mouse can press
  ASSERT_EQ(screen_->node_at(at), 1u);
  QTest::mousePress(screen_->canvas(), Qt::LeftButton, {}, at.toPoint());
  EXPECT_EQ(screen_->selected(), 1u);
  EXPECT_TRUE(screen_->dragging());
  const QPointF before = screen_->pan();
  screen_->move(at + QPointF(30, 10), true);
  EXPECT_NEAR(screen_->pan().x() - before.x(), 30, 1e-3);
  EXPECT_FALSE(screen_->auto_fit());
  QTest::mouseRelease(screen_->canvas(), Qt::LeftButton, {}, (at + QPointF(30, 10)).toPoint());
  EXPECT_FALSE(screen_->dragging());
  auto* info = screen_->findChild<QWidget*>("viz-info");
  EXPECT_TRUE(info->isVisible());
  screen_->press({1, 1});  // empty space clears the selection
  EXPECT_EQ(screen_->selected(), std::nullopt);
}

// The language is changed on the settings screen, with the graph hidden behind it.
TEST_F(VisualiseScreenTest, TheNodeBoxFollowsALanguageChangeMadeOnAnotherScreen) {
  show(graph_of(3, 2));
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  QTest::mousePress(screen_->canvas(), Qt::LeftButton, {}, screen_->node_centre(1).toPoint());
  QTest::mouseRelease(screen_->canvas(), Qt::LeftButton, {}, screen_->node_centre(1).toPoint());
  const auto lines = screen_->findChild<QWidget*>("viz-info")->findChildren<QLabel*>();
  const auto shown = [&] {
    QString all;
    for (auto* l : lines) all += l->text() + '\n';
    return all.toStdString();
  };
  const std::string english = shown();
  window_->show_screen(ScreenId::Settings);
  i18n::set_current_locale("de");
  window_->retranslate();
  const std::string german = shown();
  const std::string depth = i18n::translate_key("visualise.info.depth", std::nullopt, {{"n", "1"}});
  // The weight has the language's decimal point.
  const std::string weight = i18n::translate_key("visualise.info.inlink_weight", std::nullopt, {{"n", "1,0"}});
  i18n::set_current_locale("en");
  window_->retranslate();
  EXPECT_NE(german, english);
  EXPECT_NE(german.find(depth), std::string::npos) << german;
  EXPECT_NE(german.find(weight), std::string::npos) << german;
  EXPECT_NE(english.find("Inlink weight 1.0"), std::string::npos) << english;
}

// A folder's page count is written in the interface language, singular too.
TEST_F(VisualiseScreenTest, AFoldersPageCountIsInTheLanguage) {
  auto g = graph_of(2, 1);
  g.labels = {"/", "/blog/"};
  g.folder_pages = {100001, 1};
  show(std::move(g));
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  auto* title = screen_->findChild<QWidget*>("viz-info")->findChildren<QLabel*>().front();
  const auto pick = [&](std::size_t node) {
    const auto at = screen_->node_centre(node).toPoint();
    QTest::mousePress(screen_->canvas(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(screen_->canvas(), Qt::LeftButton, {}, at);
    return title->text().toStdString();
  };
  EXPECT_EQ(pick(0), "/  (100,001 pages)");
  EXPECT_EQ(pick(1), "/blog/  (1 page)");
  i18n::set_current_locale("de");
  window_->retranslate();
  const std::string german = pick(0);
  const std::string pages = i18n::translate_key("visualise.nodes.other", std::nullopt, {{"n", "100.001"}});
  i18n::set_current_locale("en");
  window_->retranslate();
  EXPECT_EQ(german, "/  (" + pages + ")");
}

// The folder tree counts folders, the link map pages, in both languages.
TEST_F(VisualiseScreenTest, TheNodeCountNamesFoldersInTheFolderTree) {
  auto* stats = screen_->findChild<QLabel*>("viz-stats");
  ASSERT_NE(stats, nullptr);
  const auto shown = [&](bool folders, const char* locale) {
    auto g = graph_of(3, 2);
    if (folders) g.folder_pages = {640, 600, 40};
    show(std::move(g));
    EXPECT_TRUE(wait_until([&] { return !screen_->running(); }));
    i18n::set_current_locale(locale);
    window_->retranslate();
    std::string text = stats->text().toStdString();
    i18n::set_current_locale("en");
    window_->retranslate();
    return text;
  };
  EXPECT_EQ(shown(true, "en"), "3 folders · 2 links");
  EXPECT_EQ(shown(false, "en"), "3 pages · 2 links");
  EXPECT_EQ(shown(true, "de").rfind("3 Ordner", 0), 0u) << shown(true, "de");
  EXPECT_EQ(shown(false, "de").rfind("3 Seiten", 0), 0u);
}

TEST_F(VisualiseScreenTest, TwentySevenThousandEdgesDrawNineThousandLines) {
  show(graph_of(200, 27000));
  screen_->canvas()->grab();
  EXPECT_EQ(screen_->canvas()->lines_drawn(), 9000u);
}

// Nodes are copied from cached sprites placed to half a pixel: wherever the
// pan puts a node, its disc covers its centre and ends at its radius.
TEST_F(VisualiseScreenTest, NodesAreDiscsOfTheirColourWhereverThePanPutsThem) {
  show(graph_of(1, 0));
  ASSERT_TRUE(wait_until([&] { return !screen_->running(); }));
  const QColor fill = status_colour(200), background = ui::current_theme().role("background");
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
  };
  for (const QPointF shift : {QPointF(0, 0), QPointF(0.5, 0.25), QPointF(-0.75, 0.5), QPointF(-300.4, -200.6)}) {
    screen_->press({1, 1});  // empty canvas: a pan, no selection
    screen_->move(QPointF(1, 1) + shift, true);
    screen_->release();
    const QImage frame = screen_->canvas()->grab().toImage();
    const QPointF c = screen_->node_centre(0);
    const double r = screen_->node_radius(0);
    const auto at = [&](double x, double y) { return frame.pixelColor(int(std::floor(x)), int(std::floor(y))); };
    SCOPED_TRACE(::testing::Message() << "centre " << c.x() << "," << c.y() << " radius " << r);
    EXPECT_TRUE(near(at(c.x(), c.y()), fill));
    EXPECT_TRUE(near(at(c.x() - r + 1.5, c.y()), fill));
    EXPECT_TRUE(near(at(c.x(), c.y() + r - 1.5), fill));
    EXPECT_TRUE(near(at(c.x() + r + 1.5, c.y()), background));
    EXPECT_TRUE(near(at(c.x(), c.y() - r - 1.5), background));
  }
}

TEST_F(VisualiseScreenTest, OutOfRangeEdgesAndOlderLoadsAreDropped) {
  auto g = graph_of(3, 0);
  g.edges = {{0, 1}, {1, 7}};
  show(g);
  EXPECT_EQ(screen_->graph().edges.size(), 1u);
  const auto old = screen_->generation();
  screen_->relayout();
  screen_->install(old, graph_of(50, 0));  // an answer to a superseded load
  EXPECT_NE(screen_->graph().nodes.size(), 50u);
}

TEST_F(VisualiseScreenTest, SwitchingToTheActiveModeReloadsNothing) {
  const auto button = [&](const char* id) { return window_->findChild<QPushButton*>(id); };
  // The choice made stays shown as chosen, also when it is clicked again.
  const auto chosen = [&](const char* on, const char* off) {
    EXPECT_TRUE(button(on)->isChecked()) << on;
    EXPECT_FALSE(button(off)->isChecked()) << off;
  };
  const auto loads = screen_->loads_started();
  button("vz-links")->click();
  EXPECT_EQ(screen_->loads_started(), loads);
  chosen("vz-links", "vz-dirs");
  button("vz-dirs")->click();
  EXPECT_EQ(screen_->loads_started(), loads + 1);
  EXPECT_EQ(screen_->mode(), GraphMode::Directories);
  chosen("vz-dirs", "vz-links");
  button("vz-dirs")->click();
  EXPECT_EQ(screen_->loads_started(), loads + 1);
  chosen("vz-dirs", "vz-links");
  for (int i = 0; i < 2; ++i) {
    button("vz-depth")->click();
    chosen("vz-depth", "vz-status");
  }
  button("vz-status")->click();
  chosen("vz-status", "vz-depth");
}

TEST_F(VisualiseScreenTest, AnEmptyCrawlShowsTheEmptyStateWithoutLayingOut) {
  show({});
  EXPECT_FALSE(screen_->running());
  EXPECT_FALSE(screen_->stats_label()->text().contains("laying out"));
  EXPECT_EQ(screen_->stats_label()->text(), "0 pages \u00b7 0 links");
  EXPECT_TRUE(screen_->findChild<QWidget*>("viz-empty")->isVisible());
  EXPECT_EQ(screen_->node_at({10, 10}), std::nullopt);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::visualise
