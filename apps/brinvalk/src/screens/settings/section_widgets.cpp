#include "screens/settings/section_widgets.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QPainter>

#include "app/brinvalk_app.hpp"
#include "i18n/locale.hpp"
#include "ui/icons.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::settings {

QWidget* section_column(QVBoxLayout*& layout) {
  auto* w = new QWidget();
  layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  return w;
}

ui::Section* heading(const char* title_key, const char* description_key, QWidget* parent) {
  return new ui::Section(tr_text(title_key),
                         description_key ? std::optional<QString>(tr_text(description_key)) : std::nullopt, parent);
}

QPushButton* button(const char* id, const QString& label, QWidget* parent, std::string_view icon) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(id);
  if (!icon.empty()) b->setIcon(ui::lucide_icon(icon, ui::current_theme().role("foreground"), 16));
  b->setAutoDefault(false);
  return b;
}

QWidget* at_start(QWidget* w, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(w);
  l->addStretch(1);
  return row;
}

namespace {

// A filled circle in the muted text colour of the palette it is drawn with.
class BulletDot : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::PlaceholderText));
    p.drawEllipse(QRectF(rect()));
  }
};

}  // namespace

QWidget* bullet(const QString& text, QWidget* parent, int dot) {
  auto* row = new QWidget(parent);
  row->setObjectName("bullet");
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  QFont small = row->font();
  small.setPixelSize(14);
  // The dot's box keeps its size; the dot sits beside the first text line.
  auto* box = new QWidget(row);
  box->setFixedWidth(dot);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* box_layout = new QVBoxLayout(box);
  box_layout->setContentsMargins(0, dot <= 4 ? 7 : 8, 0, 0);
  box_layout->setSpacing(0);
  auto* mark = new BulletDot(box);
  mark->setObjectName("bullet-dot");
  mark->setFixedSize(dot, dot);
  box_layout->addWidget(mark);
  box_layout->addStretch(1);
  auto* label = new QLabel(text, row);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(small);
  label->setForegroundRole(QPalette::PlaceholderText);
  l->addWidget(box, 0, Qt::AlignTop);
  l->addWidget(label, 1);
  return row;
}

QFrame* card(QWidget* parent, QHBoxLayout*& row) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::StyledPanel);
  row = new QHBoxLayout(f);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(10);
  return f;
}

QLabel* icon_mark(std::string_view icon, const QColor& colour, int size, QWidget* parent, bool boxed) {
  auto* mark = new QLabel(parent);
  mark->setPixmap(ui::lucide_icon(icon, colour, size).pixmap(size, size));
  mark->setAlignment(Qt::AlignCenter);
  if (boxed) {
    mark->setFixedSize(size + 12, size + 12);
    mark->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; }")
                            .arg(ui::Badge::tint(colour).name(QColor::HexArgb)));
  }
  return mark;
}

QLabel* monospace_value(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(12);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

QWidget* warning_note(const QString& id, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  auto* mark = new QLabel(row);
  mark->setPixmap(ui::lucide_icon("triangle-alert", colours(parent).warning, 14).pixmap(14, 14));
  mark->setAlignment(Qt::AlignTop);
  l->addWidget(mark);
  auto* line = ui::muted_line(text, row);
  line->setObjectName(id);
  l->addWidget(line, 1);
  return row;
}

ui::ThemeColours colours(const QWidget* w) { return ui::theme_colours(w->palette()); }

bool same_chromium(const backend::ChromiumState& a, const backend::ChromiumState& b) {
  if (a.index() != b.index()) return false;
  namespace c = backend::chromium;
  if (auto* x = std::get_if<c::Installing>(&a)) return x->percent == std::get<c::Installing>(b).percent;
  if (auto* x = std::get_if<c::Installed>(&a))
    return x->version == std::get<c::Installed>(b).version && x->path == std::get<c::Installed>(b).path;
  if (auto* x = std::get_if<c::Failed>(&a)) return x->error == std::get<c::Failed>(b).error;
  return true;
}

bool same_background(const backend::BackgroundServiceStatus& a, const backend::BackgroundServiceStatus& b) {
  return a.program == b.program && a.registered == b.registered && a.log == b.log && a.installed == b.installed &&
         a.running == b.running && a.flag == b.flag;
}

}  // namespace brinvalk::desktop::screens::settings
