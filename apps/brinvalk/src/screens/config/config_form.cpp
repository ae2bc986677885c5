/*
 * Builds the crawl settings form and keeps it in step with the data behind it. Switches and most
 * choices write straight to config_, while typed fields, thresholds, the login method and the rule
 * rows go to state_; read_back joins the two into a new configuration or an error text. The
 * builders leave closures in retranslators_ and placeholder_setters_, which are run again on a
 * language change. Rule rows are tied to state_ by position, so each list of row widgets must keep
 * the length and order of its list in state_.
 */
#include "screens/config/config_form.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "i18n/translate.hpp"
#include "ui/choice_button.hpp"
#include "ui/form_rows.hpp"
#include "ui/icons.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_moves_on.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }
// An empty key means there is no help text, and the row is then built without a description.
std::optional<QString> tr_opt(std::string_view key) {
  if (key.empty()) return std::nullopt;
  return tr_key(key);
}

QStringList choice_entries(Choice c) {
  const auto& def = choice_def(c);
  QStringList out;
  for (std::size_t i = 0; i < def.count; ++i) out << tr_key(def.items[i]);
  return out;
}

QStringList entries_of(std::initializer_list<std::string_view> keys) {
  QStringList out;
  for (auto k : keys) out << tr_key(k);
  return out;
}

// The element name of a typed field's input: "f-max-urls" style, from its position.
QString field_id(Field f) {
  // A name is found by the numeric value of its Field, so the order here must be that of the enum.
  // A name forgotten after kFieldCount grows would compile and leave the last entry empty.
  static constexpr std::array<std::string_view, kFieldCount> kIds{
      "f-max-urls",   "f-max-depth", "f-max-redirects", "f-max-url-length", "f-max-page-size", "f-max-links",
      "f-max-query",  "f-threads",   "f-max-rps",       "f-timeout",        "f-retries",       "f-user-agent",
      "f-robots-ua",  "f-proxy",     "f-headers",       "f-include",        "f-exclude",       "f-cdn",
      "f-issue-hide", "f-rm-params", "f-regex-replace", "f-content-include", "f-content-exclude", "f-username",
      "f-password"};
  return qs(kIds[static_cast<std::size_t>(f)]);
}

// paired("sk", 2) gives "sk-2".
QString paired(std::string_view id, std::size_t index) { return qs(id) + "-" + QString::number(index); }

void retitle(QWidget* section, const QString& title, const std::optional<QString>& description) {
  // The widget passed in must be a ui::Section, as the cast is not checked. In its heading the
  // label named "section-title" takes the title, and other labels are taken for the description.
  auto* box = static_cast<ui::Section*>(section);
  auto labels = box->heading()->findChildren<QLabel*>();
  for (auto* l : labels) {
    if (l->objectName() == "section-title") l->setText(title);
    else if (description) l->setText(*description);
  }
}

}  // namespace

// One custom rule row: its widgets and its current position.
struct ConfigForm::RowWidgets {
  // Position in both the widget list and the list in state_. Signal handlers read it when they
  // run, since removing a row above moves this one up.
  std::size_t index = 0;
  // Set when the row is dropped. Handlers that still hold this record then leave state_ alone.
  bool removed = false;
  QWidget* root = nullptr;
  QLineEdit* name = nullptr;
  QLineEdit* text = nullptr;       // pattern or expression
  QLineEdit* attribute = nullptr;  // extractors
  QPlainTextEdit* code = nullptr;  // scripts
  ui::ChoiceButton* first = nullptr;
  // Stays null for extractor and script rows, which have one choice.
  ui::ChoiceButton* second = nullptr;
  QToolButton* remove = nullptr;
  // Name stems to which renumber_rows adds the position; a slot is empty where the row lacks that
  // control.
  std::array<std::string_view, 4> ids{};  // first, second, remove and name controls
};

// state_ is filled from the member config_, as the parameter has been moved from by then; config_
// therefore has to be declared before state_. Pages are built hidden, and the three calls at the
// end rely on all of them being there.
ConfigForm::ConfigForm(core::CrawlConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), state_(form_from_config(config_)),
      error_label_(new QLabel(this)), pages_(new QWidget(this)) {
  setObjectName("config-form");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  error_label_->setObjectName("cfg-error");
  error_label_->setTextFormat(Qt::PlainText);
  error_label_->setWordWrap(true);
  QPalette p = error_label_->palette();
  p.setColor(QPalette::WindowText, QColor(0xdc, 0x26, 0x26));
  error_label_->setPalette(p);
  error_label_->hide();
  col->addWidget(error_label_);
  col->addWidget(pages_);
  // One page shown at a time. Not a QStackedWidget: its layout sizes every
  // page by the tallest one once labels wrap.
  pages_->setObjectName("config-pages");
  auto* stack = new QVBoxLayout(pages_);
  stack->setContentsMargins(0, 0, 0, 0);
  for (std::uint32_t i = 0; i < kSectionCount; ++i) {
    // The place in pages_list_ is the section number that set_section compares with.
    pages_list_.push_back(build_page(i));
    pages_list_.back()->hide();
    stack->addWidget(pages_list_.back());
  }
  // Uses the two widgets that auth_page stores, so it cannot run before the pages are built.
  // apply_placeholders likewise needs the setters and rule rows the pages have left behind.
  show_auth_rows();
  apply_placeholders();
  set_section(0);
}

// The inputs go first, while the state their handlers write is still there.
ConfigForm::~ConfigForm() { delete pages_; }

void ConfigForm::set_section(std::uint32_t section) {
  // A number past the end shows the last section instead of none.
  section_ = std::min(section, kLastSection);
  for (std::size_t i = 0; i < pages_list_.size(); ++i) pages_list_[i]->setVisible(i == section_);
}

// Leaves both config_ and the typed texts as they are, so a failed attempt loses nothing and can
// be repeated.
tl::expected<core::CrawlConfig, std::string> ConfigForm::read_back() const { return config_from_form(state_, config_); }

// No text clears the error and hides its line. Showing one also scrolls it into view.
void ConfigForm::set_error(std::optional<std::string> text) {
  error_ = std::move(text);
  error_label_->setText(error_ ? qs(*error_) : QString());
  error_label_->setVisible(error_.has_value());
  if (!error_) return;
  // Apply sits under the longest sections, far below this line: scrolled
  // there, nothing else would say why nothing was saved. Once laid out.
  QTimer::singleShot(0, this, [this] {
    // Climbs to the nearest scroll area around the form; without one there is nothing to do. The
    // timer is bound to the form, so it does not fire after the form is gone.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        scroll->ensureWidgetVisible(error_label_);
        return;
      }
  });
}

void ConfigForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    apply_placeholders();
    // Nothing was saved: the error stays, told again in the new language.
    if (error_) {
      // The error is held as finished text and cannot be translated, so the form is converted
      // again to get the message anew. If the input has been corrected meanwhile, the error goes
      // away here.
      auto config = read_back();
      error_ = config ? std::nullopt : std::optional(config.error());
      error_label_->setText(error_ ? qs(*error_) : QString());
      error_label_->setVisible(error_.has_value());
    }
  }
  QWidget::changeEvent(event);
}

// Runs the closures left by the builders. Rule rows must not leave any there: they can be deleted,
// nothing here takes a closure out again, and it would be left with a dangling pointer. They are
// handled through renumber_rows instead.
void ConfigForm::retranslate() {
  for (auto& f : retranslators_) f();
  renumber_rows();  // the rows' labels and tooltips
}

// Runs at the end of construction, on a language change and after a rule row is added, since new
// rows are built without placeholders. Setting one again does no harm, and typed text is not
// touched.
void ConfigForm::apply_placeholders() {
  placeholder_locale_ = i18n::current_locale_code();
  for (auto& f : placeholder_setters_) f();
  const auto name = tr_key("config.custom.name_placeholder");
  for (auto& r : search_rows_) {
    r->name->setPlaceholderText(name);
    r->text->setPlaceholderText(tr_key("config.custom.search.pattern_placeholder"));
  }
  for (auto& r : extractor_rows_) {
    r->name->setPlaceholderText(name);
    r->text->setPlaceholderText(tr_key("config.custom.extract.expression_placeholder"));
    r->attribute->setPlaceholderText(tr_key("config.custom.extract.attribute_placeholder"));
  }
  for (auto& r : script_rows_) {
    r->name->setPlaceholderText(name);
    r->code->setPlaceholderText(tr_key("config.custom.script.code_placeholder"));
  }
}

// ---- control builders ----------------------------------------------------------

QWidget* ConfigForm::section_box(std::string_view title_key, std::string_view help_key, std::vector<QWidget*> rows,
                                 std::string_view literal_title) {
  // A literal title takes precedence over the key and is the same in all languages, so no closure
  // is registered for it. The help text of such a section would not be retranslated either.
  const QString title = literal_title.empty() ? tr_key(title_key) : qs(literal_title);
  auto* box = new ui::Section(title, tr_opt(help_key));
  for (auto* r : rows) box->add(r);
  // The closure keeps views of the keys, not copies. They must outlive the form, as string
  // literals do.
  if (literal_title.empty())
    retranslators_.push_back([box, title_key, help_key] { retitle(box, tr_key(title_key), tr_opt(help_key)); });
  return box;
}

QWidget* ConfigForm::switch_row(std::string_view id) {
  // The id must be one that find_switch knows, because the binding is used without a check. The
  // handlers keep the pointer, so the binding has to live as long as the form.
  const SwitchBinding* b = find_switch(id);
  auto* row = new ui::SwitchRow(qs(b->id), tr_key(b->label_key), tr_opt(b->help_key), b->get(config_));
  // Takes effect in config_ at once; a switch has no state that could fail in read_back.
  connect(row->switch_button(), &QAbstractButton::toggled, this, [this, b](bool on) { b->set(config_, on); });
  retranslators_.push_back([row, b] {
    row->label()->setText(tr_key(b->label_key));
    // The description exists if the row was built with a help text.
    if (row->description() && !b->help_key.empty()) row->description()->setText(tr_key(b->help_key));
    row->switch_button()->setAccessibleName(tr_key(b->label_key));
  });
  return row;
}

// Builds a row for any of the choices. The login method is the exception: it is kept in state_ and
// decides which other rows are visible, while the rest live in config_.
QWidget* ConfigForm::choice_row(Choice choice) {
  const auto& def = choice_def(choice);
  const std::size_t current = choice == Choice::AuthMethod ? static_cast<std::size_t>(state_.auth)
                                                           : choice_index(config_, choice);
  auto* button = new ui::ChoiceButton(qs(def.id), current, QString(), choice_entries(choice));
  // In a holder that takes the row's width, as the number inputs do.
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(button);
  line->addStretch(1);
  auto* row = new ui::SettingRow(tr_key(def.label_key), tr_opt(def.help_key), holder);
  connect(button, &ui::ChoiceButton::chosen, this, [this, button, choice](std::size_t item) {
    if (choice == Choice::AuthMethod) {
      // Keeps the cast below within the three items 0 to 2.
      if (item > 2) return;
      state_.auth = static_cast<AuthMethod>(item);
      button->set_selected(item);
      show_auth_rows();
      return;
    }
    set_choice(config_, choice, item);
    // Shows what config_ holds after the change, read back from it, and not simply the item
    // clicked.
    button->set_selected(choice_index(config_, choice));
  });
  retranslators_.push_back([row, button, choice, &def] {
    row->set_label(tr_key(def.label_key));
    if (row->description() && !def.help_key.empty()) row->description()->setText(tr_key(def.help_key));
    // The entries are finished texts, so the whole list is made again for the new language.
    button->set_entries(choice_entries(choice));
  });
  return row;
}

QLineEdit* ConfigForm::line_input(Field f) {
  const auto& def = field_def(f);
  // The text goes in before the signal is connected, so building the form does not write to
  // state_.
  auto* input = new QLineEdit(qs(state_.text(f)));
  input->setObjectName(field_id(f));
  if (def.kind == InputKind::Masked) input->setEchoMode(QLineEdit::Password);
  if (!def.placeholder.empty()) input->setPlaceholderText(qs(def.placeholder));
  // A translated placeholder is just registered here; apply_placeholders sets it for the first
  // time once all pages exist.
  if (!def.placeholder_key.empty())
    placeholder_setters_.push_back([input, &def] {
      input->setPlaceholderText(qs(i18n::translate_key(def.placeholder_key, std::nullopt,
                                                       {{"example", std::string(def.example)}})));
    });
  // Stored as typed, even when it is half a number. Conversion waits for read_back, so typing is
  // not interrupted by errors.
  connect(input, &QLineEdit::textChanged, this, [this, f](const QString& t) { state_.text(f) = t.toStdString(); });
  return input;
}

// The counterpart of line_input for several lines. The change signal of this widget carries no
// text, so the handler reads it from the input.
QPlainTextEdit* ConfigForm::area_input(Field f) {
  const auto& def = field_def(f);
  auto* input = new QPlainTextEdit(qs(state_.text(f)));
  input->setObjectName(field_id(f));
  ui::tab_moves_on(input);
  if (!def.placeholder.empty()) input->setPlaceholderText(qs(def.placeholder));
  if (!def.placeholder_key.empty())
    placeholder_setters_.push_back([input, &def] {
      input->setPlaceholderText(qs(i18n::translate_key(def.placeholder_key, std::nullopt,
                                                       {{"example", std::string(def.example)}})));
    });
  connect(input, &QPlainTextEdit::textChanged, this,
          [this, f, input] { state_.text(f) = input->toPlainText().toStdString(); });
  return input;
}

QWidget* ConfigForm::field_row(Field f, std::string_view help_key, std::string_view literal_hint) {
  const auto& def = field_def(f);
  // A field without a label key is titled with the header name, which is not translated; the
  // closure below is then left out.
  const QString label = def.label_key.empty() ? QStringLiteral("User-Agent") : tr_key(def.label_key);
  // A literal hint wins over the help key. Callers pass one or the other: the page size has the
  // hint "MB" and no key, so a language change leaves "MB" in place.
  std::optional<QString> hint = literal_hint.empty() ? tr_opt(help_key) : std::optional(qs(literal_hint));
  auto* row = ui::form_row(label, hint, line_input(f));
  if (!def.label_key.empty())
    retranslators_.push_back([row, &def, help_key] {
      row->set_label(tr_key(def.label_key));
      if (row->description() && !help_key.empty()) row->description()->setText(tr_key(help_key));
    });
  return row;
}

// Like field_row with a narrow input, but the field must have a label key. The input accepts any
// text, so wrong numbers come to light in read_back.
QWidget* ConfigForm::number_row(Field f, std::string_view help_key, std::string_view literal_hint) {
  const auto& def = field_def(f);
  std::optional<QString> hint = literal_hint.empty() ? tr_opt(help_key) : std::optional(qs(literal_hint));
  auto* row = ui::narrow_form_row(tr_key(def.label_key), hint, line_input(f));
  retranslators_.push_back([row, &def, help_key] {
    row->set_label(tr_key(def.label_key));
    if (row->description() && !help_key.empty()) row->description()->setText(tr_key(help_key));
  });
  return row;
}

QWidget* ConfigForm::area_row(Field f, int height, std::string_view help_key) {
  const auto& def = field_def(f);
  auto* row = ui::text_area_row(tr_key(def.label_key), tr_opt(help_key), area_input(f), height);
  retranslators_.push_back([row, &def, help_key] {
    row->set_label(tr_key(def.label_key));
    if (row->description() && !help_key.empty()) row->description()->setText(tr_key(help_key));
  });
  return row;
}

QWidget* ConfigForm::note(std::string_view key) {
  auto* label = ui::muted_line(tr_key(key));
  label->setWordWrap(true);
  retranslators_.push_back([label, key] { label->setText(tr_key(key)); });
  return label;
}

// ---- pages ---------------------------------------------------------------------

QWidget* ConfigForm::build_page(std::uint32_t section) {
  QWidget* content = nullptr;
  // These numbers are the section numbers given to set_section, so moving a page means moving it
  // wherever sections are listed in order.
  switch (section) {
    case 0: content = spider_page(); break;
    case 1: content = limits_page(); break;
    case 2: content = rendering_page(); break;
    case 3: content = robots_page(); break;
    case 4: content = rewriting_page(); break;
    case 5: content = scope_page(); break;
    case 6: content = speed_page(); break;
    case 7: content = user_agent_page(); break;
    case 8: content = custom_page(); break;
    case 9: content = content_page(); break;
    case 10: content = auth_page(); break;
    // Section 11 and anything above it, so content cannot stay null.
    default: content = thresholds_page(); break;
  }
  auto* page = new QWidget;
  page->setObjectName(QString("config-page-%1").arg(section));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(content);
  // Keeps a short page at the top instead of spreading its rows over the height.
  col->addStretch(1);
  return page;
}

namespace {
QWidget* stack(std::vector<QWidget*> groups) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // Adding a group to the layout also gives it its parent, so the groups are deleted with the
  // page.
  for (auto* g : groups) col->addWidget(g);
  return w;
}
}  // namespace

QWidget* ConfigForm::spider_page() {
  return stack({
      section_box("config.spider.resources.title", "config.spider.resources.help",
                  {switch_row("c-img"), switch_row("c-css"), switch_row("c-js"), switch_row("c-media")}),
      section_box("config.spider.links.title", "config.spider.links.help",
                  {switch_row("c-canon"), switch_row("c-page"), switch_row("c-hl"), switch_row("c-amp"),
                   switch_row("c-sm")}),
      section_box("config.spider.scope.title", "",
                  {switch_row("c-sub"), switch_row("c-out"), switch_row("c-chk"), switch_row("c-fin"),
                   switch_row("c-fex"), switch_row("c-html")}),
      section_box("config.spider.cookies.title", "", {choice_row(Choice::Cookies)}),
  });
}

QWidget* ConfigForm::limits_page() {
  return section_box("config.limits.title", "config.limits.help",
                     {number_row(Field::MaxUrls, "config.limits.max_urls.help"), number_row(Field::MaxDepth),
                      number_row(Field::MaxRedirects), number_row(Field::MaxUrlLength, "config.limits.max_url_length.help"),
                      number_row(Field::MaxPageSize, {}, "MB"), number_row(Field::MaxLinks),
                      number_row(Field::MaxQueryStrings)});
}

QWidget* ConfigForm::rendering_page() {
  return section_box("config.rendering.title", "config.rendering.help",
                     {choice_row(Choice::Render), switch_row("c-perf"), choice_row(Choice::PerformanceProfile),
                      switch_row("c-axe"), note("config.rendering.note")});
}

QWidget* ConfigForm::robots_page() {
  // The title is a file name and goes in as a literal, hence the two empty keys.
  return section_box({}, {}, {choice_row(Choice::Robots), field_row(Field::RobotsToken, "config.robots.token.help")},
                     "robots.txt");
}

QWidget* ConfigForm::rewriting_page() {
  return section_box("config.rewriting.title", "config.rewriting.help",
                     {switch_row("c-rmall"), field_row(Field::RemoveParams, "config.rewriting.remove_params.help"),
                      switch_row("c-lower"), area_row(Field::RegexReplace, 80, "config.rewriting.regex_replace.help")});
}

QWidget* ConfigForm::scope_page() {
  return section_box("config.scope.title", "config.scope.help",
                     {area_row(Field::Include, 90), area_row(Field::Exclude, 90),
                      area_row(Field::CdnDomains, 70, "config.scope.cdn.help"),
                      area_row(Field::IssueHide, 70, "config.scope.issue_hide.help")});
}

QWidget* ConfigForm::speed_page() {
  return section_box("config.section.speed", "",
                     {number_row(Field::Threads, "config.speed.threads.help"),
                      number_row(Field::MaxRps, "config.speed.max_rps.help"),
                      number_row(Field::Timeout, "config.speed.timeout.help"), number_row(Field::Retries)});
}

QWidget* ConfigForm::user_agent_page() {
  return section_box("config.network.title", "",
                     {field_row(Field::UserAgent), field_row(Field::Proxy),
                      area_row(Field::Headers, 90, "config.network.headers.help")});
}

QWidget* ConfigForm::content_page() {
  return section_box("config.content.title", "config.content.help",
                     {area_row(Field::ContentInclude, 80), area_row(Field::ContentExclude, 80)});
}

QWidget* ConfigForm::auth_page() {
  // The user name and password rows share one holder, so show_auth_rows can switch them as a unit.
  // The choice above them stays visible for all methods.
  auth_http_rows_ = stack({field_row(Field::Username), field_row(Field::Password)});
  auth_form_note_ = note("config.auth.form_note");
  return section_box("config.auth.title", "config.auth.help",
                     {choice_row(Choice::AuthMethod), auth_http_rows_, auth_form_note_});
}

// What is typed stays in the hidden inputs: switching back shows it again.
void ConfigForm::show_auth_rows() {
  // At most one of the two is visible; for the remaining method both are hidden.
  auth_http_rows_->setVisible(state_.auth == AuthMethod::Http);
  auth_form_note_->setVisible(state_.auth == AuthMethod::FormLogin);
}

QWidget* ConfigForm::thresholds_page() {
  std::vector<QWidget*> rows;
  // The index i links the input, its slot in state_.thresholds, its name ("t-3" for i = 3) and its
  // label, so thresholds and labels must share one order.
  for (std::size_t i = 0; i < kThresholdCount; ++i) {
    auto* input = new QLineEdit(qs(state_.thresholds[i]));
    input->setObjectName(QString("t-%1").arg(i));
    connect(input, &QLineEdit::textChanged, this, [this, i](const QString& t) { state_.thresholds[i] = t.toStdString(); });
    auto* row = ui::form_row(qs(threshold_label(i)), std::nullopt, input);
    retranslators_.push_back([row, i] { row->set_label(qs(threshold_label(i))); });
    rows.push_back(row);
  }
  return section_box("config.preferences.title", "config.preferences.help", std::move(rows));
}

// ---- Find & extract ------------------------------------------------------------

namespace {

QVBoxLayout* list_layout(QWidget* holder) {
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  return l;
}

QLineEdit* row_input(const std::string& text, int width) {
  auto* input = new QLineEdit(QString::fromStdString(text));
  // A width of 0 leaves the input free to grow; the row layouts give that input the stretch.
  if (width > 0) input->setFixedWidth(width);
  return input;
}

QToolButton* remove_button() {
  auto* b = new QToolButton;
  b->setAutoRaise(true);
  b->setIcon(ui::lucide_icon("trash", b->palette().color(QPalette::ButtonText), 16));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// Sets up three groups of the same build, then fills them with the rules already in state_. Rules
// added later go through the add methods and the same row builders.
QWidget* ConfigForm::custom_page() {
  auto group = [this](std::string_view title, std::string_view help, QVBoxLayout*& list, std::string_view add_id,
                      std::string_view add_key, void (ConfigForm::*add)()) {
    auto* holder = new QWidget;
    // list refers to one of the three layout members and sets it. The rows further down are added
    // to these layouts, so the groups have to be built first.
    list = list_layout(holder);
    auto* add_button = new QPushButton(tr_key(add_key));
    add_button->setObjectName(qs(add_id));
    add_button->setIcon(ui::lucide_icon("plus", add_button->palette().color(QPalette::ButtonText), 16));
    connect(add_button, &QPushButton::clicked, this, add);
    // Allowed here, unlike in the rule rows, because the add button stays for as long as the form
    // does.
    retranslators_.push_back([add_button, add_key] { add_button->setText(tr_key(add_key)); });
    auto* line = new QWidget;
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(add_button);
    l->addStretch(1);
    // The holder comes before the button line, so new rows appear above the button.
    return section_box(title, help, {holder, line});
  };
  auto* page = stack({
      group("config.custom.search.title", "config.custom.search.help", search_list_, "add-search",
            "config.custom.search.add", &ConfigForm::add_search_row),
      group("config.custom.extract.title", "config.custom.extract.help", extractor_list_, "add-extract",
            "config.custom.extract.add", &ConfigForm::add_extractor_row),
      group("config.custom.script.title", "config.custom.script.help", script_list_, "add-script",
            "config.custom.script.add", &ConfigForm::add_script_row),
  });
  // Each call appends to the widget list, so going up from 0 gives widgets and rules the same
  // positions.
  for (std::size_t i = 0; i < state_.searches.size(); ++i) search_list_->addWidget(search_row_widget(i));
  for (std::size_t i = 0; i < state_.extractors.size(); ++i) extractor_list_->addWidget(extractor_row_widget(i));
  for (std::size_t i = 0; i < state_.scripts.size(); ++i) script_list_->addWidget(script_row_widget(i));
  // The rows have no names or tooltips until this runs.
  renumber_rows();
  return page;
}

// Expects the rule at index to exist in state_ and to be the next one without widgets, since the
// record is appended to search_rows_ whatever the index.
QWidget* ConfigForm::search_row_widget(std::size_t index) {
  // Shared between search_rows_ and the signal handlers. When the row leaves the list, the record
  // lives on until its widgets, and the handlers with them, are deleted.
  auto row = std::make_shared<RowWidgets>();
  auto r = row;
  r->index = index;
  r->ids = {"sk", "sm", "sx", "sn"};
  // Good for this call only: adding a rule can move the whole vector, so the handlers look theirs
  // up again through r->index.
  const auto& s = state_.searches[index];
  r->root = new QWidget;
  auto* l = new QHBoxLayout(r->root);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  r->name = row_input(s.name, 150);
  r->text = row_input(s.pattern, 0);
  r->first = new ui::ChoiceButton("sk", s.is_regex ? 1 : 0, QString(),
                                  entries_of({"config.custom.search.mode.text", "config.custom.search.mode.regex"}));
  // Item 0 is "contains", the opposite order to a plain flag: must_contain true selects 0, and
  // choosing 1 stores false.
  r->second = new ui::ChoiceButton(
      "sm", s.must_contain ? 0 : 1, QString(),
      entries_of({"config.custom.search.contains", "config.custom.search.not_contains"}));
  r->remove = remove_button();
  l->addWidget(r->name);
  l->addWidget(r->text, 1);
  l->addWidget(r->first);
  l->addWidget(r->second);
  l->addWidget(r->remove);
  connect(r->name, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.searches[r->index].name = t.toStdString();
  });
  connect(r->text, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.searches[r->index].pattern = t.toStdString();
  });
  connect(r->first, &ui::ChoiceButton::chosen, this, [this, r](std::size_t item) {
    if (r->removed) return;
    state_.searches[r->index].is_regex = item == 1;
    r->first->set_selected(item == 1 ? 1 : 0);
  });
  connect(r->second, &ui::ChoiceButton::chosen, this, [this, r](std::size_t item) {
    if (r->removed) return;
    state_.searches[r->index].must_contain = item == 0;
    r->second->set_selected(item == 0 ? 0 : 1);
  });
  connect(r->remove, &QToolButton::clicked, this, [this, r] {
    // The position at the time of the click: once row 0 of three is gone, the former row 1 removes
    // position 0.
    if (!r->removed) remove_search_row(r->index);
  });
  // Gives away the first pointer; r still holds the record for the return below.
  search_rows_.push_back(std::move(row));
  return r->root;
}

// Works as search_row_widget does, with the same demand on index, but with an attribute input and
// one choice of three kinds.
QWidget* ConfigForm::extractor_row_widget(std::size_t index) {
  auto row = std::make_shared<RowWidgets>();
  auto r = row;
  r->index = index;
  r->ids = {"ek", "", "ex", "en"};
  const auto& e = state_.extractors[index];
  r->root = new QWidget;
  auto* l = new QHBoxLayout(r->root);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  r->name = row_input(e.name, 130);
  // A stored kind above 2 is shown as item 2, so 7 appears as regex. The stored value stays 7
  // until the user chooses an item.
  r->first = new ui::ChoiceButton("ek", std::size_t(std::min<std::uint8_t>(e.kind, 2)), QString(),
                                  entries_of({"config.custom.extract.kind.xpath", "config.custom.extract.kind.css_path",
                                              "config.custom.extract.kind.regex"}));
  r->text = row_input(e.expr, 0);
  r->attribute = row_input(e.attribute, 120);
  r->remove = remove_button();
  l->addWidget(r->name);
  l->addWidget(r->first);
  l->addWidget(r->text, 1);
  l->addWidget(r->attribute);
  l->addWidget(r->remove);
  connect(r->name, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.extractors[r->index].name = t.toStdString();
  });
  connect(r->text, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.extractors[r->index].expr = t.toStdString();
  });
  connect(r->attribute, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.extractors[r->index].attribute = t.toStdString();
  });
  connect(r->first, &ui::ChoiceButton::chosen, this, [this, r](std::size_t item) {
    // Items map one to one to the stored kind; anything past 2 is ignored, so the handler stores
    // no other value.
    if (r->removed || item > 2) return;
    state_.extractors[r->index].kind = static_cast<std::uint8_t>(item);
    r->first->set_selected(item);
  });
  connect(r->remove, &QToolButton::clicked, this, [this, r] {
    if (!r->removed) remove_extractor_row(r->index);
  });
  extractor_rows_.push_back(std::move(row));
  return r->root;
}

// The same scheme again, on two lines: name, kind and remove button on top, the code below. Here
// too index must be the next position without widgets.
QWidget* ConfigForm::script_row_widget(std::size_t index) {
  auto row = std::make_shared<RowWidgets>();
  auto r = row;
  r->index = index;
  r->ids = {"jk", "", "jx", "jn"};
  const auto& s = state_.scripts[index];
  r->root = new QWidget;
  auto* col = new QVBoxLayout(r->root);
  col->setContentsMargins(0, 0, 0, 8);
  col->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  r->name = row_input(s.name, 200);
  r->first = new ui::ChoiceButton(
      "jk", s.action ? 1 : 0, QString(),
      entries_of({"config.custom.script.kind.extraction", "config.custom.script.kind.action"}));
  r->remove = remove_button();
  top->addWidget(r->name);
  top->addWidget(r->first);
  top->addStretch(1);
  top->addWidget(r->remove);
  col->addLayout(top);
  r->code = new QPlainTextEdit(QString::fromStdString(s.code));
  ui::tab_moves_on(r->code);
  col->addWidget(ui::sized_input(r->code, 96));
  connect(r->name, &QLineEdit::textChanged, this, [this, r](const QString& t) {
    if (!r->removed) state_.scripts[r->index].name = t.toStdString();
  });
  // The editor's signal has no argument, so the code is read back from the widget, which r keeps
  // at hand.
  connect(r->code, &QPlainTextEdit::textChanged, this, [this, r] {
    if (!r->removed) state_.scripts[r->index].code = r->code->toPlainText().toStdString();
  });
  connect(r->first, &ui::ChoiceButton::chosen, this, [this, r](std::size_t item) {
    if (r->removed) return;
    state_.scripts[r->index].action = item == 1;
    r->first->set_selected(item == 1 ? 1 : 0);
  });
  connect(r->remove, &QToolButton::clicked, this, [this, r] {
    if (!r->removed) remove_script_row(r->index);
  });
  script_rows_.push_back(std::move(row));
  return r->root;
}

// Element names carry the row's position; labels and tooltips follow the language.
void ConfigForm::renumber_rows() {
  // Must run after each add or removal, before the user can act on a row again, because handlers
  // find their rule through the index set here.
  auto name_row = [](RowWidgets& r, std::size_t i) {
    r.index = i;
    r.name->setObjectName(paired(r.ids[3], i));
    // A missing choice goes with an empty stem in ids; the check keeps that stem from being used.
    if (r.first) r.first->setObjectName(paired(r.ids[0], i));
    if (r.second) r.second->setObjectName(paired(r.ids[1], i));
    r.remove->setObjectName(paired(r.ids[2], i));
  };
  for (std::size_t i = 0; i < search_rows_.size(); ++i) {
    auto& r = *search_rows_[i];
    name_row(r, i);
    r.text->setObjectName(QString("sp-%1").arg(i));
    // Entries are set again along with the names, since retranslate relies on this method for the
    // rule rows' language.
    r.first->set_entries(entries_of({"config.custom.search.mode.text", "config.custom.search.mode.regex"}));
    r.second->set_entries(entries_of({"config.custom.search.contains", "config.custom.search.not_contains"}));
    r.remove->setToolTip(tr_key("config.custom.search.remove"));
  }
  for (std::size_t i = 0; i < extractor_rows_.size(); ++i) {
    auto& r = *extractor_rows_[i];
    name_row(r, i);
    r.text->setObjectName(QString("ee-%1").arg(i));
    r.attribute->setObjectName(QString("ea-%1").arg(i));
    r.first->set_entries(entries_of({"config.custom.extract.kind.xpath", "config.custom.extract.kind.css_path",
                                     "config.custom.extract.kind.regex"}));
    r.remove->setToolTip(tr_key("config.custom.extract.remove"));
  }
  for (std::size_t i = 0; i < script_rows_.size(); ++i) {
    auto& r = *script_rows_[i];
    name_row(r, i);
    r.code->setObjectName(QString("jc-%1").arg(i));
    r.first->set_entries(entries_of({"config.custom.script.kind.extraction", "config.custom.script.kind.action"}));
    r.remove->setToolTip(tr_key("config.custom.script.remove"));
  }
}

void ConfigForm::add_search_row() {
  // The rule has to be in state_ before its widgets are built, as the row builder reads it by
  // position. With two rules there, the new one is at 2 and size() - 1 gives 2. Names and
  // placeholders come last, when the row is in the list.
  state_.searches.push_back(SearchRow{});
  search_list_->addWidget(search_row_widget(state_.searches.size() - 1));
  renumber_rows();
  apply_placeholders();
}

// Same order as in add_search_row, and for the same reason.
void ConfigForm::add_extractor_row() {
  state_.extractors.push_back(ExtractorRow{});
  extractor_list_->addWidget(extractor_row_widget(state_.extractors.size() - 1));
  renumber_rows();
  apply_placeholders();
}

void ConfigForm::add_script_row() {
  // The new rule first, then its widgets, which read their starting values from it.
  state_.scripts.push_back(ScriptRow{});
  script_list_->addWidget(script_row_widget(state_.scripts.size() - 1));
  renumber_rows();
  apply_placeholders();
}

namespace {
template <class Row, class Widgets>
void drop_row(std::vector<Row>& rows, Widgets& widgets, std::size_t index) {
  // Takes the rule out of state_ and then its widgets, so both lists shrink together: removing 1
  // from a, b, c leaves a, c in each. If no rule was removed, the widgets stay too.
  if (!remove_row(rows, index) || index >= widgets.size()) return;
  auto& r = widgets[index];
  // Comes before the widgets are touched. A late signal from them would otherwise write to the
  // rule that has moved into this position.
  r->removed = true;
  r->root->hide();
  r->root->setParent(nullptr);  // out of the form now, so its names are gone
  r->root->deleteLater();       // the click that asked for it may still be on its stack
  // Drops the list's share of the record; the handlers hold theirs until the widgets are deleted.
  widgets.erase(widgets.begin() + static_cast<std::ptrdiff_t>(index));
}
}  // namespace

void ConfigForm::remove_search_row(std::size_t index) {
  drop_row(state_.searches, search_rows_, index);
  // The rows below still have their old index at this point, one too high, and would change the
  // wrong rule without this.
  renumber_rows();
}
void ConfigForm::remove_extractor_row(std::size_t index) {
  // Also safe to follow with renumber_rows when nothing was dropped, as that just sets the same
  // names again.
  drop_row(state_.extractors, extractor_rows_, index);
  renumber_rows();
}
void ConfigForm::remove_script_row(std::size_t index) {
  // The caller's click handler belongs to the row being dropped; it goes on holding the record, so
  // its index and flag stay readable until it returns.
  drop_row(state_.scripts, script_rows_, index);
  renumber_rows();
}

}  // namespace brinvalk::desktop::screens::config
