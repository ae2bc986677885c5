// brinvalk::core
// URL parsing as browsers do it: any bytes as an input, alone and against a
// base, then through the setters; what a URL serialises to must parse back
// to the same URL.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "brinvalk/core/url/whatwg_url.hpp"

using brinvalk::core::Url;

namespace {

// Compares only the serialised forms, and aborts on a mismatch or a failed parse so that libFuzzer
// reports the input as a crash.
void reparse(const Url& url) {
  auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parsed once and kept for later inputs; each dereference relies on its literal being a valid
  // URL.
  static const Url bases[] = {*Url::parse("https://user:pw@a.example:8080/b/c/d;p?q#f"),
                              *Url::parse("file:///C:/dir/file"), *Url::parse("sc://x/y"),
                              *Url::parse("mailto:x@y")};
  FuzzedDataProvider in(data, size);
  const std::uint8_t mode = in.ConsumeIntegral<std::uint8_t>();
  const std::string second = in.ConsumeRandomLengthString(256);
  const std::string input = in.ConsumeRemainingBytesAsString();

  // Bit 0 of mode turns the base on, bits 1 and 2 pick it, and bits 3 to 6 pick the step below:
  // mode 43 parses against the file: base, then calls set_hostname.
  auto url = Url::parse(input, (mode & 1) ? &bases[(mode >> 1) & 3] : nullptr);
  if (!url) return 0;
  reparse(*url);
  (void)url->origin();
  (void)url->host();
  (void)url->port();
  switch (mode >> 3 & 15) {
    case 0: (void)url->set_href(second); break;
    case 1: url->set_protocol(second); break;
    case 2: url->set_username(second); break;
    case 3: url->set_password(second); break;
    case 4: (void)url->set_host(second); break;
    case 5: (void)url->set_hostname(second); break;
    case 6: url->set_port(second); break;
    case 7: url->set_pathname(second); break;
    case 8: url->set_search(second); break;
    case 9: url->set_hash(second); break;
    case 10: url->set_query(second); break;
    case 11: url->set_fragment(second); break;
    case 12: url->set_query(std::nullopt); url->set_fragment(std::nullopt); break;
    // Values 13 to 15 leave url unchanged and use it as the base for second.
    default: {
      auto relative = Url::parse(second, &*url);
      if (relative) reparse(*relative);
      break;
    }
  }
  // Setter results are ignored above, so this check must hold whether or not the change was
  // accepted.
  reparse(*url);
  return 0;
}
