/*
 * Builds the navigation column and keeps its look in step with four things: the folded state, the
 * theme, the language and a waiting update. The constructor creates the widgets once from the
 * entry table; after that, changes of state end in relayout, which sets icons, texts, tooltips and
 * visibility again from the stored members. Clicks only emit signals, so the owner decides what
 * happens and calls back through set_active or set_collapsed. The width is animated separately
 * from the contents, which switch at once.
 */
#include "app/sidebar.hpp"

#include <QEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/theme.hpp"
#include "i18n/translate.hpp"
#include "ui/form_rows.hpp"
#include "ui/icons.hpp"

namespace brinvalk::desktop::app {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tr_key(std::string_view key) { return qs(i18n::translate_key(key)); }

constexpr int kAnimationMs = 200;
// The product's own mark, 30 px high.
const QSize kLogoSize(static_cast<int>(std::round(30.0 * 68 / 71)), 30);

}  // namespace

// A choice made by the user wins over the width. Without one, 1179 pixels folds the sidebar and
// exactly 1180 leaves it open.
bool sidebar_collapsed(SidebarOverride choice, double window_width) {
  if (choice == SidebarOverride::Collapsed) return true;
  if (choice == SidebarOverride::Expanded) return false;
  return window_width < kSidebarAutoCollapseBelow;
}

double sidebar_curve(double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t < 0.5) return 4 * t * t * t;
  const double u = 2 - 2 * t;
  return 1 - 0.5 * u * u * u;
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
// Entries of one group must stand next to each other, because the constructor adds a heading
// whenever the group differs from the entry before.
const std::vector<SidebarEntry>& sidebar_entries() {
  static const std::vector<SidebarEntry> entries{
      {"app.nav.group.analyse", "app.nav.crawl", ScreenId::Crawl, "bug"},
      {"app.nav.group.analyse", "app.nav.ai_pages", ScreenId::AiPages, "bot"},
      {"app.nav.group.analyse", "app.nav.list", ScreenId::List, "list"},
      {"app.nav.group.analyse", "app.nav.serp", ScreenId::Serp, "scan-text"},
      {"app.nav.group.analyse", "app.nav.compare", ScreenId::Compare, "git-compare"},
      {"app.nav.group.analyse", "app.nav.visualise", ScreenId::Visualise, "waypoints"},
      {"app.nav.group.tools", "app.nav.download", ScreenId::Download, "download"},
      {"app.nav.group.tools", "app.nav.history", ScreenId::History, "database"},
      {"app.nav.group.tools", "app.nav.scheduler", ScreenId::Scheduler, "calendar-clock"},
      {"app.nav.group.tools", "app.nav.plugins", ScreenId::Plugins, "puzzle"},
      {"app.nav.group.app", "app.nav.settings", ScreenId::Settings, "settings"},
  };
  return entries;
}

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent),
      logo_(new QToolButton(this)),
      mark_(new QLabel(logo_)),
      name_(new QLabel("Brinvalk", logo_)),
      tagline_(new QLabel(logo_)),
      update_text_(new QLabel(this)),
      restart_(new QToolButton(this)) {
  setObjectName("brinvalk-sidebar");
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 36, 4, 4);
  column->setSpacing(column_spacing_);

  // The whole header row is one button: logo, name and tagline take its
  // click and its hover highlight.
  logo_->setObjectName("sidebar-logo");
  logo_->setAutoRaise(true);
  logo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(logo_, &QToolButton::clicked, this, &Sidebar::toggle_requested);
  auto* header = new QHBoxLayout(logo_);
  header->addWidget(mark_);
  auto* names = new QVBoxLayout;
  names->setSpacing(column_spacing_);
  QFont bold = name_->font();
  bold.setWeight(QFont::DemiBold);
  name_->setFont(bold);
  tagline_->setForegroundRole(QPalette::PlaceholderText);
  names->addWidget(name_);
  names->addWidget(tagline_);
  header->addLayout(names, 1);
  // The labels lie on top of the button and would otherwise take the mouse events themselves; this
  // lets them through to logo_.
  for (QWidget* part : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(name_), static_cast<QWidget*>(tagline_)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(logo_);

  std::string_view group;
  for (const auto& e : sidebar_entries()) {
    if (e.group_key != group) {
      group = e.group_key;
      auto* heading = new QLabel(this);
      // The key stays on the label so that retranslate can look the text up again in another
      // language.
      heading->setProperty("key", QString::fromUtf8(group.data(), int(group.size())));
      heading->setForegroundRole(QPalette::PlaceholderText);
      headings_.push_back(heading);
      column->addWidget(heading);
    }
    auto* b = new QToolButton(this);
    b->setObjectName(QString("sidebar-") + QString::fromUtf8(screen_name(e.id).data()));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const ScreenId id = e.id;
    // The signal carries the screen's id; the check marks are set from the active screen in
    // set_active.
    connect(b, &QToolButton::clicked, this, [this, id] { Q_EMIT screen_chosen(id); });
    entries_.emplace_back(id, b);
    column->addWidget(b);
  }
  // The stretch takes the spare height and pushes the update text and restart button to the
  // bottom.
  column->addStretch(1);
  update_text_->setForegroundRole(QPalette::PlaceholderText);
  update_text_->setWordWrap(true);
  restart_->setObjectName("sidebar-restart");
  connect(restart_, &QToolButton::clicked, this, &Sidebar::restart_requested);
  column->addWidget(update_text_);
  column->addWidget(restart_);
  setFixedWidth(kSidebarExpandedWidth);
  // Comes last because it fills the texts through headings_, entries_ and the layout, which must
  // all exist by now.
  retranslate();
}

void Sidebar::set_collapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  const int target = collapsed ? kSidebarCollapsedWidth : kSidebarExpandedWidth;
  // Stopping midway does not emit finished, so the old animation cannot set its own target width
  // after the new one has begun. DeleteWhenStopped then frees it, and the QPointer turns null by
  // itself.
  if (animation_) animation_->stop();
  // The contents take their new form before the width moves: folding hides the texts first, and
  // opening shows them while the column is still growing.
  relayout();
  if (!isVisible()) {
    setFixedWidth(target);
    return;
  }
  // Both bounds move together, so the row gives the screen what is left.
  auto* anim = new QPropertyAnimation(this, "maximumWidth", this);
  anim->setDuration(kAnimationMs);
  // Starting from the present width lets a change of mind halfway run back from there without a
  // jump.
  anim->setStartValue(width());
  anim->setEndValue(target);
  anim->setEasingCurve(QEasingCurve::InOutCubic);
  connect(anim, &QPropertyAnimation::valueChanged, this, [this](const QVariant& v) { setMinimumWidth(v.toInt()); });
  // Pins both bounds to the exact target once the animation has reached its end.
  connect(anim, &QPropertyAnimation::finished, this, [this, target] { setFixedWidth(target); });
  animation_ = anim;
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void Sidebar::set_active(ScreenId id) {
  active_ = id;
  for (auto& [entry, b] : entries_) b->setChecked(entry == id);
}

void Sidebar::set_update_ready(std::optional<std::string> version) {
  // An unchanged version needs no new layout; passing none takes the offer away again.
  if (version == update_version_) return;
  update_version_ = std::move(version);
  relayout();
}

QToolButton* Sidebar::entry_button(ScreenId id) const {
  for (const auto& [entry, b] : entries_)
    if (entry == id) return b;
  return nullptr;
}

void Sidebar::retranslate() {
  // Beside the logo in the fixed-width column (nested layouts take the column's spacing).
  const QString tagline = tr_key("app.sidebar.tagline");
  const QFontMetrics fm = tagline_->fontMetrics();
  const QMargins margins = layout()->contentsMargins();
  // The column leaves 190 - 4 - 4 = 182 pixels, and fit_header answers how many of those lie
  // before the texts. The rest is the room for the tagline, which is cut with "…" when longer and
  // then shown whole in its tooltip.
  const int room = kSidebarExpandedWidth - margins.left() - margins.right() - fit_header();
  const bool long_text = fm.horizontalAdvance(tagline) > room;
  tagline_->setText(long_text ? fm.elidedText(tagline, Qt::ElideRight, room) : tagline);
  tagline_->setToolTip(long_text ? tagline : QString());
  logo_->setToolTip(tr_key("menu.view.toggle_sidebar"));
  for (auto* h : headings_) h->setText(tr_key(h->property("key").toString().toStdString()));
  // The entry labels and the update texts are translated in relayout, so a change of language
  // needs this call too.
  relayout();
}

void Sidebar::changeEvent(QEvent* event) {
  // The icons are drawn in the theme's colours: a new theme draws them again.
  if (event->type() == QEvent::PaletteChange) relayout();
  QWidget::changeEvent(event);
}

int Sidebar::fit_header() {
  // The logo keeps the room a tool button gives its icon, the texts start
  // just after that room, and the height is the same folded or not, so the
  // entries below stay where they are.
  QToolButton probe;
  probe.setAutoRaise(true);
  probe.setIconSize(kLogoSize);
  probe.setIcon(QIcon(QPixmap(kLogoSize)));
  const QSize room = probe.sizeHint();
  const int side = std::max(0, (room.width() - kLogoSize.width()) / 2);
  auto* header = static_cast<QHBoxLayout*>(logo_->layout());
  header->setContentsMargins(side, 0, side, 0);
  // The margin, logo and spacing add up to the value returned below. With a room of 40 and a logo
  // 29 wide, side is 5 and the spacing 40 - 29 - 5 + 2 = 8, so the texts start at 5 + 29 + 8 = 42.
  header->setSpacing(room.width() - kLogoSize.width() - side + column_spacing_);
  const int names = name_->sizeHint().height() + tagline_->sizeHint().height() + column_spacing_;
  // The label heights come from size hints, which do not depend on whether the labels are visible,
  // so the folded state gives the same height.
  logo_->setFixedHeight(std::max(room.height(), names));
  return room.width() + column_spacing_;
}

void Sidebar::relayout() {
  const auto& theme = current_theme();
  const QColor fg = theme.role("sidebar.foreground");
  // The product's own mark, 30 px high, in the variant of the theme.
  const QSize logo = kLogoSize;
  QPixmap mark = QPixmap::fromImage(
      ui::logo_image(theme.dark).scaled(logo * devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  // The image was scaled in device pixels. At a ratio of 2 it is fitted into 58 by 60 pixels, and
  // this line makes it take up 29 by 30 again; without it the mark would appear twice as large.
  mark.setDevicePixelRatio(devicePixelRatio());
  mark_->setPixmap(mark);
  mark_->setFixedSize(logo);
  // One height folded or not, so the entries below stay where they are.
  fit_header();
  name_->setVisible(!collapsed_);
  tagline_->setVisible(!collapsed_);
  for (auto* h : headings_) h->setVisible(!collapsed_);
  const QMargins margins = layout()->contentsMargins();
  const int row_width = kSidebarExpandedWidth - margins.left() - margins.right();
  for (const auto& e : sidebar_entries()) {
    // Never null here, as the constructor made one button for each entry of the same table.
    auto* b = entry_button(e.id);
    const QString label = tr_key(e.key);
    b->setIcon(ui::lucide_icon(e.icon, fg, 16));
    b->setToolButtonStyle(collapsed_ ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setText(collapsed_ ? QString() : label);
    b->setToolTip(collapsed_ ? label : QString());
    if (!collapsed_) {
      // The width is fixed: a label longer than a row ends in "…", whole in its tooltip.
      const QFontMetrics fm = b->fontMetrics();
      // The size hint less the text width is what the icon and padding take, so the icon, style
      // and full label must be set before this. With a hint of 212 and a text of 180, 32 pixels
      // are taken and 150 of 182 remain, so the label is cut.
      const int room = row_width - (b->sizeHint().width() - fm.horizontalAdvance(label));
      if (fm.horizontalAdvance(label) > room) {
        b->setText(fm.elidedText(label, Qt::ElideRight, room));
        b->setToolTip(label);
      }
    }
  }
  const bool update = update_version_.has_value();
  const QString ready =
      update ? qs(i18n::translate_key("shell.updates.sidebar_ready", std::nullopt, {{"version", *update_version_}}))
             : QString();
  update_text_->setText(ready);
  // In the icon rail this text is hidden and moves to the tooltip of the restart button, which
  // stays visible in both states.
  update_text_->setVisible(update && !collapsed_);
  restart_->setVisible(update);
  restart_->setIcon(ui::lucide_icon("refresh-cw", fg, 16));
  restart_->setText(collapsed_ ? QString() : tr_key("shell.updates.restart"));
  restart_->setToolButtonStyle(collapsed_ ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
  restart_->setToolTip(collapsed_ ? ready : QString());
}

}  // namespace brinvalk::desktop::app
