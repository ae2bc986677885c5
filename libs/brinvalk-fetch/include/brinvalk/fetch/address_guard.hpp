#pragma once
// Link-local addresses (169.254.0.0/16, fe80::/10) reach the machine's own
// network segment, where cloud instance metadata answers: a link or redirect
// leading there is not fetched, unless the crawl starts at that host. The
// check runs where every connection opens, after names are resolved.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/fetch/url.hpp"

struct sockaddr;

namespace brinvalk::fetch {

// Whether a numeric address ("169.254.169.254", "fe80::1",
// "::ffff:169.254.0.1") is link-local.
bool is_link_local(std::string_view numeric);

// getaddrinfo's addresses of a host as numeric texts; none when it failed.
std::vector<std::string> system_lookup(const std::string& host);

// The numeric text of an IPv4 or IPv6 socket address; empty for others.
std::string address_text(const sockaddr* address);

// Each start URL that parses, but only the first of each run of URLs with one
// origin text (a list names its site millions of times).
void for_each_start_origin(const core::CrawlConfig& config, const std::function<void(const Url&)>& visit);

// The lower-case hosts of the crawl's start URLs: they may be link-local.
std::unordered_set<std::string> start_hosts(const core::CrawlConfig& config);

// The stored message of a URL whose address was refused.
std::string blocked_address_message(std::string_view address);
// The same for a streamed download (a mirror's file), which knows no start
// host exception.
std::string blocked_download_message(std::string_view address);

// Opens the socket of one connection, or returns -1; the system's socket()
// unless a test replaces it.
using SocketOpener = std::function<int(int family, int socktype, int protocol, const std::string& address)>;

}  // namespace brinvalk::fetch
