#include "brinvalk/fetch/post.hpp"

#include "transport.hpp"

namespace brinvalk::fetch {

core::Result<PostAnswer> post_body(const std::string& url, std::string_view content_type, const std::string& body,
                                   std::uint64_t timeout_secs) {
  Transport::Settings settings;
  settings.timeout_secs = timeout_secs;
  auto transport = Transport::create(std::move(settings));
  if (!transport) return tl::unexpected(transport.error());
  // A small limit: the answer's body is not read, only its head.
  auto reply = (*transport)->post(url, {"Content-Type: " + std::string(content_type)}, body, 1);
  if (!reply.head_done) return tl::unexpected(core::CoreError::network(reply.message));
  PostAnswer answer;
  answer.status = reply.status;
  for (const auto& [name, value] : reply.headers)
    if (name == "location") answer.location = value;
  return answer;
}

}  // namespace brinvalk::fetch
