#include "screens/ai_pages/ai_pages_screen.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <charconv>

#include "app/tab_extras.hpp"
#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "labels/screen_lists.hpp"
#include "screens/ai_pages/card_detail.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui/blocks.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {

using crawl::tables::Job;
using crawl::tables::JobInfo;
using namespace std::chrono_literals;

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

constexpr std::array<std::string_view, kStripFilters> kFilterKeys{
    "ai_pages.filter.all",       "ai_pages.filter.products",   "ai_pages.filter.missing",
    "ai_pages.filter.not_found", "ai_pages.filter.feed_ready", "ai_pages.filter.proposals"};

// "name:N" with an optional "+"; anything else counts as 0.
std::uint64_t command_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

AiPagesScreen::AiPagesScreen(app::ScreenId id, backend::BackendHandle backend, QWidget* parent, JobRunner runner,
                             Clock clock)
    : ScreenPage(id, backend, parent), runner_(std::move(runner)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      model_(new CardsModel(backend, runner_, this)), groups_(new ui::TabStrip("ai-tabs", 13, 34, this)),
      filters_(new ui::TabStrip("ai-strip", 13, 34, this)), search_(new QLineEdit(this)),
      pages_(new QStackedWidget(this)), table_(new crawl::tables::PagedTable(model_, this)),
      detail_panel_(new CardDetailPanel(this)), busy_(nullptr), scenarios_model_(new ScenariosModel(this)),
      tests_search_(new QLineEdit(this)), scenarios_table_(new QTableView(this)) {
  setObjectName("screen-AiPages");
  last_result_ = clock_();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* actions = new QWidget(this);
  auto* action_row = new QHBoxLayout(actions);
  action_row->setContentsMargins(0, 0, 0, 0);
  busy_ = new app::Spinner(ui::theme_colours(palette()).muted_foreground, actions);
  action_row->addWidget(busy_);
  const auto button = [&](const char* id, std::string_view label, const QString& hint, auto slot) {
    auto* b = new QPushButton(tr_key(label), actions);
    b->setObjectName(id);
    b->setToolTip(hint);
    connect(b, &QPushButton::clicked, this, slot);
    action_row->addWidget(b);
  };
  const auto keys_hint = [](std::string_view key, const char* keys) {
    return QString::fromStdString(i18n::translate_key(key, std::nullopt, {{"keys", keys}}));
  };
  button("ai-copy", "ai_pages.copy.action", tr_key("ai_pages.copy.hint"), [this] { open_copy_dialog(); });
  button("ai-export", "ai_pages.action.export", keys_hint("ai_pages.action.export.hint", "Ctrl⇧D"),
         [this] { open_export_dialog(); });
  button("ai-build", "ai_pages.action.build", keys_hint("ai_pages.action.build.hint", "Ctrl⇧B"),
         [this] { start_card_build(); });
  column->addWidget(new ui::ScreenHeader(tr_key("ai_pages.title"), tr_key("ai_pages.subtitle"), actions, this));
  column->addWidget(groups_);

  auto* cards = new QWidget(pages_);
  auto* cards_column = new QVBoxLayout(cards);
  cards_column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->addWidget(filters_, 1);
  search_->setObjectName("ai-search");
  search_->setPlaceholderText(tr_key("crawl.search.placeholder"));
  search_->setClearButtonEnabled(true);
  bar->addWidget(search_);
  cards_column->addLayout(bar);
  auto* split = new QSplitter(Qt::Horizontal, cards);
  split->addWidget(table_);
  split->addWidget(detail_panel_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  cards_column->addWidget(split, 1);
  pages_->addWidget(cards);
  auto* tests = new QWidget(pages_);
  auto* tests_column = new QVBoxLayout(tests);
  tests_column->setContentsMargins(0, 0, 0, 0);
  tests_search_->setObjectName("ai-tests-search");
  tests_search_->setPlaceholderText(tr_key("ai_pages.tests.search.placeholder"));
  tests_search_->setClearButtonEnabled(true);
  tests_column->addWidget(tests_search_);
  scenarios_table_->setObjectName("ai-scenarios");
  scenarios_table_->setModel(scenarios_model_);
  scenarios_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  scenarios_table_->setSelectionMode(QAbstractItemView::SingleSelection);
  scenarios_table_->setSortingEnabled(false);
  scenarios_table_->verticalHeader()->hide();
  for (int c = 0; c < 5; ++c) scenarios_table_->setColumnWidth(c, c == 0 || c == 4 ? 340 : c == 2 ? 150 : 110);
  tests_column->addWidget(scenarios_table_, 1);
  pages_->addWidget(tests);
  connect(tests_search_, &QLineEdit::textChanged, this, [this] { apply_scenarios(); });
  connect(scenarios_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            const auto& rows = scenarios_model_->rows();
            if (current.isValid() && static_cast<std::size_t>(current.row()) < rows.size())
              selected_scenario_ = rows[static_cast<std::size_t>(current.row())].scenario.id;
          });
  column->addWidget(pages_, 1);

  model_->set_on_reload_applied([this] { reload_applied(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { check_selection(); });
  connect(groups_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) { choose_tab(int(i)); });
  connect(filters_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) {
    if (active_tab_ == 0) {
      select_filter(static_cast<std::uint8_t>(std::min<std::size_t>(i, 5)));
    } else {
      tests_view_ = static_cast<int>(std::min<std::size_t>(i, 2));
      show_strips();
    }
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { set_cards_search(text); });
  connect(table_->view(), &crawl::tables::PagedTableView::row_selected, this,
          [this](int, crawl::tables::RowTarget target) {
            if (target.url && target.url != selected_url_) select_card(target.url);
          });
  // A sort change reloads through the model; the selection follows the reload.
  connect(detail_panel_, &CardDetailPanel::section_chosen, this, [this](int s) {
    detail_section_ = s;
    show_detail();
  });
  connect(detail_panel_, &CardDetailPanel::decide, this,
          [this](const QString& url, const QString& key, bool accept) {
            decide_proposal(url.toStdString(), key.toStdString(), accept);
          });
  connect(detail_panel_, &CardDetailPanel::accept_all, this, [this] { accept_all_proposals(); });
  show_strips();
  show_detail();
  show_busy();
}

void AiPagesScreen::activated() {
  reload_cards();
  if (active_tab_ == 1) reload_scenarios();
  fetch_export_defaults();
}

void AiPagesScreen::fetch_export_defaults() {
  Job job = [backend = backend(), this]() {
    auto defaults = backend->cards_export_defaults();
    return std::function<void()>([this, defaults = std::move(defaults)] { export_defaults_ = defaults; });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::show_busy() { busy_->setVisible(building_ || running_exports_ > 0); }

void AiPagesScreen::start_card_build() {
  if (building_) return;
  building_ = true;
  show_busy();
  Job job = [backend = backend(), this]() {
    auto built = backend->build_cards();
    return std::function<void()>([this, built = std::move(built)] {
      building_ = false;
      show_busy();
      if (!built) {
        notify_error(built.error());
        return;
      }
      notify_success(i18n::translate_with_args("ai_pages.notice.built", built->cards));
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

ExportDialog* AiPagesScreen::open_export_dialog() {
  // Asked once; it answers from memory.
  if (export_folder_.empty()) export_folder_ = backend()->ai_export_dir();
  export_form_.folder = export_folder_;
  if (export_defaults_) fill_export_form(export_form_, *export_defaults_);
  auto* dialog = new ExportDialog(export_form_, export_folder_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &ExportDialog::export_requested, this,
          [this, dialog](const core::CardsExportOptions& options, const QString& folder) {
            export_form_ = dialog->texts();
            run_export(options, folder.toStdString());
          });
  connect(dialog, &QDialog::rejected, this, [this, dialog] { export_form_ = dialog->texts(); });
  dialog->open();
  return dialog;
}

void AiPagesScreen::run_export(const core::CardsExportOptions& options, const std::string& folder) {
  export_defaults_ = options;
  ++running_exports_;
  show_busy();
  Job job = [backend = backend(), options, folder, this]() {
    auto written = backend->export_cards(options, folder);
    return std::function<void()>([this, folder, written = std::move(written)] {
      --running_exports_;
      show_busy();
      if (!written) {
        notify_error(written.error());
        return;
      }
      notify_success(i18n::translate_with_args("ai_pages.notice.exported", *written,
                                               {{"n", i18n::format_count(*written)}, {"dir", folder}}));
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

std::vector<backend::CrawlHistoryRow> other_crawls(std::vector<backend::CrawlHistoryRow> crawls) {
  std::erase_if(crawls, [](const backend::CrawlHistoryRow& row) { return row.is_current; });
  return crawls;
}

CopyDialog* AiPagesScreen::open_copy_dialog() {
  auto others = other_crawls(backend()->crawl_history());
  if (others.empty()) {
    notify_error(i18n::translate_key("ai_pages.copy.none"));
    return nullptr;
  }
  auto* dialog = new CopyDialog(std::move(others), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] { run_copy(dialog->chosen().path); });
  dialog->open();
  return dialog;
}

void AiPagesScreen::run_copy(const std::string& crawl_path) {
  Job job = [backend = backend(), crawl_path, this]() {
    auto copied = backend->copy_cards_from_crawl(crawl_path);
    return std::function<void()>([this, copied = std::move(copied)] {
      if (!copied) {
        notify_error(copied.error());
      } else {
        notify_success(i18n::translate_key("ai_pages.copy.done", std::nullopt,
                                           {{"properties", i18n::format_count(copied->properties)},
                                            {"scenarios", i18n::format_count(copied->scenarios)}}));
      }
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::refresh() {
  if (++ticks_ % 5 != 0) return;
  const auto now = clock_();
  if (now < last_result_ || now - last_result_ < 15s || model_->loading() || building_) return;
  reload_cards();
  if (active_tab_ == 1) reload_scenarios();
}

void AiPagesScreen::reload_cards() { model_->reload(false); }

void AiPagesScreen::reload_scenarios() {
  Job job = [backend = backend(), this]() {
    auto scenarios = backend->card_scenarios();
    auto runs = backend->card_test_results();
    return std::function<void()>([this, scenarios = std::move(scenarios), runs = std::move(runs)]() mutable {
      // Failures empty the lists silently; the last answer to arrive wins.
      scenarios_ = scenarios ? std::move(*scenarios) : std::vector<core::CardScenario>{};
      runs_ = runs ? std::move(*runs) : std::vector<core::CardRun>{};
      sort_runs(runs_);
      const bool known = selected_scenario_ && std::any_of(scenarios_.begin(), scenarios_.end(), [&](const auto& s) {
                           return s.id == *selected_scenario_;
                         });
      if (!known)
        selected_scenario_ = scenarios_.empty() ? std::nullopt : std::optional<std::string>(scenarios_.front().id);
      if (compare_to_ >= runs_.size()) compare_to_ = runs_.empty() ? 0 : runs_.size() - 1;
      apply_scenarios();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::apply_scenarios() {
  std::optional<std::size_t> shown;
  if (!runs_.empty()) shown = chosen_run_ ? std::min(*chosen_run_, runs_.size() - 1) : runs_.size() - 1;
  const std::string search = tests_search_->text().toStdString();
  auto rows = scenario_rows(scenarios_, search, runs_, shown);
  std::optional<int> selected;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (selected_scenario_ && rows[i].scenario.id == *selected_scenario_) selected = static_cast<int>(i);
  const bool needle = !core::trim_unicode_ws(search).empty();
  if (!selected && needle) {
    selected_scenario_ = rows.empty() ? std::nullopt : std::optional<std::string>(rows.front().scenario.id);
    if (!rows.empty()) selected = 0;
  }
  const auto keep = selected_scenario_;
  scenarios_model_->set_rows(std::move(rows));
  if (selected) scenarios_table_->selectRow(*selected);
  selected_scenario_ = keep;
}

void AiPagesScreen::select_filter(std::uint8_t filter) {
  filter_ = std::min<std::uint8_t>(filter, 5);
  show_strips();
  model_->set_filter(filter_);
}

void AiPagesScreen::set_cards_search(const QString& text) {
  if (text == search_text_) return;
  search_text_ = text;
  // Stored as typed: the backend trims.
  model_->set_search(text.toStdString());
}

void AiPagesScreen::choose_tab(int tab) {
  active_tab_ = std::clamp(tab, 0, 1);
  pages_->setCurrentIndex(active_tab_);
  show_strips();
  // Back on Cards nothing reloads.
  if (active_tab_ == 1) reload_scenarios();
}

void AiPagesScreen::reload_applied() {
  last_result_ = clock_();
  const auto& q = model_->query();
  const AppliedQuery applied{q.filter, q.sort, q.descending, q.search};
  query_changed_ = !last_applied_ || *last_applied_ != applied;
  last_applied_ = applied;
  show_strips();
  if (model_->error_message() || model_->total_rows() == 0) {
    selection_pending_ = false;
    selected_url_.reset();
    detail_.reset();
    load_card_detail();
    return;
  }
  // The rows follow in the first window; the selection is decided then.
  selection_pending_ = true;
}

void AiPagesScreen::check_selection() {
  if (!selection_pending_) return;
  const core::Card* first = model_->row_at(0);
  if (!first) return;
  selection_pending_ = false;
  const std::uint64_t total = model_->total_rows();
  const std::uint64_t page = std::min(total, kFirstPage);
  bool lost = query_changed_ || !selected_url_;
  if (!lost && total <= kFirstPage) {
    lost = true;
    for (std::uint64_t i = 0; i < page; ++i)
      if (const auto* r = model_->row_at(i); r && r->url == *selected_url_) lost = false;
  }
  if (lost) {
    selected_url_ = first->url;
    detail_.reset();
    load_card_detail();
    table_->view()->scrollToTop();
    table_->view()->selectRow(0);
  } else if (!detail_ && !detail_loading_) {
    load_card_detail();
  }
}

void AiPagesScreen::select_card(std::optional<std::string> url) {
  selected_url_ = std::move(url);
  detail_.reset();
  load_card_detail();
}

void AiPagesScreen::load_card_detail() {
  if (!selected_url_) {
    detail_.reset();
    detail_loading_ = false;
    show_detail();
    return;
  }
  detail_loading_ = true;
  show_detail();
  const std::string url = *selected_url_;
  Job job = [backend = backend(), url, this]() {
    auto answer = backend->card_detail(url, false);
    return std::function<void()>([this, url, answer = std::move(answer)]() mutable {
      // A card no longer selected keeps nothing of this answer.
      if (!selected_url_ || *selected_url_ != url) return;
      if (answer)
        detail_ = std::move(*answer);
      else
        detail_.reset();
      detail_loading_ = false;
      show_detail();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::decide_proposal(const std::string& url, const std::string& key, bool accept) {
  Job job = [backend = backend(), url, key, accept, this]() {
    auto done = backend->decide_card_proposal(url, key, accept);
    return std::function<void()>([this, accept, done = std::move(done)] {
      if (!done)
        notify_error(done.error());
      else
        notify_success(i18n::translate_key(accept ? "ai_pages.notice.accepted_one" : "ai_pages.notice.rejected"));
      load_card_detail();
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

void AiPagesScreen::accept_all_proposals() {
  if (!detail_) return;
  std::vector<std::string> keys = proposal_keys(detail_->properties);
  if (keys.empty()) return;
  Job job = [backend = backend(), url = detail_->url, keys = std::move(keys), this]() {
    std::uint64_t accepted = 0;
    std::optional<std::string> failure;
    for (const auto& key : keys) {
      auto done = backend->decide_card_proposal(url, key, true);
      if (!done) {
        failure = done.error();
        break;
      }
      ++accepted;
    }
    return std::function<void()>([this, accepted, failure] {
      if (failure)
        notify_error(*failure);
      else
        notify_success(i18n::translate_with_args("ai_pages.notice.accepted", accepted));
      // Also after a failure: the decisions made before it are stored.
      load_card_detail();
      reload_cards();
    });
  };
  runner_(this, JobInfo{}, std::move(job));
}

bool AiPagesScreen::handle_action(app::AppAction action) {
  using app::AppAction;
  const auto first_proposal = [this](bool accept) {
    if (!detail_) return;
    const auto proposals = proposals_of(*detail_);
    if (!proposals.empty()) decide_proposal(proposals.front()->url, proposals.front()->key, accept);
  };
  switch (action) {
    case AppAction::BuildCards: start_card_build(); return true;
    case AppAction::ExportCards: open_export_dialog(); return true;
    case AppAction::AcceptCardProposals: accept_all_proposals(); return true;
    case AppAction::AcceptCardProposal: first_proposal(true); return true;
    case AppAction::RejectCardProposal: first_proposal(false); return true;
    case AppAction::NextTab:
    case AppAction::PrevTab: {
      const int step = action == AppAction::NextTab ? 1 : -1;
      if (active_tab_ == 1) {
        tests_view_ = (tests_view_ + step + 3) % 3;
        show_strips();
      } else {
        const int at = filter_ >= 1 && filter_ <= 5 ? filter_ : 0;
        select_filter(static_cast<std::uint8_t>((at + step + 6) % 6));
      }
      return true;
    }
    default: return false;
  }
}

void AiPagesScreen::fit_columns() {
  if (active_tab_ == 1) {
    for (int c = 0; c < 5; ++c) scenarios_table_->resizeColumnToContents(c);
  } else {
    table_->view()->fit_columns();
  }
}

bool AiPagesScreen::stage(std::string_view key, std::string_view value) {
  if (key == "fit") return fit_columns(), true;
  if (key != "ai") return false;
  const auto colon = value.find(':');
  const std::string_view name = value.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
  const std::uint64_t n = command_number(rest);
  if (name == "tests") {
    tests_view_ = static_cast<int>(std::min<std::uint64_t>(n, 2));
    choose_tab(1);
  } else if (name == "cards") {
    choose_tab(0);
    select_filter(static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 5)));
  } else if (name == "find") {
    tests_search_->setText(QString::fromUtf8(rest.data(), static_cast<int>(rest.size())));
    apply_scenarios();
  } else if (name == "select" && active_tab_ == 1) {
    if (n < scenarios_model_->rows().size()) {
      selected_scenario_ = scenarios_model_->rows()[n].scenario.id;
      scenarios_table_->selectRow(static_cast<int>(n));
    }
  } else if (name == "select") {
    if (active_tab_ == 0 && n < model_->total_rows())
      if (const auto* row = model_->row_at(n)) {
        select_card(row->url);
        table_->view()->selectRow(static_cast<int>(n));
      }
  } else if (name == "dock") {
    if (active_tab_ == 0) {
      detail_section_ = static_cast<int>(std::min<std::uint64_t>(n, 2));
      show_detail();
    }
  } else {
    return false;
  }
  return true;
}

void AiPagesScreen::show_strips() {
  std::vector<ui::TabItem> groups(2);
  groups[0].label = i18n::translate_key("ai_pages.tab.cards");
  groups[1].label = i18n::translate_key("ai_pages.tab.tests");
  groups_->set_tabs(std::move(groups), static_cast<std::size_t>(active_tab_));
  std::vector<ui::TabItem> filters;
  if (active_tab_ == 0) {
    filters.resize(kStripFilters);
    for (std::size_t i = 0; i < kStripFilters; ++i) {
      filters[i].label = i18n::translate_key(kFilterKeys[i]);
      filters[i].count = model_->filter_counts()[i];
    }
    filters_->set_tabs(std::move(filters), filter_);
  } else {
    for (auto key : {"ai_pages.tests.scenarios", "ai_pages.tests.missing_here", "ai_pages.tests.compare.title"})
      filters.push_back({i18n::translate_key(key), std::nullopt, {}, std::nullopt});
    filters_->set_tabs(std::move(filters), static_cast<std::size_t>(tests_view_));
  }
  search_->setVisible(active_tab_ == 0);
}

void AiPagesScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    search_->setPlaceholderText(tr_key("crawl.search.placeholder"));
    tests_search_->setPlaceholderText(tr_key("ai_pages.tests.search.placeholder"));
    show_strips();
    show_detail();
  }
  ScreenPage::changeEvent(event);
}

void AiPagesScreen::show_detail() { detail_panel_->show_detail(detail_, detail_loading_, detail_section_); }

void AiPagesScreen::notify_error(const std::string& text) {
  ui::push_notification(window(), ui::NotificationKind::Error, QString::fromStdString(text));
}

void AiPagesScreen::notify_success(const std::string& text) {
  ui::push_notification(window(), ui::NotificationKind::Success, QString::fromStdString(text));
}

}  // namespace brinvalk::desktop::screens::ai_pages
