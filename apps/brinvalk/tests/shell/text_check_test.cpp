// The screenshot walk's text check on a small window: what it flags and what
// it leaves alone.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/text_check.hpp"

namespace brinvalk::desktop::app {
namespace {

std::vector<std::string> report(QWidget& root) {
  std::vector<std::string> out;
  for (const auto& p : visible_text_problems(&root))
    out.push_back(std::string(text_problem_name(p.kind)) + " " + p.widget + ": " + p.text);
  return out;
}

TEST(TextCheck, FlagsCutTextsKeysAndPlaceholders) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  const QString long_text = "A sentence far too long for the forty pixels it is given";
  auto* narrow = new QLabel(long_text);
  narrow->setObjectName("narrow");
  narrow->setFixedWidth(40);
  auto* wrapped = new QLabel(long_text);  // wraps instead of cutting
  wrapped->setWordWrap(true);
  wrapped->setFixedWidth(40);
  auto* key = new QLabel("Next: scheduler.next.soon");  // a key inside a text
  key->setObjectName("key");
  auto* address = new QLabel("shop.test/robots.txt");  // dotted, but no key
  auto* placeholder = new QLabel("Saved %{path}");
  placeholder->setObjectName("hole");
  auto* button = new QPushButton("Export all rows as a spreadsheet");
  button->setObjectName("squeezed");
  button->setFixedWidth(30);
  auto* icon_only = new QToolButton;
  icon_only->setText("Settings of the crawl");
  icon_only->setToolButtonStyle(Qt::ToolButtonIconOnly);
  icon_only->setFixedWidth(20);
  auto* table = new QTableWidget(1, 1);  // cells elide by design
  table->setCellWidget(0, 0, new QLabel(long_text));
  auto* hidden = new QLabel("app.window.title");
  for (QWidget* w : std::initializer_list<QWidget*>{narrow, wrapped, key, address, placeholder, button, icon_only,
                                                    table, hidden})
    column->addWidget(w);
  window.resize(600, 600);
  window.show();
  hidden->hide();
  EXPECT_EQ(report(window), (std::vector<std::string>{
                                "cut QLabel#narrow: " + long_text.toStdString(),
                                "key QLabel#key: scheduler.next.soon",
                                "placeholder QLabel#hole: Saved %{path}",
                                "cut QPushButton#squeezed: Export all rows as a spreadsheet",
                            }));
  narrow->setFixedWidth(narrow->sizeHint().width());
  button->setFixedWidth(button->sizeHint().width());
  EXPECT_EQ(report(window).size(), 2u);
}

}  // namespace
}  // namespace brinvalk::desktop::app
