/*
 * Serves the scenarios table from a vector of rows that set_rows replaces as a whole. Cell texts,
 * colours, icons and fonts are worked out in data() on each request, so nothing derived is stored
 * and a palette or language change needs no rebuild of the rows. The free functions beside the
 * model format the grounded share, order runs by start time and give the default column widths.
 */
#include "screens/ai_pages/scenarios_model.hpp"

#include <QFont>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>

#include "i18n/translate.hpp"
#include "screens/ai_pages/tests_views.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

namespace {

// The order here defines the column numbers: the switches in data() and the widths in
// scenarios_column_width must follow it. The size of this array is also the column count.
constexpr std::array<std::string_view, 5> kTitles{"ai_pages.tests.col.scenario", "ai_pages.tests.col.state",
                                                  "ai_pages.tests.col.outcome", "ai_pages.tests.col.grounded",
                                                  "ai_pages.tests.col.product"};

}  // namespace

std::string grounded_percent(double share) {
  // Rounded before the cast, which alone would cut off the fraction: 2/3 gives 66.67 and so "67%",
  // not "66%".
  return std::to_string(static_cast<long long>(std::round(share * 100.0))) + "%";
}

void sort_runs(std::vector<core::CardRun>& runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const core::CardRun& a, const core::CardRun& b) {
    // Two runs without a time compare as equal in both directions, which the sort needs for a
    // consistent order. Past this line both times are set and can be dereferenced.
    if (!a.started_at || !b.started_at) return !a.started_at && b.started_at;
    return *a.started_at < *b.started_at;
  });
}

int scenarios_column_width(int column) {
  constexpr std::array<int, 5> kWidths{340, 110, 150, 110, 340};
  // A column outside 0 to 4 gets the width of the first one, 340.
  return kWidths[static_cast<std::size_t>(column >= 0 && column < 5 ? column : 0)];
}

void ScenariosModel::set_rows(std::vector<ScenarioRow> rows) {
  // The reset makes views drop their indexes, selection included, so a caller that wants to keep
  // the selection has to restore it.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ScenariosModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children; a table model must answer 0 for a valid parent.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ScenariosModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kTitles.size());
}

QVariant ScenariosModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const ScenarioRow& row = rows_[static_cast<std::size_t>(index.row())];
  // Text colour and icon are decided together because the icon is drawn in the colour of its text.
  if (role == Qt::ForegroundRole || role == Qt::DecorationRole) {
    const auto colours = ui::theme_colours(QGuiApplication::palette());
    const auto outcome = row.result ? std::optional(row.result->scored.outcome) : std::nullopt;
    QColor colour;
    std::string_view icon;
    switch (index.column()) {
      case 1: colour = row.scenario.draft ? colours.muted_foreground : colours.info; break;
      case 2:
        if (!outcome) {
          colour = colours.muted_foreground;
        } else if (*outcome == core::AnswerOutcome::Passed) {
          colour = colours.success;
          icon = "circle-check";
        } else if (*outcome == core::AnswerOutcome::Partial) {
          colour = colours.warning;
          icon = "circle-alert";
        } else {
          colour = colours.danger;
          icon = "circle-x";
        }
        break;
      case 4: colour = colours.muted_foreground; break;
      // Scenario name and grounded share keep the view's own colour and have no icon.
      default: return {};
    }
    if (role == Qt::ForegroundRole) return colour;
    // State, proposed product and a scenario not run set a colour but no icon name, hence the
    // empty value.
    return icon.empty() ? QVariant() : QVariant(ui::lucide_icon(icon, colour, 12));
  }
  if (role == Qt::FontRole) {
    if (index.column() != 4) return {};
    // The proposed product is a secondary line: the small text of the table.
    QFont small;
    small.setPixelSize(12);
    return small;
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  std::string text;
  switch (index.column()) {
    case 0: text = row.scenario.name; break;
    case 1: text = i18n::translate_key(row.scenario.draft ? "ai_pages.tests.state.draft" : "ai_pages.tests.state.active"); break;
    case 2:
      text = outcome_text(row.result ? std::optional(row.result->scored.outcome) : std::nullopt);
      break;
    // Blank without an answer, so that "not run" can be told from a real "0%".
    case 3: text = row.result ? grounded_percent(row.result->scored.grounded) : ""; break;
    default:
      // The first ranking entry is the proposed product. A scenario without an answer and an
      // answer with an empty ranking show the same text here; the outcome column tells them apart.
      text = row.result && !row.result->answer.ranking.empty() ? row.result->answer.ranking.front().url
                                                               : i18n::translate_key("ai_pages.tests.no_product");
      break;
  }
  const QString q = QString::fromStdString(text);
  // Names and URLs come from the user and the agent: escaped in tooltips.
  if (role == Qt::ToolTipRole) return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(q.toHtmlEscaped());
  return q;
}

QVariant ScenariosModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(i18n::translate_key(kTitles[static_cast<std::size_t>(section)]));
}

}  // namespace brinvalk::desktop::screens::ai_pages
