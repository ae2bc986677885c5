#pragma once
// The factory reset: the data directory back to a fresh installation's
// state, keeping the folders themselves, the plugins and Chromium.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "brinvalk/service/error.hpp"

namespace brinvalk::service {
class Service;
}

namespace brinvalk::service::reset {

// Refused while a site download runs. Deletes the crawl files of
// <data>/crawls (a running crawl ends the reset with its refusal) and
// closes the other open crawls without deleting them: their files belong
// elsewhere. Then the saved profiles, the overrides of built-in ones,
// export_presets.json, mirrors.json, gui-settings.json, the exports,
// mirrors, logs and plugin-state folders, the download list, and
// settings.json back to its defaults. No rollback: a failure leaves the
// steps before it done.
boost::asio::awaitable<Status> factory_reset(std::shared_ptr<Service> service);

}  // namespace brinvalk::service::reset

namespace brinvalk::service::settings {

// settings.json and the in-memory copy back to the defaults, keeping the
// data directory; under the same locks as every settings change.
Status reset_to_defaults(Service& service);

}  // namespace brinvalk::service::settings
