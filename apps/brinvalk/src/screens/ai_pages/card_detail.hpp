#pragma once
// The card detail beside the cards table ("ai-dock"): Properties, Proposals
// with their Accept and Reject buttons, and the Markdown copy's front matter.
// Every page- and agent-derived text is shown as plain text.
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/cards.hpp"

class QScrollArea;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::screens::ai_pages {

// The front matter an export writes for the card; `today` is "%Y-%m-%d".
std::string card_front_matter(const core::PageCard& card, std::string_view today);
// The non-proposed properties: stale first, then accepted and rejected, then
// the rest, each group in delivered order; the proposals in delivered order.
std::vector<const core::CardProperty*> ordered_properties(const core::PageCard& card);
std::vector<const core::CardProperty*> proposals_of(const core::PageCard& card);

class CardDetailPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CardDetailPanel(QWidget* parent = nullptr);
  void show_detail(const std::optional<core::PageCard>& detail, bool loading, int section);
  ui::TabStrip* strip() const { return strip_; }
  QWidget* body() const { return body_; }

 Q_SIGNALS:
  void section_chosen(int section);
  void decide(QString url, QString key, bool accept);
  void accept_all();

 private:
  QWidget* properties_tab(const core::PageCard& card);
  QWidget* proposals_tab(const core::PageCard& card);
  QWidget* markdown_tab(const core::PageCard& card);
  QWidget* property_rows(const std::vector<const core::CardProperty*>& properties, QWidget* parent);

  ui::TabStrip* strip_;
  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::ai_pages
