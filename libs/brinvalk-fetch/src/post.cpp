/*
 * Sends one body by POST over a transport made for that call alone, and reports the answer's
 * status and location. A transport that cannot be made, or a reply whose head never arrived, comes
 * back as an error; a status such as 500 is an ordinary answer.
 */
#include "brinvalk/fetch/post.hpp"

#include "transport.hpp"

namespace brinvalk::fetch {

namespace {

core::Result<std::unique_ptr<Transport>> transport_for(std::uint64_t timeout_secs) {
  Transport::Settings settings;
  settings.timeout_secs = timeout_secs;
  return Transport::create(std::move(settings));
}

core::Result<PostAnswer> answer_of(const Transport::Reply& reply) {
  if (!reply.head_done) return tl::unexpected(core::CoreError::network(reply.message));
  PostAnswer answer;
  answer.status = reply.status;
  // Matches the lower-case name only; of several such headers the last one stays.
  for (const auto& [name, value] : reply.headers)
    if (name == "location") answer.location = value;
  return answer;
}

}  // namespace

core::Result<PostAnswer> post_body(const std::string& url, std::string_view content_type, const std::string& body,
                                   std::uint64_t timeout_secs) {
  auto transport = transport_for(timeout_secs);
  if (!transport) return tl::unexpected(transport.error());
  // A small limit: the answer's body is not read, only its head.
  return answer_of((*transport)->post(url, {"Content-Type: " + std::string(content_type)}, body, 1));
}

}  // namespace brinvalk::fetch
