/*
 * Decides from an address's text whether it is link-local, turns socket addresses into text, and
 * gathers the hosts named by a crawl's start URLs. address_text writes the numeric form that
 * is_link_local reads, so a socket address can be tested by passing it through both. start_hosts
 * is built on for_each_start_origin, which takes the start URLs in their configured order. The two
 * message functions only word a refusal and decide nothing.
 */
#include "brinvalk/fetch/address_guard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/url.hpp"

namespace brinvalk::fetch {

// Brackets and a zone are cut off first because inet_pton takes neither: "[fe80::1%eth0]" is
// tested as "fe80::1". A host name or other text that is no numeric address gives false.
bool is_link_local(std::string_view numeric) {
  std::string text(numeric);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v4);
    return b[0] == 169 && b[1] == 254;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  const unsigned char* b = v6.s6_addr;
  // fe80::/10 fixes ten bits, so only the top two bits of the second byte count: febf:: matches
  // (0xbf & 0xc0 is 0x80), fec0:: does not.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;
  // An IPv4 address inside IPv6 (::ffff:a.b.c.d) reaches the IPv4 one.
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(b, kMapped, 12) == 0 && b[12] == 169 && b[13] == 254;
}

std::string address_text(const sockaddr* address) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buf, sizeof buf);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buf, sizeof buf);
  }
  // The buffer starts zeroed, so an address of another family gives an empty string.
  return buf;
}

void for_each_start_origin(const core::CrawlConfig& config, const std::function<void(const Url&)>& visit) {
  std::string_view last_origin;  // lists come mostly grouped by site
  for (const auto& s : config.start_urls) {
    const auto text = core::trim_unicode_ws(s);
    const auto origin = origin_prefix(text);
    // Only the origin just before is compared, so a list that alternates between two sites visits
    // each of them again and again. A visitor must bear repeats.
    if (!origin.empty() && origin == last_origin) continue;
    last_origin = origin;
    if (auto u = parse_url(text)) visit(*u);
  }
}

std::unordered_set<std::string> start_hosts(const core::CrawlConfig& config) {
  std::unordered_set<std::string> hosts;
  for_each_start_origin(config, [&](const Url& u) {
    if (!u.host.empty()) hosts.insert(core::ascii_lowercase(u.host));
  });
  return hosts;
}

std::string blocked_address_message(std::string_view address) {
  return "blocked: " + std::string(address) +
         " is a link-local address (cloud instance metadata and other machine-local services are not fetched "
         "unless the crawl starts there)";
}

std::string blocked_download_message(std::string_view address) {
  return "blocked: " + std::string(address) +
         " is a link-local address (cloud instance metadata and other machine-local services are not downloaded)";
}

}  // namespace brinvalk::fetch
