/*
 * Finds the registrable domain of a host with the public suffix list, and recognises IP addresses,
 * which have no such domain. The list is loaded once, on first use, and then shared by all
 * lookups.
 */
#include <arpa/inet.h>

#include <cstring>

#include <libpsl.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "url/public_suffix.hpp"

namespace brinvalk::core::url_utils {

namespace {

const psl_ctx_t* suffix_list() {
  // Debian's publicsuffix package; libpsl's own newest list otherwise.
  static const psl_ctx_t* ctx = [] {
    for (const char* path : {"/usr/share/publicsuffix/public_suffix_list.dafsa",
                             "/usr/share/publicsuffix/public_suffix_list.dat"})
      if (psl_ctx_t* c = psl_load_file(path)) return static_cast<const psl_ctx_t*>(c);
    if (const psl_ctx_t* c = psl_latest(nullptr)) return c;
    return psl_builtin();
  }();
  return ctx;
}

}  // namespace

bool is_serialized_ipv4(std::string_view h) {
  int parts = 0;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    while (j < h.size() && h[j] >= '0' && h[j] <= '9') ++j;
    const std::size_t n = j - i;
    if (n == 0 || n > 3 || (n > 1 && h[i] == '0')) return false;
    int v = 0;
    for (std::size_t k = i; k < j; ++k) v = v * 10 + (h[k] - '0');
    if (v > 255 || ++parts > 4) return false;
    if (j == h.size()) return parts == 4;
    if (h[j] != '.') return false;
    i = j + 1;
  }
}

bool is_ip_address(std::string_view text) {
  while (!text.empty() && text.front() == '[') text.remove_prefix(1);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  // inet_pton needs a terminated string, and 63 characters leave room for the zero byte.
  if (text.empty() || text.size() > 63) return false;
  char buf[64];
  text.copy(buf, text.size());
  buf[text.size()] = '\0';
  unsigned char addr[16];
  return inet_pton(AF_INET, buf, addr) == 1 || inet_pton(AF_INET6, buf, addr) == 1;
}

std::string registrable_domain(std::string_view host) {
  host = trim_unicode_ws(host);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return {};
  const std::string text = ascii_lowercase(host);
  if (is_ip_address(text)) return text;

  // The "*" rule applies when no rule matches: the last label is the suffix.
  std::size_t n;
  const char* suffix = suffix_list() ? psl_unregistrable_domain(suffix_list(), text.c_str()) : nullptr;
  if (suffix != nullptr) {
    n = std::strlen(suffix);
  } else {
    const auto dot = text.rfind('.');
    n = dot == std::string::npos ? text.size() : text.size() - dot - 1;
  }
  // A dot and at least one character must stand before the suffix, so "co.uk" itself is returned
  // whole.
  if (text.size() < n + 2) return text;
  // The label before the suffix ends at the separator at size - n - 1.
  const std::size_t separator = text.size() - n - 1;
  const auto label_start = text.rfind('.', separator - 1);
  const std::size_t begin = label_start == std::string::npos ? 0 : label_start + 1;
  return text.substr(begin);
}

}  // namespace brinvalk::core::url_utils
