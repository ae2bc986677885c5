/*
 * Serves one zip archive over HTTPS at a versioned path and misbehaves on request, for testing
 * downloads that retry and resume. A test sets a Behaviour, and the route's handler applies it to
 * each request. Failure statuses, wrong ranges and the cut are used up as they are served, so
 * later requests get a regular answer. The handler runs on the server's connection threads, so a
 * mutex guards the behaviour.
 */
#include "brinvalk/testkit/chromium_bucket.hpp"

#include <openssl/evp.h>

namespace brinvalk::testkit {

std::string md5_base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, int(len));
  out.resize(std::size_t(n));
  return out;
}

ChromiumBucket::ChromiumBucket(std::string archive, std::string version)
    : archive_(std::move(archive)), version_(std::move(version)), server_(TlsOptions{}) {
  // The handler keeps a pointer to this object, which must stay at its address while the server
  // runs.
  server_.route(archive_path(), [this](const Request& req) { return answer(req); });
}

std::string ChromiumBucket::base_url() const { return server_.url("/chrome-for-testing-public"); }

std::string ChromiumBucket::archive_path() const {
  return "/chrome-for-testing-public/" + version_ + "/linux64/chrome-linux64.zip";
}

void ChromiumBucket::set(Behaviour b) {
  std::lock_guard lock(mu_);
  behaviour_ = std::move(b);
}

std::vector<std::string> ChromiumBucket::ranges() const {
  std::vector<std::string> out;
  // A request without a Range header adds an empty string, so each request for the archive has its
  // entry.
  for (const auto& r : server_.requests())
    if (r.path() == archive_path()) out.push_back(r.header("range").value_or(""));
  return out;
}

Response ChromiumBucket::answer(const Request& req) {
  std::lock_guard lock(mu_);
  auto& b = behaviour_;
  if (!b.statuses.empty()) {
    int status = b.statuses.front();
    b.statuses.erase(b.statuses.begin());
    return Response::text("no", status);
  }
  std::size_t from = 0;
  auto range = req.header("range");
  // Only the start counts: "bytes=500-" parses as 500, and the answer runs to the archive's end.
  if (range && range->starts_with("bytes=") && !b.ignore_range) from = std::stoull(range->substr(6));
  Response r;
  if (from > archive_.size()) {
    r.status = 416;
    return r;
  }
  r.status = from > 0 ? 206 : 200;
  r.body = archive_.substr(from);
  if (from > 0) {
    std::size_t first = from;
    if (b.wrong_range_answers > 0) {
      --b.wrong_range_answers;
      // Only the header lies: for 1000 bytes resumed at 100 it says "bytes 101-999/1000", while
      // the body still starts at 100.
      first = from + 1;
    }
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(archive_.size() - 1) + "/" +
                                                std::to_string(archive_.size()));
  }
  r.headers.emplace_back("x-goog-hash", "crc32c=AAAAAA==");
  if (b.announce_md5)
    r.headers.emplace_back("x-goog-hash", "crc32c=AAAAAA==, md5=" + b.md5_base64.value_or(md5_base64(archive_)));
  r.headers.emplace_back("Content-Type", "application/zip");
  // Announces the full length but sends less, which makes the server close the connection. With
  // 1000 bytes cut at 400, a resume from 400 then gets the other 600.
  if (b.cut_at && *b.cut_at < r.body.size()) {
    r.announced_length = r.body.size();
    r.body.resize(*b.cut_at);
    b.cut_at.reset();
  } else if (b.chunk_delay.count() > 0) {
    r.chunked = true;
    r.chunk_size = 64 * 1024;
    r.body_delay = b.chunk_delay;
  }
  return r;
}

}  // namespace brinvalk::testkit
