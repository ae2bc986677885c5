// The server-log import: collect the files, settle each file's format,
// parse its lines, keep the bot requests on the site's host and aggregate
// them per URL and bot and per day and bot.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/analysis/log_import.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_scope.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "logs/line_reader.hpp"

namespace brinvalk::analysis::logs {
namespace fs = std::filesystem;
namespace {

// Ends the format errors below. It starts in lower case because it follows a semicolon, and closes
// with a full stop so that advice can follow it.
constexpr std::string_view kAccepted =
    "accepted formats are Combined/Common Log Format (Apache, nginx) and W3C Extended (a #Fields: header, as "
    "written by IIS and CloudFront).";

// A path need not be valid UTF-8, so this text is for messages, progress and the result; files are
// opened by their own path.
std::string display(const fs::path& p) { return core::lossy_utf8(p.native()); }

// The text after the last "." of the file name; none for a name whose only
// "." is its first character.
std::string extension_of(const fs::path& p) {
  // "Access.LOG" gives "log", "access.log.2.gz" gives "gz", and ".log" gives nothing.
  const std::string name = p.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return core::ascii_lowercase(std::string_view(name).substr(dot + 1));
}

// A date or a number as logrotate appends it: "20261220", "2026-12-20", "1".
bool rotation_suffix(std::string_view s) {
  // The digit test comes on top of the character test because all_of is true for an empty string:
  // without it "access.log-" and a suffix of bare dashes would pass as rotated logs.
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

// Decides by name alone, and collect_files asks it just for the entries of a folder. A rotation
// suffix counts when it stands on a log or txt name: "access.log.1" passes, "photo.1" does not.
bool is_log_file_name(const fs::path& path) {
  const std::string ext = extension_of(path);
  if (ext == "log" || ext == "txt" || ext == "gz") return true;
  // access.log-20261220 (logrotate's dateext, the default of some systems)
  for (std::string_view kept : {"log-", "txt-"})
    if (ext.starts_with(kept) && rotation_suffix(std::string_view(ext).substr(kept.size()))) return true;
  // access.log.1, access.log.20261220
  if (!rotation_suffix(ext) || ext.starts_with('-')) return false;
  // The stem drops the rotation suffix, so for "access.log.1" this looks at "access.log" and finds
  // "log".
  const std::string before = extension_of(path.filename().stem());
  return before == "log" || before == "txt";
}

namespace {

// One log named twice (a file and its folder, or a relative and an absolute
// path, or a link to it) is read once: read twice, every hit of it would be
// counted twice. A path that cannot be looked up is kept for its open error.
class SeenFiles {
 public:
  // insert() reports whether the device and inode pair was new. stat() follows links, so a link
  // and its target give the same pair.
  bool first_time(const fs::path& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return true;
    return seen_.insert({sb.st_dev, sb.st_ino}).second;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// Turns the given files and folders into the list to read, in the order of the arguments. A path
// named directly is taken whatever its name; the name filter applies to folder entries. A folder
// that yields no log is an error, so a mistyped path does not pass as an empty import.
core::Result<std::vector<fs::path>> collect_files(const std::vector<fs::path>& paths) {
  std::vector<fs::path> files;
  SeenFiles seen;
  for (const auto& path : paths) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A failed lookup goes the way of a file, so a missing path ends in the message of the open
    // call.
    if (ec || !fs::is_directory(status)) {
      if (seen.first_time(path)) files.push_back(path);  // opening it reports any error
      continue;
    }
    fs::directory_iterator it(path, ec);
    if (ec) return tl::unexpected(file_error("cannot list", display(path), ec.value()));
    std::vector<fs::path> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return tl::unexpected(file_error("cannot list", display(path), ec.value()));
      std::error_code entry_ec;
      const auto entry_status = fs::status(it->path(), entry_ec);
      // Subfolders are not entered, and an entry that cannot be looked up is passed over. A link
      // to a regular file counts as one, since status() follows it.
      if (entry_ec || !fs::is_regular_file(entry_status)) continue;
      if (is_log_file_name(it->path())) kept.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check in its body can run; the error is caught here.
    if (ec) return tl::unexpected(file_error("cannot list", display(path), ec.value()));
    if (kept.empty())
      return tl::unexpected(core::CoreError::other("log import: no .log, .txt or .gz file in " + display(path)));
    // Directory order is arbitrary; sorting makes the read order, and the file an error names
    // first, the same on every run.
    std::sort(kept.begin(), kept.end());
    for (auto& f : kept)
      if (seen.first_time(f)) files.push_back(std::move(f));
  }
  return files;
}

// Running totals of one bot on one URL. Hits with a status outside 200 to 599 raise no class
// counter, so the four classes can add up to less than hits.
struct Aggregate {
  std::uint8_t bot = 0;
  std::uint64_t hits = 0;
  core::DateTime first, last;
  std::uint64_t s2xx = 0, s3xx = 0, s4xx = 0, s5xx = 0;
  std::uint64_t bytes = 0;
};

// Adds one request to the bot's entry in a URL's list, creating it on the first request. The
// linear search suits a list that holds at most one entry per bot.
void record_bot_hit(std::vector<Aggregate>& list, std::uint8_t bot, core::DateTime time, std::uint16_t status,
                    std::uint64_t bytes) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Aggregate& a) { return a.bot == bot; });
  if (it == list.end()) {
    list.push_back({.bot = bot, .first = time, .last = time});
    // push_back may have moved the list's storage, so the iterator is taken anew. The new entry
    // starts with zero hits and is counted by the shared code below.
    it = list.end() - 1;
  }
  ++it->hits;
  it->first = std::min(it->first, time);
  it->last = std::max(it->last, time);
  switch (status / 100) {
    case 2: ++it->s2xx; break;
    case 3: ++it->s3xx; break;
    case 4: ++it->s4xx; break;
    case 5: ++it->s5xx; break;
    default: break;
  }
  // The crawl file keeps signed 64-bit integers: a larger sum would read
  // back as no bytes at all.
  constexpr std::uint64_t kMaxBytes = INT64_MAX;
  // Compares before adding, so the sum stops at the cap instead of wrapping. The subtraction
  // cannot go below zero because the stored sum never exceeds the cap.
  it->bytes = bytes > kMaxBytes - it->bytes ? kMaxBytes : it->bytes + bytes;
}

// Days since 1970-01-01, rounded down also before it. Plain division would round towards zero and
// put second -1 into day 0; here (1 + 86399) / 86400 is 1, giving day -1, and second -86400 is day
// -1 as well.
std::int32_t utc_day(const core::DateTime& t) {
  const std::int64_t secs = t.secs;
  return static_cast<std::int32_t>(secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400));
}

// Holds the totals of the whole import: one Run takes the lines of all files in turn, so a URL
// found in several rotated logs gets one set of counts. finish_import ends its use.
class Run {
 public:
  Run(std::string scheme, std::string host, const core::UrlRewrite& rewrite)
      : scheme_(std::move(scheme)),
        host_(std::move(host)),
        origin_(scheme_ + "://" + host_),
        normalizer_(rewrite),
        scope_(scope_config(origin_, rewrite)) {}

  const std::string& host() const { return host_; }

  // One data line; whether it gave a usable URL.
  core::Result<bool> process_log_line(LogFormat format, const std::optional<W3cFields>& fields,
                                      const std::optional<std::string>& line) {
    // Counted before parsing, so lines_read equals lines_parsed plus lines_unreadable unless an
    // error ends the import.
    ++result_.lines_read;
    std::optional<LogLine> parsed;
    if (line) {
      if (format == LogFormat::W3c) {
        // W3C columns have no fixed order, so without the header the line has no meaning.
        // Detection sets this format together with the fields; the case arises when the caller
        // asked for W3C.
        if (!fields)
          return tl::unexpected(core::CoreError::parse(
              "log import: W3C data line before any #Fields: header; keep the header line or choose the Combined "
              "format"));
        parsed = parse_w3c_log_line(*line, *fields);
      } else {
        parsed = parse_combined_log_line(*line);
      }
    }
    std::optional<std::string> url;
    // A line that parses but whose address cannot be normalised counts as unreadable too.
    if (parsed) url = normalised_url(*parsed);
    if (!url) {
      ++result_.lines_unreadable;
      return false;
    }
    ++result_.lines_parsed;
    const core::DateTime time = parsed->time;
    // The time range covers every parsed line, including other hosts and ordinary visitors, so it
    // tells what period the logs span and not when bots came.
    result_.first = result_.first ? std::min(*result_.first, time) : time;
    result_.last = result_.last ? std::max(*result_.last, time) : time;

    // Asked before the bot test, so other_host_lines counts visitors of all kinds. The line is
    // still usable: true here keeps a log shared by several sites from failing as unreadable.
    if (!scope_.is_internal_url(*url)) {
      ++result_.other_host_lines;
      return true;
    }
    const auto bot = classify_user_agent(parsed->user_agent, ua_buffer_);
    if (!bot) return true;
    ++result_.bot_lines;
    // This byte is the index that finish_import looks up in kBotCatalogue, so the catalogue's
    // positions must fit into eight bits.
    const auto b = static_cast<std::uint8_t>(*bot);
    auto it = urls_.find(*url);
    if (it == urls_.end()) {
      // At the cap new URLs are refused while those already held go on counting. A refused request
      // is in bot_lines but in neither the URL nor the day totals.
      if (urls_.size() >= kMaxUrls) {
        result_.urls_capped = true;
        return true;
      }
      it = urls_.emplace(std::move(*url), std::vector<Aggregate>{}).first;
    }
    record_bot_hit(it->second, b, time, parsed->status, parsed->bytes);
    ++days_[{utc_day(time), b}];
    return true;
  }

  void add_format(std::string path, LogFormat format) { result_.formats.emplace_back(std::move(path), format); }

  // Turns the maps into sorted rows and gives the result away. It is callable on an rvalue only,
  // because urls_, days_ and result_ are emptied by it.
  LogImportResult finish_import(std::vector<fs::path> files) && {
    result_.files = std::move(files);
    result_.host = host_;
    result_.hits.reserve(urls_.size());
    // Each URL leaves the map as its hits are made, its text moved into the
    // last of them: copied while the map still held them all, the texts of a
    // log of long URLs were twice in memory at once.
    while (!urls_.empty()) {
      auto node = urls_.extract(urls_.begin());
      const auto& list = node.mapped();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Aggregate& a = list[i];
        const BotSpec& bot = kBotCatalogue[a.bot];
        result_.hits.push_back({.url = i + 1 == list.size() ? std::move(node.key()) : node.key(),
                                .bot_id = std::string(bot.id),
                                .family = bot.family,
                                .hits = a.hits,
                                .first = a.first,
                                .last = a.last,
                                .s2xx = a.s2xx,
                                .s3xx = a.s3xx,
                                .s4xx = a.s4xx,
                                .s5xx = a.s5xx,
                                .bytes = a.bytes});
      }
    }
    // The hash map gives its URLs in no fixed order; sorting by URL and bot id makes equal logs
    // give equal output.
    std::sort(result_.hits.begin(), result_.hits.end(), [](const core::BotHit& a, const core::BotHit& b) {
      return a.url != b.url ? a.url < b.url : a.bot_id < b.bot_id;
    });
    result_.days = bot_day_rows(std::move(days_));
    std::stable_sort(result_.days.begin(), result_.days.end(), [](const core::BotDay& a, const core::BotDay& b) {
      return a.day != b.day ? a.day < b.day : a.bot_id < b.bot_id;
    });
    return std::move(result_);
  }

 private:
  // Static because the constructor calls it while its members are still being built. The scope
  // gets the same rewrite rules as the normaliser, so both judge a URL alike.
  static core::CrawlConfig scope_config(const std::string& origin, const core::UrlRewrite& rewrite) {
    core::CrawlConfig config;
    config.start_urls = {origin};
    config.url_rewrite = rewrite;
    return config;
  }

  std::optional<std::string> normalised_url(const LogLine& line) const {
    std::string text;
    if (line.path.find("://") != std::string::npos) {
      text = line.path;
    } else if (!line.host || line.host->empty() || *line.host == "-") {
      text = origin_ + line.path;
    } else if (line.host->find("://") != std::string::npos) {
      std::string_view h = *line.host;
      while (h.ends_with('/')) h.remove_suffix(1);
      text = std::string(h) + line.path;
    } else {
      text = scheme_ + "://" + *line.host + line.path;
    }
    // There is no base URL, so the text has to be absolute by now. The result has two layers, and
    // either one being empty means no URL.
    auto url = normalizer_.resolve(nullptr, text);
    if (!url || !*url) return std::nullopt;
    return std::move(**url);
  }

  // Members are built in this order: origin_ reads scheme_ and host_, and scope_ reads origin_, so
  // moving them would use unbuilt strings.
  std::string scheme_, host_, origin_;
  core::url_utils::LinkNormalizer normalizer_;
  core::url_utils::UrlScope scope_;
  LogImportResult result_;
  std::unordered_map<std::string, std::vector<Aggregate>> urls_;
  std::map<std::pair<std::int32_t, std::uint8_t>, std::uint64_t> days_;
  std::string ua_buffer_;
};

// The site's scheme and the host that relative log paths resolve against.
core::Result<std::pair<std::string, std::string>> site_and_host(std::string_view site,
                                                                std::optional<std::string_view> host_arg) {
  const std::string site_text(site);
  auto url = core::Url::parse(core::trim_unicode_ws(site));
  if (!url)
    return tl::unexpected(
        core::CoreError::invalid_url(site_text + ": " + std::string(core::url_error_message(url.error()))));
  const std::string scheme(url->scheme());
  if (scheme != "https" && scheme != "http")
    return tl::unexpected(core::CoreError::invalid_url(site_text + ": " + scheme + " sites have no server logs"));
  const auto origin = core::url_utils::origin_of(core::trim_unicode_ws(site));
  if (!origin) return tl::unexpected(core::CoreError::invalid_url(site_text));

  std::string host;
  // A blank host argument counts as none, and the site's own host is used.
  if (host_arg && !core::trim_unicode_ws(*host_arg).empty()) {
    std::string_view h = core::trim_unicode_ws(*host_arg);
    if (const auto at = h.rfind("://"); at != std::string_view::npos) h = h.substr(at + 3);
    h = h.substr(0, h.find('/'));
    h = core::trim_unicode_ws(h);
    while (h.ends_with('.')) h.remove_suffix(1);
    host = std::string(h);
  } else {
    host = origin->substr(origin->find("://") + 3);
  }
  // Reached for an argument such as "/", of which nothing is left after the cuts.
  if (host.empty())
    return tl::unexpected(core::CoreError::invalid_url(site_text + ": no host to resolve log paths against"));
  return std::pair{scheme, std::move(host)};
}

// What read_file knows about the file at hand. seen is usable plus unreadable; lines in pending
// are not counted until they are replayed.
struct FileState {
  LogFormat format;  // Auto while not settled
  std::optional<W3cFields> fields;
  std::uint64_t seen = 0, usable = 0, unreadable = 0;
  std::vector<std::optional<std::string>> pending;  // detection buffer; none marks an overlong line
};

// Reads one file into the run. While the format is Auto, lines wait in pending until a #Fields:
// header, a full buffer or the end of the file settles it; after that they go straight to the run.
// Blank lines and lines starting with "#" are not counted.
core::Status read_file(Run& run, const fs::path& path, LogFormat format, const CancelToken& cancel) {
  const std::string shown = display(path);
  const auto cancelled = [] { return tl::unexpected(core::CoreError::other("log import cancelled")); };
  auto reader = LineReader::open(path, extension_of(path) == "gz", kMaxLineBytes, cancel);
  if (!reader) return tl::unexpected(reader.error());

  FileState file{format, std::nullopt, 0, 0, 0, {}};
  // The one way lines reach the run, for replayed and direct lines alike, so the file's own
  // counters stay in step with it.
  const auto process = [&](const std::optional<std::string>& line) -> core::Result<bool> {
    auto usable = run.process_log_line(file.format, file.fields, line);
    if (!usable) return usable;
    ++file.seen;
    ++(*usable ? file.usable : file.unreadable);
    return usable;
  };
  const auto half_unreadable = [&] {
    return core::CoreError::parse("log import: more than half of the first " + std::to_string(kCheckedLines) +
                                  " lines of " + shown + " could not be read; " + std::string(kAccepted) +
                                  " Check that the whole file is one log format.");
  };
  // Settles on Combined when at least one buffered line parses as such, then replays the buffer in
  // order, so the lines that did not parse are counted as unreadable. W3C is never guessed here;
  // its header alone selects it.
  const auto detect = [&]() -> core::Status {
    const bool combined = std::any_of(file.pending.begin(), file.pending.end(),
                                      [](const auto& l) { return l && parse_combined_log_line(*l); });
    if (!combined)
      return tl::unexpected(core::CoreError::parse(
          "log import: " + shown + " is not a server log Brinvalk can read; " + std::string(kAccepted) +
          " Export the log in one of these formats, or pass the format explicitly."));
    file.format = LogFormat::Combined;
    for (const auto& l : file.pending)
      if (auto r = process(l); !r) return tl::unexpected(r.error());
    file.pending.clear();
    return {};
  };

  std::string bytes;
  bool overlong = false;
  bool first_line = true;
  while (true) {
    auto more = (*reader)->next(bytes, overlong);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (cancel && cancel()) return cancelled();
    // A byte-order mark (logs saved by Windows editors and PowerShell) is no
    // part of the first line: it would hide a W3C file's "#Fields:" header.
    if (std::exchange(first_line, false) && bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);

    std::optional<std::string> line;
    if (!overlong) {
      std::string text = core::lossy_utf8(bytes);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (core::trim_unicode_ws(text).empty()) continue;
      if (text.front() == '#') {
        if (text.starts_with("#Fields:")) {
          auto fields = parse_w3c_fields_header(std::string_view(text).substr(8));
          if (!fields)
            return tl::unexpected(core::CoreError::parse(
                "log import: " + shown + ": the #Fields: header needs at least date, time, cs-uri-stem and sc-status"));
          // A header may come again in mid-file with other columns, so the newest one applies to
          // the lines after it. It also overrides a format the caller chose, and lines buffered
          // before it are dropped uncounted.
          file.fields = std::move(fields);
          file.format = LogFormat::W3c;
          file.pending.clear();
        }
        continue;
      }
      line = std::move(text);
    }

    // An overlong line is buffered as an empty optional: it takes a place in the buffer and counts
    // as unreadable on replay.
    if (file.format == LogFormat::Auto) {
      file.pending.push_back(std::move(line));
      if (file.pending.size() == kDetectionLines)
        if (auto d = detect(); !d) return d;
      continue;
    }
    if (auto r = process(line); !r) return tl::unexpected(r.error());
    // Stops a wrong format early instead of reading a huge file to its end. Exactly half
    // unreadable still passes.
    if (file.seen == kCheckedLines && 2 * file.unreadable > kCheckedLines) return tl::unexpected(half_unreadable());
  }

  // A file shorter than the detection buffer gets its format settled here.
  if (file.format == LogFormat::Auto && !file.pending.empty())
    if (auto d = detect(); !d) return d;
  if (file.seen > 0 && file.usable == 0)
    return tl::unexpected(core::CoreError::parse("log import: no line of " + shown +
                                                 " could be read as a server log; " + std::string(kAccepted) +
                                                 " Check the file and its format."));
  // The same test for a file that ended before the early check: of 10 lines, 6 unreadable fail
  // since 12 > 10, and 5 pass.
  if (file.seen > 0 && file.seen < kCheckedLines && 2 * file.unreadable > file.seen)
    return tl::unexpected(half_unreadable());
  // A file with no data lines and no header is still Auto here and gets no format entry.
  if (file.format != LogFormat::Auto) run.add_format(shown, file.format);
  return {};
}

}  // namespace

// Collects the files, settles scheme and host, then reads file after file into one Run. The first
// error ends the import and no partial result is returned.
core::Result<LogImportResult> import_server_logs(const std::vector<fs::path>& paths, std::string_view site,
                                                 std::optional<std::string_view> host, LogFormat format,
                                                 const core::UrlRewrite& url_rewrite, const ImportProgress& progress,
                                                 const CancelToken& cancel) {
  if (paths.empty()) return tl::unexpected(core::CoreError::other("log import: no file to read"));
  auto files = collect_files(paths);
  if (!files) return tl::unexpected(files.error());
  auto resolved = site_and_host(site, host);
  if (!resolved) return tl::unexpected(resolved.error());

  Run run(std::move(resolved->first), std::move(resolved->second), url_rewrite);
  const std::size_t n = files->size();
  for (std::size_t i = 0; i < n; ++i) {
    if (cancel && cancel()) return tl::unexpected(core::CoreError::other("log import cancelled"));
    const fs::path& path = (*files)[i];
    // Reports the share of files already finished: with four files 0, 0.25, 0.5 and 0.75, then 1
    // with an empty name once all are read.
    if (progress) progress(display(path), static_cast<float>(i) / static_cast<float>(n));
    if (auto r = read_file(run, path, format, cancel); !r) return tl::unexpected(r.error());
  }
  if (progress) progress("", 1.0f);
  return std::move(run).finish_import(std::move(*files));
}

}  // namespace brinvalk::analysis::logs
