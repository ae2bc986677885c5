/*
 * Checks a downloaded archive against expected values and parses the HTTP headers that go with a
 * download. file_digests reads the file once for its size and both digests, and verify_archive
 * compares such values with the manager's expectations. server_md5 turns the base64 digest of a
 * response header into the same hex form that file_digests yields, so digests_match can compare
 * the two. The header parsers return nothing on malformed input instead of a partial result.
 */
#include "brinvalk/render/chromium/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

namespace brinvalk::render::chromium {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// An optional '+' and decimal digits, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps: 18446744073709551615 is accepted, but with a
    // last digit of 6 the limit drops to 1844674407370955160, below n, and it is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII letters and ignores the locale, which is enough for hex digits and header
    // names.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool digests_match(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

// Accepts just one spelling for each byte string: full groups of four, no whitespace, and padding
// only where it belongs. Empty text decodes to an empty string, not to a failure.
std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the end of the last group, at most two.
        if (!last || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      // A character after padding within a group, as in "TW=E", is refused.
      if (pad > 0) return std::nullopt;
      v[k] = base64_value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, taken out below as up to three bytes. "TWE=" gives 19, 22, 4
    // and 0, hence the two bytes "Ma"; "TWF=" ends in 5, whose low bits are not zero, and is
    // refused.
    std::uint32_t bits = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                         std::uint32_t(v[3]);
    // Canonical: the bits the padding drops are zero.
    if (pad == 1 && (v[2] & 0x3) != 0) return std::nullopt;
    if (pad == 2 && (v[1] & 0xf) != 0) return std::nullopt;
    out.push_back(char((bits >> 16) & 0xff));
    if (pad < 2) out.push_back(char((bits >> 8) & 0xff));
    if (pad < 1) out.push_back(char(bits & 0xff));
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a byte of 0x80 or more in a signed char would give a negative index
  // into the digits.
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

// One header may list several hashes separated by commas, and the header itself may repeat, so the
// search runs over both. The first md5 entry decides: if it does not decode, the result is nothing
// and later entries are not tried.
std::optional<std::string> server_md5(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!equal_ignoring_case(name, "x-goog-hash")) continue;
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
    std::string_view rest(value);
    for (;;) {
      auto comma = rest.find(',');
      auto part = trim(rest.substr(0, comma));
      if (part.starts_with("md5=")) {
        auto bytes = base64_decode_strict(part.substr(4));
        if (!bytes) return std::nullopt;
        return to_hex(*bytes);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return std::nullopt;
}

std::optional<ContentRange> content_range_total(std::string_view text) {
  text = trim(text);
  if (!text.starts_with("bytes")) return std::nullopt;
  text = trim(text.substr(5));
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto range = text.substr(0, slash);
  auto total_text = trim(text.substr(slash + 1));
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  ContentRange out;
  // A star means the server does not know the total: out.total then keeps its initial value and
  // the range is still returned.
  if (total_text != "*") {
    auto total = number(total_text);
    if (!total) return std::nullopt;
    out.total = *total;
  }
  auto first = number(trim(range.substr(0, dash)));
  auto last = number(trim(range.substr(dash + 1)));
  if (!first || !last) return std::nullopt;
  out.first = *first;
  out.last = *last;
  return out;
}

RenderResult<FileDigests> file_digests(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(RenderError::io(errno));
  // Closes the descriptor on every return below, including the error ones.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  Ctx md5(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  Ctx sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md5 || !sha || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    return tl::unexpected(RenderError::io_message("cannot set up the digests"));
  // Reading in 1 MiB pieces keeps memory use the same whatever the archive's size, and feeding
  // both digests from one buffer saves a second pass.
  std::vector<unsigned char> buffer(1 << 20);
  FileDigests out;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) return tl::unexpected(RenderError::io(errno));
    if (n == 0) break;
    EVP_DigestUpdate(md5.get(), buffer.data(), std::size_t(n));
    EVP_DigestUpdate(sha.get(), buffer.data(), std::size_t(n));
    out.size += std::uint64_t(n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md5.get(), digest, &len);
  out.md5 = to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
  // The digest buffer can be reused because to_hex has already copied the MD5 out as text; len is
  // set anew for the longer SHA-256.
  EVP_DigestFinal_ex(sha.get(), digest, &len);
  out.sha256 = to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
  return out;
}

RenderStatus verify_archive(const ChromiumManager& m, std::uint64_t size, std::string_view md5,
                            std::string_view sha256) {
  // Size is compared first, then MD5, then SHA-256, and the first mismatch is the one reported
  // with both values. An expectation that is unset skips its check.
  if (m.expected_size && *m.expected_size != size)
    return tl::unexpected(
        RenderError::integrity("size", std::to_string(*m.expected_size), std::to_string(size)));
  if (m.expected_md5 && !equal_ignoring_case(*m.expected_md5, md5))
    return tl::unexpected(RenderError::integrity("md5", *m.expected_md5, std::string(md5)));
  if (m.expected_sha256 && !equal_ignoring_case(*m.expected_sha256, sha256))
    return tl::unexpected(RenderError::integrity("sha256", *m.expected_sha256, std::string(sha256)));
  return {};
}

}  // namespace brinvalk::render::chromium
