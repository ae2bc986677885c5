#pragma once
// The scheduler header's link "sc-bg-link" to the background service
// settings: it does what the OpenBackgroundService action does.
#include <QString>
#include <QWidget>

#include "ui/guide_link.hpp"

namespace brinvalk::desktop::app {

class BrinvalkApp;

ui::GuideLink* background_service_link(const QString& label, BrinvalkApp& app, QWidget* parent = nullptr);

}  // namespace brinvalk::desktop::app
