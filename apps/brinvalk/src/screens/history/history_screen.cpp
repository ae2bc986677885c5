/*
 * Builds the history page and carries out what its buttons ask for on stored crawls. A reload
 * fetches the rows, puts them in the model and lets apply_entries() open the row widgets, fit the
 * columns and choose between table and placeholder. The delegate's row buttons call the screen's
 * methods; deleting and renaming first ask through history_dialogs(), then run the backend call in
 * the background and end with a reload, whether it worked or not. loading_ picks the placeholder's
 * text, and deleting_all_ holds reloads back while a mass deletion runs.
 */
#include "screens/history/history_screen.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/history/history_delegate.hpp"
#include "screens/history/history_dialogs.hpp"
#include "screens/history/history_model.hpp"
#include "screens/history/history_texts.hpp"
#include "ui/blocks.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

constexpr int kCompactBelow = 1100;
constexpr int kHeaderPadding = 2 * 6 + 2;  // the sections' padding, and a pixel each side

// The tally of a mass deletion, filled in the background and reported afterwards. first_error is
// empty exactly when nothing failed.
struct DeleteAllOutcome {
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> first_error;
};

}  // namespace

HistoryScreen::HistoryScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::History, std::move(backend), parent),
      model_(new HistoryModel(this)),
      table_(new QTableView(this)),
      stack_(new QStackedWidget(this)),
      rename_input_(new QLineEdit(this)) {
  setObjectName("screen-History");
  // Stays hidden: it carries the current name to the rename dialog and receives the new one.
  rename_input_->hide();
  rename_input_->setObjectName("rename-input");
  rename_input_->setPlaceholderText(tr_key("history.rename.placeholder"));

  auto* actions = new QWidget(this);
  auto* actions_row = new QHBoxLayout(actions);
  actions_row->setContentsMargins(0, 0, 0, 0);
  delete_all_ = keyed(make_button("h-del-all", {}, ButtonStyle::Destructive, actions), "history.delete_all.button");
  auto* new_crawl = keyed(make_button("h-new", {}, ButtonStyle::Main, actions), "history.new_crawl");
  actions_row->addWidget(delete_all_);
  actions_row->addWidget(new_crawl);
  connect(delete_all_, &QPushButton::clicked, this, &HistoryScreen::confirm_delete_all);
  connect(new_crawl, &QPushButton::clicked, this, [this] { dispatch_in_window(this, app::AppAction::NewCrawl); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* screen_header = new ui::ScreenHeader({}, {}, actions, this);
  keyed(screen_header->title_label(), "history.title");
  keyed(screen_header->subtitle_label(), "history.subtitle");
  layout->addWidget(screen_header);
  layout->addWidget(stack_, 1);

  table_->setObjectName("history");
  ui::keep_accessible_name(table_, "history.title");
  table_->setModel(model_);
  // The view does not take ownership of its delegate, so the table is made its parent.
  table_->setItemDelegate(new HistoryDelegate(this, table_));
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(58);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  ui::tab_moves_on(table_);  // through the rows' buttons
  table_->setFrameShape(QFrame::NoFrame);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* header = table_->horizontalHeader();
  // The first call sets every section, so the stretch for the crawl column has to follow it. The
  // model must already be set, as the header has no sections before. fit_columns() gives the other
  // columns their widths and the crawl column takes what is left.
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionResizeMode(ColCrawl, QHeaderView::Stretch);
  header->setHighlightSections(false);
  QFont hf = header->font();
  hf.setPixelSize(12);
  hf.setWeight(QFont::Medium);
  header->setFont(hf);
  const auto& t = ui::current_theme();
  // The 6 px side padding is counted in kHeaderPadding; change both together, or header texts may
  // be cut.
  header->setStyleSheet(QString("QHeaderView::section{background:%1;color:%2;border:none;border-bottom:1px solid %3;"
                                "padding:4px 6px}")
                            .arg(t.role("table.head.background").name(), t.role("muted.foreground").name(),
                                 t.role("border").name()));
  stack_->addWidget(table_);
  show_state();
  reload_history();
}

void HistoryScreen::activated() { reload_history(); }

// A reload asked for while one runs waits for it and is the one shown: the
// running one may have read the list before a delete or rename ended.
void HistoryScreen::reload_history() {
  if (deleting_all_) return;  // their end reloads
  loading_ = true;
  show_state();
  // The load captures the backend handle and not the screen.
  auto b = backend();
  lists_.run([b] { return b->crawl_history(); }, [this](std::vector<backend::CrawlHistoryRow> rows) {
    // The rows go in and loading_ is cleared before apply_entries(), which reads both: an empty
    // list then shows the "empty" title and not the "loading" one.
    model_->set_entries(std::move(rows));
    loading_ = false;
    apply_entries();
  });
}

// Runs after the model's reset, which has removed the earlier row widgets.
void HistoryScreen::apply_entries() {
  open_row_widgets();
  fit_columns();
  show_state();
}

// The id cell and the row buttons are widgets of their own: built again, they
// take the texts of the current language.
void HistoryScreen::open_row_widgets() {
  for (int row = 0; row < model_->rowCount(); ++row)
    for (const int column : {ColId, ColActions}) {
      const auto index = model_->index(row, column);
      // Closed first, because opening an editor that already exists would keep the old widget and
      // its old texts. After a model reset there is none, and the call does nothing.
      table_->closePersistentEditor(index);
      table_->openPersistentEditor(index);
    }
}

// Rows win over the loading state: during a reload the old rows stay visible, and the loading
// placeholder appears only while the model is empty. The button to delete all crawls is hidden
// along with the table.
void HistoryScreen::show_state() {
  const bool empty = model_->rowCount() == 0;
  delete_all_->setVisible(!empty);
  if (!empty) {
    stack_->setCurrentWidget(table_);
    return;
  }
  // The placeholder is built anew because its text and object name depend on loading_.
  // removeWidget() only takes it out of the stack, so it has to be deleted separately.
  if (empty_ != nullptr) {
    stack_->removeWidget(empty_);
    empty_->deleteLater();
  }
  empty_ = ui::empty_state(ui::lucide_icon("database", ui::current_theme().role("muted.foreground"), 32),
                           tr_key(loading_ ? "history.loading" : "history.empty.title"), tr_key("history.empty.body"),
                           stack_);
  empty_->setObjectName(loading_ ? "history-loading" : "history-empty");
  stack_->addWidget(empty_);
  stack_->setCurrentWidget(empty_);
}

// Some widths depend on the rows and some on translated texts, so this runs after each load and
// each language change.
void HistoryScreen::fit_columns() {
  auto* header = table_->horizontalHeader();
  const auto& rows = model_->entries();
  header->resizeSection(ColId, 150);
  header->resizeSection(ColUrls, static_cast<int>(urls_column_width(rows, i18n::translate_key("history.col.urls"))));
  header->resizeSection(ColHealth, static_cast<int>(health_width(rows, i18n::translate_key("history.col.health"))));
  // At least the header's text with the section's padding: "Duration" needs
  // more than 60 px, and a right-aligned header is cut at its start.
  const auto at_least = [header](int column, int px) {
    // With a 60 px minimum, a header text of 52 px needs 52 + 14 = 66 and gets it; one of 40 px
    // needs 54 and the column stays at 60.
    const auto text = header->model()->headerData(column, Qt::Horizontal).toString();
    return std::max(px, header->fontMetrics().horizontalAdvance(text) + kHeaderPadding);
  };
  header->resizeSection(ColSize, at_least(ColSize, 70));
  header->resizeSection(ColDuration, at_least(ColDuration, 60));
  header->resizeSection(ColStatus, at_least(ColStatus, 110));
  // 270 px, or what the row's buttons need in a longer language.
  header->resizeSection(ColActions, std::max(270, HistoryDelegate::actions_width()));
  update_compact();
}

void HistoryScreen::update_compact() {
  // Goes by the width of the whole window, not of this page: at 1099 px the size and duration
  // columns are hidden, at 1100 they show. The crawl column stretches into the room they leave.
  compact_ = window()->width() < kCompactBelow;
  table_->setColumnHidden(ColSize, compact_);
  table_->setColumnHidden(ColDuration, compact_);
}

void HistoryScreen::resizeEvent(QResizeEvent* event) {
  ScreenPage::resizeEvent(event);
  update_compact();
}

void HistoryScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    rename_input_->setPlaceholderText(tr_key("history.rename.placeholder"));
    retranslate_keyed(this);
    // The placeholder is updated in place, even while the table covers it, since show_state() does
    // not run here.
    if (empty_) ui::set_empty_state_texts(empty_, tr_key(loading_ ? "history.loading" : "history.empty.title"),
                                         tr_key("history.empty.body"));
    retranslate_model(model_);
    // The row widgets hold texts set when they were built, so they are replaced; the columns are
    // then measured with the new language's texts.
    open_row_widgets();
    fit_columns();
  }
  ScreenPage::changeEvent(event);
}

// The resuming message appears before the backend has answered, so a failed resume shows an error
// after it. Only a successful switch moves the window to the crawl screen.
void HistoryScreen::open_crawl(const std::string& key, bool resume) {
  if (resume) notify(this, ui::NotificationKind::Success, tr_key("history.msg.resuming"));
  auto b = backend();
  app::switch_crawl(
      this, [b, key, resume] { return resume ? b->resume_stored_crawl(key) : b->open_stored_crawl(key); },
      [this](backend::Done done) {
        if (done) dispatch_in_window(this, app::AppAction::GoCrawl);
        else notify(this, ui::NotificationKind::Error, qs(done.error()));
      });
}

// The answer may come after the screen is gone, so it is held by a QPointer and checked before the
// backend is used.
void HistoryScreen::confirm_delete(const std::string& key, const std::string& url) {
  QPointer<HistoryScreen> self(this);
  history_dialogs()->confirm_delete(window(), url, [self, key] {
    if (!self) return;
    auto b = self->backend();
    app::run_in_background(self, [b, key] { return b->delete_crawl(key); }, [self](backend::Done done) {
      if (done) notify(self, ui::NotificationKind::Success, tr_key("history.msg.deleted"));
      else notify(self, ui::NotificationKind::Error, qs(done.error()));
      self->reload_history();
    });
  });
}

void HistoryScreen::confirm_delete_all() {
  // The keys are taken before the question is asked, so the crawls deleted are the ones counted in
  // the dialog, even if the list reloads while it is open.
  std::vector<std::string> keys;
  for (const auto& e : model_->entries()) keys.push_back(e.path);
  QPointer<HistoryScreen> self(this);
  history_dialogs()->confirm_delete_all(window(), keys.size(), [self, keys] {
    if (!self) return;
    self->deleting_all_ = true;  // no list load while the deletions run
    self->loading_ = true;
    auto b = self->backend();
    app::run_in_background(
        self,
        [b, keys] {
          DeleteAllOutcome out;
          // A failure does not stop the loop. Of five crawls with two failing, done is 3, failed
          // is 2, and first_error keeps the message of the earlier failure.
          for (const auto& key : keys) {
            auto done = b->delete_crawl(key);
            if (done) ++out.done;
            else {
              ++out.failed;
              if (!out.first_error) out.first_error = done.error();
            }
          }
          return out;
        },
        [self](DeleteAllOutcome out) {
          if (!out.first_error)
            notify(self, ui::NotificationKind::Success,
                   qs(i18n::translate_with_args("history.msg.deleted_all", out.done,
                                                {{"n", i18n::format_count(out.done)}})));
          else
            notify(self, ui::NotificationKind::Error,
                   qs(i18n::translate_key("history.msg.delete_all_partial", std::nullopt,
                                          {{"done", i18n::format_count(out.done)},
                                           {"failed", i18n::format_count(out.failed)},
                                           {"err", *out.first_error}})));
          // Must be cleared before the reload, which would otherwise return at once and leave the
          // deleted rows in the table.
          self->deleting_all_ = false;
          self->reload_history();
        });
  });
}

void HistoryScreen::start_rename(const std::string& key, const std::string& current) {
  // Set before asking, because the dialog takes its starting text from this input.
  rename_input_->setText(qs(current));
  QPointer<HistoryScreen> self(this);
  history_dialogs()->ask_rename(window(), rename_input_, [self, key](std::string name) {
    if (!self) return;
    auto b = self->backend();
    app::run_in_background(self, [b, key, name] { return b->rename_crawl(key, name); }, [self](backend::Done done) {
      if (done) notify(self, ui::NotificationKind::Success, tr_key("history.msg.renamed"));
      else notify(self, ui::NotificationKind::Error, qs(done.error()));
      self->reload_history();
    });
  });
}

// Copies the entry's id, not the cell's text, which is a short form made from the name.
void HistoryScreen::copy_id(const std::string& id) {
  QApplication::clipboard()->setText(qs(id));
  notify(this, ui::NotificationKind::Success, tr_key("history.id_copied"));
}

}  // namespace brinvalk::desktop::screens::history
