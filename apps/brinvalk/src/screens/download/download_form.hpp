#pragma once
// The download form as texts, without Qt: its 32 inputs with their
// placeholders, loading options into them and reading them back into
// complete options plus the list of field errors, and the start checks.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "screens/download/download_logic.hpp"

namespace brinvalk::desktop::screens::download {

enum class FormInput : std::uint8_t {
  Urls, Headers, Directory, Level, FollowTags, IgnoreTags, Domains, ExcludeDomains, IncludeDirectories,
  ExcludeDirectories, Accept, Reject, AcceptRegex, RejectRegex, MaxFileSize, CutDirs, DefaultPage, MaxNameLength,
  Wait, WaitRetry, LimitRate, Concurrency, Tries, Timeout, MaxRedirects, UserAgent, Referer, LoadCookies, HttpUser,
  HttpPassword, Proxy, Quota,
};
inline constexpr std::size_t kFormInputCount = 32;

enum class InputKind : std::uint8_t { Single, Multi, Masked };
InputKind input_kind(FormInput input);
// The option record of the input's field.
const DownloadOptionText& input_option(FormInput input);
// In the current language for the translated ones.
std::string input_placeholder(FormInput input);
// Whether the placeholder follows the language (re-set on a change).
bool input_placeholder_translated(FormInput input);

struct FormTexts {
  std::array<std::string, kFormInputCount> text;
  std::size_t limit_rate_unit = 0;    // into kRateUnits
  std::size_t quota_unit = 1;         // into kSizeUnits
  std::size_t max_file_size_unit = 1;  // into kSizeUnits
  bool depth_unlimited = false;
  std::string& operator[](FormInput i) { return text[std::size_t(i)]; }
  const std::string& operator[](FormInput i) const { return text[std::size_t(i)]; }
};

// The inputs' texts and unit choices for an option set.
FormTexts form_texts(const MirrorOptions& options);

struct FormRead {
  MirrorOptions options;
  std::vector<DownloadFormError> errors;  // Level, NotANumber, NotWhole, BadSize, in field order
};
// Starts from `base` (switches, file-name style and fields without an input);
// an empty input takes the default, an invalid one the default plus an error.
FormRead read_form(const FormTexts& texts, const MirrorOptions& base);

// The start-URL box's lines, trimmed, without empty lines and "#" comments;
// "https://" goes before a line without "://". Nothing else is checked here.
std::vector<std::string> normalize_start_urls(std::string_view text);

// http:// or https://, then a first character that is not "/", and no white space.
bool is_valid_start_url(std::string_view url);
// The options to start, or the first problem: no address, a bad address,
// no folder, then the first field error.
std::variant<MirrorOptions, DownloadFormError> validate_start(const FormTexts& texts, const MirrorOptions& base);

}  // namespace brinvalk::desktop::screens::download
