#include "transport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/content_length.hpp"
#include "brinvalk/fetch/transfer_cancel.hpp"

namespace brinvalk::fetch {

// The sockets libcurl opened for one pooled handle and has not closed yet:
// while the handle is idle, its kept-alive connections.
struct Transport::Sockets {
  std::vector<curl_socket_t> open;
  std::vector<curl_socket_t> multiplexed;  // carried HTTP/2 or 3, whose idle connections get frames
};

struct Transport::Call {
  Transport::Reply* reply;
  std::uint64_t limit;
  bool in_head = true;
  bool allow_link_local = false;
  const SocketOpener* open_socket = nullptr;
  bool keep_first_part = false;  // a body announced past `limit` is read up to it, not refused
  const Transport::StreamHooks* stream = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // a plain GET's, from TransferCancelScope
  const char* errbuf = nullptr;
  // libcurl fills its error buffer once per transfer: a reused connection
  // found dead leaves its text there, and the fresh connection's own failure
  // would be shown under it.
  bool errbuf_stale = false;
  Transport::Sockets* sockets = nullptr;
  bool framing_doubt = false;  // the response's end may not be where libcurl took it
};

namespace {

using Call = Transport::Call;

constexpr long kConnectsPerHandle = 4;
constexpr std::size_t kGrowWholeFrom = std::size_t{1} << 20;
constexpr std::size_t kGrowWholeUpTo = std::size_t{256} << 20;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_global() { static CurlGlobal once; }

// Every connection libcurl makes opens here, with the address it chose.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* call = static_cast<Call*>(user);
  if (call->errbuf != nullptr && call->errbuf[0] != '\0') call->errbuf_stale = true;
  std::string text = address_text(&address->addr);
  if (!call->allow_link_local && is_link_local(text)) {
    call->reply->blocked_address = text;
    return CURL_SOCKET_BAD;
  }
  const curl_socket_t fd = call->open_socket && *call->open_socket
                               ? (*call->open_socket)(address->family, address->socktype, address->protocol, text)
                               : ::socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD && call->sockets != nullptr) call->sockets->open.push_back(fd);
  return fd;
}

int close_socket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<Transport::Sockets*>(user);
  std::erase(sockets->open, fd);
  std::erase(sockets->multiplexed, fd);
  return ::close(fd);
}

// Bytes a server sent on an idle HTTP/1 connection after the response it
// answered: libcurl would read them as the start of the next response.
bool holds_unread_bytes(const Transport::Sockets& sockets) {
  for (curl_socket_t fd : sockets.open) {
    if (std::find(sockets.multiplexed.begin(), sockets.multiplexed.end(), fd) != sockets.multiplexed.end()) continue;
    char byte;
    if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return true;
  }
  return false;
}

// A head whose body could end in two places (RFC 9112, section 6.3): what
// follows it on the connection may still be body, so the connection is not
// asked again.
bool framing_in_doubt(const Transport::Reply& r) {
  if (!r.head_done || !r.version.starts_with("HTTP/1")) return false;
  bool length = false;
  bool coding = false;
  for (const auto& [name, value] : r.headers) {
    if (name == "content-length") length = true;
    if (name == "transfer-encoding") coding = true;
  }
  if (coding && (length || r.version == "HTTP/1.0")) return true;
  return conflicting_lengths(r.headers).has_value();
}

// libcurl writes HTTP/2 and HTTP/3 status lines without a minor version.
std::string status_line_version(std::string_view number) {
  if (number == "0.9") return "HTTP/0.9";
  if (number == "1.0") return "HTTP/1.0";
  if (number == "2" || number == "2.0") return "HTTP/2.0";
  if (number == "3" || number == "3.0") return "HTTP/3.0";
  return "HTTP/1.1";
}

// The three digits after the version and its white space; 0 without them.
std::uint16_t status_code(std::string_view line) {
  const std::size_t gap = line.find_first_of(" \t");
  if (gap == std::string_view::npos) return 0;
  const std::size_t at = line.find_first_not_of(" \t", gap);
  if (at == std::string_view::npos || line.size() - at < 3) return 0;
  std::uint16_t code = 0;
  for (char c : line.substr(at, 3)) {
    if (c < '0' || c > '9') return 0;
    code = static_cast<std::uint16_t>(code * 10 + (c - '0'));
  }
  return code;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* call = static_cast<Call*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  Transport::Reply& r = *call->reply;
  // The trailer fields of a chunked body come here too; they are not part of
  // the head (an X-Robots-Tag or Set-Cookie there counts for no browser).
  if (r.head_done) return len;
  // libcurl takes "http/1.1" and "HTTP/1.1  200" as status lines too.
  if (core::istarts_with_ascii(line, "HTTP/")) {
    // A new head (after a 1xx one, or the first).
    r.headers.clear();
    r.head_done = false;
    auto sp = line.find(' ');
    r.status = status_code(line);
    r.version = status_line_version(line.substr(5, sp == std::string_view::npos ? std::string_view::npos : sp - 5));
    return len;
  }
  if (line.empty()) {
    if (r.status >= 100 && r.status < 200) return len;
    r.head_done = true;
    if (call->stream != nullptr) {
      if (call->stream->on_head && !call->stream->on_head(r)) {
        r.stopped_by_hook = true;
        return 0;
      }
      return len;
    }
    // A 204 or 304 has no body whatever its Content-Length says (a 304's
    // is the length of the page it stands for).
    if (call->limit > 0 && r.status != 204 && r.status != 304) {
      bool encoded = false;
      for (const auto& [name, value] : r.headers) {
        if (name == "content-encoding" && !core::iequals_ascii(core::trim_ascii_ws(value), "identity")) encoded = true;
      }
      const std::optional<std::uint64_t> length = announced_length(r.headers);
      // libcurl reports the encoded length; only a plain body announces its decoded size.
      if (!encoded && length && *length > call->limit && !call->keep_first_part) {
        r.refused_by_length = true;
        r.announced_length = *length;
        return 0;
      }
      // A plain body of announced size below the whole-limit growth of
      // on_body gets its room at once, not by doubling.
      if (!encoded && length && *length <= kGrowWholeFrom && r.body.empty())
        r.body.reserve(static_cast<std::size_t>(*length));
    }
    return len;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !r.headers.empty()) {
    r.headers.back().second += " " + std::string(core::trim_ascii_ws(line));
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  // "Content-Type : text/html" names Content-Type for browsers, which drop
  // the white space before the colon.
  r.headers.emplace_back(core::ascii_lowercase(core::trim_ascii_ws(line.substr(0, colon))),
                         std::string(core::trim_ascii_ws(line.substr(colon + 1))));
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* call = static_cast<Call*>(user);
  std::size_t len = size * n;
  Transport::Reply& r = *call->reply;
  if (call->stream != nullptr) {
    if (!call->stream->on_body(std::string_view(data, len))) {
      r.stopped_by_hook = true;
      return 0;
    }
    r.streamed_bytes += len;
    return len;
  }
  if (call->limit > 0 && r.body.size() + len > call->limit) {
    r.body.append(data, call->limit - r.body.size());
    r.too_large = true;
    return 0;  // stops the transfer
  }
  // Past 1 MiB the body takes room for the whole limit at once (up to
  // 256 MiB): doubling would copy it at every step and leave up to twice the
  // limit allocated. Pages not written to are not resident.
  if (call->limit > 0 && r.body.size() + len > kGrowWholeFrom && r.body.capacity() < kGrowWholeUpTo)
    r.body.reserve(std::max(r.body.size() + len, std::min<std::uint64_t>(call->limit, kGrowWholeUpTo)));
  r.body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* call = static_cast<Call*>(user);
  if (call->stream != nullptr && call->stream->cancelled && call->stream->cancelled()) {
    call->reply->cancelled = true;
    return 1;
  }
  if (call->cancel != nullptr && call->cancel->load(std::memory_order_relaxed)) {
    call->reply->cancelled = true;
    return 1;
  }
  return 0;
}

// Whether the response names a content coding libcurl cannot undo. Browsers
// show such a body as sent (servers write "Content-Encoding: utf-8" or
// "binary"), while libcurl fails the transfer on its first byte.
bool names_unknown_coding(const std::vector<std::pair<std::string, std::string>>& headers) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  for (const auto& [name, value] : headers) {
    if (name != "content-encoding") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string token = core::ascii_lowercase(core::trim_ascii_ws(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (token.empty() || token == "identity" || token == "none" || token == "gzip" || token == "x-gzip" ||
          token == "deflate")
        continue;
      if (token == "br" && (info->features & CURL_VERSION_BROTLI) != 0) continue;
      if (token == "zstd" && (info->features & CURL_VERSION_ZSTD) != 0) continue;
      return true;
    }
  }
  return false;
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  BIO_free(bio);
  return CURLE_OK;
}

}  // namespace

core::Result<std::unique_ptr<Transport>> Transport::create(Settings settings) {
  ensure_global();
  std::unique_ptr<Transport> t(new Transport(std::move(settings)));
  t->share_ = curl_share_init();
  if (t->share_ == nullptr) return tl::unexpected(core::CoreError::network("cannot build http client: curl_share_init failed"));
  curl_share_setopt(t->share_, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
    static_cast<Transport*>(u)->share_locks_[d].lock();
  });
  curl_share_setopt(t->share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* u) {
    static_cast<Transport*>(u)->share_locks_[d].unlock();
  });
  curl_share_setopt(t->share_, CURLSHOPT_USERDATA, t.get());
  // Connections are not shared: libcurl's connection cache must not be used
  // by concurrent threads (it crashed under load); each pooled handle keeps
  // its own.
  for (auto d : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (auto rc = curl_share_setopt(t->share_, CURLSHOPT_SHARE, d); rc != CURLSHE_OK) {
      return tl::unexpected(core::CoreError::network(std::string("cannot build http client: ") + curl_share_strerror(rc)));
    }
  }
  return t;
}

namespace {

Transport::Sockets* sockets_of(CURL* h) {
  char* p = nullptr;
  curl_easy_getinfo(h, CURLINFO_PRIVATE, &p);
  return reinterpret_cast<Transport::Sockets*>(p);
}

// Closes the handle's connections with it.
void discard(CURL* h) {
  Transport::Sockets* sockets = sockets_of(h);
  curl_easy_cleanup(h);
  delete sockets;
}

}  // namespace

Transport::~Transport() {
  for (CURL* h : idle_) discard(h);
  if (share_ != nullptr) curl_share_cleanup(share_);
}

CURL* Transport::acquire() {
  CURL* idle = nullptr;
  {
    std::lock_guard lock(pool_mu_);
    if (!idle_.empty()) {
      idle = idle_.back();
      idle_.pop_back();
    }
  }
  if (idle != nullptr && !holds_unread_bytes(*sockets_of(idle))) return idle;
  if (idle != nullptr) discard(idle);
  CURL* h = curl_easy_init();
  auto* sockets = new Sockets;
  curl_easy_setopt(h, CURLOPT_PRIVATE, sockets);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, sockets);
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br, deflate");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, settings_.proxy.c_str());
  // Unset, libcurl reads no_proxy from the environment and goes round a
  // configured proxy for the hosts it names.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The site's connection and those of the last few other hosts; more would
  // hold one socket per host in every handle.
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, std::min(settings_.max_connects, kConnectsPerHandle));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (settings_.timeout_secs > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_secs));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.timeout_secs));
  }
  if (!settings_.verify_tls) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (settings_.extra_ca_pem) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &*settings_.extra_ca_pem);
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  return h;
}

void Transport::release(CURL* h, const Call& call) {
  if (call.framing_doubt) {
    discard(h);
    return;
  }
  std::lock_guard lock(pool_mu_);
  idle_.push_back(h);
}

Transport::Reply Transport::post(const std::string& url, const std::vector<std::string>& header_lines,
                                 const std::string& body, std::uint64_t limit) {
  CURL* h = acquire();
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  auto headers = header_lines;
  headers.emplace_back("Expect:");  // no 100-continue round trip
  Reply reply;
  Call call{&reply, limit};
  run(h, url, headers, {}, call);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  release(h, call);
  return reply;
}

Transport::Reply Transport::perform(const std::string& url, const std::vector<std::string>& header_lines,
                                    std::uint64_t limit, const std::string& pin, bool allow_link_local,
                                    const std::function<void()>& before_again, bool keep_first_part) {
  Reply reply;
  Call call{&reply, limit, true, allow_link_local, &settings_.open_socket, keep_first_part};
  CURL* h = acquire();
  run(h, url, header_lines, pin, call);
  if (reply.head_done && reply.curl_code == CURLE_BAD_CONTENT_ENCODING && names_unknown_coding(reply.headers)) {
    // Asked again, the body taken as sent.
    if (before_again) before_again();
    reply = Reply{};
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    run(h, url, header_lines, pin, call);
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  }
  release(h, call);
  return reply;
}

Transport::Reply Transport::stream(const std::string& url, const std::vector<std::string>& header_lines,
                                   const StreamHooks& hooks) {
  Reply reply;
  Call call{&reply, 0, true, false, &settings_.open_socket};
  call.stream = &hooks;
  CURL* h = acquire();
  run(h, url, header_lines, {}, call);
  release(h, call);
  return reply;
}

void Transport::run(CURL* h, const std::string& url, const std::vector<std::string>& header_lines,
                    const std::string& pin, Call& call) {
  Reply& reply = *call.reply;
  if (call.stream != nullptr) {
    // The bytes as sent: the caller's Accept-Encoding header goes out as given.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, call.stream->connect_timeout_secs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, call.stream->stall_timeout_secs);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &call);
  } else if ((call.cancel = TransferCancelScope::current()) != nullptr) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &call);
  }
  curl_slist* headers = nullptr;
  for (const auto& line : header_lines) headers = curl_slist_append(headers, line.c_str());
  // libcurl loads the list into its name cache once per setting, so it is set for every transfer.
  curl_slist* resolve = nullptr;
  if (!pin.empty()) resolve = curl_slist_append(resolve, pin.c_str());
  for (const auto& r : settings_.resolve) resolve = curl_slist_append(resolve, r.c_str());
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  call.sockets = sockets_of(h);
  char errbuf[CURL_ERROR_SIZE] = {0};
  call.errbuf = errbuf;
  call.errbuf_stale = false;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &call);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &call);
  CURLcode rc = curl_easy_perform(h);
  reply.curl_code = rc;
  call.framing_doubt = call.framing_doubt || framing_in_doubt(reply);
  long http_version = 0;
  curl_socket_t used = CURL_SOCKET_BAD;
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &http_version);
  curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &used);
  if (used != CURL_SOCKET_BAD && http_version >= CURL_HTTP_VERSION_2_0 &&
      std::find(call.sockets->multiplexed.begin(), call.sockets->multiplexed.end(), used) ==
          call.sockets->multiplexed.end())
    call.sockets->multiplexed.push_back(used);
  // libcurl ends a transfer whose only head is informational (an unasked-for
  // 101) as a success; without a final head there is no response to show.
  if (rc == CURLE_OK && !reply.head_done)
    reply.message = reply.status != 0 ? "no final response (only the informational status " +
                                            std::to_string(reply.status) + ")"
                                      : "no response head";
  if (rc != CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &reply.os_errno);
    reply.message = curl_easy_strerror(rc);
    if (errbuf[0] != '\0' && !call.errbuf_stale) reply.message += std::string(": ") + errbuf;
    // The system's cause last, which libcurl leaves out of a failed connect
    // ("Couldn't connect to server" alone for a refusal and an unreachable
    // host alike). Only there: after other failures the number may be that
    // of an earlier transfer on the handle.
    if (rc == CURLE_COULDNT_CONNECT && reply.os_errno != 0) {
      const std::string cause = std::system_category().message(static_cast<int>(reply.os_errno));
      if (reply.message.find(cause) == std::string::npos) reply.message += ": " + cause;
    }
    // libcurl gives up on a line of the head past its limit with a bare "Out
    // of memory", which reads as this program's fault.
    long sent = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
    if (rc == CURLE_OUT_OF_MEMORY && !reply.head_done && sent > 0)
      reply.message = "response head line too long (over " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes)";
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  call.errbuf = nullptr;
  curl_easy_setopt(h, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  if (call.stream != nullptr) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br, deflate");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_secs));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.timeout_secs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  } else if (call.cancel != nullptr) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  }
}

}  // namespace brinvalk::fetch
