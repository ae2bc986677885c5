/*
 * Lets the user type a title, description and URL and shows the resulting snippet beside them,
 * above a table of the crawl's pages. Edits, the device buttons and a language change lead to
 * update_preview, which asks the backend for the snippet and pushes the result into the meters,
 * buttons and card. The table has its own path: load_pages fetches records through loads_, then
 * fills the model and renews the heading from the model's count. The constructor builds the
 * widgets first and connects the inputs after that, because update_preview uses nearly all of
 * them.
 */
#include "screens/serp/serp_screen.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include "app/background.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/serp/length_meter.hpp"
#include "screens/serp/serp_model.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/screen_header.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_roles.hpp"
#include "ui/themed_colours.hpp"

namespace brinvalk::desktop::screens::serp {
namespace {

QLabel* text_label(ui::ThemedColours& colours, int px, QFont::Weight weight, std::string role, QWidget* parent) {
  return colours.text(ui::plain_label(QString(), px, weight, std::nullopt, parent), std::move(role));
}

QLineEdit* field(ui::ThemedColours& colours, QVBoxLayout* column, const char* label_key, const QString& id,
                 QWidget* parent) {
  // Keyed, so a change of language reaches the label and the input's name.
  auto* label = keyed(text_label(colours, 12, QFont::Normal, "foreground", parent), label_key);
  auto* input = new QLineEdit(parent);
  input->setObjectName(id);
  label->setBuddy(input);
  // This comes on top of the column's own spacing of 4, so a label stands further from the field
  // above it than from its own input.
  column->addSpacing(4);
  column->addWidget(label);
  column->addWidget(input);
  return input;
}

}  // namespace

// The table says its heading, count included.
void SerpScreen::set_heading(const QString& text) {
  heading_->setText(text);
  table_->setAccessibleName(text);
}

SerpScreen::SerpScreen(backend::BackendHandle backend, QWidget* parent)
    : ScreenPage(app::ScreenId::Serp, std::move(backend), parent), model_(new SerpModel(this)) {
  setObjectName("screen-Serp");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* screen_header = new ui::ScreenHeader({}, {}, nullptr, this);
  keyed(screen_header->title_label(), "serp.title");
  keyed(screen_header->subtitle_label(), "serp.subtitle");
  layout->addWidget(screen_header);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("serp-body");
  ui::keep_accessible_name(scroll, "serp.title");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  auto* top = new QHBoxLayout;
  top->setSpacing(24);
  auto* inputs = new QWidget(body);
  // The inputs keep this width and the preview, added with stretch 1, takes the rest, so the
  // meters' bars do not change length when the window is resized.
  inputs->setFixedWidth(420);
  auto* input_column = new QVBoxLayout(inputs);
  input_column->setContentsMargins(0, 0, 0, 0);
  input_column->setSpacing(4);
  url_ = field(colours_, input_column, "serp.field.url", "serp-url", inputs);
  url_->setPlaceholderText("https://example.com/page");
  // The sample texts are set before the inputs are connected, so they cause no preview run here;
  // the update_preview call at the end of the constructor shows them.
  url_->setText("https://www.example.com/products/tents/alpine-trailblazer");
  title_ = field(colours_, input_column, "serp.field.title", "serp-title", inputs);
  title_->setText("Alpine Trailblazer Tent | Tents | Example Outdoor");
  // The meter paints its label itself and has no QLabel to key, so changeEvent hands it the new
  // text when the language changes. The placeholders below are renewed there too.
  title_meter_ = new LengthMeter(tr_key("serp.field.title"), inputs);
  title_meter_->setObjectName("serp-title-meter");
  input_column->addWidget(title_meter_);
  description_ = field(colours_, input_column, "serp.field.description", "serp-description", inputs);
  description_->setText(
      "Lightweight four-season tent with a waterproof fly and quick pitch design. Free shipping on orders over 80 "
      "euro.");
  description_meter_ = new LengthMeter(tr_key("serp.field.description"), inputs);
  description_meter_->setObjectName("serp-description-meter");
  input_column->addWidget(description_meter_);
  input_column->addStretch(1);
  title_->setPlaceholderText(tr_key("serp.placeholder.title"));
  description_->setPlaceholderText(tr_key("serp.placeholder.description"));
  top->addWidget(inputs, 0, Qt::AlignTop);

  auto* preview = new QVBoxLayout;
  preview->setSpacing(12);
  auto* devices = new QHBoxLayout;
  devices->setSpacing(4);
  desktop_ = keyed(make_button("sp-d", {}, ButtonStyle::Plain, body), "serp.desktop");
  mobile_button_ = keyed(make_button("sp-m", {}, ButtonStyle::Plain, body), "serp.mobile");
  for (auto* b : {desktop_, mobile_button_}) {
    // A click on the button that is already down would uncheck it. The click handler ends in
    // update_preview, which sets both checked states from mobile_, so one of the two is down
    // afterwards.
    b->setCheckable(true);
    devices->addWidget(b);
  }
  devices->addStretch(1);
  // Connected to clicked and not to toggled: the setChecked calls in update_preview do not emit
  // clicked, so they cannot call set_mobile again.
  connect(desktop_, &QPushButton::clicked, this, [this] { set_mobile(false); });
  connect(mobile_button_, &QPushButton::clicked, this, [this] { set_mobile(true); });
  preview->addLayout(devices);
  card_ = new QFrame(body);
  card_->setObjectName("serp-card");
  colours_.style(card_, [](const ui::ThemeRoles& t) {
    // The id selector keeps the border on the card itself. A rule without a selector would also
    // reach the labels inside it and frame each of them.
    return QString("#serp-card{border:1px solid %1;border-radius:8px}").arg(t.role("border").name());
  });
  auto* card = new QVBoxLayout(card_);
  card->setContentsMargins(16, 16, 16, 16);
  card->setSpacing(2);
  auto* site = new QHBoxLayout;
  site->setSpacing(8);
  auto* dot = new QLabel(card_);
  // Half of 24 is the 12 px radius in the style below, which makes the square a circle; change the
  // two together.
  dot->setFixedSize(24, 24);
  colours_.style(dot, [](const ui::ThemeRoles& t) {
    return QString("background:%1;border-radius:12px").arg(t.role("muted.background").name());
  });
  site->addWidget(dot);
  auto* site_lines = new QVBoxLayout;
  site_lines->setSpacing(0);
  host_ = text_label(colours_, 12, QFont::Normal, "foreground", card_);
  host_->setObjectName("serp-host");
  path_ = text_label(colours_, 12, QFont::Normal, "muted.foreground", card_);
  path_->setObjectName("serp-path");
  site_lines->addWidget(host_);
  site_lines->addWidget(path_);
  site->addLayout(site_lines, 1);
  card->addLayout(site);
  shown_title_ = text_label(colours_, 20, QFont::Normal, "link", card_);
  shown_title_->setObjectName("serp-shown-title");
  // Without wrapping, a long title would demand its full width on one line and work against the
  // card's maximum width, which is 390 px in the mobile view.
  shown_title_->setWordWrap(true);
  shown_description_ = text_label(colours_, 14, QFont::Normal, "muted.foreground", card_);
  shown_description_->setObjectName("serp-shown-description");
  shown_description_->setWordWrap(true);
  card->addWidget(shown_title_);
  card->addWidget(shown_description_);
  preview->addWidget(card_);
  preview->addStretch(1);
  top->addLayout(preview, 1);
  column->addLayout(top);

  heading_ = text_label(colours_, 14, QFont::DemiBold, "foreground", body);
  heading_->setObjectName("serp-heading");
  auto* help = text_label(colours_, 12, QFont::Normal, "muted.foreground", body);
  keyed(help, "serp.crawled_help");
  table_ = new QTableView(body);
  table_->setObjectName("serp-pages");
  table_->setModel(model_);
  ui::tab_moves_on(table_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(24);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setMinimumHeight(360);
  auto* header = table_->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The two text columns share what the two fixed columns leave: in a viewport 1000 px wide, 300
  // go to the widths and 350 to each text column.
  header->setSectionResizeMode(SerpModel::ColAddress, QHeaderView::Stretch);
  header->setSectionResizeMode(SerpModel::ColTitle, QHeaderView::Stretch);
  header->setSectionResizeMode(SerpModel::ColTitlePx, QHeaderView::Fixed);
  header->setSectionResizeMode(SerpModel::ColDescPx, QHeaderView::Fixed);
  header->resizeSection(SerpModel::ColTitlePx, 150);
  header->resizeSection(SerpModel::ColDescPx, 150);
  column->addWidget(heading_);
  column->addWidget(help);
  column->addWidget(table_, 1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  // setText leaves the cursor at the end, which would scroll a long text so that its beginning is
  // hidden.
  for (auto* input : {title_, description_, url_}) input->setCursorPosition(0);
  // Must come after the widgets exist: textChanged also fires on setText, and update_preview would
  // then use pointers that are not set yet.
  for (auto* input : {title_, description_, url_}) connect(input, &QLineEdit::textChanged, this, [this] { update_preview(); });
  // Shows a count of 0 until the load started below has answered.
  set_heading(qs(i18n::translate_key("serp.crawled_pages", std::nullopt, {{"n", i18n::format_count(0)}})));
  update_preview();
  load_pages();
}

// Loads again on activation, since the pages may have changed while another screen was shown.
void SerpScreen::activated() { load_pages(); }

void SerpScreen::set_mobile(bool mobile) {
  mobile_ = mobile;
  update_preview();
}

void SerpScreen::load_pages() {
  auto b = backend();
  // The first function works on its own copy of the handle and touches no widget. The second gets
  // the finished rows and is the place where the model and heading change.
  loads_.run(
      [b] {
        backend::TableQuery query{"page_titles.all", "", std::nullopt};
        return page_width_rows(b->page_rows(query, 0, 400).rows);
      },
      [this](std::vector<SerpRow> rows) {
        model_->set_rows(std::move(rows));
        // Has to follow set_rows, because the count is read from the model. It counts the rows
        // kept from this answer, so with 350 of them the heading says 350 while the table shows
        // 300.
        set_heading(qs(i18n::translate_key("serp.crawled_pages", std::nullopt,
                                                 {{"n", i18n::format_count(model_->total_rows())}})));
      });
}

void SerpScreen::update_preview() {
  const auto title = title_->text().toStdString(), description = description_->text().toStdString(),
             url = url_->text().toStdString();
  // Measures text only, so it runs here on every edit.
  const auto snippet = backend()->serp_snippet(title, description, url, mobile_);
  const auto l = limits(mobile_);
  // The character count is taken from the typed text, whereas the pixel width comes from the
  // snippet. The limit depends on the device: 561 for a desktop title, 580 for a mobile one.
  title_meter_->set_value(character_count(title), static_cast<float>(snippet.title_px), l.title);
  description_meter_->set_value(character_count(description), static_cast<float>(snippet.description_px),
                                l.description);
  desktop_->setChecked(!mobile_);
  mobile_button_->setChecked(mobile_);
  card_->setMaximumWidth(l.card_width);
  // The host is cut from the URL as typed, but the path line from the snippet's display_url, which
  // is split at a different separator.
  host_->setText(qs(host_line(url)));
  path_->setText(qs(path_line(snippet.display_url)));
  shown_title_->setText(qs(snippet.title));
  shown_description_->setText(qs(snippet.description));
}

void SerpScreen::restyle() { colours_.apply(); }

void SerpScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    title_->setPlaceholderText(tr_key("serp.placeholder.title"));
    description_->setPlaceholderText(tr_key("serp.placeholder.description"));
    retranslate_keyed(this);
    title_meter_->set_label(tr_key("serp.field.title"));
    description_meter_->set_label(tr_key("serp.field.description"));
    retranslate_model(model_);
    // The heading contains a number, so it is put together again here with the current count
    // instead of being keyed.
    set_heading(qs(i18n::translate_key("serp.crawled_pages", std::nullopt,
                                             {{"n", i18n::format_count(model_->total_rows())}})));
    // Sets the meters' values again, which repaints them; their value text is translated while
    // painting.
    update_preview();
  }
  ScreenPage::changeEvent(event);
}

}  // namespace brinvalk::desktop::screens::serp
