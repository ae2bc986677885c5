#pragma once
// A stand-in for the Chrome for Testing download bucket on 127.0.0.1 over
// TLS (the test CA): it serves one archive at the pinned path, honours
// Range with 206, announces the MD5 in x-goog-hash, and can misbehave on
// request: fixed statuses, a cut body, Range ignored, a wrong
// Content-Range, a slow body.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::testkit {

class ChromiumBucket {
 public:
  explicit ChromiumBucket(std::string archive, std::string version = "157.0.8103.38");

  // "https://127.0.0.1:<port>/chrome-for-testing-public"
  std::string base_url() const;
  std::string archive_path() const;  // the URL path of the archive
  const std::string& archive() const { return archive_; }
  HttpServer& server() { return server_; }

  struct Behaviour {
    std::vector<int> statuses;           // answered in turn (one each) before the archive
    std::optional<std::size_t> cut_at;   // the next full or partial answer stops after this many body bytes
    bool ignore_range = false;           // 200 with the whole archive even to a Range request
    int wrong_range_answers = 0;         // 206 answers whose Content-Range starts elsewhere
    bool announce_md5 = true;
    std::optional<std::string> md5_base64;  // announced instead of the real MD5
    std::chrono::milliseconds chunk_delay{0};  // chunked, 64 KiB chunks with this pause
  };
  void set(Behaviour b);
  // Range values the archive requests carried, "" for none, in order.
  std::vector<std::string> ranges() const;

 private:
  Response answer(const Request& req);

  std::string archive_;
  std::string version_;
  mutable std::mutex mu_;
  Behaviour behaviour_;
  HttpServer server_;
};

// Standard Base64 of the MD5 of the bytes.
std::string md5_base64(const std::string& bytes);

}  // namespace brinvalk::testkit
