/*
 * Builds a guide link whose callback dispatches an app action, holding the app only weakly.
 */
#include "app/service_link.hpp"

#include <QPointer>

#include "app/brinvalk_app.hpp"

namespace brinvalk::desktop::app {

ui::GuideLink* background_service_link(const QString& label, BrinvalkApp& app, QWidget* parent) {
  // QPointer turns null once the app is destroyed, so a late activation does nothing.
  QPointer<BrinvalkApp> target(&app);
  return new ui::GuideLink("sc-bg-link", label, std::function<void()>([target] {
                             if (target) target->dispatch(AppAction::OpenBackgroundService);
                           }),
                           parent);
}

}  // namespace brinvalk::desktop::app
