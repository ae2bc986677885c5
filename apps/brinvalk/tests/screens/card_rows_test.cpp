// The rows of a card: values in the user's words, borders, buttons only on
// proposals, the agent's evidence as a chip, the missing-information count
// from two answers, and no text cut in a narrow dock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/cut_texts.hpp"
#include "i18n/locale.hpp"
#include "screens/ai_pages/card_rows.hpp"
#include "ui/elided_label.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using core::CardPropertySource;
using core::CardPropertyStatus;

core::CardProperty property(std::string key, std::string value, CardPropertyStatus status,
                            CardPropertySource source = CardPropertySource::JsonLd) {
  core::CardProperty p;
  p.url = "https://shop.test/p";
  p.key = std::move(key);
  p.value = std::move(value);
  p.evidence = "json_ld[0] Product.offers[0].availability";
  p.status = status;
  p.source = source;
  return p;
}

// The rows in a shown column of the given width.
struct Rows {
  std::unique_ptr<QWidget> box = std::make_unique<QWidget>();
  std::vector<QWidget*> rows;

  Rows(const std::vector<core::CardProperty>& properties, int width) {
    auto* column = new QVBoxLayout(box.get());
    column->setContentsMargins(0, 0, 0, 0);
    for (std::size_t n = 0; n < properties.size(); ++n)
      rows.push_back(property_row(properties[n], n, properties.size(), [](bool) {}, box.get()));
    for (auto* r : rows) column->addWidget(r);
    box->resize(width, 600);
    box->show();
    QApplication::processEvents();
  }
  template <class T = QLabel>
  T* find(const QString& name) const { return box->findChild<T*>(name); }
};

TEST(CardRows, ValuesBordersButtonsAndChips) {
  i18n::set_current_locale("en");
  auto proposed = property("availability", "out_of_stock", CardPropertyStatus::Proposed, CardPropertySource::Agent);
  proposed.proposed_by = "Claude";
  const Rows r({property("availability", "in_stock", CardPropertyStatus::Verified),
                property("condition", "refurbished", CardPropertyStatus::Accepted), proposed,
                property("sku", "in_stock", CardPropertyStatus::Rejected)},
               900);
  EXPECT_EQ(r.find("ai-value-0")->text(), "In stock");
  EXPECT_EQ(r.find("ai-value-1")->text(), "Refurbished");
  EXPECT_EQ(r.find("ai-value-3")->text(), "in_stock");  // only condition and availability are translated
  EXPECT_EQ(r.find("ai-key-3")->text(), "SKU");
  // Borders under every row but the last.
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(r.rows[n]->styleSheet().contains("border-bottom"), n < 3) << n;
  // Buttons only on the proposal; an accepted or rejected row shows its status alone.
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(r.find<QPushButton>(QStringLiteral("ai-accept-%1").arg(n)) != nullptr, n == 2) << n;
    EXPECT_EQ(r.find<QPushButton>(QStringLiteral("ai-reject-%1").arg(n)) != nullptr, n == 2) << n;
  }
  const auto statuses = r.box->findChildren<QLabel*>("ai-status");
  ASSERT_EQ(statuses.size(), 4);
  EXPECT_EQ(statuses[1]->text(), "Accepted");
  EXPECT_EQ(statuses[3]->text(), "Rejected");
  EXPECT_TRUE(r.find("ai-evidence-2")->styleSheet().contains("background"));
  EXPECT_FALSE(r.find("ai-evidence-0")->styleSheet().contains("background"));
  const auto texts = [&](int n) {
    QStringList out;
    for (auto* l : r.rows[std::size_t(n)]->findChildren<QLabel*>()) out << l->text();
    return out;
  };
  EXPECT_TRUE(texts(0).contains("JSON-LD") && texts(0).contains("Proof"));
  EXPECT_TRUE(texts(2).contains("Agent") && texts(2).contains("Proposed by Claude"));

  i18n::set_current_locale("de");
  const Rows de({property("availability", "in_stock", CardPropertyStatus::Verified)}, 900);
  EXPECT_EQ(de.find("ai-value-0")->text(), "Auf Lager");
  i18n::set_current_locale("en");
}

// The source labels the crawl stores in English follow the language; a
// quotation that reads like one stays as stored.
TEST(CardRows, MetaSourceLabelsFollowTheLanguage) {
  auto meta = [](std::string evidence, CardPropertySource source = CardPropertySource::Meta) {
    auto p = property("title", "Aria 2 trail shoe", CardPropertyStatus::Verified, source);
    p.evidence = std::move(evidence);
    return p;
  };
  const std::vector<core::CardProperty> props{meta("page title"), meta("meta description"), meta("og:image"),
                                              meta("page title", CardPropertySource::Agent)};
  struct Case {
    const char* language;
    const char* title;
    const char* description;
  };
  for (const auto& c : {Case{"en", "page title", "meta description"}, Case{"de", "Seitentitel", "Meta-Description"},
                        Case{"ja", "ページタイトル", "meta description"}}) {
    i18n::set_current_locale(c.language);
    const Rows r(props, 900);
    EXPECT_EQ(r.find<ui::ElidedLabel>("ai-evidence-0")->full_text(), QString::fromUtf8(c.title)) << c.language;
    EXPECT_EQ(r.find<ui::ElidedLabel>("ai-evidence-1")->full_text(), QString::fromUtf8(c.description)) << c.language;
    EXPECT_EQ(r.find<ui::ElidedLabel>("ai-evidence-2")->full_text(), "og:image") << c.language;
    EXPECT_EQ(r.find<ui::ElidedLabel>("ai-evidence-3")->full_text(), "page title") << c.language;
  }
  i18n::set_current_locale("en");
}

// A dock as narrow as the AI pages screen's at 1,280 px puts the value and the
// buttons on lines of their own, narrower still the status too; a wide one
// keeps the one-line layout.
TEST(CardRows, ANarrowDockFoldsTheRowAndCutsNoText) {
  for (const char* language : {"en", "nl", "xx"}) {
  i18n::set_current_locale(language);
  auto proposed = property("description", "Light trail shoe for wet paths and long days on rock",
                           CardPropertyStatus::Proposed, CardPropertySource::Agent);
  proposed.proposed_by = "recommendation-agent";
  for (const int width : {180, 260, 900}) {
    const Rows r({property("title", "Aria 2 trail shoe", CardPropertyStatus::NotFound), proposed}, width);
    for (auto* row : r.rows) EXPECT_EQ(property_row_folded(row), width < 900) << width;
    std::string cuts;
    for (const auto& cut : app::find_cut_texts(r.box.get()))
      if (cut.where.find("ai-evidence") == std::string::npos) cuts += app::cut_text_line(cut) + "\n";
    EXPECT_EQ(cuts, "") << language << " " << width;
    for (auto* row : r.rows) EXPECT_LE(row->geometry().right(), r.box->width()) << width;
    EXPECT_GE(r.find("ai-value-0")->width(), width < 900 ? width - 40 : 120) << width;
  }
  }
  i18n::set_current_locale("en");
}

// A status longer than the dock is wide wraps between its words, and a
// proposal's buttons go under its proposer: the row never grows past the
// dock, which would scroll the card sideways and hide the buttons.
TEST(CardRows, LongStatusesAndProposalButtonsStayInsideTheDock) {
  for (const char* language : {"en", "fr", "de", "pl"}) {
    i18n::set_current_locale(language);
    for (const int width : {240, 260}) {
      auto proposed = property("material", "stoneware", CardPropertyStatus::Proposed, CardPropertySource::Agent);
      proposed.proposed_by = "recommendation-agent";
      const Rows r({property("brand", "Acme", CardPropertyStatus::NotFound),
                    property("sku", "A-1", CardPropertyStatus::NotChecked), proposed},
                   width);
      EXPECT_EQ(r.box->width(), width) << language;
      std::string cuts;
      for (const auto& cut : app::find_cut_texts(r.box.get()))
        if (cut.where.find("ai-evidence") == std::string::npos) cuts += app::cut_text_line(cut) + "\n";
      EXPECT_EQ(cuts, "") << language << " " << width;
      for (auto* row : r.rows) EXPECT_LE(row->geometry().right(), r.box->width()) << language << " " << width;
    }
  }
  i18n::set_current_locale("en");
}

TEST(CardRows, TheMissingCountShowsFromTwoAnswers) {
  i18n::set_current_locale("en");
  QWidget box;
  auto* once = missing_info_row("Return policy", 1, 0, &box);
  auto* twice = missing_info_row("Shipping times", 2, 1, &box);
  EXPECT_EQ(once->findChild<QLabel*>("ai-missing-count-0"), nullptr);
  ASSERT_NE(twice->findChild<QLabel*>("ai-missing-count-1"), nullptr);
  EXPECT_EQ(twice->findChild<QLabel*>("ai-missing-count-1")->text(), "in 2 answers");
  EXPECT_EQ(missing_info_row("x", 0, 2, &box)->findChild<QLabel*>("ai-missing-count-2"), nullptr);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
