/*
 * Turns a wget command line, already split into words, into mirror options, a list of URLs and
 * notes on options without effect. walk_words goes from left to right, looks up long names and
 * short letters in kOptionTable and passes the full name to apply_option, or to
 * apply_negated_option for a "--no-" form. A wgetrc command given with -e goes through
 * apply_named_option, which sets a field itself or comes back to apply_option. The state is the
 * ParsedWgetArgs passed along, so the order of the words counts. The first error ends the walk and
 * is returned in place of the options.
 */
#include "brinvalk/mirror/wget.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"

namespace brinvalk::mirror::wget {

namespace {

// A short letter of 0 means that the option has a long name only.
constexpr WgetOptionSpec flag(std::string_view name, char s = 0) { return {name, s, false}; }
constexpr WgetOptionSpec value(std::string_view name, char s = 0) { return {name, s, true}; }

}  // namespace

// Each name here needs a branch in apply_option, or it ends there as an unknown option. Options
// that are ignored or refused are listed too, with whether they take a value: the walk needs that
// to tell if the next word is a value or a new option. Entries are found by name or letter, so
// their order shows just in the message for an ambiguous name.
const std::array<WgetOptionSpec, 110> kOptionTable{{
    flag("recursive", 'r'),        value("level", 'l'),           flag("mirror", 'm'),
    flag("page-requisites", 'p'),  flag("convert-links", 'k'),    flag("backup-converted", 'K'),
    flag("adjust-extension", 'E'), flag("html-extension"),        flag("no-parent"),
    flag("span-hosts", 'H'),       value("domains", 'D'),         value("exclude-domains"),
    value("accept", 'A'),          value("reject", 'R'),          value("accept-regex"),
    value("reject-regex"),         value("regex-type"),           value("include-directories", 'I'),
    value("exclude-directories", 'X'), flag("ignore-case"),       value("follow-tags"),
    value("ignore-tags"),          flag("no-host-directories"),   flag("no-directories"),
    flag("force-directories", 'x'), value("cut-dirs"),            value("directory-prefix", 'P'),
    value("restrict-file-names"),  value("default-page"),         value("wait", 'w'),
    value("waitretry"),            flag("random-wait"),           value("limit-rate"),
    value("quota", 'Q'),           value("tries", 't'),           value("timeout", 'T'),
    value("read-timeout"),         value("connect-timeout"),      value("dns-timeout"),
    value("user-agent", 'U'),      value("header"),               value("referer"),
    value("load-cookies"),         value("save-cookies"),         flag("keep-session-cookies"),
    flag("no-cookies"),            value("http-user"),            value("http-password"),
    value("user"),                 value("password"),             flag("no-proxy"),
    flag("no-check-certificate"),  flag("timestamping", 'N'),     flag("continue", 'c'),
    flag("no-clobber"),            flag("save-headers"),          flag("content-on-error"),
    value("max-redirect"),         value("execute", 'e'),         flag("relative", 'L'),
    value("input-file", 'i'),      flag("force-html", 'F'),       value("base", 'B'),
    flag("quiet", 'q'),            flag("no-verbose"),            flag("verbose", 'v'),
    flag("debug", 'd'),            flag("server-response", 'S'),  value("progress"),
    flag("show-progress"),         value("output-file", 'o'),     value("append-output", 'a'),
    flag("background", 'b'),       flag("no-hsts"),               value("hsts-file"),
    flag("inet4-only", '4'),       flag("inet6-only", '6'),       value("prefer-family"),
    flag("retry-connrefused"),     flag("no-http-keep-alive"),    flag("no-cache"),
    flag("no-dns-cache"),          flag("no-if-modified-since"),  flag("no-remove-listing"),
    value("compression"),          flag("trust-server-names"),    flag("content-disposition"),
    flag("ignore-length"),         flag("strict-comments"),       value("secure-protocol"),
    value("ca-certificate"),       value("ca-directory"),         value("certificate"),
    value("private-key"),          value("report-speed"),         flag("unlink"),
    flag("use-server-timestamps"), flag("no-use-server-timestamps"), flag("protocol-directories"),
    value("max-file-size"),        value("backups"),              flag("spider"),
    value("output-document", 'O'), value("post-data"),           value("post-file"),
    value("method"),               value("body-data"),            value("body-file"),
    flag("delete-after"),          flag("no-clobber-dirs"),
}};

namespace {

using Error = tl::unexpected<std::string>;

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// Adds to the field instead of replacing it, so a repeated option collects its values. Blank
// pieces are dropped: "a, ,b," adds "a" and "b".
void append_list(std::vector<std::string>& field, std::string_view value) {
  std::size_t start = 0;
  while (start <= value.size()) {
    auto comma = value.find(',', start);
    auto piece = core::trim_unicode_ws(value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                            : comma - start));
    if (!piece.empty()) field.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// Whether a well-formed decimal number that a double cannot hold is too large
// (rather than too small): the power of ten of its first significant digit.
bool beyond_double(std::string_view s) {
  std::int64_t magnitude = 0;
  bool point = false, significant = false;
  std::size_t i = 0;
  for (; i < s.size() && (s[i] == '.' || (s[i] >= '0' && s[i] <= '9')); ++i) {
    if (s[i] == '.') {
      point = true;
    } else if (!significant && s[i] != '0') {
      significant = true;
      // The leading digit of "0.001" ends at -3 here, after two zeros behind the point; "123"
      // starts at 0 and counts up to 2 below.
      magnitude = point ? magnitude - 1 : 0;
    } else if (significant && !point) {
      ++magnitude;
    } else if (!significant && point) {
      --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    bool negative = ++i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // A very long exponent stops growing once it reaches a billion, so the 64-bit value cannot
    // overflow.
    for (; i < s.size() && exponent < 1'000'000'000; ++i) exponent = exponent * 10 + (s[i] - '0');
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// A decimal floating-point number with an optional leading '+'. One beyond
// the range of a double reads as infinity, or as 0 when it is that close to 0.
std::optional<double> read_double(std::string_view s) {
  // std::from_chars does not accept a leading "+", so one is taken off here. A sign left after
  // that is refused, which rules out "++5", "+-5" and negative numbers, "-0" included.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, so "5x" fails. A number out of range still moves `end` past
  // all its characters and gets beyond this test.
  if (end != s.data() + s.size()) return std::nullopt;
  // from_chars leaves `v` untouched in this case, so the text has to decide: "1e400" gives
  // infinity and "1e-400" gives 0.
  if (ec == std::errc::result_out_of_range) return beyond_double(s) ? std::numeric_limits<double>::infinity() : 0.0;
  if (ec != std::errc()) return std::nullopt;
  return v;
}

bool is_infinity_word(std::string_view s) { return core::iequals_ascii(s, "inf") || core::iequals_ascii(s, "infinity"); }

// The most seconds a duration of the engine holds (nanoseconds in 64 bits).
constexpr double kMaxSeconds = 9'223'372'036.0;

tl::expected<void, std::string> apply_restrict_file_names(ParsedWgetArgs& args, std::string_view value) {
  using core::RestrictFileNames;
  // The last mode of each kind wins. "unix,lowercase" keeps Unix and adds a note, "lowercase" by
  // itself is applied, and a value that names no mode gives Auto.
  std::optional<RestrictFileNames> platform, case_mode;
  std::size_t start = 0;
  while (start <= value.size()) {
    auto comma = value.find(',', start);
    auto piece = core::trim_unicode_ws(value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                            : comma - start));
    if (!piece.empty()) {
      if (piece == "unix") platform = RestrictFileNames::Unix;
      else if (piece == "windows") platform = RestrictFileNames::Windows;
      else if (piece == "nocontrol") platform = RestrictFileNames::NoControl;
      else if (piece == "ascii") platform = RestrictFileNames::Ascii;
      else if (piece == "lowercase") case_mode = RestrictFileNames::Lowercase;
      else if (piece == "uppercase") case_mode = RestrictFileNames::Uppercase;
      else return Error("restrict-file-names: unknown mode " + std::string(piece));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (platform && case_mode)
    args.notes.emplace_back("--restrict-file-names: case modes cannot be combined with an OS mode here; case ignored");
  args.options.restrict_file_names = platform ? *platform : case_mode ? *case_mode : RestrictFileNames::Auto;
  return {};
}

tl::expected<void, std::string> read_input_file(ParsedWgetArgs& args, const std::string& path) {
  if (path == "-") return Error("--input-file=- (stdin) is not supported");
  auto bytes = core::url_list::read_file_bytes(path, core::url_list::kMaxInputFileBytes);
  if (!bytes) return Error("cannot read input file " + path + ": " + bytes.error().message);
  const std::string& text = *bytes;
  // Checked before any line is added, so a file that fails here leaves the URL list as it was.
  if (!core::is_valid_utf8(text)) return Error("cannot read input file " + path + ": stream did not contain valid UTF-8");
  // The same lines as a crawl's URL list: a byte-order mark is no part of the first URL.
  for (auto line : core::url_list::list_lines(text)) args.options.urls.emplace_back(line);
  return {};
}

}  // namespace

tl::expected<std::uint32_t, std::string> parse_number(std::string_view name, std::string_view value) {
  // The words "inf" and "infinity" come back as 0. max-redirect, where 0 has another meaning,
  // tests for them before it calls this function.
  if (is_infinity_word(value)) return 0u;
  auto fail = [&] { return Error(std::string(name) + ": invalid number " + std::string(value)); };
  auto s = core::trim_unicode_ws(value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return fail();
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fail();
    v = v * 10 + std::uint64_t(c - '0');
    // Tested after every digit, so `v` is at most 4294967295 before the next multiplication by ten
    // and 64 bits are enough. 4294967295 passes and 4294967296 fails.
    if (v > 0xFFFFFFFFull) return fail();
  }
  return std::uint32_t(v);
}

// Reads a number with an optional k, m, g or t in either case, which stand for powers of 1024:
// "10k" gives 10240 and "1.5M" gives 1572864. Fractions of a byte are cut off, and "inf" gives 0.
tl::expected<std::uint64_t, std::string> parse_size(std::string_view name, std::string_view value) {
  auto s = core::trim_unicode_ws(value);
  auto fail = [&] { return Error(std::string(name) + ": invalid size " + std::string(s)); };
  if (is_infinity_word(s)) return std::uint64_t(0);
  double mult = 1;
  std::string_view rest = s;
  if (!rest.empty()) {
    switch (core::ascii_lower(rest.back())) {
      case 'k': mult = 1024.0; break;
      case 'm': mult = 1048576.0; break;
      case 'g': mult = 1073741824.0; break;
      case 't': mult = 1099511627776.0; break;
      default: break;
    }
    // A multiplier other than 1 shows that a letter was found, so just then the last character is
    // cut off. Blanks before it go too, as in "10 k".
    if (mult != 1) rest = core::trim_unicode_ws(rest.substr(0, rest.size() - 1));
  }
  auto v = read_double(rest);
  if (!v || std::isnan(*v) || *v < 0) return fail();
  double bytes = *v * mult;
  // Casting a double of 2^64 or more to a 64-bit integer is undefined, so such sizes, infinity
  // included, are capped first.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(bytes);
}

// Reads seconds with an optional lower-case unit s, m, h, d or w: "1.5m" gives 90 and "2d" gives
// 172800. Unlike parse_number and parse_size it refuses "inf", since read_double turns that into
// infinity, which is beyond kMaxSeconds.
tl::expected<double, std::string> parse_seconds(std::string_view name, std::string_view value) {
  auto s = core::trim_unicode_ws(value);
  auto fail = [&] { return Error(std::string(name) + ": invalid time " + std::string(s)); };
  double mult = 1;
  std::string_view rest = s;
  if (!rest.empty()) {
    switch (rest.back()) {
      case 's': mult = 1; break;
      case 'm': mult = 60; break;
      case 'h': mult = 3600; break;
      case 'd': mult = 86400; break;
      case 'w': mult = 604800; break;
      // 0 marks a missing unit. 1 could not do that, because "s" has the factor 1 and its letter
      // still has to be cut off.
      default: mult = 0; break;
    }
    if (mult != 0) rest = core::trim_unicode_ws(rest.substr(0, rest.size() - 1));
    else mult = 1;
  }
  auto v = read_double(rest);
  if (!v || std::isnan(*v) || *v < 0) return fail();
  double secs = *v * mult;
  // A time beyond what a duration holds (or infinite) would overflow later.
  if (!(secs <= kMaxSeconds)) return fail();
  return secs;
}

// The switch words are read in any case and with blanks around them; an empty value is an error
// and does not count as on.
tl::expected<bool, std::string> parse_on_off(std::string_view shown, std::string_view value) {
  std::string v = core::ascii_lowercase(core::trim_unicode_ws(value));
  if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  return Error(std::string(shown) + ": expected on/off, got " + std::string(value));
}

// An exact name wins over prefixes, or else "user" would clash with "user-agent". Otherwise the
// typed text has to begin just one name: "rec" finds recursive, while "time" is ambiguous between
// timeout and timestamping. The pointer leads into kOptionTable, so it stays valid after the call.
tl::expected<const WgetOptionSpec*, std::string> lookup_long_option(std::string_view typed) {
  for (const auto& spec : kOptionTable)
    if (spec.name == typed) return &spec;
  std::vector<const WgetOptionSpec*> candidates;
  for (const auto& spec : kOptionTable)
    if (spec.name.substr(0, typed.size()) == typed) candidates.push_back(&spec);
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) return Error("unknown option --" + std::string(typed));
  std::string msg = "option --" + std::string(typed) + " is ambiguous (";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) msg += ", ";
    msg += candidates[i]->name;
  }
  return Error(msg + ")");
}

// Applies one option under its full table name. The caller has to check beforehand that a value is
// there if the option needs one, because a missing value is read as an empty text here and not
// reported as missing. A later option overwrites a plain setting, while lists and headers grow.
tl::expected<void, std::string> apply_option(ParsedWgetArgs& args, std::string_view name,
                                             const std::optional<std::string>& value_opt) {
  auto& o = args.options;
  const std::string v = value_opt.value_or(std::string());
  const std::string n(name);
  // Tested before any branch, so it also holds for "load_cookies" given with -e, which comes back
  // through this function.
  if (args.refuse_local_files && (n == "input-file" || n == "load-cookies"))
    return Error("--" + n + " reads a file on this computer, which this mirror job may not do: leave it out");
  // Flags.
  if (name == "recursive") o.recursive = true;
  else if (name == "page-requisites") o.page_requisites = true;
  else if (name == "convert-links") o.convert_links = true;
  else if (name == "backup-converted") o.backup_converted = true;
  else if (name == "adjust-extension" || name == "html-extension") o.adjust_extension = true;
  else if (name == "no-parent") o.no_parent = true;
  else if (name == "span-hosts") o.span_hosts = true;
  else if (name == "ignore-case") o.ignore_case = true;
  else if (name == "no-host-directories") o.no_host_directories = true;
  else if (name == "no-directories") o.no_directories = true;
  else if (name == "random-wait") o.random_wait = true;
  else if (name == "no-cookies") o.no_cookies = true;
  else if (name == "no-proxy") o.no_proxy = true;
  else if (name == "no-check-certificate") o.no_check_certificate = true;
  else if (name == "timestamping") o.timestamping = true;
  else if (name == "continue") o.continue_download = true;
  else if (name == "no-clobber") o.no_clobber = true;
  else if (name == "save-headers") o.save_headers = true;
  else if (name == "content-on-error") o.content_on_error = true;
  else if (name == "relative") o.relative_only = true;
  else if (name == "use-server-timestamps") o.use_server_timestamps = true;
  else if (name == "no-use-server-timestamps") o.use_server_timestamps = false;
  else if (name == "mirror") {
    // Sets a bundle of fields, not one switch, and later options can still change its parts: "-m
    // -l 3" ends with level 3, "-l 3 -m" with level 0.
    o.recursive = o.mirror = o.timestamping = true;
    o.level = 0;
  } else if (name == "force-directories" || name == "keep-session-cookies") {
  }
  // Numbers, sizes and times.
  else if (one_of(name, {"level", "tries", "cut-dirs"})) {
    auto num = parse_number(name, v);
    if (!num) return Error(num.error());
    if (name == "level") o.level = *num;
    else if (name == "tries") o.tries = *num;
    else o.cut_dirs = *num;
  } else if (name == "max-redirect") {
    // "inf" is no limit here: 0 would refuse every redirect.
    if (is_infinity_word(v)) {
      o.max_redirects = std::numeric_limits<std::uint32_t>::max();
    } else {
      auto num = parse_number(name, v);
      if (!num) return Error(num.error());
      o.max_redirects = *num;
    }
  } else if (one_of(name, {"quota", "limit-rate", "max-file-size"})) {
    auto size = parse_size(name, v);
    if (!size) return Error(size.error());
    (name == "quota" ? o.quota : name == "limit-rate" ? o.limit_rate : o.max_file_size) = *size;
  } else if (one_of(name, {"wait", "waitretry", "timeout", "read-timeout", "connect-timeout"})) {
    // The three timeout options share one field, so the last one wins: "--timeout=10
    // --read-timeout=30" leaves it at 30.
    auto secs = parse_seconds(name, v);
    if (!secs) return Error(secs.error());
    (name == "wait" ? o.wait : name == "waitretry" ? o.waitretry : o.timeout) = *secs;
  }
  // Texts and lists.
  else if (name == "directory-prefix") o.directory_prefix = v;
  else if (name == "default-page") o.default_page = v;
  else if (name == "user-agent") o.user_agent = v;
  else if (name == "referer") o.referer = v;
  else if (name == "http-user" || name == "user") o.http_user = v;
  else if (name == "http-password" || name == "password") o.http_password = v;
  else if (name == "accept-regex") o.accept_regex = v;
  else if (name == "reject-regex") o.reject_regex = v;
  else if (name == "load-cookies") o.load_cookies = std::filesystem::path(v);
  else if (name == "domains") append_list(o.domains, v);
  else if (name == "exclude-domains") append_list(o.exclude_domains, v);
  else if (name == "accept") append_list(o.accept, v);
  else if (name == "reject") append_list(o.reject, v);
  else if (name == "include-directories") append_list(o.include_directories, v);
  else if (name == "exclude-directories") append_list(o.exclude_directories, v);
  else if (name == "follow-tags") append_list(o.follow_tags, v);
  else if (name == "ignore-tags") append_list(o.ignore_tags, v);
  // Options with their own rule.
  else if (name == "header") {
    if (v.empty()) {
      // An empty header drops those collected so far; headers given later are kept.
      o.headers.clear();
    } else {
      // The colon is the one thing required; the text is stored as typed.
      if (v.find(':') == std::string::npos) return Error("header: " + v + " is not \"Name: value\"");
      o.headers.push_back(v);
    }
  } else if (name == "restrict-file-names") {
    return apply_restrict_file_names(args, v);
  } else if (name == "regex-type") {
    // A known type is accepted with a note and changes nothing; another one is an error.
    if (v != "pcre" && v != "posix") return Error("regex-type: unknown type " + v);
    args.notes.emplace_back("--regex-type ignored: the mirror always uses its own regular-expression syntax");
  } else if (name == "execute") {
    // This can lead back into apply_option for commands that take a value. It goes no deeper than
    // that, since kValueCommands has no entry that maps to "execute".
    return apply_named_option(args, v);
  } else if (name == "input-file") {
    return read_input_file(args, v);
  } else if (name == "save-cookies") {
    args.notes.emplace_back("--save-cookies ignored: cookies are kept for the session only");
  } else if (name == "base" || name == "force-html") {
    args.notes.push_back("--" + n + " has no effect");
  } else if (one_of(name, {"progress", "no-cache", "quiet", "debug", "no-verbose", "verbose", "no-hsts", "backups",
                           "hsts-file", "unlink", "output-file", "compression", "certificate", "private-key",
                           "no-dns-cache", "ca-directory", "report-speed", "show-progress", "append-output",
                           "prefer-family", "ignore-length", "ca-certificate", "server-response", "strict-comments",
                           "secure-protocol", "no-clobber-dirs", "retry-connrefused", "no-remove-listing",
                           "no-http-keep-alive", "trust-server-names", "content-disposition", "no-if-modified-since",
                           "protocol-directories", "background", "inet4-only", "inet6-only", "dns-timeout"})) {
    // The walk has consumed the value, if the option takes one, but it is not looked at:
    // "--dns-timeout=x" is no error and leaves just this note.
    args.notes.push_back("--" + n + " ignored");
  } else if (one_of(name, {"spider", "method", "post-data", "post-file", "body-data", "body-file", "delete-after",
                           "output-document"})) {
    // Ends in an error and not in a note, so the whole command line is refused.
    return Error("--" + n + " is not supported by the mirror downloader");
  } else {
    return Error("unknown option --" + n);
  }
  return {};
}

// Takes the positive name: "--no-recursive" arrives as "recursive". Negative names with a table
// entry of their own, such as no-parent, go to apply_option and have no branch here. Turning off
// mirror clears that one field; recursive, timestamping and level keep what "--mirror" gave them.
tl::expected<void, std::string> apply_negated_option(ParsedWgetArgs& args, std::string_view name) {
  auto& o = args.options;
  if (name == "recursive") o.recursive = false;
  else if (name == "mirror") o.mirror = false;
  else if (name == "continue") o.continue_download = false;
  else if (name == "relative") o.relative_only = false;
  else if (name == "span-hosts") o.span_hosts = false;
  else if (name == "ignore-case") o.ignore_case = false;
  else if (name == "random-wait") o.random_wait = false;
  else if (name == "timestamping") o.timestamping = false;
  else if (name == "save-headers") o.save_headers = false;
  else if (name == "convert-links") o.convert_links = false;
  else if (name == "html-extension" || name == "adjust-extension") o.adjust_extension = false;
  else if (name == "page-requisites") o.page_requisites = false;
  else if (name == "content-on-error") o.content_on_error = false;
  else if (name == "backup-converted") o.backup_converted = false;
  else if (name == "use-server-timestamps") o.use_server_timestamps = false;
  else if (one_of(name, {"quiet", "debug", "verbose", "show-progress", "server-response"})) {
  } else {
    // A flag without a branch above cannot be negated: "--no-unlink" is found as "unlink" by the
    // walk and then fails here.
    return Error("--no-" + std::string(name) + " is not supported");
  }
  return {};
}

namespace {

// Ties a wgetrc command that is on or off to the option field it sets.
struct BoolCommand {
  std::string_view command;
  // A pointer to member, so one loop in apply_named_option can set whichever field the matching
  // row names.
  bool core::MirrorOptions::*field;
  // True where command and field say the opposite: "cookies=off" has to set no_cookies to true.
  bool inverted;
  // The spelling for error messages, since `command` is written without its underscores.
  std::string_view shown;
};

using O = core::MirrorOptions;
// Commands must be written as apply_named_option normalises them, in lower case without "-" or
// "_"; a row spelt "no_parent" would never match. "parent" and "noparent" set the same field from
// opposite sides.
constexpr BoolCommand kBoolCommands[] = {
    {"robots", &O::robots, false, "robots"},
    {"parent", &O::no_parent, true, "parent"},
    {"noparent", &O::no_parent, false, "no_parent"},
    {"cookies", &O::no_cookies, true, "cookies"},
    {"clobber", &O::no_clobber, true, "clobber"},
    {"noclobber", &O::no_clobber, false, "noclobber"},
    {"useproxy", &O::no_proxy, true, "use_proxy"},
    {"continue", &O::continue_download, false, "continue"},
    {"recursive", &O::recursive, false, "recursive"},
    {"spanhosts", &O::span_hosts, false, "span_hosts"},
    {"randomwait", &O::random_wait, false, "random_wait"},
    {"ignorecase", &O::ignore_case, false, "ignore_case"},
    {"directories", &O::no_directories, true, "directories"},
    {"hostdirectories", &O::no_host_directories, true, "host_directories"},
    {"saveheaders", &O::save_headers, false, "save_headers"},
    {"convertlinks", &O::convert_links, false, "convert_links"},
    {"timestamping", &O::timestamping, false, "timestamping"},
    {"relativeonly", &O::relative_only, false, "relative_only"},
    {"htmlextension", &O::adjust_extension, false, "adjust_extension"},
    {"adjustextension", &O::adjust_extension, false, "adjust_extension"},
    {"pagerequisites", &O::page_requisites, false, "page_requisites"},
    {"contentonerror", &O::content_on_error, false, "content_on_error"},
    {"backupconverted", &O::backup_converted, false, "backup_converted"},
    {"checkcertificate", &O::no_check_certificate, true, "check_certificate"},
    {"useservertimestamps", &O::use_server_timestamps, false, "use_server_timestamps"},
    {"usesevertimestamps", &O::use_server_timestamps, false, "use_server_timestamps"},
};

// Maps a normalised command to an option name that apply_option knows. Several commands can share
// one: "readtimeout" and "connecttimeout" both become "timeout", which writes the same field as
// the long options read-timeout and connect-timeout.
constexpr std::pair<std::string_view, std::string_view> kValueCommands[] = {
    {"wait", "wait"},
    {"waitretry", "waitretry"},
    {"timeout", "timeout"},
    {"readtimeout", "timeout"},
    {"connecttimeout", "timeout"},
    {"level", "level"},
    {"reclevel", "level"},
    {"tries", "tries"},
    {"quota", "quota"},
    {"limitrate", "limit-rate"},
    {"cutdirs", "cut-dirs"},
    {"maxredirect", "max-redirect"},
    {"header", "header"},
    {"accept", "accept"},
    {"reject", "reject"},
    {"domains", "domains"},
    {"excludedomains", "exclude-domains"},
    {"includedirectories", "include-directories"},
    {"excludedirectories", "exclude-directories"},
    {"followtags", "follow-tags"},
    {"ignoretags", "ignore-tags"},
    {"acceptregex", "accept-regex"},
    {"rejectregex", "reject-regex"},
    {"referer", "referer"},
    {"useragent", "user-agent"},
    {"user", "http-user"},
    {"httpuser", "http-user"},
    {"password", "http-password"},
    {"httppassword", "http-password"},
    {"httppasswd", "http-password"},
    {"dirprefix", "directory-prefix"},
    {"directoryprefix", "directory-prefix"},
    {"defaultpage", "default-page"},
    {"loadcookies", "load-cookies"},
    {"restrictfilenames", "restrict-file-names"},
};

}  // namespace

// Handles one "name=value" command from -e. It tries the on/off table, then mirror and the proxy
// names, then the value table, and the first match ends the search.
tl::expected<void, std::string> apply_named_option(ParsedWgetArgs& args, std::string_view command) {
  // The first "=" splits the command, so the value may contain more of them: "header=Cookie: a=b"
  // keeps "Cookie: a=b".
  auto eq = command.find('=');
  if (eq == std::string_view::npos) return Error("-e " + std::string(command) + ": expected name=value");
  std::string_view typed = command.substr(0, eq);
  std::string name;
  // Case, "-" and "_" do not count: "No_Parent" and "no-parent" both become "noparent".
  for (char c : core::trim_unicode_ws(typed))
    if (c != '-' && c != '_') name += core::ascii_lower(c);
  std::string value(core::trim_unicode_ws(command.substr(eq + 1)));
  for (const auto& b : kBoolCommands) {
    if (name != b.command) continue;
    auto on = parse_on_off(b.shown, value);
    if (!on) return Error(on.error());
    // For "use_proxy=off", `on` holds false and the row is inverted, so no_proxy becomes true.
    args.options.*b.field = b.inverted ? !*on : *on;
    return {};
  }
  if (name == "mirror") {
    auto on = parse_on_off("mirror", value);
    if (!on) return Error(on.error());
    // "mirror=on" sets the whole bundle of --mirror, while "mirror=off" changes nothing, not even
    // what an earlier --mirror has set.
    if (*on) return apply_option(args, "mirror", std::nullopt);
    return {};
  }
  if (one_of(name, {"proxy", "httpproxy", "httpsproxy", "allproxy"})) {
    // The four names share one setting, so the last one given wins, and an empty value leaves an
    // earlier proxy in place.
    if (!value.empty()) args.options.proxy = value;
    return {};
  }
  // Going through apply_option gives the value the same checks and the same effect as the long
  // option.
  for (const auto& [cmd, option] : kValueCommands)
    if (name == cmd) return apply_option(args, option, value);
  // Unlike an unknown long option, an unknown command is just noted and the walk goes on.
  args.notes.push_back("-e " + std::string(typed) + ": unknown or ignored wgetrc command");
  return {};
}

namespace {

// The walk of the words. Without `args` it only finds where the options end:
// the position of the "--" after which every word is a URL, else the number
// of words.
tl::expected<std::size_t, std::string> walk_words(const std::vector<std::string>& words, ParsedWgetArgs* args) {
  // These two lambdas hide the functions of the same names, so the walk below is one piece of code
  // for both uses. Without `args` they succeed without reading the value: "--level=x" is no error
  // in that walk, while an unknown option or a missing value still is.
  auto apply_option = [args](std::string_view name,
                             const std::optional<std::string>& value) -> tl::expected<void, std::string> {
    if (args == nullptr) return {};
    return wget::apply_option(*args, name, value);
  };
  auto apply_negated_option = [args](std::string_view name) -> tl::expected<void, std::string> {
    if (args == nullptr) return {};
    return wget::apply_negated_option(*args, name);
  };
  std::size_t i = 0;
  auto ends_with = [](std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  };
  // A program name is skipped in the first place only, either plain or with a path such as
  // "/usr/bin/wget".
  if (!words.empty() && (words[0] == "wget" || ends_with(words[0], "/wget"))) i = 1;
  std::optional<std::size_t> url_mode;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "-" and an empty word count as URLs, as does every word once "--" has been seen, even
    // one that starts with "-".
    if (url_mode || w.size() <= 1 || w[0] != '-') {
      if (args != nullptr) args->options.urls.push_back(w);
      continue;
    }
    if (w == "--") {
      url_mode = i;
      // Nothing after "--" can move the answer, so the search for the end stops here, while the
      // parsing goes on to collect the URLs.
      if (args == nullptr) break;
      continue;
    }
    if (w[1] == '-') {
      std::string_view text = std::string_view(w).substr(2);
      auto eq = text.find('=');
      std::string_view typed = text.substr(0, eq);
      std::optional<std::string> value;
      // "--header=" gives a value that is present but empty. That differs from no value at all: it
      // does not take the next word.
      if (eq != std::string_view::npos) value = std::string(text.substr(eq + 1));
      auto spec = lookup_long_option(typed);
      if (!spec) {
        // Tried after the plain lookup has failed, so "--no-parent" finds its own entry first,
        // while "--no-recursive" falls through to "recursive". If the rest is not a flag either,
        // the error reported is the one for the name as typed.
        if (typed.size() >= 3 && typed.substr(0, 3) == "no-") {
          auto rest = lookup_long_option(typed.substr(3));
          if (rest && !(*rest)->takes_value) {
            if (auto r = apply_negated_option((*rest)->name); !r) return Error(r.error());
            continue;
          }
        }
        return Error(spec.error());
      }
      const WgetOptionSpec& s = **spec;
      if (s.takes_value && !value) {
        if (i + 1 >= words.size()) return Error("option --" + std::string(s.name) + " requires a value");
        // The next word is the value whatever it looks like: in "--header --" the "--" is the
        // header text and does not end the options. Moving `i` keeps the loop from reading that
        // word again.
        value = words[++i];
      } else if (!s.takes_value && value) {
        return Error("option --" + std::string(s.name) + " does not take a value");
      }
      if (auto r = apply_option(s.name, value); !r) return Error(r.error());
      continue;
    }
    // A cluster of short options.
    for (std::size_t k = 1; k < w.size(); ++k) {
      // In "-rl2", r is a flag and l takes the rest of the word, "2", as its value; "-rl 2" means
      // the same.
      const char c = w[k];
      // The letter n starts a two-letter option and has no table entry of its own. The cluster
      // goes on behind the pair, so "-nHr" sets no-host-directories and then recursive.
      if (c == 'n') {
        if (k + 1 >= w.size()) return Error("-n requires a letter (-nc, -nd, -nH, -np, -nv)");
        const char letter = w[++k];
        std::string_view option;
        switch (letter) {
          case 'H': option = "no-host-directories"; break;
          case 'c': option = "no-clobber"; break;
          case 'd': option = "no-directories"; break;
          case 'p': option = "no-parent"; break;
          case 'v': option = "no-verbose"; break;
          default: return Error(std::string("unknown option -n") + letter);
        }
        if (auto r = apply_option(option, std::nullopt); !r) return Error(r.error());
        continue;
      }
      const WgetOptionSpec* spec = nullptr;
      for (const auto& s : kOptionTable)
        if (s.short_letter == c) {
          spec = &s;
          break;
        }
      if (!spec) return Error(std::string("unknown option -") + c);
      if (!spec->takes_value) {
        if (auto r = apply_option(spec->name, std::nullopt); !r) return Error(r.error());
        continue;
      }
      std::optional<std::string> value;
      if (k + 1 < w.size()) {
        value = w.substr(k + 1);
      } else {
        if (i + 1 >= words.size()) return Error(std::string("option -") + c + " requires a value");
        value = words[++i];
      }
      if (auto r = apply_option(spec->name, value); !r) return Error(r.error());
      // The value took the rest of this word or the whole next one, so no letters are left to read
      // as options.
      break;
    }
  }
  return url_mode.value_or(words.size());
}

}  // namespace

tl::expected<ParsedWgetArgs, std::string> parse_wget_args(const std::vector<std::string>& words,
                                                          bool refuse_local_files) {
  // The refusal flag has to be in place before the walk, because options are applied, and files
  // read, while it runs.
  ParsedWgetArgs args{core::default_mirror_options(), {}, refuse_local_files};
  if (auto walked = walk_words(words, &args); !walked) return Error(walked.error());
  // URLs can come from the words or from an input file, so whether there are any is known just
  // after the walk.
  if (args.options.urls.empty()) return Error("no URL given");
  return args;
}

// Runs the same walk without applying anything, so a "--" that is the value of an option is not
// mistaken for the end of the options. If the walk fails, the answer is the number of words, the
// same as when there is no "--".
std::size_t option_words_end(const std::vector<std::string>& words) {
  return walk_words(words, nullptr).value_or(words.size());
}

}  // namespace brinvalk::mirror::wget
