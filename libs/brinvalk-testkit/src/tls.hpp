#pragma once
#include <memory>

#include <openssl/ssl.h>

#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::testkit::detail {
// A server context holding a fresh leaf certificate for the options' names.
std::shared_ptr<SSL_CTX> make_server_context(const TlsOptions& opts);
}  // namespace brinvalk::testkit::detail
