/*
 * Keeps what is fixed for each screen, its names and the factory of its page, in arrays indexed by
 * ScreenId, next to the behaviour pages share. Pages inherit the delayed restyle from ScreenPage,
 * and PlaceholderPage adds a title that follows the language. Calling a screen's entry in
 * screen_factories with its id, backend and parent builds the page.
 */
#include "app/screens.hpp"

#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "screens/config/crawl_defaults_page.hpp"

namespace brinvalk::desktop::app {
namespace {

// Entries stand in ScreenId order, and the lookups below do no range check. Leaving one out would
// still compile, shift those after it and leave an empty text at the end.
constexpr std::array<std::string_view, kScreenCount> kNames{"Crawl",    "List",    "Serp",      "Compare",
                                                             "Visualise", "Download", "AiPages", "History",
                                                             "Scheduler", "Plugins", "Settings"};
constexpr std::array<std::string_view, kScreenCount> kNavKeys{
    "app.nav.crawl",   "app.nav.list",     "app.nav.serp",    "app.nav.compare",   "app.nav.visualise",
    "app.nav.download", "app.nav.ai_pages", "app.nav.history", "app.nav.scheduler", "app.nav.plugins",
    "app.nav.settings"};

}  // namespace

std::string_view screen_name(ScreenId id) { return kNames[static_cast<std::size_t>(id)]; }
std::string_view screen_nav_key(ScreenId id) { return kNavKeys[static_cast<std::size_t>(id)]; }
std::string screen_nav_label(ScreenId id) { return i18n::translate_key(screen_nav_key(id)); }

ScreenPage::ScreenPage(ScreenId id, backend::BackendHandle backend, QWidget* parent)
    : QWidget(parent), id_(id), backend_(std::move(backend)) {}

void ScreenPage::changeEvent(QEvent* event) {
  // Several palette changes can arrive before the queued call runs; the flag folds them into one
  // restyle.
  if (event->type() == QEvent::PaletteChange && !restyle_pending_) {
    restyle_pending_ = true;
    // With the page as context object, the queued call is dropped if the page is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before restyle, so a palette change raised by it can queue another run.
          restyle_pending_ = false;
          restyle();
        },
        Qt::QueuedConnection);
  }
  QWidget::changeEvent(event);
}

PlaceholderPage::PlaceholderPage(ScreenId id, backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(id, std::move(backend), parent), title_(new QLabel(this)) {
  // The length is passed because a string_view need not end in a null byte. The crawl page is
  // named "screen-Crawl".
  setObjectName(QString("screen-") + QString::fromUtf8(screen_name(id).data(), int(screen_name(id).size())));
  auto* layout = new QVBoxLayout(this);
  QFont f = title_->font();
  f.setPointSizeF(f.pointSizeF() * 1.4);
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  title_->setAlignment(Qt::AlignCenter);
  title_->setTextFormat(Qt::PlainText);
  // A palette role instead of a fixed colour lets the title follow a theme change without
  // overriding restyle.
  title_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(title_);
  retranslate();
}

void PlaceholderPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  // The base class needs the event too, since the restyle is queued there.
  ScreenPage::changeEvent(event);
}

void PlaceholderPage::retranslate() { title_->setText(QString::fromStdString(screen_nav_label(id()))); }

std::string view_export_stem(const ViewExport& view) {
  switch (view.table) {
    case ViewExport::Table::BrokenLinks: return "broken-links";
    case ViewExport::Table::LinkOpportunities: return "link-opportunities";
    case ViewExport::Table::ImportedData: return "imported-data";
    // Dots are fine in a stem: suggested_export_name turns this one into "brinvalk-logs-all.csv".
    case ViewExport::Table::BotHits: return "logs.all";
    case ViewExport::Table::Pages: break;
  }
  return view.pages.filter.empty() ? "internal.all" : view.pages.filter;
}

std::array<ScreenFactory, kScreenCount>& screen_factories() {
  // Filled once, on the first call. Callers get a reference to this same array, so assigning an
  // entry changes the pages built after that.
  static std::array<ScreenFactory, kScreenCount> factories = [] {
    std::array<ScreenFactory, kScreenCount> f;
    for (auto& factory : f)
      factory = [](ScreenId id, backend::BackendHandle b, QWidget* parent) -> ScreenPage* {
        return new PlaceholderPage(id, std::move(b), parent);
      };
    // Until the settings screen embeds it, its page is the crawl defaults.
    f[static_cast<std::size_t>(ScreenId::Settings)] = [](ScreenId id, backend::BackendHandle b,
                                                          QWidget* parent) -> ScreenPage* {
      return new screens::config::CrawlDefaultsPage(id, std::move(b), parent);
    };
    return f;
  }();
  return factories;
}

}  // namespace brinvalk::desktop::app
