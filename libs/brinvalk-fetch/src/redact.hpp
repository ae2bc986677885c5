#pragma once
// Configured secrets are never recorded or shown in clear.
#include <string>
#include <string_view>

namespace brinvalk::fetch {

// Authorization-like headers keep their first word ("Bearer [redacted]");
// the other secret headers (core::is_secret_header) become "[redacted]".
std::string redact_configured_header(std::string_view lower_name, std::string_view value);
// "<first word> [redacted]".
std::string redact_authorization(std::string_view value);
// A proxy URL with its password masked.
std::string redact_proxy(std::string_view proxy);

}  // namespace brinvalk::fetch
