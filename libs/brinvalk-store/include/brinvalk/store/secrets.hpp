#pragma once
// The credentials of a crawl (HTTP password, authentication cookie values,
// the values of credential headers, a proxy URL's user part) are kept beside
// its file in "<file>-secrets.json" (0600), never inside it: crawl files and
// their copies are handed to colleagues and AI agents. The stored
// configuration keeps the user name, cookie and header names with the
// secrets blanked and the proxy without its user part, and meta "secrets" =
// "beside" says where they went.
#include <string>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/error.hpp"

namespace brinvalk::store {

std::string secrets_path(const std::string& crawl_path);

// Whether the configuration holds a password, a cookie value, a credential
// header's value or proxy credentials.
bool has_secrets(const core::CrawlConfig& config);

// The configuration as the crawl file stores it.
core::CrawlConfig without_secrets(core::CrawlConfig config);

// Writes the configuration's credentials to the secrets file, created 0600
// (a symlink is refused), or removes the file when there are none.
core::Status write_secrets(const std::string& crawl_path, const core::CrawlConfig& config);

// Puts the credentials of the secrets file into the stored configuration.
// False, with the credentials dropped (blanked headers left out), when the
// file is missing or unreadable: a copy handed on is crawled without them.
bool restore_secrets(const std::string& crawl_path, core::CrawlConfig& stored);

// The warning of a crawl that goes on without its credentials.
std::string missing_secrets_warning(const std::string& crawl_path);

}  // namespace brinvalk::store
