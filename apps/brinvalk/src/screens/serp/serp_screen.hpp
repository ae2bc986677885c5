#pragma once
// A search snippet built from a typed title, description and URL, with
// pixel meters, and the pixel widths of the open crawl's HTML pages.
#include "app/background.hpp"
#include "app/screens.hpp"
#include "backend/records.hpp"
#include "ui/themed_colours.hpp"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace brinvalk::desktop::screens::serp {

class LengthMeter;
class SerpModel;

class SerpScreen final : public app::ScreenPage {
  Q_OBJECT
 public:
  SerpScreen(backend::BackendHandle backend, QWidget* parent);

  void activated() override;
  void load_pages();
  void set_mobile(bool mobile);
  bool mobile() const { return mobile_; }

  QLineEdit* title_input() const { return title_; }
  QLineEdit* description_input() const { return description_; }
  QLineEdit* url_input() const { return url_; }
  LengthMeter* title_meter() const { return title_meter_; }
  LengthMeter* description_meter() const { return description_meter_; }
  QFrame* card() const { return card_; }
  SerpModel* model() const { return model_; }
  bool load_waiting() const { return loads_.waiting(); }
  QLabel* heading() const { return heading_; }

 protected:
  void changeEvent(QEvent* event) override;
  void restyle() override;

 private:
  void set_heading(const QString& text);
  void update_preview();

  ui::ThemedColours colours_;
  bool mobile_ = false;
  QLineEdit* title_;
  QLineEdit* description_;
  QLineEdit* url_;
  LengthMeter* title_meter_;
  LengthMeter* description_meter_;
  QPushButton* desktop_;
  QPushButton* mobile_button_;
  QFrame* card_;
  QLabel* host_;
  QLabel* path_;
  QLabel* shown_title_;
  QLabel* shown_description_;
  QLabel* heading_;
  SerpModel* model_;
  // Page list loads: another crawl opened meanwhile must not lose to the older answer.
  app::LatestJob loads_{this};
  QTableView* table_;
};

}  // namespace brinvalk::desktop::screens::serp
