#pragma once
// One plugin as a card: name, version and author, description, hooks, its
// problem, the enable switch ("pl-<id>") and the tab button ("pl-tab-<position>").
#include <QFrame>
#include <cstddef>
#include <functional>

#include "backend/job_records.hpp"

namespace brinvalk::desktop::screens::plugins {

struct PluginCardActions {
  std::function<void(const std::string& id, bool enabled)> toggle;
  std::function<void(const std::string& id)> open_tab;
};

// `position` is the card's place in the list, which names its tab button.
QFrame* plugin_card(const backend::PluginRow& plugin, std::size_t position, const PluginCardActions& actions,
                    QWidget* parent = nullptr);
// "v1.2 · Author" (an empty version leaves the "v").
QString plugin_meta_line(const backend::PluginRow& plugin);

}  // namespace brinvalk::desktop::screens::plugins
