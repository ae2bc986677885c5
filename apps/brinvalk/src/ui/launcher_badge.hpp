#pragma once
// The count badge on the launcher entry, over the session bus
// (com.canonical.Unity.LauncherEntry). All bus work happens on one thread
// of its own, so the UI thread never waits for the bus.
#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>

namespace brinvalk::desktop::app {

// A count to show, or none to clear the badge.
using BadgeUpdate = std::optional<std::uint32_t>;

// One "Update" signal; an empty text on success, else the bus's error.
QString emit_launcher_badge(QDBusConnection& bus, BadgeUpdate update);

// Queues the update for the badge thread, started on first use. Never blocks;
// updates are lost when the thread could not start or found no session bus.
void send_launcher_badge(BadgeUpdate update);

}  // namespace brinvalk::desktop::app
