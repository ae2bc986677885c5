/*
 * Downloads the browser archive over several attempts into one partial file and turns it into an
 * installed browser. ensure_installed() drives everything: it builds the client, awaits
 * download_archive(), verifies the digests, then unpacks on a blocking thread. An attempt asks the
 * server for the bytes after those already on disk, lets AttemptSink append or restart the file,
 * and then hashes the whole file. What an attempt leaves in the partial file is what the next one
 * resumes from, so a failure that makes those bytes unusable has to delete the file.
 */
#include "brinvalk/render/chromium/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/render/chromium/install.hpp"

BRINVALK_JSON_DESCRIBE(brinvalk::render::InstallProgress) {
  using T = brinvalk::render::InstallProgress;
  namespace json = brinvalk::core::json;
  // The JSON keys are spelled out apart from the members, so renaming a member leaves the JSON as
  // it was.
  return json::record<T>("InstallProgress", {json::field<&T::phase>("phase"), json::field<&T::done>("done"),
                                             json::field<&T::total>("total")});
}

namespace brinvalk::render {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string_view phase_name(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::Resolving: return "Resolving";
    case InstallPhase::Downloading: return "Downloading";
    case InstallPhase::Verifying: return "Verifying";
    case InstallPhase::Extracting: return "Extracting";
    case InstallPhase::Finalizing: return "Finalizing";
    case InstallPhase::Done: return "Done";
  }
  // Reached only by a value outside the enumerators above, such as one cast from an integer.
  return "Resolving";
}

namespace chromium {

namespace {

// Reads errno, so it has to be called straight after the failing call, before another call can
// change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Space to tilde (32 to 126); a tab or a byte above 126 fails. Content-Range is parsed only when
// it passes, otherwise it counts as missing.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

// The most a download may bring: the pinned size, else far more than any
// browser archive. A server that sends more (or never stops) would fill the
// disk.
std::uint64_t archive_limit(const ChromiumManager& m) { return m.expected_size.value_or(kMaxArchiveBytes); }

// Removes the partial archive; a failure is an io error unless ignored.
RenderStatus remove_partial(const fs::path& partial) {
  // A file that does not exist is no error here: fs::remove then returns false and leaves the code
  // clear.
  std::error_code ec;
  fs::remove(partial, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));
  return {};
}

// One attempt's transfer into the partial file, on a blocking thread.
class AttemptSink final : public fetch::StreamSink {
 public:
  // The manager, the path and the callback are kept as references and must outlive the sink. The
  // offset is the length already on disk, from which the request asks the server to continue.
  AttemptSink(const ChromiumManager& m, const fs::path& partial, std::uint64_t offset, const InstallProgressFn& progress)
      : m_(m), partial_(partial), offset_(offset), progress_(progress) {}
  ~AttemptSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Decides whether the body is appended or starts the file afresh. With 400 of 1000 bytes on
  // disk, a 206 starting at 400 is appended and the total is 1000; a 200 brings the whole file, so
  // the 400 bytes are truncated away. Each refusal leaves its reason in a member, from which
  // finish() makes the error.
  bool on_head(const fetch::StreamHead& head) override {
    status_ = head.status;
    if (status_ < 200 || status_ > 299) return false;
    server_md5_ = server_md5(head.headers);
    std::optional<std::uint64_t> total;
    if (status_ == 206) {
      auto value = head.header("content-range");
      auto range = value && visible_ascii(*value) ? content_range_total(*value) : std::nullopt;
      // Appending a range that starts elsewhere would leave a gap or repeat bytes in the file.
      if (!range || range->first != offset_) {
        bad_range_ = true;
        return false;
      }
      total = range->total;
    } else {
      offset_ = 0;
      total = head.content_length();
    }
    // Without a length from the server the pinned size stands in; with neither, finish() cannot
    // notice a short transfer and the digests have to.
    if (!total) total = m_.expected_size;
    total_ = total;
    // Refused on the announced length, before the file is opened. on_body() counts again, because
    // the length may be absent or wrong.
    if (total && *total > archive_limit(m_)) {
      oversized_ = *total;
      return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (status_ == 206 ? O_APPEND : O_TRUNC);
    fd_ = ::open(partial_.c_str(), flags, 0666);
    if (fd_ < 0) {
      io_error_ = RenderError::io(last_error());
      return false;
    }
    // Counts from the start of the file, not of this transfer, so that limit, progress and final
    // length all speak of the whole archive.
    downloaded_ = offset_;
    // Set one second back so that the first chunk already passes the 100 ms test in on_body().
    last_report_ = Clock::now() - std::chrono::seconds(1);
    report();
    return true;
  }

  bool on_body(std::string_view chunk) override {
    // Tested before writing: with a limit of 1000 and 990 bytes on disk, a chunk of 20 records
    // 1010 and none of it reaches the file.
    if (downloaded_ + chunk.size() > archive_limit(m_)) {
      oversized_ = downloaded_ + chunk.size();
      return false;
    }
    // A write may take fewer bytes than it was given, so the rest is offered again; an interrupted
    // write is simply repeated.
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        io_error_ = RenderError::io(last_error());
        return false;
      }
      chunk.remove_prefix(std::size_t(n));
      downloaded_ += std::uint64_t(n);
    }
    if (Clock::now() - last_report_ >= std::chrono::milliseconds(100)) {
      last_report_ = Clock::now();
      report();
    }
    return true;
  }

  // After the transfer: the attempt's outcome, the digests still to come.
  RenderStatus finish(const fetch::StreamResult& result, const std::string& url) {
    // The sink's own reasons come first, since they tell why on_head() or on_body() refused; the
    // transfer's result may show only that it ended.
    if (io_error_) return tl::unexpected(*io_error_);
    if (oversized_) {
      std::error_code ignored;
      fs::remove(partial_, ignored);
      return tl::unexpected(RenderError::integrity("size", "at most " + std::to_string(archive_limit(m_)),
                                                   std::to_string(*oversized_)));
    }
    if (!result.head_done) return tl::unexpected(RenderError::download(result.error));
    // The server has nothing at the requested offset. Deleting the file makes the next attempt
    // start from 0; if it cannot be deleted, the io error ends the attempts instead of repeating
    // the same request.
    if (status_ == 416) {
      if (auto ok = remove_partial(partial_); !ok) return ok;
      return tl::unexpected(RenderError::download("partial download rejected by server; restarting"));
    }
    // on_head() opened no file for such a status, so bytes from earlier attempts are still there
    // for the next one.
    if (status_ < 200 || status_ > 299)
      return tl::unexpected(RenderError::download(
          url + ": HTTP " + std::to_string(status_) + " " + std::string(fetch::status_reason(status_))));
    if (bad_range_) {
      if (auto ok = remove_partial(partial_); !ok) return ok;
      return tl::unexpected(RenderError::download("unexpected Content-Range; restarting"));
    }
    // The file is left in place: its bytes become the next attempt's offset.
    if (result.end == fetch::StreamEnd::Failed || result.end == fetch::StreamEnd::Cancelled)
      return tl::unexpected(RenderError::download(result.error));
    // The descriptor is open here, because each way on_head() can refuse has returned above.
    if (::fsync(fd_) != 0) return tl::unexpected(RenderError::io(last_error()));
    report();
    // A transfer can end without an error and still be short: 700 of 1000 bytes fails here, and
    // the next attempt asks for the rest from 700.
    if (total_ && downloaded_ != *total_)
      return tl::unexpected(RenderError::download("connection closed after " + std::to_string(downloaded_) + " of " +
                                                  std::to_string(*total_) + " bytes"));
    return {};
  }

  const std::optional<std::string>& server_md5_seen() const { return server_md5_; }

 private:
  void report() {
    if (progress_) progress_(InstallProgress{InstallPhase::Downloading, downloaded_, total_});
  }

  const ChromiumManager& m_;
  const fs::path& partial_;
  std::uint64_t offset_;
  const InstallProgressFn& progress_;
  int fd_ = -1;
  std::uint16_t status_ = 0;
  bool bad_range_ = false;
  std::optional<std::uint64_t> oversized_;  // the size that passed the limit
  std::optional<RenderError> io_error_;
  std::optional<std::string> server_md5_;
  std::optional<std::uint64_t> total_;
  std::uint64_t downloaded_ = 0;
  Clock::time_point last_report_{};
};

// Steps 1 to 14 of one attempt; blocking.
RenderResult<DownloadedArchive> attempt(const ChromiumManager& m, fetch::StreamClient& client, const std::string& url,
                                        const fs::path& partial, const InstallProgressFn& progress) {
  std::uint64_t offset = 0;
  struct stat st {};
  // No file yet, or one that cannot be examined, means starting from 0.
  if (::stat(partial.c_str(), &st) == 0) offset = std::uint64_t(st.st_size);
  // A file longer than the pinned size cannot be the beginning of the right archive, so resuming
  // it is pointless.
  if (m.expected_size && offset > *m.expected_size) {
    if (auto ok = remove_partial(partial); !ok) return tl::unexpected(ok.error());
    offset = 0;
  }
  DownloadedArchive out;
  // A file that already has the pinned size skips the request: no bytes are left to ask for, and a
  // 416 answer would delete it. No server digest is known in that case.
  bool complete = offset != 0 && m.expected_size && offset == *m.expected_size;
  if (!complete) {
    AttemptSink sink(m, partial, offset, progress);
    fetch::StreamRequest request;
    request.url = url;
    request.range_from = offset;
    auto result = client.get(request, sink);
    if (auto ok = sink.finish(result, url); !ok) return tl::unexpected(ok.error());
    out.server_md5 = sink.server_md5_seen();
  }
  // Hashes the file from its start, since bytes from earlier attempts were not hashed as they
  // arrived.
  auto digests = file_digests(partial);
  if (!digests) return tl::unexpected(digests.error());
  // The file has to go: a later resume would build on the wrong bytes.
  if (out.server_md5 && !digests_match(*out.server_md5, digests->md5)) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return tl::unexpected(RenderError::integrity("md5 (server)", *out.server_md5, digests->md5));
  }
  out.digests = std::move(*digests);
  return out;
}

}  // namespace

RenderResult<std::unique_ptr<fetch::StreamClient>> new_download_client(const ChromiumManager& m) {
  fetch::StreamSettings settings;
  settings.user_agent = "Brinvalk/" + std::string(core::kVersion);
  settings.connect_timeout = std::chrono::seconds(30);
  settings.stall_timeout = std::chrono::seconds(60);
  if (m.proxy) {
    // libcurl would only refuse a bad proxy at the first transfer; refused
    // here, before any attempt. Its text is not echoed: it may hold a password.
    auto url = core::Url::parse(*m.proxy);
    // The error text below repeats this list, so the two have to change together.
    static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    bool known = url && url->has_host() &&
                 std::find(std::begin(kSchemes), std::end(kSchemes), url->scheme()) != std::end(kSchemes);
    if (!known)
      return tl::unexpected(RenderError::download(
          "unsupported proxy URL (it needs a host and the scheme http, https, socks4, socks4a, socks5 or socks5h)"));
    settings.proxy = *m.proxy;
  }
  settings.extra_ca_pem = m.extra_ca_pem;
  auto client = fetch::StreamClient::create(std::move(settings));
  if (!client) return tl::unexpected(RenderError::download(client.error().message));
  return std::move(*client);
}

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` and then
// takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<RenderResult<DownloadedArchive>> download_archive(const ChromiumManager& m, fetch::StreamClient& client,
                                                                  std::string url, fs::path partial,
                                                                  InstallProgressFn progress) {
  std::optional<RenderError> last;
  // Up to four attempts with growing pauses: a retry_pause of 2 s waits 2, 4 and 6 s before the
  // second, third and fourth.
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, m.retry_pause * n);
      co_await timer.async_wait(asio::use_awaitable);
    }
    // A named job: g++ 12 destroys a temporary lambda in a co_await twice.
    auto job = [&m, &client, &url, &partial, &progress] { return attempt(m, client, url, partial, progress); };
    // The job holds references into this coroutine's frame, which stays alive because the
    // coroutine waits here for the result.
    auto outcome = co_await core::async::run_blocking(std::move(job));
    RenderResult<DownloadedArchive> r =
        outcome ? std::move(*outcome) : tl::unexpected(RenderError::other(outcome.error().display()));
    if (r) co_return r;
    auto kind = r.error().kind;
    // A wrong digest or size and a failing disk end the download at once; other errors are logged
    // and tried again.
    if (kind == RenderErrorKind::Integrity || kind == RenderErrorKind::Io) co_return r;
    spdlog::warn("chromium download attempt failed attempt={} error={}", n, r.error().display());
    last = std::move(r.error());
  }
  // Set whenever the loop runs out, as each pass either returns or stores its error.
  co_return tl::unexpected(std::move(*last));
}

}  // namespace chromium

asio::awaitable<RenderResult<fs::path>> ChromiumManager::ensure_installed(InstallProgressFn progress) const {
  auto report = [&](InstallProgress p) {
    if (progress) progress(p);
  };
  // An installed browser returns here, before a folder is created or a request is made.
  if (chromium::is_installed(*this)) {
    report({InstallPhase::Done, 0, std::nullopt});
    co_return chromium::managed_executable_path(*this);
  }
  report({InstallPhase::Resolving, 0, std::nullopt});
  // One pinned value of the three is enough to allow an address without https and a server that
  // announces no MD5.
  bool pinned = expected_size || expected_md5 || expected_sha256;
  if (!pinned && !base_url.starts_with("https://"))
    co_return tl::unexpected(RenderError::download(
        "no archive digest is pinned, so the download needs an https address (got " + base_url + ")"));
  auto partial = chromium::partial_download_path(*this);
  std::error_code ec;
  fs::create_directories(partial.parent_path(), ec);
  if (ec) co_return tl::unexpected(RenderError::cannot_create(partial.parent_path(), ec));
  auto client = chromium::new_download_client(*this);
  if (!client) co_return tl::unexpected(std::move(client.error()));
  auto url = chromium::download_url(base_url, platform, version);
  auto downloaded = co_await chromium::download_archive(*this, **client, url, partial, progress);
  if (!downloaded) co_return tl::unexpected(std::move(downloaded.error()));

  report({InstallPhase::Verifying, 0, std::nullopt});
  std::uint64_t size = downloaded->digests.size;
  std::string sha256 = downloaded->digests.sha256;
  auto verified = chromium::verify_archive(*this, size, downloaded->digests.md5, sha256);
  // With nothing pinned, the server's MD5 is the only value the archive was compared with, in
  // attempt(), so its absence is a failure.
  if (verified && !pinned && !downloaded->server_md5)
    verified = tl::unexpected(RenderError::integrity("md5 (server)", "a digest announced by the server", "none"));
  if (!verified) {
    // Otherwise the next call would find the rejected file and resume from it.
    fs::remove(partial, ec);
    co_return tl::unexpected(std::move(verified.error()));
  }

  auto unpack = [this, partial, size, sha256, &progress] {
    return chromium::install_from_archive(*this, partial, size, sha256,
                                          [&progress](std::uint64_t done, std::uint64_t total) {
                                            if (progress) progress({InstallPhase::Extracting, done, total});
                                          });
  };
  auto unpacked = co_await core::async::run_blocking(std::move(unpack));
  // Two layers of failure: the outer one when the blocking job gave no result, the inner one when
  // the installation itself failed.
  if (!unpacked) co_return tl::unexpected(RenderError::install(unpacked.error().display()));
  if (!*unpacked) co_return tl::unexpected(std::move(unpacked->error()));
  // The browser is in place by now, so a failure to delete the archive is ignored.
  fs::remove(partial, ec);
  report({InstallPhase::Done, 0, std::nullopt});
  co_return chromium::managed_executable_path(*this);
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::render
