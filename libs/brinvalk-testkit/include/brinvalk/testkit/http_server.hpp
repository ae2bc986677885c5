#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: each
// path answers with a fixed response, a sequence of responses or a handler;
// every request is logged for assertions. Optional TLS with a test CA.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvalk::testkit {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string version;
  std::vector<Header> headers;  // as received, names as written
  std::string body;
  std::uint64_t connection = 0;  // 1, 2, … per accepted connection
  std::chrono::steady_clock::time_point received;

  std::string path() const;  // target without the query
  std::optional<std::string> header(std::string_view name) const;  // first, any case
  std::vector<std::string> header_values(std::string_view name) const;
  std::vector<std::string> header_names() const;  // in received order
};

enum class Encoding { Identity, Gzip, Deflate, Brotli };

struct Response {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::string protocol = "HTTP/1.1";  // of the status line; the connection stays open whatever it says
  std::vector<Header> headers;
  std::string body;  // before encoding
  Encoding encoding = Encoding::Identity;  // compresses the body, adds Content-Encoding
  bool chunked = false;
  std::size_t chunk_size = 256;
  std::vector<Header> trailers;  // after the last chunk of a chunked answer
  bool close_delimited = false;                   // no length: the body ends with the connection
  std::optional<std::uint64_t> announced_length;  // Content-Length to send instead of the real one;
                                                  // a body shorter than that ends the connection
  std::chrono::milliseconds delay{0};             // before the status line
  std::chrono::milliseconds body_delay{0};        // after the head, and between chunks
  bool stall = false;  // never answer; the connection is held until the server stops
  bool drop = false;   // close the connection without answering
  // End the connection with a TCP reset (SO_LINGER 0) once this many bytes of
  // the answer are written (0: none); not for chunked answers.
  std::optional<std::size_t> reset_after;

  static Response text(std::string body, int status = 200, std::string content_type = "text/plain");
  static Response html(std::string body, int status = 200);
  static Response redirect(int status, std::string location);
  Response&& with_header(std::string name, std::string value) &&;
  Response& with_header(std::string name, std::string value) &;
};

using Handler = std::function<Response(const Request&)>;

struct TlsOptions {
  bool self_signed = false;  // a certificate no CA vouches for
  std::vector<std::string> names{"localhost", "site.test", "other.test"};  // plus IP 127.0.0.1
};

// The CA that signs the servers' certificates, made once per process.
const std::string& test_ca_pem();

class HttpServer {
 public:
  HttpServer();
  explicit HttpServer(TlsOptions tls);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" (https with TLS); with a host, that name instead.
  std::string origin(std::string_view host = "127.0.0.1") const;
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Routes match the target with its query first, then the path alone.
  void route(std::string path, Response response);
  void route(std::string path, Handler handler);
  // A whole fixture site at once: path (or path?query) -> response.
  void routes(std::map<std::string, Response> site);
  // One response per request in order; the last one repeats.
  void route_sequence(std::string path, std::vector<Response> responses);
  // Answers what no route takes (default: 404).
  void fallback(Handler handler);
  // Files under root by path ("/" and folders give index.html); 404 otherwise.
  void serve_directory(std::filesystem::path root);

  std::vector<Request> requests() const;
  std::size_t request_count(std::string_view path) const;
  std::size_t connection_count() const;
  void clear_log();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Authentication checks for handlers.
bool basic_matches(const Request& req, std::string_view user, std::string_view password);
struct DigestOptions {
  std::string realm = "test";
  std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  std::string opaque = "5ccc069c403ebaf9f0171e9517f40e41";
  std::string algorithm = "MD5";  // MD5, MD5-sess, SHA-256, SHA-256-sess
  std::string qop = "auth";       // empty: the old form without qop
};
std::string digest_challenge(const DigestOptions& opts);
bool digest_matches(const Request& req, std::string_view user, std::string_view password,
                    const DigestOptions& opts);
// 401 with a Basic (or Digest) challenge until the request carries the
// credentials, then `ok`.
Handler require_basic(std::string user, std::string password, Response ok, std::string realm = "test");
Handler require_digest(std::string user, std::string password, Response ok, DigestOptions opts = {});

// Content codings, also usable to build fixtures.
std::string encode_body(std::string_view body, Encoding encoding);

}  // namespace brinvalk::testkit
