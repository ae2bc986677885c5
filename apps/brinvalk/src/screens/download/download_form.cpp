/*
 * Moves download options into editable strings and back, and decides whether a download may start.
 * One table, indexed by FormInput, holds the kind, placeholder and option id of the inputs.
 * form_texts fills the strings from an option set; read_form parses them over a copy of a base set
 * and collects field errors instead of stopping at the first. validate_start runs read_form and
 * then looks at addresses, folder and errors, so its caller gets complete options or one problem.
 * No state is kept between calls, but read_form needs the base that the texts were loaded from to
 * recognise unedited paths.
 */
#include "screens/download/download_form.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "ui/text_lists.hpp"

namespace brinvalk::desktop::screens::download {
namespace {

struct InputSpec {
  // Must be an id that option_text knows: input_option dereferences the lookup without a check.
  std::string_view option_id;
  InputKind kind;
  std::string_view placeholder;  // fixed text, or the example value / key below
  // Tells input_placeholder how to use the text: Fixed returns it as it is, Example puts it into a
  // translated "example" phrase, Key translates it, and DefaultAgent ignores it in favour of the
  // default user agent.
  enum Ph : std::uint8_t { Fixed, Example, Key, DefaultAgent } ph = Fixed;
};

// Rows stand in FormInput order because spec() indexes by the enum value: Level is the fourth
// enumerator, LEVEL the fourth row. A swapped or dropped row still compiles, but then inputs get
// another option's kind, label and placeholder.
constexpr std::array<InputSpec, kFormInputCount> kInputs{{
    {"URLS", InputKind::Multi, "https://example.com/\nhttps://docs.example.org/blog/"},
    {"HEADERS", InputKind::Multi, "Accept-Language: it-IT", InputSpec::Example},
    {"DIRECTORY_PREFIX", InputKind::Single, "download.ph.folder", InputSpec::Key},
    {"LEVEL", InputKind::Single, "5"},
    {"FOLLOW_TAGS", InputKind::Single, "a, img"},
    {"IGNORE_TAGS", InputKind::Single, "script, iframe"},
    {"DOMAINS", InputKind::Single, "example.com, cdn.example.com"},
    {"EXCLUDE_DOMAINS", InputKind::Single, "ads.example.net, tracker.example.org"},
    {"INCLUDE_DIRECTORIES", InputKind::Single, "/docs, /blog/2024"},
    {"EXCLUDE_DIRECTORIES", InputKind::Single, "/admin, /cgi-bin, /tmp"},
    {"ACCEPT", InputKind::Single, "jpg, png, pdf"},
    {"REJECT", InputKind::Single, "zip, mp4, *.iso"},
    {"ACCEPT_REGEX", InputKind::Single, "/products/[0-9]+"},
    {"REJECT_REGEX", InputKind::Single, "[?&]sessionid="},
    {"MAX_FILE_SIZE", InputKind::Single, "50", InputSpec::Example},
    {"CUT_DIRS", InputKind::Single, "0"},
    {"DEFAULT_PAGE", InputKind::Single, "index.html"},
    {"MAX_NAME_LENGTH", InputKind::Single, "200"},
    {"WAIT", InputKind::Single, "0"},
    {"WAITRETRY", InputKind::Single, "10"},
    {"LIMIT_RATE", InputKind::Single, "500", InputSpec::Example},
    {"CONCURRENCY", InputKind::Single, "1"},
    {"TRIES", InputKind::Single, "20"},
    {"TIMEOUT", InputKind::Single, "30"},
    {"MAX_REDIRECTS", InputKind::Single, "20"},
    {"USER_AGENT", InputKind::Single, "", InputSpec::DefaultAgent},
    {"REFERER", InputKind::Single, "https://www.example.com/", InputSpec::Example},
    {"LOAD_COOKIES", InputKind::Single, "~/Downloads/cookies.txt", InputSpec::Example},
    {"HTTP_USER", InputKind::Single, "download.ph.user", InputSpec::Key},
    {"HTTP_PASSWORD", InputKind::Masked, "download.ph.password", InputSpec::Key},
    {"PROXY", InputKind::Single, "http://proxy.example.com:8080", InputSpec::Example},
    {"QUOTA", InputKind::Single, "500", InputSpec::Example},
}};

const InputSpec& spec(FormInput i) { return kInputs[std::size_t(i)]; }

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

// The separator depends on the index, not on the text so far, so an empty first item still gets
// one after it.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// An optional "+" then decimal digits that fit T.
template <class T>
std::optional<T> whole_number(std::string_view s) {
  // from_chars takes no leading "+", so it is removed first. The digit test that follows then
  // refuses "+-5", and also "-5" for a signed T.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both tests are needed: "5.5" parses as 5 but stops at the point, and 4294967296 is out of
  // range for a 32-bit T.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Ordinary floating-point syntax; no decimal comma here.
std::optional<double> decimal_number(std::string_view s) {
  // One sign at most: "+-1" is not a number.
  const bool plus = s.starts_with('+');
  const std::string_view v = plus ? s.substr(1) : s;
  // The body is the text without its sign and serves the first-character test alone; from_chars
  // below still gets the minus, so "-2" yields -2 and the caller decides what a negative means.
  const auto body = !plus && v.starts_with('-') ? v.substr(1) : v;
  // Spelled-out infinities and NaN are not numbers a user types.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return std::nullopt;
  double x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x, std::chars_format::general);
  // A comma stops the parse early, so "1,5" is refused here, unlike in the size fields, where
  // parse_size_input turns commas into points.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return x;
}

std::string decimal_text(double x) { return shortest_decimal(x); }

// Keeps "no value" apart from an empty value. download_glance_summary mentions a proxy or a
// pattern as soon as the option holds anything, so an emptied field has to become nullopt.
std::optional<std::string> unset_when_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

InputKind input_kind(FormInput input) { return spec(input).kind; }

const DownloadOptionText& input_option(FormInput input) { return *option_text(spec(input).option_id); }

std::string input_placeholder(FormInput input) {
  const auto& s = spec(input);
  switch (s.ph) {
    case InputSpec::Example:
      return i18n::translate_key("download.ph.example", std::nullopt, {{"value", std::string(s.placeholder)}});
    case InputSpec::Key: return i18n::translate_key(s.placeholder);
    // Shows the agent that read_form puts in when this field is left empty.
    case InputSpec::DefaultAgent: return core::default_mirror_options().user_agent;
    case InputSpec::Fixed: break;
  }
  return std::string(s.placeholder);
}

bool input_placeholder_translated(FormInput input) {
  const auto ph = spec(input).ph;
  return ph == InputSpec::Example || ph == InputSpec::Key;
}

FormTexts form_texts(const MirrorOptions& o) {
  using enum FormInput;
  FormTexts t;
  t[Urls] = join(o.urls, "\n");
  t[Headers] = join(o.headers, "\n");
  t[Directory] = core::lossy_utf8(o.directory_prefix.native());
  // Level 0 means no limit and is shown by the switch, not as a number. An unset level also gives
  // an empty text but leaves the switch off, so read_form can tell the two apart.
  t[Level] = o.level && *o.level != 0 ? std::to_string(*o.level) : std::string();
  t.depth_unlimited = o.level && *o.level == 0;
  t[FollowTags] = join(o.follow_tags, ", ");
  t[IgnoreTags] = join(o.ignore_tags, ", ");
  t[Domains] = join(o.domains, ", ");
  t[ExcludeDomains] = join(o.exclude_domains, ", ");
  t[IncludeDirectories] = join(o.include_directories, ", ");
  t[ExcludeDirectories] = join(o.exclude_directories, ", ");
  t[Accept] = join(o.accept, ", ");
  t[Reject] = join(o.reject, ", ");
  t[AcceptRegex] = o.accept_regex.value_or("");
  t[RejectRegex] = o.reject_regex.value_or("");
  t[Referer] = o.referer.value_or("");
  t[HttpUser] = o.http_user.value_or("");
  t[HttpPassword] = o.http_password.value_or("");
  t[Proxy] = o.proxy.value_or("");
  t[LoadCookies] = o.load_cookies ? core::lossy_utf8(o.load_cookies->native()) : std::string();
  // A size of 0 becomes an empty text with the given default unit; the units 1, 0 and 1 used here
  // equal the initial values in FormTexts.
  std::tie(t[MaxFileSize], t.max_file_size_unit) = format_byte_size(o.max_file_size, kSizeUnits, 1);
  std::tie(t[LimitRate], t.limit_rate_unit) = format_byte_size(o.limit_rate, kRateUnits, 0);
  std::tie(t[Quota], t.quota_unit) = format_byte_size(o.quota, kSizeUnits, 1);
  t[CutDirs] = std::to_string(o.cut_dirs);
  t[MaxNameLength] = std::to_string(o.max_name_length);
  t[Concurrency] = std::to_string(o.concurrency);
  t[Tries] = std::to_string(o.tries);
  t[MaxRedirects] = std::to_string(o.max_redirects);
  // The shortest text that parses back to the same double, so loading and reading an untouched
  // field does not change the value.
  t[Wait] = decimal_text(o.wait);
  t[WaitRetry] = decimal_text(o.waitretry);
  t[Timeout] = decimal_text(o.timeout);
  t[DefaultPage] = o.default_page;
  t[UserAgent] = o.user_agent;
  return t;
}

std::vector<std::string> normalize_start_urls(std::string_view text) {
  std::vector<std::string> urls;
  for (auto& line : ui::non_empty_lines(text)) {
    if (line.starts_with('#')) continue;
    if (line.find("://") == std::string::npos) line = "https://" + line;
    urls.push_back(std::move(line));
  }
  return urls;
}

namespace {

// The form shows a path as UTF-8 text; an untouched field keeps the path it
// was loaded from, so that a folder named in other bytes stays that folder.
std::filesystem::path path_of(const std::string& text, const std::optional<std::filesystem::path>& loaded) {
  // The comparison repeats what the field went through, lossy conversion and then trimming.
  // Without the trim, a folder name ending in a space would look edited and lose that space.
  if (loaded && text == trimmed(core::lossy_utf8(loaded->native()))) return *loaded;
  return std::filesystem::path(text);
}

}  // namespace

FormRead read_form(const FormTexts& t, const MirrorOptions& base) {
  using enum FormInput;
  const MirrorOptions defaults = core::default_mirror_options();
  // Errors are appended in the order of the reads below, and validate_start reports the first one,
  // so moving a read can change which message the user sees.
  FormRead r{base, {}};
  MirrorOptions& o = r.options;
  auto field = [&](FormInput i) { return trimmed(t[i]); };

  o.urls = normalize_start_urls(t[Urls]);
  o.directory_prefix = path_of(field(Directory), base.directory_prefix);
  // The switch wins over the number: whatever stands in the level field is then ignored and causes
  // no error.
  if (t.depth_unlimited) {
    o.level = 0;
  } else if (auto text = field(Level); text.empty()) {
    o.level.reset();
  } else if (auto n = whole_number<std::uint32_t>(text); n && *n >= 1) {
    o.level = *n;
  } else {
    o.level.reset();
    r.errors.push_back(form_error::Level{});
  }
  o.follow_tags = ui::split_list(t[FollowTags], ui::kOptionSeparators);
  o.ignore_tags = ui::split_list(t[IgnoreTags], ui::kOptionSeparators);
  o.domains = ui::split_list(t[Domains], ui::kOptionSeparators);
  o.exclude_domains = ui::split_list(t[ExcludeDomains], ui::kOptionSeparators);
  o.include_directories = ui::split_list(t[IncludeDirectories], ui::kOptionSeparators);
  o.exclude_directories = ui::split_list(t[ExcludeDirectories], ui::kOptionSeparators);
  o.accept = ui::split_list(t[Accept], ui::kOptionSeparators);
  o.reject = ui::split_list(t[Reject], ui::kOptionSeparators);
  o.accept_regex = unset_when_empty(field(AcceptRegex));
  o.reject_regex = unset_when_empty(field(RejectRegex));

  // Gets the untrimmed text because parse_size_input trims it. Empty text and bad text both give
  // 0, but bad text also adds an error, which holds the address of the option record and so relies
  // on that record outliving it.
  auto size = [&](FormInput i, std::uint64_t factor, std::uint64_t& out) {
    if (auto v = parse_size_input(t[i], factor)) out = *v;
    else {
      out = 0;
      r.errors.push_back(form_error::BadSize{&input_option(i)});
    }
  };
  // The unit index is clamped to the last unit, so an out-of-range choice cannot read past the
  // table.
  size(MaxFileSize, kSizeUnits[std::min(t.max_file_size_unit, kSizeUnits.size() - 1)].factor, o.max_file_size);
  size(LimitRate, kRateUnits[std::min(t.limit_rate_unit, kRateUnits.size() - 1)].factor, o.limit_rate);
  size(Quota, kSizeUnits[std::min(t.quota_unit, kSizeUnits.size() - 1)].factor, o.quota);

  // T comes from the target field, so the accepted range follows the option's own integer type.
  auto whole = [&](FormInput i, auto& out, auto fallback) {
    using T = std::decay_t<decltype(out)>;
    const auto text = field(i);
    if (text.empty()) out = fallback;
    else if (auto n = whole_number<T>(text)) out = *n;
    else {
      out = fallback;
      r.errors.push_back(form_error::NotWhole{&input_option(i)});
    }
  };
  // A negative number counts as 0 without an error: "-2" gives 0, while "abc" gives the fallback
  // and an error.
  auto decimal = [&](FormInput i, double& out, double fallback) {
    const auto text = field(i);
    if (text.empty()) out = fallback;
    else if (auto x = decimal_number(text)) out = std::isnan(*x) || *x < 0 ? 0.0 : *x;
    else {
      out = fallback;
      r.errors.push_back(form_error::NotANumber{&input_option(i)});
    }
    // The options must stay finite: an overflow such as 1e999 is refused.
    if (!std::isfinite(out)) {
      out = fallback;
      r.errors.push_back(form_error::NotANumber{&input_option(i)});
    }
  };
  whole(CutDirs, o.cut_dirs, defaults.cut_dirs);
  o.default_page = field(DefaultPage).empty() ? defaults.default_page : field(DefaultPage);
  whole(MaxNameLength, o.max_name_length, defaults.max_name_length);
  decimal(Wait, o.wait, defaults.wait);
  decimal(WaitRetry, o.waitretry, defaults.waitretry);
  whole(Concurrency, o.concurrency, defaults.concurrency);
  // A typed 0 is raised to 1 silently, as there is no error for it.
  if (o.concurrency == 0) o.concurrency = 1;
  whole(Tries, o.tries, defaults.tries);
  decimal(Timeout, o.timeout, defaults.timeout);
  whole(MaxRedirects, o.max_redirects, defaults.max_redirects);
  o.user_agent = field(UserAgent).empty() ? defaults.user_agent : field(UserAgent);
  o.headers = ui::non_empty_lines(t[Headers]);
  o.referer = unset_when_empty(field(Referer));
  if (auto c = field(LoadCookies); c.empty()) o.load_cookies.reset();
  else o.load_cookies = path_of(c, base.load_cookies);
  o.http_user = unset_when_empty(field(HttpUser));
  // Read without trimming, unlike the other single-line texts, because spaces can be part of a
  // password.
  o.http_password = unset_when_empty(t[HttpPassword]);
  o.proxy = unset_when_empty(field(Proxy));
  return r;
}

bool is_valid_start_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return false;
  if (rest.empty() || rest.front() == '/') return false;
  // Any Unicode white space, as the trimming rule counts it.
  for (std::size_t i = 0; i < rest.size();)
    if (core::is_unicode_whitespace(core::utf8_next(rest, i))) return false;
  return true;
}

// All fields are parsed before the first check, yet address and folder problems come ahead of
// field errors: with no address and a bad timeout, the user hears about the address first.
std::variant<MirrorOptions, DownloadFormError> validate_start(const FormTexts& texts, const MirrorOptions& base) {
  auto read = read_form(texts, base);
  if (read.options.urls.empty()) return form_error::NoUrl{};
  for (const auto& u : read.options.urls)
    if (!is_valid_start_url(u)) return form_error::BadUrl{u};
  if (read.options.directory_prefix.empty()) return form_error::NoFolder{};
  if (!read.errors.empty()) return read.errors.front();
  // The move spares a copy of the option set; `read` is not used afterwards.
  return std::move(read.options);
}

}  // namespace brinvalk::desktop::screens::download
