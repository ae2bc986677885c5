#pragma once
// The updater's two kinds of request over libcurl: a small document read
// whole (with a cap) and a build streamed into a file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "locked_file.hpp"

namespace brinvalk::updater::http {

struct Settings {
  std::string user_agent;
  std::string extra_ca_pem;  // tests: their CA in place of the system bundle
  std::chrono::seconds timeout{30};
  std::chrono::seconds download_timeout{600};
};

// Network: not sent, not completed, status 400-599 or a body that cannot be
// read. Oversized: more bytes than allowed arrived (the transfer stops).
// Unwritable: the file refused a write (a full disk, a size limit).
enum class Failure { Network, Oversized, Unwritable };

// Makes libcurl ready once per process; false when it cannot be.
bool init();

tl::expected<std::string, Failure> fetch(const Settings& settings, const std::string& url, std::size_t max_bytes);

// Streams the body into `file` (opened at the first byte, or empty at the
// end; it stays open, and held, for the caller) and answers the number of
// bytes written. With `max_bytes` not 0, the transfer stops as soon as more
// arrive. A partial file stays on failure; a file held by another program
// fails as Network.
tl::expected<std::uint64_t, Failure> download(const Settings& settings, const std::string& url, LockedFile& file,
                                              std::uint64_t max_bytes);

}  // namespace brinvalk::updater::http
