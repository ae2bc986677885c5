/*
 * Shows what is known about one URL as a tab strip over a body that is thrown away and built anew
 * from state_ when something shown changes. Loads run in the background and return to callbacks
 * that first check whether their answer is still wanted, then store it in state_ and redraw.
 * load() fetches the detail and the phrases together, while the keyword grade and the search
 * preview have requests of their own. The three text inputs belong to the panel and are lent to
 * the body that shows them, so rebuild_body() must take them back before the old body goes. Tab
 * builders read the loaded detail, and their click slots keep copies or read state_ instead of
 * pointing into it.
 */
#include "screens/crawl/detail/detail_panel.hpp"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/background.hpp"
#include "app/brinvalk_app.hpp"
#include "i18n/translate.hpp"
#include "labels/label_mappers.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/detail/detail_grid.hpp"
#include "screens/crawl/detail/finding_row.hpp"
#include "screens/crawl/panel/url_bot_hits.hpp"
#include "screens/serp/length_meter.hpp"
#include "screens/serp/serp_texts.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/elided_label.hpp"
#include "ui/icons.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl::detail {
namespace {

using Phase = DetailPanelState::Phase;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }
// The colour is taken from the application's palette at the time of the call, so an icon already
// made does not follow a theme change. The body is rebuilt for that in changeEvent().
QIcon icon(std::string_view name) { return ui::lucide_icon(name, QApplication::palette().color(QPalette::Text), 16); }

// A weight of 0 keeps the weight of the label's own font.
QLabel* text(const QString& t, QWidget* parent, int px = 13, int weight = 0) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);  // page texts come from the crawl
  l->setText(t);
  QFont f = l->font();
  f.setPixelSize(px);
  if (weight) f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  l->setMinimumHeight(QFontMetrics(f).height());  // a line never squeezed away
  return l;
}

// A JSON-LD block can be megabytes long: a plain-text view lays out only the
// lines in sight, where a label lays out every line on the UI thread (seconds
// for a 5 MB block). Up to kCodeBlockLines lines show whole; a longer block
// scrolls inside its box.
constexpr int kCodeBlockLines = 400;
QPlainTextEdit* code_block(const QString& t, const QColor& background, const std::string& id, QWidget* parent) {
  auto* code = new QPlainTextEdit(parent);
  code->setObjectName(QString::fromStdString(id));
  code->setReadOnly(true);
  code->setLineWrapMode(QPlainTextEdit::NoWrap);
  code->setFrameShape(QFrame::NoFrame);
  QFont mono(ui::mono_font_family());
  mono.setPixelSize(12);
  code->setFont(mono);
  code->setPlainText(t);
  code->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 8px; border-radius: 6px; background: %1; }")
                          .arg(background.name()));
  // Wrapping is off, so one text block is one visible line and the block count gives the height
  // directly.
  const int lines = std::min(code->blockCount(), kCodeBlockLines);
  code->setVerticalScrollBarPolicy(code->blockCount() > kCodeBlockLines ? Qt::ScrollBarAsNeeded
                                                                         : Qt::ScrollBarAlwaysOff);
  code->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const int margin = static_cast<int>(std::ceil(code->document()->documentMargin()));
  // The 16 is the style sheet's padding of 8 above and 8 below. Ten lines at a line spacing of 15
  // with a document margin of 4 give 10 * 15 + 2 * 4 + 16 = 174 pixels.
  const int height = lines * QFontMetrics(mono).lineSpacing() + 2 * margin + 16;
  // Room for the horizontal scroll bar only while a line is wider than the box.
  QScrollBar* bar = code->horizontalScrollBar();
  const auto fit = [code, bar, height] {
    code->setFixedHeight(height + (bar->maximum() > 0 ? bar->sizeHint().height() : 0));
  };
  // The range is known once the box has its real width and changes again when the panel is
  // resized, so the height is fitted anew on each change. The call after it sets a height before
  // the first signal.
  QObject::connect(bar, &QScrollBar::rangeChanged, code, fit);
  fit();
  return code;
}

void set_colour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

QLabel* muted(const QString& t, QWidget* parent, int px = 12) {
  auto* l = text(t, parent, px);
  set_colour(l, ui::theme_colours(parent->palette()).muted_foreground);
  return l;
}

// Danger leaves the switch and shares the last return, so a value outside the enum is also drawn
// as danger.
QColor tone_colour(StatusTone tone, const ui::ThemeColours& t) {
  switch (tone) {
    case StatusTone::Success: return t.success;
    case StatusTone::Info: return t.info;
    case StatusTone::Warning: return t.warning;
    case StatusTone::Muted: return t.muted_foreground;
    case StatusTone::Danger: break;
  }
  return t.danger;
}

// A column that scrolls, for the tabs that are not one grid.
// `name_key` names the tab it holds for a screen reader.
std::pair<QScrollArea*, QVBoxLayout*> scroll_column(const char* id, std::string name_key) {
  // The area is returned without a parent; rebuild_body() gives it one when it adds it to the
  // layout. Callers make their widgets as children of area->widget(), since the returned column
  // lies on that inner widget and not on the area.
  auto* area = new QScrollArea;
  area->setObjectName(id);
  ui::keep_accessible_name(area, std::move(name_key));
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(area);
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);
  column->setAlignment(Qt::AlignTop);
  column->setSizeConstraint(QLayout::SetMinimumSize);  // scroll rather than squeeze
  area->setWidget(inner);
  return {area, column};
}

// One key/value line: the key in a column of fixed width, the value beside
// it, wrapping under itself.
QWidget* key_value_row(const QString& key, QWidget* value, float key_width, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(12);
  // A plugin's id is one long word of underscores: it may break after them
  // rather than run out of the key column.
  QString breakable = key;
  breakable.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
  auto* k = muted(breakable, row, 14);
  k->setFixedWidth(static_cast<int>(key_width));
  k->setWordWrap(true);
  h->addWidget(k, 0, Qt::AlignTop);
  // Callers make the value as a child of the surrounding box; it moves into the row so that both
  // halves live and go together.
  value->setParent(row);
  h->addWidget(value, 1, Qt::AlignTop);
  return row;
}

QLabel* value_label(const QString& v, QWidget* parent) {
  auto* l = text(v, parent, 14);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The width hint is ignored, so a long unbroken value does not force the row, and with it the
  // whole scrolled column, to grow wider than the panel.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

// The two or three buttons of a choice are not grouped by Qt. Their slots change the state and
// rebuild the body, and the new buttons take their checked look from that state. A click on the
// button already checked would switch it off, and the rebuild checks it again.
QPushButton* toggle_button(const char* id, std::string_view key, bool checked, QWidget* parent) {
  auto* b = new QPushButton(tr_key(key), parent);
  b->setObjectName(id);
  b->setCheckable(true);
  b->setChecked(checked);
  b->setFlat(!checked);
  return b;
}

}  // namespace

DetailPanel::DetailPanel(backend::BackendHandle backend, QWidget* parent)
    : QWidget(parent), backend_(std::move(backend)) {
  setObjectName("url-detail");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  strip_ = new ui::TabStrip("detail-tabs", 12, 34, this);
  // The strip reports a position, which strip_tabs_ turns back into a tab. The bound check covers
  // a position that the current list no longer has.
  connect(strip_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) {
    if (i < strip_tabs_.size()) select_tab(strip_tabs_[i]);
  });
  column->addWidget(strip_);
  body_layout_ = new QVBoxLayout;
  body_layout_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(body_layout_, 1);

  // The inputs live as long as the panel: what the user typed stays while
  // the tabs are rebuilt.
  serp_title_ = new QLineEdit(this);
  serp_title_->setObjectName("serp-title");
  serp_description_ = new QLineEdit(this);
  serp_description_->setObjectName("serp-description");
  grade_keyword_ = new QLineEdit(this);
  grade_keyword_->setObjectName("grade-keyword");
  // They are children of the panel but in no layout yet; left visible they would be drawn over its
  // top left corner.
  for (auto* input : {serp_title_, serp_description_, grade_keyword_}) input->hide();
  connect(serp_title_, &QLineEdit::textChanged, this, &DetailPanel::request_serp);
  connect(serp_description_, &QLineEdit::textChanged, this, &DetailPanel::request_serp);
  connect(grade_keyword_, &QLineEdit::returnPressed, this, &DetailPanel::spawn_grade_load);
  // A null event stands for the first run: it sets the placeholders and leaves the strip and body
  // to the two calls after it. The inputs must exist by now.
  changeEvent(nullptr);
  update_strip();
  rebuild_body();
}

void DetailPanel::changeEvent(QEvent* event) {
  // Placeholders belong to inputs that outlive the body, so they are translated here. The other
  // texts come anew with the strip and the body.
  if (!event || event->type() == QEvent::LanguageChange) {
    serp_title_->setPlaceholderText(tr_key("crawl.serp.title_placeholder"));
    serp_description_->setPlaceholderText(tr_key("crawl.serp.description_placeholder"));
    grade_keyword_->setPlaceholderText(tr_key("crawl.grade.keyword_placeholder"));
    if (event) {
      update_strip();
      rebuild_body();
    }
  }
  if (event && event->type() == QEvent::PaletteChange && !theme_pending_) {
    // Later: the palette is still being handed down to the body's widgets.
    theme_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          theme_pending_ = false;
          rebuild_body();
        },
        Qt::QueuedConnection);
  }
  // The null event of the constructor must not reach the base class, which reads it.
  if (event) QWidget::changeEvent(event);
}

// ---- loads -------------------------------------------------------------------

void DetailPanel::show_url(const std::string& url) { load(url, false); }

// Fetches the detail of a URL and shows it. Without keep_shown the old data is dropped and a
// loading note appears at once. With it the old body stays, but just while the same URL is fully
// loaded; in other cases the call falls back to the full path.
void DetailPanel::load(const std::string& url, bool keep_shown) {
  // A reload of a shown URL keeps its body until the new detail is there:
  // building the panel twice per reload held the window up.
  keep_shown = keep_shown && state_.phase == Phase::Loaded && state_.url == url;
  if (!keep_shown) {
    state_.phase = Phase::Loading;
    state_.url = url;
    state_.loaded.reset();
    state_.grade.reset();
    state_.serp.reset();
  }
  // Each load takes the next number, and an answer with an older one is dropped. The job gets its
  // own copy of the pointer to the counter, so it can look at the newest number while it runs
  // without going through the panel.
  const auto generation = ++*generation_;
  if (!keep_shown) {
    update_strip();
    rebuild_body();
  }
  app::run_in_background(
      this,
      [b = backend_, url, n = state_.ngram_len, latest = generation_, generation]()
          -> std::shared_ptr<const LoadedDetail> {
        auto detail = b->page_detail(url);
        // A null result is how the job reports that there is no record for the URL; the callback
        // turns it into Phase::NoRecord.
        if (!detail) return nullptr;
        auto loaded = std::make_shared<LoadedDetail>();
        loaded->phrases = b->page_ngrams(url, n);
        // Another row was chosen meanwhile: the lines would not be shown.
        if (latest->load() == generation) {
          if (detail->html) loaded->stored_source = prepare_source_view(*detail->html);
          if (detail->rendered_html)
            loaded->rendered_source = prepare_rendered_view(*detail->rendered_html, detail->html.value_or(""));
        }
        // Moved last, since the source views above are still made from the HTML inside it.
        loaded->detail = std::move(*detail);
        return loaded;
      },
      [this, url, generation, n = state_.ngram_len](std::shared_ptr<const LoadedDetail> loaded) {
        // The number catches a second load of the same URL, which the URL alone would let through.
        if (generation != generation_->load() || state_.url != url) return;
        if (!loaded) {
          state_.phase = Phase::NoRecord;
          state_.loaded.reset();
          rebuild_body();
          return;
        }
        // Still loaded here only on a reload of the URL shown: what the user
        // typed into the preview stays; an input left as it was follows the page.
        const auto before = std::exchange(state_.loaded, std::move(loaded));
        state_.phase = Phase::Loaded;
        // Grade and preview were worked out from the page as it was before, so a reload drops them
        // too and asks again below.
        state_.grade.reset();
        state_.serp.reset();
        {
          // Without the blockers each setText() would send a preview request of its own, the first
          // with the new title beside the old description. One request follows once both are set.
          const QSignalBlocker a(serp_title_), b(serp_description_);
          const auto* old_data = before ? &before->detail.record.data : nullptr;
          const auto& data = state_.loaded->detail.record.data;
          const auto follow = [&](QLineEdit* input, auto field) {
            const auto first = [&](const std::optional<core::PageData>& d) {
              return d && !((*d).*field).empty() ? qs(((*d).*field).front()) : QString();
            };
            // An input counts as untouched while it still holds the old page's first value. If the
            // page's title goes from A to B, an input showing A becomes B, while one where the
            // user typed C keeps C. A missing value compares as empty text.
            if (!old_data || input->text() == first(*old_data)) input->setText(first(data));
          };
          follow(serp_title_, &core::PageData::titles);
          follow(serp_description_, &core::PageData::meta_descriptions);
        }
        // The link counts in the strip come from the detail just stored. The preview request must
        // also come after it, since it does nothing before Phase::Loaded.
        update_strip();
        request_serp();
        // The grade was reset above, so an open grade tab would stay empty until the user pressed
        // the button. For the other tabs the request waits until the grade tab is picked.
        if (state_.tab == DetailTab::ContentGrade) spawn_grade_load();
        // The phrases were read at another length than the one chosen since.
        if (state_.ngram_len != n) return set_ngram_len(state_.ngram_len);
        rebuild_body();
      });
}

void DetailPanel::reload() {
  if (state_.phase == Phase::None) return;
  // A copy, because load() takes a reference and may write state_.url while still using it. A URL
  // that is loading or has no record goes through the full load with its note.
  const std::string url = state_.url;
  load(url, true);
}

void DetailPanel::clear() {
  // Makes a running load stale, so its answer cannot fill the emptied panel. The chosen tab,
  // phrase length and preview mode are left as they are for the next URL.
  ++*generation_;
  state_.phase = Phase::None;
  state_.url.clear();
  state_.loaded.reset();
  state_.grade.reset();
  state_.serp.reset();
  update_strip();
  rebuild_body();
}

// With start_grade set, opening the grade tab asks for a grade if there is none yet; a grade
// already there is shown again without a new request. The tab is stored first because
// spawn_grade_load() looks at it to decide whether to redraw.
void DetailPanel::select_tab(DetailTab tab, bool start_grade) {
  state_.tab = tab;
  if (start_grade && tab == DetailTab::ContentGrade && !state_.grade && state_.phase != Phase::None) spawn_grade_load();
  update_strip();
  rebuild_body();
}

void DetailPanel::set_has_log_data(bool has) {
  if (has == state_.has_log_data) return;
  // The body is rebuilt just when the tab on show changes, so the arrival of log data does not
  // throw away scroll positions and selections in an unrelated tab. state_.tab keeps the user's
  // pick; shown_detail_tab() decides what is drawn for it.
  const DetailTab before = shown_detail_tab(state_.tab, state_.has_log_data);
  state_.has_log_data = has;
  update_strip();
  if (shown_detail_tab(state_.tab, has) != before) rebuild_body();
}

// Changes the phrase length and fetches the phrases alone, not the whole detail. The rebuild at
// the end checks the new button at once, with the old phrases under it until the answer comes.
void DetailPanel::set_ngram_len(std::uint64_t n) {
  state_.ngram_len = n;
  // With no URL there is nothing to fetch, but the length is kept and the next load() uses it.
  if (state_.phase == Phase::None) return rebuild_body();
  app::run_in_background(
      this, [b = backend_, url = state_.url, n] { return b->page_ngrams(url, n); },
      [this, url = state_.url, n](std::vector<backend::NgramCount> phrases) {
        // Another length was chosen meanwhile: its own answer follows.
        if (state_.url != url || state_.ngram_len != n || !state_.loaded) return;
        // The loaded detail is shared and read-only, so the new phrases go into a copy that then
        // replaces it.
        auto copy = std::make_shared<LoadedDetail>(*state_.loaded);
        copy->phrases = std::move(phrases);
        state_.loaded = std::move(copy);
        rebuild_body();
      });
  rebuild_body();
}

// The rebuild shows the new mode straight away, still with the last preview; the answer to the
// request then refills the card.
void DetailPanel::set_serp_mobile(bool mobile) {
  state_.serp_mobile = mobile;
  request_serp();
  rebuild_body();
}

void DetailPanel::set_source_rendered(bool rendered) {
  state_.source_rendered = rendered;
  rebuild_body();
}

// Asks for the keyword checks of the current URL. An empty input sends no keyword, and
// grade_keyword_typed remembers which case it was, so build_grade() can word its note to match.
// The previous grade stays in place until the answer arrives.
void DetailPanel::spawn_grade_load() {
  if (state_.phase == Phase::None) return;
  const QString trimmed = ui::input_text_trimmed(*grade_keyword_);
  std::optional<std::string> keyword;
  if (!trimmed.isEmpty()) keyword = trimmed.toStdString();
  state_.grade_loading = true;
  // The newest request wins. With requests 1 and 2 under way, answer 1 is dropped even if it comes
  // last, and the loading flag stays set until answer 2.
  const std::uint64_t asked = ++grades_asked_;
  app::run_in_background(
      this, [b = backend_, url = state_.url, keyword] { return b->keyword_checks(url, keyword); },
      [this, asked, url = state_.url, typed = keyword.has_value()](std::optional<backend::KeywordGrade> grade) {
        // The checks of an earlier keyword: the later ones are shown.
        if (asked != grades_asked_) return;
        // Cleared before the URL is compared: if the panel has moved on to another URL, the run
        // button must still become usable again.
        state_.grade_loading = false;
        if (state_.url == url) {
          state_.grade = std::move(grade);
          state_.grade_keyword_typed = typed;
        }
        // On another tab the grade is just stored; opening the grade tab draws it later.
        if (state_.tab == DetailTab::ContentGrade) rebuild_body();
      });
  if (state_.tab == DetailTab::ContentGrade) rebuild_body();
}

// Recomputed when the inputs, the mode or the URL change, not when drawn.
void DetailPanel::request_serp() {
  // Typing while no detail is loaded sends nothing; the load's callback asks once the inputs are
  // filled.
  if (state_.phase != Phase::Loaded) return;
  const auto title = serp_title_->text().toStdString();
  const auto description = serp_description_->text().toStdString();
  const bool mobile = state_.serp_mobile;
  app::run_in_background(
      this,
      [b = backend_, title, description, url = state_.url, mobile] {
        return b->serp_snippet(title, description, url, mobile);
      },
      [this, url = state_.url, title, description, mobile](backend::SerpPreview preview) {
        // Instead of a counter, the answer is matched against what it was asked for. After typing
        // "ab" and then "abc", the answer for "ab" no longer fits the input and is dropped.
        if (state_.url != url || state_.serp_mobile != mobile || serp_title_->text().toStdString() != title ||
            serp_description_->text().toStdString() != description)
          return;
        state_.serp = std::move(preview);
        // Just the card is refilled. A full rebuild would hide the inputs and move them to a new
        // body, and the user would lose the focus in the middle of typing.
        if (state_.tab == DetailTab::Serp) fill_serp_preview();
      });
}

// ---- the strip and the body --------------------------------------------------

void DetailPanel::update_strip() {
  // strip_tabs_ and the items are filled in the same order in one pass, so a position reported by
  // the strip leads back to the right tab.
  strip_tabs_ = detail_tab_order(state_.has_log_data);
  const auto& theme = ui::current_theme();
  std::vector<ui::TabItem> items;
  const DetailTab shown = shown_detail_tab(state_.tab, state_.has_log_data);
  std::size_t active = 0;
  for (std::size_t i = 0; i < strip_tabs_.size(); ++i) {
    const auto tab = strip_tabs_[i];
    // The bot hits icon is set apart by colour. On a light theme it is a dark orange: a hue of
    // 0.0915 * 360, about 33 degrees, at 30 percent lightness.
    const QColor tint = tab != DetailTab::BotHits ? theme.role("foreground")
                        : theme.dark              ? theme.role("primary.background")
                                                  : QColor::fromHslF(0.0915f, 1.0f, 0.3f);
    ui::TabItem item{i18n::translate_key(detail_tab_key(tab)), std::nullopt,
                     ui::lucide_icon(detail_tab_icon(tab), tint, 16), std::nullopt};
    // A total of 0 gives no count at all instead of a "0" on the tab. The totals are used, not the
    // number of loaded links, which may be smaller.
    const auto nonzero = [](std::uint64_t n) { return n ? std::optional<std::uint64_t>(n) : std::nullopt; };
    if (state_.loaded && tab == DetailTab::Inlinks) item.count = nonzero(state_.loaded->detail.inlinks_total);
    if (state_.loaded && tab == DetailTab::Outlinks) item.count = nonzero(state_.loaded->detail.outlinks_total);
    items.push_back(std::move(item));
    if (tab == shown) active = i;
  }
  strip_->set_tabs(std::move(items), active);
}

// Replaces the body with a new one made from state_. The strip is not touched, so callers that
// change its tabs or counts call update_strip() as well.
void DetailPanel::rebuild_body() {
  // The card goes with the old body. Cleared here, the pointer cannot lead a late preview answer
  // to a deleted widget; build_serp() sets it again if its tab is shown.
  serp_card_ = nullptr;
  for (auto* input : {serp_title_, serp_description_, grade_keyword_}) {
    input->hide();
    // The last body may be the parent of these inputs and would delete them with itself. They go
    // back to the panel first, hidden until a tab builder places them again.
    input->setParent(this);
  }
  if (body_) {
    // Later: the old body may hold the button whose click got us here. It
    // keeps its parent till then: a body made a window of its own had every
    // widget in it restyled, a quarter second for a long one.
    body_layout_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = build_body();
  body_layout_->addWidget(body_);
  // At once: a layout shows a new child only at the next turn of the event
  // loop, so a caller reading the panel right after a load saw no body.
  body_->show();
}

// Makes the body for the current phase and tab and returns it without a live parent; it must not
// be null, since rebuild_body() shows it right away. Phases other than Loaded give a note whatever
// tab is chosen, so the tab builders can count on a detail being there.
QWidget* DetailPanel::build_body() {
  switch (state_.phase) {
    case Phase::None:
      return ui::titled_note(icon("mouse-pointer-click"), tr_key("crawl.detail.none.title"), tr_key("crawl.detail.none.body"));
    case Phase::Loading: return ui::titled_note(icon("loader"), tr_key("crawl.detail.loading"), qs(state_.url));
    case Phase::NoRecord:
      return ui::titled_note(icon("info"), tr_key("crawl.detail.no_record"), qs(state_.url));
    case Phase::Loaded: break;
  }
  const auto& d = *state_.loaded;
  switch (shown_detail_tab(state_.tab, state_.has_log_data)) {
    case DetailTab::Properties: return build_properties(d);
    case DetailTab::Serp: return build_serp(d);
    case DetailTab::Inlinks: return build_links(d, false);
    case DetailTab::Outlinks: return build_links(d, true);
    case DetailTab::ContentGrade: return build_grade();
    case DetailTab::Ngrams: return build_phrases(d);
    case DetailTab::Assets: return build_assets(d);
    case DetailTab::Schema: return build_schema(d);
    case DetailTab::Headers: return build_headers(d);
    case DetailTab::Source: return build_source(d);
    case DetailTab::BotHits: return build_bot_hits(d);
  }
  return new QWidget;
}

// ---- tabs ------------------------------------------------------------------------

QWidget* DetailPanel::build_properties(const LoadedDetail& d) {
  auto [area, column] = scroll_column("url-details", "crawl.detail_tab.url_details");
  QWidget* inner = area->widget();
  const auto theme = ui::theme_colours(palette());
  // One width for all boxes of the tab, so the values line up from box to box.
  const float key_width = key_column_width();
  const auto sections = property_sections(d.detail);
  for (const auto* rows : {&sections.page, &sections.content}) {
    auto* box = ui::detail_row(inner);
    for (const auto& r : *rows) {
      auto* v = value_label(qs(r.value), box);
      // The row that holds the status is coloured by the fetch status itself, not by its text.
      if (r.status) set_colour(v, tone_colour(status_tone(d.detail.record.fetch.status), theme));
      box->layout()->addWidget(key_value_row(qs(r.key), v, key_width, box));
    }
    column->addWidget(box);
  }
  if (!d.detail.findings.empty()) {
    auto* box = ui::detail_row(inner);
    auto* header = new QHBoxLayout;
    auto* title = muted(tr_key("crawl.detail.issues_on_url"), box, 12);
    header->addWidget(title, 1);
    auto* fix = new QPushButton(icon("sparkles"), tr_key("crawl.detail.fix_with_ai"), box);
    fix->setObjectName("fix-ai");
    connect(fix, &QPushButton::clicked, this, [this] { Q_EMIT fix_with_ai_requested(state_.url); });
    header->addWidget(fix);
    static_cast<QVBoxLayout*>(box->layout())->addLayout(header);
    box->layout()->addWidget(finding_rows(d, "", true, box));
    column->addWidget(box);
  }
  if (!d.detail.imported_values.empty()) {
    auto* box = ui::detail_list(icon("file-up"), tr_key("crawl.imported.detail"), inner);
    box->setObjectName("detail-imported");
    for (const auto& v : d.detail.imported_values) {
      // A number takes precedence over the text of an imported value; with neither, the
      // placeholder for missing values is shown.
      const std::string value = v.number ? i18n::format_decimal(*v.number)
                                : !v.text.empty() ? v.text
                                                  : std::string(kMissing);
      box->layout()->addWidget(
          key_value_row(qs(v.source + " \u00B7 " + v.column), value_label(qs(value), box), key_width, box));
    }
    column->addWidget(box);
  }
  return area;
}

// Lists the findings whose id starts with the prefix, one row each, and leaves out those that have
// no texts. show_origin also decides about the accept button: the properties tab has it, the
// structured data tab does not.
QWidget* DetailPanel::finding_rows(const LoadedDetail& d, std::string_view prefix, bool show_origin,
                                   QWidget* parent) {
  const auto theme = ui::theme_colours(parent->palette());
  auto* list = new QWidget(parent);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  for (const auto& [id, detail] : d.detail.findings) {
    if (!id.starts_with(prefix)) continue;
    const auto texts = finding_row_texts(id, detail, show_origin);
    if (!texts) continue;
    auto* row = new FindingRow(list);
    row->setObjectName(qs("finding-" + id));
    auto* h = row->texts();
    // A finding without a kind gets no dot. Errors are red-toned through the danger colour,
    // notices take the warning colour and the remaining kinds the info colour.
    if (texts->kind) {
      auto* dot = new QLabel(row);
      dot->setFixedSize(8, 8);
      const QColor c = *texts->kind == analysis::FilterKind::Error    ? theme.danger
                       : *texts->kind == analysis::FilterKind::Notice ? theme.warning
                                                                      : theme.info;
      dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(c.name()));
      h->addWidget(dot);
    }
    if (!texts->origin.empty()) h->addWidget(muted(qs(texts->origin + " \u00B7"), row));
    auto* label = text(qs(texts->label), row, 12, QFont::Medium);
    row->add_wrapping(label);
    h->addWidget(label);
    if (!texts->kind_priority.empty()) {
      auto* kind = muted(qs(texts->kind_priority), row);
      row->add_wrapping(kind);
      h->addWidget(kind);
    }
    if (!texts->detail.empty()) {
      // A detail often ends in a long URL: cut with "…", whole in the tooltip.
      auto* det = new ui::ElidedLabel(qs(texts->detail), row);
      QFont det_font = det->font();
      det_font.setPixelSize(12);
      det->setFont(det_font);
      // The label takes the width that is left and elides its text, instead of asking for the
      // whole length and widening the row.
      det->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      set_colour(det, ui::theme_colours(row->palette()).muted_foreground);
      h->addWidget(det, 1);
    } else {
      // With no detail to take up the space, the stretch keeps the texts at the left.
      h->addStretch(1);
    }
    if (show_origin && texts->acceptable) {
      auto* accept = new QPushButton(icon("eye-off"), tr_key("crawl.accepted.button_url"), row);
      accept->setObjectName(qs("accept-url-" + id));
      // The id is copied into the slot because the loop variable refers to the loaded detail,
      // which a reload can replace. The URL is read at the click.
      connect(accept, &QPushButton::clicked, this, [this, id] { Q_EMIT accept_requested(id, state_.url); });
      row->set_button(accept);
    }
    column->addWidget(row);
  }
  return list;
}

// The detail is not needed: the tab is drawn from the two inputs, the mode and the last preview,
// which load() has brought in line with the page.
QWidget* DetailPanel::build_serp(const LoadedDetail&) {
  auto [area, column] = scroll_column("serp", "crawl.detail_tab.serp");
  QWidget* inner = area->widget();
  auto* modes = new QHBoxLayout;
  auto* desktop = toggle_button("sd", "crawl.serp.desktop", !state_.serp_mobile, inner);
  auto* mobile = toggle_button("sm", "crawl.serp.mobile", state_.serp_mobile, inner);
  connect(desktop, &QPushButton::clicked, this, [this] { set_serp_mobile(false); });
  connect(mobile, &QPushButton::clicked, this, [this] { set_serp_mobile(true); });
  modes->addWidget(desktop);
  modes->addWidget(mobile);
  modes->addStretch(1);
  column->addLayout(modes);
  serp_card_ = new QWidget(inner);
  serp_card_->setObjectName("serp-card");
  (new QVBoxLayout(serp_card_))->setSizeConstraint(QLayout::SetMinimumSize);
  column->addWidget(serp_card_);
  // Fills the card at once so the tab is complete even before a new answer. serp_card_ has to be
  // set and have its layout by then.
  fill_serp_preview();
  column->addWidget(muted(tr_key("crawl.serp.edit_hint"), inner));
  for (auto* input : {serp_title_, serp_description_}) {
    // Lends the inputs to this body. Moving a widget to another parent hides it, so it has to be
    // shown again; rebuild_body() takes the inputs back later.
    input->setParent(inner);
    input->show();
    column->addWidget(input);
  }
  return area;
}

// The card and the meters, from the last preview of the current inputs.
void DetailPanel::fill_serp_preview() {
  // Null while another tab or a note is on show.
  if (!serp_card_) return;
  auto* column = static_cast<QVBoxLayout*>(serp_card_->layout());
  // takeAt() hands over the layout item, which has to be deleted by hand; its widget is separate
  // and is deleted once control is back in the event loop. The card can thus be refilled any
  // number of times.
  while (auto* item = column->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  const auto limits = serp::limits(state_.serp_mobile);
  const int card_width = state_.serp_mobile ? 380 : 640;
  // Until the first answer an empty preview stands in, so card and meters are already laid out.
  const backend::SerpPreview preview = state_.serp.value_or(backend::SerpPreview{});
  auto* card = new QWidget(serp_card_);
  card->setMaximumWidth(card_width);
  auto* c = new QVBoxLayout(card);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSizeConstraint(QLayout::SetMinimumSize);
  auto* top = new QHBoxLayout;
  auto* globe = new QLabel(card);
  globe->setPixmap(icon("globe").pixmap(20, 20));
  top->addWidget(globe);
  auto* lines = new QVBoxLayout;
  lines->addWidget(text(qs(serp_host(state_.url)), card, 13));
  lines->addWidget(muted(qs(serp::path_line(preview.display_url)), card));
  top->addLayout(lines, 1);
  c->addLayout(top);
  auto* title = text(qs(preview.title), card, 18);
  title->setObjectName("serp-preview-title");
  set_colour(title, ui::theme_colours(palette()).info);
  c->addWidget(title);
  auto* description = text(qs(preview.description), card, 13);
  description->setObjectName("serp-preview-description");
  description->setWordWrap(true);
  // Room for two lines is kept even for a short description, so the meters and inputs below do not
  // move up and down while the user types.
  description->setMinimumHeight(2 * QFontMetrics(description->font()).height());
  c->addWidget(description);
  column->addWidget(card);
  // Widths are rounded to whole pixels for the text: 412.6 is shown as 413. The meter calls this
  // whenever it needs its label.
  const auto meter_text = [](std::size_t chars, float px, float limit) {
    const auto whole = [](float x) { return std::to_string(static_cast<long long>(std::lround(x))); };
    return qs(i18n::translate_key("crawl.serp.meter", std::nullopt,
                                  {{"px", whole(px)}, {"limit", whole(limit)}, {"chars", std::to_string(chars)}}));
  };
  auto* title_meter = new serp::LengthMeter(tr_key("crawl.detail.title_width"), meter_text, serp_card_);
  title_meter->setObjectName("serp-title-meter");
  title_meter->set_bar_height(4);
  // The character count comes from the typed text, the width from the preview. The two belong
  // together because an answer is accepted just when it fits the current inputs.
  title_meter->set_value(serp::character_count(serp_title_->text().toStdString()),
                         static_cast<float>(preview.title_px), limits.title);
  auto* desc_meter = new serp::LengthMeter(tr_key("crawl.serp.description_width"), meter_text, serp_card_);
  desc_meter->setObjectName("serp-description-meter");
  desc_meter->set_bar_height(4);
  desc_meter->set_value(serp::character_count(serp_description_->text().toStdString()),
                        static_cast<float>(preview.description_px), limits.description);
  column->addWidget(title_meter);
  column->addWidget(desc_meter);
}

QWidget* DetailPanel::build_links(const LoadedDetail& d, bool outlinks) {
  const auto& links = outlinks ? d.detail.outlinks : d.detail.inlinks;
  const auto total = outlinks ? d.detail.outlinks_total : d.detail.inlinks_total;
  // Made without a parent, since the next check decides whether the grid is the body itself or
  // sits in a box with the export button. It is given the full total, so its notice can count
  // links that were not loaded.
  auto* grid = new DetailGrid(outlinks ? "outlinks" : "inlinks",
                              grid_columns(outlinks ? DetailTab::Outlinks : DetailTab::Inlinks),
                              link_rows(links, outlinks, d.detail.outlink_status), total);
  // With 500 links loaded of 500 the grid stands alone; with 500 loaded of 1200 the export button
  // is added below it.
  if (links.size() >= total) return grid;
  // Only the first links are loaded; the export holds every one of them.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  grid->setParent(box);
  column->addWidget(grid, 1);
  auto* all = new QPushButton(icon("download"), tr_key("crawl.detail.export_links"), box);
  all->setObjectName("export-links");
  // The direction is fixed when the button is made, while the URL is read at the click.
  connect(all, &QPushButton::clicked, this, [this, outlinks] { Q_EMIT export_links_requested(state_.url, outlinks); });
  column->addWidget(all, 0, Qt::AlignLeft);
  return box;
}

// Goes through three cases: no grade yet, a grade for which no keyword was found, and a full
// result with its table of checks. The input and the run button come first and are there in all
// three.
QWidget* DetailPanel::build_grade() {
  auto* box = new QWidget;
  box->setObjectName("grade-tab");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  grade_keyword_->setParent(box);
  grade_keyword_->show();
  bar->addWidget(grade_keyword_, 1);
  auto* run = new QPushButton(icon(state_.grade_loading ? "loader" : "play"), tr_key("crawl.grade.run"), box);
  run->setObjectName("grade-run");
  // The button is off while a request runs, but Enter in the input still starts another one. That
  // is fine because spawn_grade_load() lets the newest request win.
  run->setEnabled(!state_.grade_loading);
  connect(run, &QPushButton::clicked, this, &DetailPanel::spawn_grade_load);
  bar->addWidget(run);
  column->addLayout(bar);
  // During a repeated run the previous grade is still set and stays on show; the loading line
  // appears just when there is none.
  const auto& g = state_.grade;
  if (!g) {
    if (state_.grade_loading) column->addWidget(muted(tr_key("crawl.grade.loading"), box));
    else
      column->addWidget(ui::titled_note(icon("circle-check"), tr_key("crawl.grade.none.title"),
                                        tr_key("crawl.grade.none.body"), box));
    column->addStretch(1);
    return box;
  }
  if (!g->keyword) {
    // A typed keyword of digits or punctuation alone grades as none: the
    // page's title and H1 are not the cause.
    column->addWidget(ui::titled_note(icon("circle-check"), tr_key("crawl.grade.no_keyword.title"),
                                      tr_key(state_.grade_keyword_typed ? "crawl.grade.no_letters.body"
                                                                        : "crawl.grade.no_keyword.body"),
                                      box));
    column->addStretch(1);
    return box;
  }
  column->addWidget(text(qs(i18n::translate_key("crawl.grade.score", std::nullopt,
                                                {{"score", std::to_string(g->score)}})),
                         box, 16, QFont::DemiBold));
  column->addWidget(muted(qs(i18n::translate_key("crawl.grade.keyword", std::nullopt, {{"keyword", *g->keyword}})), box));
  column->addWidget(muted(qs(i18n::translate_with_args("crawl.grade.peers", g->peers,
                                                       {{"n", i18n::format_count(g->peers)}})),
                          box));
  if (!g->related.empty()) {
    std::string terms;
    // Puts the comma before each term but the first: "a" and "b" become "a, b".
    for (const auto& t : g->related) terms += (terms.empty() ? "" : ", ") + t;
    auto* related = muted(qs(i18n::translate_key("crawl.grade.related", std::nullopt, {{"terms", terms}})), box);
    related->setWordWrap(true);
    column->addWidget(related);
  }
  column->addWidget(muted(tr_key("crawl.grade.indicative"), box));
  std::vector<GridRow> rows;
  for (const auto& c : g->checks) {
    // A status that is neither pass nor fail is shown as skipped.
    const std::string_view result = c.status == analysis::keyword::GradeStatus::Pass   ? "crawl.grade.pass"
                                    : c.status == analysis::keyword::GradeStatus::Fail ? "crawl.grade.fail"
                                                                                      : "crawl.grade.skipped";
    rows.push_back({i18n::grade_check_label(c.id), i18n::translate_key(result), std::to_string(c.weight), c.detail});
  }
  // Read into a variable first, because the call below moves the rows away and the order in which
  // arguments are evaluated is not fixed. The count serves as the total, so a notice can speak
  // just of rows cut by the grid.
  const auto count = rows.size();
  column->addWidget(new DetailGrid("grade", grid_columns(DetailTab::ContentGrade), std::move(rows), count, box), 1);
  return box;
}

QWidget* DetailPanel::build_phrases(const LoadedDetail& d) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  bar->addWidget(muted(tr_key("crawl.ngrams.phrase_length"), box));
  static constexpr std::string_view keys[] = {"crawl.ngrams.unigrams", "crawl.ngrams.bigrams",
                                              "crawl.ngrams.trigrams"};
  // The length is also the key to the label and the id: 2 gives keys[1], the bigrams, and the
  // button id "ng2". The array must have one entry for each length of the loop.
  for (std::uint64_t n = 1; n <= 3; ++n) {
    const auto id = "ng" + std::to_string(n);
    auto* b = toggle_button(id.c_str(), keys[n - 1], state_.ngram_len == n, box);
    connect(b, &QPushButton::clicked, this, [this, n] { set_ngram_len(n); });
    bar->addWidget(b);
  }
  bar->addStretch(1);
  column->addLayout(bar);
  std::vector<GridRow> rows;
  for (const auto& p : d.phrases) rows.push_back({p.ngram, i18n::format_count(p.count)});
  const auto count = rows.size();
  column->addWidget(new DetailGrid("ngrams", grid_columns(DetailTab::Ngrams), std::move(rows), count, box), 1);
  return box;
}

QWidget* DetailPanel::build_assets(const LoadedDetail& d) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  // The resources are picked out of the loaded outlinks. If just 500 of 1200 outlinks were loaded,
  // resources among the other 700 are not in the table, and the note says that the list is
  // partial.
  const auto shown = d.detail.outlinks.size();
  if (shown < d.detail.outlinks_total) {
    auto* note = muted(qs(assets_partial_note(shown, d.detail.outlinks_total)), box);
    note->setObjectName("assets-partial");
    column->addWidget(note);
  }
  auto rows = resource_rows(d.detail.outlinks, d.detail.outlink_status);
  const auto count = rows.size();
  column->addWidget(new DetailGrid("resources", grid_columns(DetailTab::Assets), std::move(rows), count, box), 1);
  return box;
}

QWidget* DetailPanel::build_schema(const LoadedDetail& d) {
  const auto& data = d.detail.record.data;
  const bool has_json_ld = data && !data->structured.json_ld.empty();
  // Uses the same prefix, and the same check for texts, as finding_rows(). Findings that would
  // give no row therefore do not bring up an empty problems box.
  const bool has_problems = std::any_of(d.detail.findings.begin(), d.detail.findings.end(), [](const auto& f) {
    return f.first.starts_with("structured_data.") && finding_row_texts(f.first, f.second, false).has_value();
  });
  // Problems can exist without any JSON-LD, and the other way round, so the note appears just when
  // both are missing. Below, each box has its own condition.
  if (!has_json_ld && !has_problems)
    return ui::titled_note(icon("braces"), tr_key("crawl.structured.none.title"),
                           tr_key("crawl.structured.none.body"));
  auto [area, column] = scroll_column("sd", "crawl.detail_tab.structured");
  QWidget* inner = area->widget();
  if (has_problems) {
    auto* box = ui::detail_list(icon("triangle-alert"), tr_key("crawl.structured.problems"), inner);
    box->layout()->addWidget(finding_rows(d, "structured_data.", false, box));
    column->addWidget(box);
  }
  if (has_json_ld) {
    std::string types;
    for (const auto& t : data->structured.types) types += (types.empty() ? "" : ", ") + t;
    auto* box = ui::detail_list(icon("braces"),
                                qs(i18n::translate_key("crawl.structured.types", std::nullopt, {{"types", types}})),
                                inner);
    const auto theme = ui::theme_colours(palette());
    const auto& blocks = data->structured.json_ld;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      box->layout()->addWidget(
          code_block(qs(structured_block_text(blocks[i])), theme.muted, "sd-block-" + std::to_string(i), box));
    column->addWidget(box);
  }
  return area;
}

QWidget* DetailPanel::build_headers(const LoadedDetail& d) {
  auto [area, column] = scroll_column("headers", "crawl.detail_tab.headers");
  QWidget* inner = area->widget();
  const float key_width = key_column_width();
  const auto& f = d.detail.record.fetch;
  // Shared by the two header lists, with one key width so their columns line up. The lambda holds
  // references to local variables and is used just inside this call.
  const auto card = [&](std::string_view icon_name, std::string_view title, const core::HeaderList& rows) {
    auto* box = ui::detail_list(icon(icon_name), tr_key(title), inner);
    for (const auto& [k, v] : rows) box->layout()->addWidget(key_value_row(qs(k), value_label(qs(v), box), key_width, box));
    column->addWidget(box);
  };
  card("server", "crawl.headers.response", f.headers);
  card("arrow-up-right", "crawl.headers.request", f.request_headers);
  auto* cookies = ui::detail_list(icon("cookie"), tr_key("crawl.detail_tab.cookies"), inner);
  cookies->setObjectName("cookies");
  // The cookies box is drawn even when there are none, with a line that says so.
  if (f.cookies.empty()) cookies->layout()->addWidget(muted(tr_key("crawl.cookies.none.title"), cookies));
  for (const auto& c : f.cookies) {
    const auto [name, value] = cookie_row(c);
    cookies->layout()->addWidget(key_value_row(qs(name), value_label(qs(value), cookies), key_width, cookies));
  }
  column->addWidget(cookies);
  return area;
}

QWidget* DetailPanel::build_source(const LoadedDetail& d) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(8, 8, 8, 8);
  auto* bar = new QHBoxLayout;
  auto* original = toggle_button("src-orig", "crawl.source.original", !state_.source_rendered, box);
  auto* rendered = toggle_button("src-rend", "crawl.source.rendered", state_.source_rendered, box);
  connect(original, &QPushButton::clicked, this, [this] { set_source_rendered(false); });
  connect(rendered, &QPushButton::clicked, this, [this] { set_source_rendered(true); });
  bar->addWidget(original);
  bar->addWidget(rendered);
  bar->addStretch(1);
  column->addLayout(bar);
  // Both views were prepared in load() and can be null, for instance when the page has no stored
  // or no rendered HTML. Switching between them needs no new request.
  const auto& view = state_.source_rendered ? d.rendered_source : d.stored_source;
  if (view) {
    if (state_.source_rendered) column->addWidget(muted(tr_key("crawl.source.diff_hint"), box));
    // The view is shared with the loaded detail, not split into lines again for each rebuild.
    column->addWidget(new SourceEdit(view, box), 1);
    return box;
  }
  // Copied for the slot below, so the button opens the settings section that matches the note it
  // stands under.
  const bool r = state_.source_rendered;
  column->addWidget(ui::titled_note(icon("file-code"),
                                    tr_key(r ? "crawl.source.rendered_none.title" : "crawl.source.none.title"),
                                    tr_key(r ? "crawl.source.rendered_none.body" : "crawl.source.none.body"), box));
  auto* open = new QPushButton(tr_key(r ? "crawl.open_rendering" : "crawl.open_crawl_scope"), box);
  open->setObjectName(r ? "open-rendering-source" : "open-crawl-scope");
  connect(open, &QPushButton::clicked, this, [this, r] {
    // The cast gives null when the panel sits in some other kind of window, and the click then
    // does nothing.
    if (auto* app = qobject_cast<app::BrinvalkApp*>(window()))
      app->dispatch(r ? app::AppAction::ConfigSection2 : app::AppAction::ConfigSection0);
  });
  column->addWidget(open, 0, Qt::AlignLeft);
  column->addStretch(1);
  return box;
}

QWidget* DetailPanel::build_bot_hits(const LoadedDetail& d) {
  if (d.detail.bot_hits.empty())
    return ui::titled_note(icon("bot"), tr_key("crawl.detail.bot_hits.empty.title"),
                           tr_key("crawl.detail.bot_hits.empty.body"));
  auto [area, column] = scroll_column("detail-bot-hits", "crawl.detail_tab.bot_hits");
  column->setSpacing(0);
  QWidget* inner = area->widget();
  const auto& hits = d.detail.bot_hits;
  // The widths are worked out once from all hits and handed to the header and to each row; they
  // are separate widgets, and their columns line up just because they share these numbers.
  const auto widths = url_bot_hit_columns(hits);
  column->addWidget(url_bot_hit_header(widths, inner));
  for (std::size_t i = 0; i < hits.size(); ++i)
    column->addWidget(url_bot_hit_row(i, hits[i], hits.size(), widths, inner));
  return area;
}

}  // namespace brinvalk::desktop::screens::crawl::detail
