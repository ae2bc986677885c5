/*
 * Performs the updater's HTTP requests with one fresh curl handle for each call. fetch collects a
 * body in memory and download streams one into a LockedFile; both get their common settings from
 * make_easy. The write callbacks enforce the size limits and leave flags in a struct on the
 * caller's stack, which the caller reads after the transfer to tell the failures apart. init must
 * have succeeded before either request is made.
 */
#include "http.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace brinvalk::updater::http {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

Easy make_easy(const Settings& settings, const std::string& url, std::chrono::seconds timeout) {
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
  // This limits the whole transfer, body included, and not just the connection: by default 30
  // seconds for fetch and 600 for download.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  // Checks run on threads of their own, where libcurl's use of signals for timeouts would not be
  // thread-safe.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Without this, an error page sent with status 404 would arrive as an ordinary body and count as
  // success.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Release hosts answer build downloads with redirects.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (!settings.extra_ca_pem.empty()) {
    // The copy flag makes libcurl keep its own bytes, so the handle does not depend on how long
    // the settings live.
    curl_blob blob{const_cast<char*>(settings.extra_ca_pem.data()), settings.extra_ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  return easy;
}

struct Capped {
  std::string body;
  std::size_t max = 0;
  bool oversized = false;
};

// Answering fewer bytes than were offered makes libcurl abort the transfer. With a limit of 4096
// and 4000 bytes held, a block of 96 still fits, while one of 97 sets the flag and stops.
size_t on_capped(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Capped*>(user);
  std::size_t len = size * n;
  if (c->body.size() + len > c->max) {
    c->oversized = true;
    return 0;
  }
  c->body.append(data, len);
  return len;
}

struct Sink {
  LockedFile* file = nullptr;
  std::uint64_t written = 0;
  std::uint64_t max = 0;
  bool oversized = false;
  bool failed = false;
  bool unwritable = false;
};

size_t on_file(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  std::size_t len = size * n;
  // A limit of 0 means no limit. The test comes before the write, so the file never grows beyond a
  // limit that is set.
  if (s->max != 0 && s->written + len > s->max) {
    s->oversized = true;
    return 0;
  }
  // Opening waits for the first body bytes, so a request that fails earlier does not cut an
  // existing file to zero length.
  if (!s->file->open()) {
    s->failed = true;
    return 0;
  }
  std::size_t done = 0;
  // write may take only part of a block, so the loop goes on from the first byte not yet written.
  while (done < len) {
    auto w = ::write(s->file->fd(), data + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      s->unwritable = true;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  s->written += len;
  return len;
}

}  // namespace

bool init() {
  // A function-local static is initialised once even when several threads arrive together, and
  // later calls reuse the answer.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

tl::expected<std::string, Failure> fetch(const Settings& settings, const std::string& url, std::size_t max_bytes) {
  auto easy = make_easy(settings, url, settings.timeout);
  if (!easy) return tl::unexpected(Failure::Network);
  Capped capped;
  capped.max = max_bytes;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_capped);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &capped);
  auto rc = curl_easy_perform(easy.get());
  // The flag is read before the curl result, because a transfer stopped by the callback also ends
  // in a curl error and would otherwise be reported as Network.
  if (capped.oversized) return tl::unexpected(Failure::Oversized);
  if (rc != CURLE_OK) return tl::unexpected(Failure::Network);
  return std::move(capped.body);
}

tl::expected<std::uint64_t, Failure> download(const Settings& settings, const std::string& url,
                                              LockedFile& file, std::uint64_t max_bytes) {
  auto easy = make_easy(settings, url, settings.download_timeout);
  if (!easy) return tl::unexpected(Failure::Network);
  Sink sink;
  sink.file = &file;
  sink.max = max_bytes;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &on_file);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  auto rc = curl_easy_perform(easy.get());
  if (sink.oversized) return tl::unexpected(Failure::Oversized);
  if (sink.unwritable) return tl::unexpected(Failure::Unwritable);
  if (rc != CURLE_OK || sink.failed) return tl::unexpected(Failure::Network);
  // An empty body still leaves its (empty) file.
  if (!file.open()) return tl::unexpected(Failure::Network);
  return sink.written;
}

}  // namespace brinvalk::updater::http
