/*
 * Lets the user pick two stored crawls, compares them in the background and shows the figures and
 * the changed URLs. Crawl lists arrive through reload_crawls and apply_crawls, which also settles
 * which pair is selected. Selections are positions in crawls_, so paths are used to carry them
 * over to a new list and to tell whether an answer still fits. The state lives in baseline_,
 * current_, running_ and result_; redraw turns it into widgets and has to follow each change to
 * them.
 */
#include "screens/compare/compare_screen.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <charconv>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/compare/compare_model.hpp"
#include "screens/compare/compare_texts.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/flow_layout.hpp"
#include "ui/icons.hpp"
#include "ui/main_window_handle.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_roles.hpp"
#include "ui/themed_colours.hpp"

namespace brinvalk::desktop::screens::compare {
namespace {

// What one background reload brings back: the list and the pair handed over, fetched together so
// that the pair is looked up in a list read just before it.
struct Loaded {
  std::vector<backend::CrawlHistoryRow> crawls;
  std::optional<std::pair<std::string, std::string>> pair;
};

QLabel* muted_label(ui::ThemedColours& colours, const QString& text, int px, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPixelSize(px);
  l->setFont(f);
  return colours.text(l, "muted.foreground");
}

QStringList labels_of(const std::vector<backend::CrawlHistoryRow>& crawls) {
  QStringList out;
  for (const auto& l : crawl_choice_labels(crawls)) out << qs(l);
  return out;
}

// No position, or one past the end, gives no path, so callers can pass a selection on unchecked.
std::optional<std::string> path_at(const std::vector<backend::CrawlHistoryRow>& crawls,
                                   std::optional<std::size_t> i) {
  if (i && *i < crawls.size()) return crawls[*i].path;
  return std::nullopt;
}

// The reverse of path_at; a path missing from the list gives no position. With a path listed
// twice, the first one counts.
std::optional<std::size_t> position_of(const std::vector<backend::CrawlHistoryRow>& crawls,
                                       const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  for (std::size_t i = 0; i < crawls.size(); ++i)
    if (crawls[i].path == *path) return i;
  return std::nullopt;
}

}  // namespace

CompareScreen::CompareScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Compare, std::move(backend), parent), model_(new CompareModel(this)) {
  setObjectName("screen-Compare");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new ui::ScreenHeader(tr_key("compare.title"), tr_key("compare.subtitle"), nullptr, this);
  layout->addWidget(header_);

  auto* toolbar = new QFrame(this);
  toolbar->setObjectName("cmp-toolbar");
  colours_.style(toolbar, [](const ui::ThemeRoles& t) {
    return QString("#cmp-toolbar{border-bottom:1px solid %1}").arg(t.role("border").name());
  });
  // Wraps rather than squeezing the pickers when their crawls' names are long.
  auto* bar = new ui::FlowLayout(toolbar, 8);
  bar->setContentsMargins(20, 10, 20, 10);
  pick_a_ = new ui::ChoiceButton("cmp-a", std::nullopt, tr_key("compare.choose"), {}, toolbar);
  pick_b_ = new ui::ChoiceButton("cmp-b", std::nullopt, tr_key("compare.choose"), {}, toolbar);
  go_ = make_button("cmp-go", tr_key("compare.go"), ButtonStyle::Main, toolbar);
  baseline_label_ = muted_label(colours_, tr_key("compare.baseline"), 14, toolbar);
  vs_label_ = muted_label(colours_, tr_key("compare.vs"), 14, toolbar);
  bar->addWidget(baseline_label_);
  bar->addWidget(pick_a_);
  bar->addWidget(vs_label_);
  bar->addWidget(pick_b_);
  bar->addWidget(go_);
  for (QWidget* w : std::initializer_list<QWidget*>{baseline_label_, pick_a_, vs_label_, pick_b_, go_})
    bar->setAlignment(w, Qt::AlignVCenter);
  layout->addWidget(toolbar);
  connect(pick_a_, &ui::ChoiceButton::chosen, this, &CompareScreen::choose_baseline);
  connect(pick_b_, &ui::ChoiceButton::chosen, this, &CompareScreen::choose_current);
  connect(go_, &QPushButton::clicked, this, &CompareScreen::run_comparison);

  body_ = new QStackedWidget(this);
  layout->addWidget(body_, 1);
  result_area_ = new QScrollArea(body_);
  result_area_->setObjectName("cmp-result");
  ui::keep_accessible_name(result_area_, "compare.title");
  result_area_->setWidgetResizable(true);
  result_area_->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(result_area_);
  result_layout_ = new QVBoxLayout(inner);
  result_layout_->setContentsMargins(20, 16, 20, 16);
  result_layout_->setSpacing(10);
  heading_ = new QLabel(inner);
  heading_->setObjectName("cmp-heading");
  QFont hf = heading_->font();
  hf.setPixelSize(14);
  hf.setWeight(QFont::DemiBold);
  heading_->setFont(hf);
  truncated_ = muted_label(colours_, {}, 12, inner);
  truncated_->setObjectName("cmp-truncated");
  table_ = new QTableView(inner);
  table_->setObjectName("cmp-changes");
  table_->setModel(model_);
  ui::tab_moves_on(table_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(26);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setTextElideMode(Qt::ElideRight);
  table_->horizontalHeader()->setSectionResizeMode(CompareModel::ColAddress, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(CompareModel::ColChange, QHeaderView::Fixed);
  table_->horizontalHeader()->resizeSection(CompareModel::ColChange, 280);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  result_layout_->addWidget(heading_);
  result_layout_->addWidget(truncated_);
  result_layout_->addWidget(table_, 1);
  result_layout_->addStretch(0);  // takes the room when there is no change list
  result_area_->setWidget(inner);
  body_->addWidget(result_area_);
  // The empty state is put in front first. Otherwise the blank result page would show until the
  // list arrives.
  redraw();
  reload_crawls();
}

// The list may have changed while another screen was open; apply_crawls keeps the selection on the
// same crawls.
void CompareScreen::activated() { reload_crawls(); }

void CompareScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  ScreenPage::changeEvent(event);
}

// The result, the empty state and the stats are drawn again with the theme.
void CompareScreen::restyle() {
  colours_.apply();
  redraw();
}

// The pickers' entries need no update, since they consist of URL, creation time and id. The stats,
// the heading and the empty state are built with fixed texts, which is why redraw comes last.
void CompareScreen::retranslate() {
  header_->set_title(tr_key("compare.title"));
  header_->set_subtitle(tr_key("compare.subtitle"));
  baseline_label_->setText(tr_key("compare.baseline"));
  vs_label_->setText(tr_key("compare.vs"));
  pick_a_->set_fallback(tr_key("compare.choose"));
  pick_b_->set_fallback(tr_key("compare.choose"));
  retranslate_model(model_);
  redraw();
}

// For "compare=1,0" the value "1,0" splits at the comma into a = 1 for the baseline and b = 0 for
// the current crawl. False means the key is not ours or the value has no comma or no number on one
// side. Positions are not checked against the list here, as it may not be loaded yet; apply_crawls
// does that.
bool CompareScreen::stage(std::string_view key, std::string_view value) {
  if (key != "compare") return false;
  const auto comma = value.find(',');
  std::size_t a = 0, b = 0;
  if (comma == std::string_view::npos ||
      std::from_chars(value.data(), value.data() + comma, a).ec != std::errc{} ||
      std::from_chars(value.data() + comma + 1, value.data() + value.size(), b).ec != std::errc{})
    return false;
  staged_ = std::pair(a, b);
  // With a list at hand the choice takes effect at once, else it waits in staged_ for the first
  // load. The argument is a copy, so apply_crawls can move it into crawls_.
  if (loaded_) apply_crawls(crawls_, std::nullopt);
  return true;
}

void CompareScreen::reload_crawls() {
  // The job holds its own copy of the handle and does not touch the screen's members.
  auto b = backend();
  lists_.run(
      [b] { return Loaded{b->crawl_history(), b->take_compare_pair()}; },
      [this](Loaded loaded) {
        // A pair kept from a dropped reload is used unless this reload brought a newer one. It is
        // cleared either way, so it cannot start a second comparison later.
        auto pair = std::exchange(handed_pair_, std::nullopt);
        if (loaded.pair) pair = std::move(loaded.pair);
        apply_crawls(std::move(loaded.crawls), std::move(pair));
      },
      // A pair a dropped answer took from the backend goes to the next one.
      [this](auto&&... unshown) { (keep_handed_pair(std::move(unshown.pair)), ...); });
}

void CompareScreen::keep_handed_pair(std::optional<std::pair<std::string, std::string>> pair) {
  // An answer without a pair must not wipe out one kept earlier.
  if (pair) handed_pair_ = std::move(pair);
}

void CompareScreen::apply_crawls(std::vector<backend::CrawlHistoryRow> crawls,
                                 std::optional<std::pair<std::string, std::string>> pair) {
  // A choice follows its crawl, not its place: a crawl that lands at the head
  // of the list meanwhile (a scheduled run, a crawl started elsewhere) moves
  // the others down, and kept positions would name other crawls than the
  // pair picked and compared.
  const auto base_path = path_at(crawls_, baseline_), cur_path = path_at(crawls_, current_);
  // The paths of the old selection have to be read before this line, because baseline_ and
  // current_ are positions in the list being replaced.
  crawls_ = std::move(crawls);
  loaded_ = true;
  pick_a_->set_entries(labels_of(crawls_));
  pick_b_->set_entries(labels_of(crawls_));
  // Three sources are tried in turn: a pair handed over, then a staged one, then the crawls
  // selected so far. The staged pair is taken out here even if it turns out not to fit.
  std::optional<std::pair<std::size_t, std::size_t>> chosen = std::exchange(staged_, std::nullopt);
  if (pair) {
    const auto a = find_crawl_entry(crawls_, pair->first), b = find_crawl_entry(crawls_, pair->second);
    // Both crawls must be found; with one of them missing, a staged pair or the old selection
    // stands.
    if (a && b) chosen = std::pair(*a, *b);
  }
  // Staged positions come from outside and may exceed the list. Such a pair is passed over, and
  // the selection so far is kept.
  if (chosen && chosen->first < crawls_.size() && chosen->second < crawls_.size()) {
    baseline_ = chosen->first;
    current_ = chosen->second;
    redraw();
    run_comparison();
    return;
  }
  // With B as baseline at 1 and A as current at 0, a new crawl C at the head gives the list C, A,
  // B, and the positions become 2 and 1. The same two crawls stay selected, and a result on show
  // stays valid.
  baseline_ = position_of(crawls_, base_path);
  current_ = position_of(crawls_, cur_path);
  // The figures on show are of that pair: without one of its crawls they
  // would stand under other names.
  if ((base_path && !baseline_) || (cur_path && !current_)) drop_result();
  // Applies when neither side has a crawl. Position 1 becomes the baseline and 0 the current
  // crawl; the comparison itself waits for the button.
  if (!baseline_ && !current_ && crawls_.size() >= 2) {
    baseline_ = 1;
    current_ = 0;
  }
  redraw();
}

void CompareScreen::choose_baseline(std::size_t i) { choose(baseline_, i); }

void CompareScreen::choose_current(std::size_t i) { choose(current_, i); }

// Takes baseline_ or current_ by reference, so both pickers follow one rule. A position past the
// list changes nothing, and the redraw sets the picker back to the selection that holds.
void CompareScreen::choose(std::optional<std::size_t>& choice, std::size_t i) {
  if (i >= crawls_.size()) return redraw();
  // The figures shown are of the pair compared: another pair shows none
  // until it is compared.
  if (choice != i) drop_result();
  // Picking the same entry again gets here with the result still in place.
  choice = i;
  redraw();
}

// Clears the figures, the rows and the stat strips together. It does not switch pages, so callers
// redraw afterwards.
void CompareScreen::drop_result() {
  result_.reset();
  model_->set_rows({});
  // deleteLater leaves the widget alive until the event loop runs again; the pointer is cleared
  // below so that show_result does not use or delete it a second time.
  if (stats_ != nullptr) stats_->deleteLater();
  stats_ = nullptr;
}

void CompareScreen::run_comparison() {
  // Needs both sides and allows one comparison at a time; a call in any other state does nothing.
  if (!baseline_ || !current_ || running_) return;
  running_ = true;
  // The stat strips may stay for now: without a result, redraw brings the empty state to the
  // front, and show_result replaces them.
  result_.reset();
  model_->set_rows({});
  // Copies of the paths, since a reload may move or remove these crawls while the comparison runs.
  const auto first = crawls_[*baseline_].path, second = crawls_[*current_].path;
  redraw();
  auto b = backend();
  app::run_in_background(this, [b, first, second] { return b->compare_crawls(first, second); },
                         [this, first, second](backend::Expected<backend::ComparisonResult> answer) {
                           // Cleared before anything else, so that the redraw below enables the
                           // button again after success, failure or a dropped answer.
                           running_ = false;
                           // A comparison that ended while the window was in the background
                           // is announced on the desktop.
                           app::FinishedJob job;
                           job.kind = app::FinishedJob::Kind::Compare;
                           // Has to be read before the answer is moved into result_.
                           job.succeeded = answer.has_value();
                           app::with_main_window(std::move(job));
                           // Dropped when the pickers moved on meanwhile.
                           const bool asked =
                               path_at(crawls_, baseline_) == first && path_at(crawls_, current_) == second;
                           // An answer for a pair no longer selected is dropped without a word,
                           // while an error is reported whatever is selected now. For a swapped
                           // answer with baseline 0 and current 1, the pickers end up at 1 and 0.
                           if (answer && asked) {
                             // The older crawl is always the baseline: the pickers follow,
                             // or they would name each figure's crawl the other way round.
                             if (answer->swapped) std::swap(baseline_, current_);
                             result_ = std::move(*answer);
                           }
                           else if (!answer) notify(this, ui::NotificationKind::Error, qs(answer.error()));
                           redraw();
                         });
}

// Brings the pickers, the button and the visible page in line with the state. It can be called at
// any time and starts no work.
void CompareScreen::redraw() {
  pick_a_->set_selected(baseline_);
  pick_b_->set_selected(current_);
  go_->setText(tr_key(running_ ? "compare.comparing" : "compare.go"));
  go_->setEnabled(baseline_ && current_ && !running_);
  // An empty state built earlier stays in the stack behind the result page and is replaced the
  // next time there is no result.
  if (result_) return show_result();
  // Built anew each time, because its texts and the icon's colour are fixed when it is made. The
  // old one leaves the stack at once, though its deletion waits for the event loop.
  if (empty_ != nullptr) {
    body_->removeWidget(empty_);
    empty_->deleteLater();
  }
  empty_ = ui::empty_state(ui::lucide_icon("git-compare", ui::current_theme().role("muted.foreground"), 32),
                           tr_key("compare.empty.title"), tr_key(running_ ? "compare.comparing" : "compare.empty.body"),
                           body_);
  empty_->setObjectName(running_ ? "cmp-running" : "cmp-empty");
  body_->addWidget(empty_);
  body_->setCurrentWidget(empty_);
}

// Needs result_ to be set. It is also called for a new theme or language, so it must work
// repeatedly on the same result.
void CompareScreen::show_result() {
  const auto& r = *result_;
  const auto& t = ui::current_theme();
  const auto stat = [](const char* key, std::uint64_t v, const QColor& colour) {
    return ui::StatItem{tr_key(key), qs(i18n::format_count(v)), v != 0, colour};
  };
  const QColor added = t.role("info.background"), changed = t.role("warning.background"),
               error = t.role("danger.background"), good = t.role("success.background");
  // The strips carry finished texts and colours, so they are replaced as a group instead of
  // updated.
  if (stats_ != nullptr) stats_->deleteLater();
  stats_ = new QWidget(result_area_->widget());
  stats_->setObjectName("cmp-stats");
  auto* rows = new QVBoxLayout(stats_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  rows->addWidget(ui::stat_strip({stat("compare.stat.baseline_urls", r.baseline_urls, {}),
                                  stat("compare.stat.current_urls", r.current_urls, {}),
                                  stat("compare.stat.new_urls", r.new_urls, added),
                                  stat("compare.stat.removed_urls", r.removed_urls, error)},
                                 stats_));
  rows->addWidget(ui::stat_strip({stat("compare.stat.titles_changed", r.titles_changed, changed),
                                  stat("compare.stat.content_changed", r.content_changed, changed),
                                  stat("compare.stat.status_changed", r.status_changed, changed)},
                                 stats_));
  // The issues strip appears when there is something to tell; with both counts at zero it is left
  // out.
  if (r.issues_fixed + r.issues_new != 0)
    rows->addWidget(ui::stat_strip({stat("compare.stat.issues_fixed", r.issues_fixed, good),
                                    stat("compare.stat.issues_new", r.issues_new, error)},
                                   stats_));
  // Fixed heights leave the spare room to the table, which is the item with a stretch factor.
  for (auto* strip : stats_->findChildren<QWidget*>("stat-strip"))
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stats_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  result_layout_->insertWidget(0, stats_);
  model_->set_rows(r.rows);
  // The row list may be cut short, and it also holds new and removed URLs, so the larger number
  // goes in the heading. 500 rows of 1200 changed URLs give a heading of 1200 and the note "500 of
  // 1200"; 30 rows with 20 changed URLs give 30 and no note.
  const auto total = std::max<std::uint64_t>(r.rows.size(), r.changed_urls);
  const bool any = !r.rows.empty();
  // Without rows, heading, table and note are hidden, and the stretch at the end of the layout
  // keeps the strips at the top.
  heading_->setVisible(any);
  table_->setVisible(any);
  heading_->setText(qs(i18n::translate_key("compare.changes.heading", std::nullopt, {{"n", i18n::format_count(total)}})));
  truncated_->setVisible(any && r.rows.size() < r.changed_urls);
  truncated_->setText(qs(i18n::translate_key(
      "crawl.grid.truncated", std::nullopt,
      {{"shown", i18n::format_count(r.rows.size())}, {"total", i18n::format_count(r.changed_urls)}})));
  body_->setCurrentWidget(result_area_);
}

}  // namespace brinvalk::desktop::screens::compare
