/*
 * Writes rendered pages to a WARC file, compressed when the file name ends in gz. write_warcinfo
 * opens the file and puts the warcinfo record first; write_render_records then adds a page's
 * redirects, request, response and the records derived from rendering it. Records are built by
 * new_record, turned into bytes by serialize_record and passed through the buffer of WarcAccess to
 * the descriptor. The functions of WarcAccess take no lock: write_render_records holds the mutex
 * of SharedWarc around them.
 */
#include "brinvalk/render/renderer/warc.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/core/version.hpp"
#include "brinvalk/fetch/fetch.hpp"
#include "brinvalk/render/chromium/verify.hpp"

namespace brinvalk::render {

namespace fs = std::filesystem;

namespace {

// Records collect in memory up to this many bytes; a record at least this long goes straight to a
// write-out.
constexpr std::size_t kBuffer = 8192;
constexpr std::string_view kProfileHost = "brinvalk.app";

// Keeps a value on its own header line: "a\r\nB: c" becomes "aB: c" instead of starting a second
// header.
std::string strip_line_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

std::string_view type_word(WarcRecordType t) {
  switch (t) {
    case WarcRecordType::Warcinfo: return "warcinfo";
    case WarcRecordType::Response: return "response";
    case WarcRecordType::Request: return "request";
    case WarcRecordType::Metadata: return "metadata";
    case WarcRecordType::Conversion: return "conversion";
  }
  // Reached only by a value that is none of the enumerators above.
  return "metadata";
}

// The reason phrases a WARC record states: the common statuses by name, any
// other as "Unknown".
std::string_view reason(std::uint16_t status) {
  static constexpr std::uint16_t kNamed[] = {200, 201, 204, 301, 302, 303, 307, 308, 400,
                                             401, 403, 404, 410, 429, 500, 502, 503};
  for (auto named : kNamed)
    if (named == status) return fetch::status_reason(status);
  return "Unknown";
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string uuid4() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // Version 4 goes into the high half of byte 6 and the variant bits 10 into the top of byte 8:
  // two bytes of 0xff become 0x4f and 0xbf. The other 122 bits stay random.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string hex = chromium::to_hex(std::string_view(reinterpret_cast<const char*>(b), 16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string sha256_hex(std::string_view block) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(block.data(), block.size(), digest, &len, EVP_sha256(), nullptr);
  return chromium::to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// One complete gzip member: level 6, no optional fields, mtime 0, OS 255.
std::string gzip_member(std::string_view data) {
  z_stream z{};
  // Window bits of 15 plus 16 ask zlib for a gzip wrapper instead of its own format.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  header.os = 255;
  deflateSetHeader(&z, &header);
  // The bound is taken after the header is set, so that it counts the header too. With that much
  // room a single deflate call with Z_FINISH can complete the member.
  std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the spare room off; zero bytes left behind would end up between this member and the next.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

struct WarcAccess {
  // Writes the whole buffer, going on after short writes and interrupted calls. On success the
  // buffer is empty; on failure it holds just the bytes that are not in the file yet.
  static RenderStatus flush(WarcWriter& w) {
    std::size_t written = 0;
    while (written < w.buffer_.size()) {
      ssize_t n = ::write(w.fd_, w.buffer_.data() + written, w.buffer_.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // What reached the file is not written again: the next write-out
        // goes on where this one stopped.
        int error = errno;
        // errno is saved first, since a later library call may change it.
        w.buffer_.erase(0, written);
        return tl::unexpected(RenderError::io(error));
      }
      written += std::size_t(n);
    }
    w.buffer_.clear();
    return {};
  }
  // Keeps the bytes in the order of the calls. With 8000 bytes waiting, another 300 would make
  // 8300, over 8192, so the 8000 are written out first and the 300 wait in the buffer. When that
  // write-out fails, the new bytes are not taken in.
  static RenderStatus append(WarcWriter& w, std::string_view bytes) {
    if (w.buffer_.size() + bytes.size() > kBuffer)
      if (auto ok = flush(w); !ok) return ok;
    if (bytes.size() >= kBuffer) {
      // The buffer is empty here, so assign loses nothing: with even one byte waiting, the sum
      // above would have passed the limit and caused a write-out.
      w.buffer_.assign(bytes);
      return flush(w);
    }
    w.buffer_.append(bytes);
    return {};
  }
  // Each record becomes a gzip member of its own, so a reader can start at any record's offset
  // without unpacking those before it.
  static RenderStatus write_record(WarcWriter& w, const WarcRecord& r) {
    auto bytes = warc::serialize_record(r);
    return append(w, w.gzip_ ? gzip_member(bytes) : bytes);
  }
  static std::unique_ptr<WarcWriter> make(int fd, bool gzip) {
    std::unique_ptr<WarcWriter> w(new WarcWriter);
    w->fd_ = fd;
    w->gzip_ = gzip;
    return w;
  }
};

// An error in this last write-out goes unreported, so a caller that needs to know must have had a
// successful flush before.
WarcWriter::~WarcWriter() {
  if (fd_ >= 0) {
    (void)WarcAccess::flush(*this);
    ::close(fd_);
  }
}

namespace warc {

// The id exists from here on, before the record is written, which lets another record refer to it
// in advance.
WarcRecord new_record(WarcRecordType kind, std::string content_type, std::string block) {
  WarcRecord r;
  r.id = "<urn:uuid:" + uuid4() + ">";
  r.content_type = std::move(content_type);
  r.block = std::move(block);
  r.date = std::chrono::system_clock::now();
  r.kind = kind;
  return r;
}

WarcRecord add_header(WarcRecord record, std::string name, std::string value) {
  record.headers.emplace_back(std::move(name), std::move(value));
  return record;
}

WarcRecord add_profile_header(WarcRecord record, const std::string& profile_uri) {
  return add_header(std::move(record), "WARC-Profile", profile_uri);
}

// The digest and the length both cover r.block alone, not the headers or the two line breaks that
// close the record. A block changed after this call would no longer match either.
std::string serialize_record(const WarcRecord& r) {
  std::time_t t = std::chrono::system_clock::to_time_t(r.date);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char date[32];
  // The time is in UTC, as the Z says, in whole seconds; fractions of r.date are dropped.
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string out = "WARC/1.1\r\n";
  out += "WARC-Type: " + std::string(type_word(r.kind)) + "\r\n";
  out += "WARC-Record-ID: " + r.id + "\r\n";
  out += "WARC-Date: " + std::string(date) + "\r\n";
  if (r.target_uri) out += "WARC-Target-URI: " + strip_line_breaks(*r.target_uri) + "\r\n";
  for (const auto& [name, value] : r.headers) out += strip_line_breaks(name) + ": " + strip_line_breaks(value) + "\r\n";
  out += "WARC-Block-Digest: sha256:" + sha256_hex(r.block) + "\r\n";
  out += "Content-Type: " + strip_line_breaks(r.content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(r.block.size()) + "\r\n\r\n";
  out += r.block;
  out += "\r\n\r\n";
  return out;
}

// An existing file at the path is emptied. Missing parent directories are created, and ones
// already there are no error.
RenderResult<std::unique_ptr<WarcWriter>> write_warcinfo(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path() && !path.parent_path().empty()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return tl::unexpected(RenderError::cannot_create(path.parent_path(), ec));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(RenderError::io(errno));
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // Upper and lower case count alike, so "crawl.warc.GZ" is compressed. A file named just ".gz" is
  // not: its dot is at position 0 and starts the name.
  bool gzip = dot != std::string::npos && dot > 0 && lower(name.substr(dot + 1)) == "gz";
  auto w = WarcAccess::make(fd, gzip);
  std::string block = "software: Brinvalk/" + std::string(core::kVersion) + "\r\nformat: WARC File Format 1.1\r\n" +
                      "WARC-Filename: " + strip_line_breaks(core::lossy_utf8(name)) + "\r\n";
  auto info = new_record(WarcRecordType::Warcinfo, "application/warc-fields", std::move(block));
  if (auto ok = WarcAccess::write_record(*w, info); !ok) return tl::unexpected(ok.error());
  // Written out at once, so a full disk or the like shows up here and not with the first page.
  if (auto ok = WarcAccess::flush(*w); !ok) return tl::unexpected(ok.error());
  return w;
}

// Returns the body as well as the head. A page without a status text gets the phrase from reason,
// so 418 reads "HTTP/1.1 418 Unknown".
std::string response_head(const core::FetchResult& page) {
  std::string out = "HTTP/1.1 " + std::to_string(page.status) + " " +
                    (page.status_text.empty() ? std::string(reason(page.status)) : strip_line_breaks(page.status_text)) +
                    "\r\n";
  for (const auto& [name, value] : page.headers) {
    auto l = lower(name);
    // The length is stated anew below from page.body, so a received one would make two. The other
    // three concern the connection and the coding of the transfer.
    if (l == "connection" || l == "content-length" || l == "content-encoding" || l == "transfer-encoding") continue;
    out += strip_line_breaks(name) + ": " + strip_line_breaks(value) + "\r\n";
  }
  out += "Content-Length: " + std::to_string(page.body.size()) + "\r\n\r\n";
  out += page.body;
  return out;
}

std::string request_head(const core::FetchResult& page, const std::string& page_uri) {
  auto url = core::Url::parse(page_uri);
  // A URL that does not parse leaves this target and no host to add.
  std::string target = "/";
  std::optional<std::string> host;
  if (url) {
    target = std::string(url->pathname());
    // Path and query make the target, as in "GET /a?b=1 HTTP/1.1"; a fragment is not part of it.
    if (auto query = url->query()) target += "?" + std::string(*query);
    if (url->has_host()) host = url->host();
  }
  std::string out = "GET " + target + " HTTP/1.1\r\n";
  bool has_host = false;
  // Names are compared in lower case, so a "HOST" the page's request already carried keeps a
  // second one from being added.
  for (const auto& [name, value] : page.request_headers) has_host |= lower(name) == "host";
  if (!has_host && host) out += "Host: " + *host + "\r\n";
  for (const auto& [name, value] : page.request_headers)
    out += strip_line_breaks(name) + ": " + strip_line_breaks(value) + "\r\n";
  out += "\r\n";
  return out;
}

// The lock is held to the end, so the records of two pages never mix. The first failure ends the
// call, and records already passed on stay.
RenderStatus write_render_records(SharedWarc& shared, const core::FetchResult& page, const CollectedPage* collected) {
  std::lock_guard lock(shared.mu);
  // Without a writer there is nothing to do, and that counts as success.
  if (!shared.writer) return {};
  auto& w = *shared.writer;
  std::string uri = page.final_url.empty() ? page.url : page.final_url;
  auto profile = [](std::string_view path) { return "https://" + std::string(kProfileHost) + std::string(path); };
  for (const auto& hop : page.redirect_chain) {
    // A hop is recorded as a response with its status and Location only, and an empty body.
    auto r = new_record(WarcRecordType::Response, "application/http; msgtype=response",
                        "HTTP/1.1 " + std::to_string(hop.status) + " " + std::string(reason(hop.status)) +
                            "\r\nLocation: " + strip_line_breaks(hop.location) + "\r\nContent-Length: 0\r\n\r\n");
    r.target_uri = hop.url;
    if (auto ok = WarcAccess::write_record(w, r); !ok) return ok;
  }
  std::optional<std::string> response_id;
  // Status 0 writes neither request nor response; response_id then stays empty and the derived
  // records go without WARC-Refers-To.
  if (page.status != 0) {
    auto response = new_record(WarcRecordType::Response, "application/http; msgtype=response", response_head(page));
    response.target_uri = uri;
    auto request = new_record(WarcRecordType::Request, "application/http; msgtype=request", request_head(page, uri));
    request.target_uri = uri;
    // The response is built first because the request, though written before it, names its id.
    request = add_header(std::move(request), "WARC-Concurrent-To", response.id);
    if (auto ok = WarcAccess::write_record(w, request); !ok) return ok;
    if (auto ok = WarcAccess::write_record(w, response); !ok) return ok;
    response_id = response.id;
  }
  // Gives the records made from the page their shared headers: the page's address, a profile that
  // tells the kinds apart, and the response they come from.
  auto derived = [&](WarcRecordType kind, std::string type, std::string block, std::string_view path) {
    auto r = new_record(kind, std::move(type), std::move(block));
    r.target_uri = uri;
    r = add_profile_header(std::move(r), profile(path));
    if (response_id) r = add_header(std::move(r), "WARC-Refers-To", *response_id);
    return WarcAccess::write_record(w, r);
  };
  if (page.rendered_html)
    if (auto ok = derived(WarcRecordType::Conversion, "text/html; charset=utf-8", *page.rendered_html,
                          "/warc/rendered-dom");
        !ok)
      return ok;
  if (page.screenshot_png)
    if (auto ok = derived(WarcRecordType::Conversion, "image/png", *page.screenshot_png, "/warc/screenshot"); !ok)
      return ok;
  if (collected) {
    namespace json = core::json;
    // One part that cannot be encoded leaves the whole block empty, never
    // half an object.
    bool encoded = true;
    auto part = [&encoded](const auto& v) {
      auto text = json::to_compact(v);
      if (!text) encoded = false;
      return text ? std::move(*text) : std::string();
    };
    std::string block = "{\"final_url\":" + part(collected->final_url) + ",\"js_redirect\":" +
                        (collected->js_redirect ? "true" : "false") +
                        ",\"document_status\":" + part(collected->document_status) +
                        ",\"requests\":" + part(collected->requests) + ",\"console\":" + part(collected->console) +
                        ",\"js_errors\":" + part(collected->js_errors) + ",\"timings\":" + part(collected->timings) +
                        "}";
    // The metadata record is still written then, with a Content-Length of 0.
    if (!encoded) block.clear();
    if (auto ok = derived(WarcRecordType::Metadata, "application/json", std::move(block), "/warc/render-metadata"); !ok)
      return ok;
  }
  // A page's records are handed to the system before the call returns, so a write error is
  // reported for the page at hand.
  return WarcAccess::flush(w);
}

}  // namespace warc
}  // namespace brinvalk::render
