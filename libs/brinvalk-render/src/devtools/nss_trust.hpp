#pragma once
// Chromium on Linux takes the trust anchors a user added from the NSS
// database in $HOME/.pki/nssdb: a browser launched with its HOME inside its
// own profile trusts the CAs put there, and no other browser does.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/render/error.hpp"

namespace brinvalk::render::devtools {

// The "-----BEGIN CERTIFICATE-----" blocks of a PEM text, each whole.
std::vector<std::string> pem_certificates(std::string_view pem);

// Makes `home`/.pki/nssdb holding every certificate of `pem` as a CA trusted
// for TLS servers, with Debian's certutil (libnss3-tools).
RenderStatus trust_in_nss_db(const std::filesystem::path& home, std::string_view pem);

}  // namespace brinvalk::render::devtools
