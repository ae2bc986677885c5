#pragma once
// The Bots tab: one card per recognised bot of the imported server logs;
// a click on a card opens the bot-hits table for that bot.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "backend/records.hpp"

class QVBoxLayout;

namespace brinvalk::desktop::screens::crawl {

// One bot's card ("bot-card<i>"): name, family, hits, URLs, last access, errors.
QWidget* bot_card(std::size_t i, const backend::BotTotal& bot, std::function<void(const std::string&)> open,
                  QWidget* parent);

class BotsTab : public QWidget {
  Q_OBJECT
 public:
  BotsTab(std::function<void(const std::string&)> open_bot, QWidget* parent = nullptr);
  void update_from(bool loaded, const std::vector<backend::BotTotal>& bots);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void redraw();

  std::function<void(const std::string&)> open_bot_;
  bool loaded_ = false, drawn_ = false;
  std::vector<backend::BotTotal> bots_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl
