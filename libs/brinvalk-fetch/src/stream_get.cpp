/*
 * Performs one streamed GET: request fields become header lines, Transport runs the transfer and
 * calls back into the caller's sink, and its reply is sorted into one end state. The final head is
 * copied into the result before the sink sees it, while body pieces pass straight through and are
 * only counted. The call blocks until the transfer is over, so the sink and the cancel object must
 * live that long. Header lookups on the head ignore ASCII case.
 */
#include "brinvalk/fetch/stream_get.hpp"

#include <curl/curl.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/content_length.hpp"
#include "brinvalk/fetch/errors.hpp"
#include "transport.hpp"

namespace brinvalk::fetch {

std::optional<std::string> StreamHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (core::iequals_ascii(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> StreamHead::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (core::iequals_ascii(n, name)) out.push_back(v);
  }
  return out;
}

std::optional<std::uint64_t> StreamHead::content_length() const { return announced_length(headers); }

StreamClient::StreamClient(StreamSettings settings, std::unique_ptr<Transport> transport)
    : settings_(std::move(settings)), transport_(std::move(transport)) {}

StreamClient::~StreamClient() = default;

core::Result<std::unique_ptr<StreamClient>> StreamClient::create(StreamSettings settings) {
  Transport::Settings ts;
  // Copied rather than moved, because the client keeps the whole of settings: get still reads the
  // user agent and both time limits from it.
  ts.proxy = settings.proxy;
  ts.max_connects = settings.max_connects;
  ts.resolve = settings.resolve;
  ts.extra_ca_pem = settings.extra_ca_pem;
  ts.verify_tls = settings.verify_tls;
  ts.open_socket = settings.open_socket;
  auto transport = Transport::create(std::move(ts));
  if (!transport) return tl::unexpected(transport.error());
  return std::unique_ptr<StreamClient>(new StreamClient(std::move(settings), std::move(*transport)));
}

StreamResult StreamClient::get(const StreamRequest& request, StreamSink& sink, const StreamCancel* cancel) {
  StreamResult result;
  std::vector<std::pair<std::string, std::string>> headers;
  // Replaces the value of a name already present in whatever case, so later calls win: a request
  // header "range" overrides the computed Range, which keeps its spelling and place.
  auto set = [&headers](std::string name, std::string value) {
    for (auto& h : headers) {
      if (core::iequals_ascii(h.first, name)) {
        h.second = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::move(name), std::move(value));
  };
  if (!settings_.user_agent.empty()) set("User-Agent", settings_.user_agent);
  set("Accept-Encoding", "identity");
  // With range_from 500 this sends "bytes=500-"; at 0 no Range goes out and if_range is ignored,
  // as If-Range has meaning only beside Range.
  if (request.range_from > 0) {
    set("Range", "bytes=" + std::to_string(request.range_from) + "-");
    if (!request.if_range.empty()) set("If-Range", request.if_range);
  }
  for (const auto& [name, value] : request.headers) set(name, value);

  std::vector<std::string> lines;
  lines.reserve(headers.size() + 1);
  // libcurl adds an Accept of its own unless told otherwise.
  bool has_accept = false;
  for (const auto& [name, value] : headers) {
    if (core::iequals_ascii(name, "accept")) has_accept = true;
    // "Name;" is libcurl's form of a header sent with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_accept) lines.emplace_back("Accept: */*");

  Transport::StreamHooks hooks;
  hooks.connect_timeout_secs = static_cast<long>(settings_.connect_timeout.count());
  hooks.stall_timeout_secs = static_cast<long>(settings_.stall_timeout.count());
  hooks.on_head = [&](const Transport::Reply& reply) {
    result.head.status = reply.status;
    result.head.version = reply.version;
    result.head.headers = reply.headers;
    // Set before the sink answers, so a head the sink turns down still counts as received.
    result.head_done = true;
    return sink.on_head(result.head);
  };
  hooks.on_body = [&](std::string_view chunk) { return sink.on_body(chunk); };
  if (cancel != nullptr) hooks.cancelled = [cancel] { return cancel->cancelled(); };

  Transport::Reply reply = transport_->stream(request.url, lines, hooks);
  // A chunk the sink turns down is not counted.
  result.body_bytes = reply.streamed_bytes;
  // Order matters: a cancel or a false from the sink also makes libcurl return an error, so both
  // are tested before the code, or they would end up as Failed.
  if (reply.cancelled) {
    result.end = StreamEnd::Cancelled;
  } else if (reply.stopped_by_hook) {
    result.end = StreamEnd::StoppedBySink;
  } else if (reply.curl_code == CURLE_OK && result.head_done) {
    result.end = StreamEnd::Complete;
  } else {
    result.end = StreamEnd::Failed;
    result.timed_out = reply.curl_code == CURLE_OPERATION_TIMEDOUT;
    result.refused = !result.head_done && !reply.blocked_address.empty();
    if (!result.head_done) result.kind = classify_curl_error(reply.curl_code, reply.os_errno, reply.message).kind;
    if (result.refused) result.error = blocked_download_message(reply.blocked_address);
    else result.error = reply.message.empty() ? "no response head" : reply.message;
  }
  return result;
}

}  // namespace brinvalk::fetch
