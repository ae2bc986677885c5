#pragma once
// Netscape cookies.txt files (as browsers and wget export them) loaded into
// a job's cookie jar. Nothing is ever written back.
#include <chrono>
#include <cstddef>
#include <filesystem>

#include "brinvalk/core/error.hpp"
#include "brinvalk/fetch/cookie_jar.hpp"

namespace brinvalk::mirror::engine {

// The number of cookie lines handed to the jar (which may still refuse
// some), or a Config error "cannot read cookies {path}: {reason}".
core::Result<std::size_t> load_cookies_txt(fetch::CookieJar& jar, const std::filesystem::path& path,
                                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace brinvalk::mirror::engine
