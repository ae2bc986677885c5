/*
 * Turns the crawl command's arguments into a checked configuration, formats progress and result
 * text, and copies a finished crawl to another path. Start URLs are normalized first and then put
 * to the service's own check, both for a full configuration and for bare arguments. Saving builds
 * complete temporary copies of the crawl database and its plugin database, and puts them in place
 * by commit once both exist. The descriptions at the end fix the JSON keys of the run's output,
 * apart from the text lines, which carry somewhat different details.
 */
#include "commands/crawl_parts.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "brinvalk/core/config/url_patterns.hpp"
#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/url_utils.hpp"
#include "brinvalk/store/codec/records_json.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/profiles.hpp"
#include "cli/text_forms.hpp"
#include "commands/config_file.hpp"
#include "util/format.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::crawl {

namespace fs = std::filesystem;

std::string normalize_start_url(std::string_view text) {
  std::string url(core::trim_unicode_ws(text));
  if (url.find("://") == std::string::npos) url.insert(0, "https://");
  return url;
}

// Uses the same trimming and "://" test as normalize_start_url, so the hint describes what that
// function did; the two must change together. It speaks of the first such URL and stops there.
// Blank entries are passed over, and nullopt means there is nothing to tell.
std::optional<std::string> schemeless_hint(const std::vector<std::string>& urls) {
  for (const auto& u : urls) {
    std::string text(core::trim_unicode_ws(u));
    if (text.empty() || text.find("://") != std::string::npos) continue;
    return fmt::format("'{}' was taken as https://{}: for a site served over plain HTTP, give http://{}", text, text,
                       text);
  }
  return std::nullopt;
}

// Works in layers: a base configuration from the file, else the profile, else the defaults, then
// the options that were given on top. An option left out keeps the base's value. The first problem
// found ends the build with an error, so a returned configuration has passed the thread, pattern
// and start URL checks below.
CliResult<core::CrawlConfig> build_crawl_config(const service::Service& service, const CrawlArgs& args) {
  core::CrawlConfig config;
  // A config file wins over a profile: with both given, the profile is not loaded.
  if (args.config) {
    auto read = load_crawl_config_file(*args.config);
    if (!read) return tl::unexpected(std::move(read.error()));
    // Runs before the file's values are taken over, so a file that fails this check never becomes
    // the base.
    if (auto ok = check_no_masked_secrets(*read, *args.config); !ok) return tl::unexpected(std::move(ok.error()));
    config = std::move(*read);
  } else if (args.profile) {
    auto loaded = service::settings::load_profile(service, *args.profile);
    if (!loaded) return fail(loaded.error());
    config = std::move(*loaded);
  } else {
    config = core::default_crawl_config();
  }
  // URLs from the command line replace the base's list instead of adding to it. They alone are
  // normalized here; start URLs from a file or profile stay as written.
  if (!args.urls.empty()) {
    config.start_urls.clear();
    for (const auto& u : args.urls) config.start_urls.push_back(normalize_start_url(u));
  }
  if (args.mode) config.mode = to_core(*args.mode);
  // Zero is refused because no limit is expressed by leaving the option out, not by a number.
  if (args.max_urls) {
    if (*args.max_urls == 0) return fail_msg("--max-urls must be at least 1 (leave it out for no limit)");
    config.max_urls = *args.max_urls;
  }
  if (args.max_depth) config.max_depth = *args.max_depth;
  // The option is checked first and overrides the base, so a file whose threads exceed the limit
  // still works when a valid --threads is given. The base's own number is tested in the other
  // branch, with a message that points at the configuration instead of the option.
  if (args.threads) {
    if (*args.threads == 0) return fail_msg("--threads must be at least 1");
    if (*args.threads > core::kMaxThreads) return fail_msg(fmt::format("--threads must be at most {}", core::kMaxThreads));
    config.threads = *args.threads;
  } else if (config.threads > core::kMaxThreads) {
    return fail_msg(fmt::format("the configuration's threads must be at most {} (it has {})", core::kMaxThreads,
                                config.threads));
  }
  if (args.render) config.render = to_core(*args.render);
  // This switch works one way: without it the base's setting stands, whether on or off. The
  // accessibility switch below does the same in the other direction.
  if (args.no_performance) config.measure_performance = false;
  if (args.performance_profile) config.performance_profile = to_core(*args.performance_profile);
  if (args.accessibility) config.accessibility_checks = true;
  if (args.robots) config.robots = to_core(*args.robots);
  // A given list replaces the base's patterns as a whole; the two are not merged.
  if (!args.include.empty()) config.include = args.include;
  if (!args.exclude.empty()) config.exclude = args.exclude;
  // Also the patterns of a --config file or profile: a broken one would
  // quietly narrow the crawl to its start URLs, or refuse every URL.
  if (auto bad = core::url_pattern_error(config)) return fail_msg(std::move(*bad));
  if (args.user_agent) config.user_agent = *args.user_agent;
  // Told as a mistake in the arguments, before any crawl file is made.
  if (auto ok = check_start_urls(config.start_urls); !ok) return tl::unexpected(std::move(ok.error()));
  return config;
}

// Collects the names of the options that were given, in the fixed order below and not in the order
// typed. What counts is that an option is present, not its value: "--max-urls 0" is listed too.
// Start URLs have no entry. An option added to CrawlArgs that belongs in this list needs its own
// line, or it goes unreported.
std::vector<std::string> options_resume_ignores(const CrawlArgs& args) {
  std::vector<std::string> given;
  // Appends to `given` by reference, so the calls below need no result of their own.
  auto note = [&given](bool set, const char* option) {
    if (set) given.emplace_back(option);
  };
  note(args.list.has_value(), "--list");
  note(args.mode.has_value(), "--mode");
  note(args.max_urls.has_value(), "--max-urls");
  note(args.max_depth.has_value(), "--max-depth");
  note(args.threads.has_value(), "--threads");
  note(args.render.has_value(), "--render");
  note(args.no_performance, "--no-performance");
  note(args.performance_profile.has_value(), "--performance-profile");
  note(args.accessibility, "--accessibility");
  note(args.robots.has_value(), "--robots");
  note(!args.include.empty(), "--include");
  note(!args.exclude.empty(), "--exclude");
  note(args.user_agent.has_value(), "--user-agent");
  note(args.config.has_value(), "--config");
  note(args.profile.has_value(), "--profile");
  note(args.name.has_value(), "--name");
  return given;
}

// The list is taken by value because dropping blanks edits it: the caller's list, such as the one
// in a configuration, keeps its blank entries.
CliStatus check_start_urls(std::vector<std::string> urls) {
  service::crawls::drop_blank_urls(urls);
  // The service's own refusal, kind and all: `--json` names it as the
  // service would for the same URL.
  if (auto ok = service::crawls::check_start_urls(urls); !ok) return fail(std::move(ok.error()));
  return {};
}

CliStatus check_url_args(const std::vector<std::string>& urls) {
  std::vector<std::string> normalized;
  for (const auto& u : urls) normalized.push_back(normalize_start_url(u));
  return check_start_urls(std::move(normalized));
}

// Builds one line such as "[crawling] 12 crawled, 3 queued, 0 errors, 1.5 URLs/s, " followed by
// the duration. States other than Paused and Analysing read as "crawling". `phase` matters only
// while analysing.
std::string format_progress(core::CrawlState state, const crawler::CrawlProgress& p, std::string_view phase) {
  std::string word = "crawling";
  if (state == core::CrawlState::Paused) {
    word = "paused";
  } else if (state == core::CrawlState::Analysing) {
    // The trailing space separates the word from the phase. With an empty phase it would show
    // inside the brackets as "[analysing ]", so blanks at the end are stripped again.
    word = "analysing ";
    word += phase;
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
  }
  std::string line = fmt::format("[{}] {} crawled, {} queued, {} errors, {:.1f} URLs/s, {}", word, p.crawled,
                                 p.queued, p.errors, p.urls_per_sec, format_duration(p.elapsed_secs));
  // The state arrives separately from `p`, so a wait or sitemap note still held in `p` is kept off
  // the line once the crawl is paused or analysing.
  if (p.waiting && state == core::CrawlState::Running) line += ", " + core::host_wait_text(*p.waiting);
  if (p.sitemaps && state == core::CrawlState::Running) line += ", " + core::sitemap_reading_text(*p.sitemaps);
  return line;
}

// Text "links" at 40 gives "links 40%"; passed as `phase` to format_progress, it reads "[analysing
// links 40%]".
std::string phase_text(const crawler::CrawlEvent::Phase& phase) {
  return fmt::format("{} {:.0f}%", phase.text, static_cast<double>(phase.percent));
}

// One entry per line of text, with labels padded to 11 columns so the values line up; a new label
// needs the same width. The import line comes from the `import` parameter, not from the output's
// own field. A state without a known name prints as empty. An interrupted crawl says so even when
// it is also incomplete; otherwise one network failure reads "(incomplete: 1 page lost to network
// errors)", and two read "2 pages".
std::vector<std::string> result_lines(const CrawlRunOutput& out, const std::optional<ImportResult>& import) {
  auto state = std::string(crawl_state_name(static_cast<std::uint8_t>(out.state)).value_or(""));
  std::vector<std::string> lines{
      fmt::format("crawl      {}", out.id),
      fmt::format("file       {}", out.file.string()),
      fmt::format("state      {}{}", state,
                  out.interrupted ? " (interrupted)"
                  : out.incomplete ? fmt::format(" (incomplete: {} {} lost to network errors)", out.stats.network_failures,
                                                 out.stats.network_failures == 1 ? "page" : "pages")
                                   : ""),
      fmt::format("pages      {} crawled, {} errors, {}", out.stats.crawled, out.stats.errors,
                  format_duration(out.stats.elapsed_secs)),
  };
  // Without issue totals there is neither a findings nor a health line. With them, health shows
  // the score, or the reason when the crawl is marked unscored, or nothing when neither is set.
  if (out.issues) {
    lines.push_back(fmt::format("findings   {} errors, {} notices, {} improvements", out.issues->errors,
                                out.issues->notices, out.issues->improvements));
    if (out.issues->health_score) lines.push_back(fmt::format("health     {}/100", *out.issues->health_score));
    else if (out.issues->unscored) lines.push_back(fmt::format("health     no score: {}", kNoScoreReason));
  }
  for (const auto& path : out.exports) lines.push_back(fmt::format("exported   {}", path.string()));
  if (import)
    lines.push_back(fmt::format("imported   {}: {} rows read, {} matched, {} not in crawl, {} skipped", import->source,
                                import->rows_read, import->rows_matched, import->rows_not_in_crawl,
                                import->rows_skipped));
  if (out.saved) lines.push_back(fmt::format("saved      {}", out.saved->string()));
  for (const auto& failed : out.failed_hooks)
    lines.push_back(fmt::format("plugin     {}", util::one_line(service::failed_hook_text(failed))));
  return lines;
}

// A name that is not blank wins, trimmed. Otherwise the file's name without its last extension is
// used: "data/links.2024.csv" gives "links.2024".
std::string build_import_spec(const fs::path& file, const std::optional<std::string>& name) {
  if (name) {
    auto trimmed = core::trim_unicode_ws(*name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  auto last = file.filename().native();
  // A path ending in a slash has no file name, and "." or ".." names a folder: the caller gets an
  // empty string and has to deal with it.
  if (last.empty() || last == "." || last == "..") return "";
  auto dot = last.rfind('.');
  // A dot in first place starts a hidden file's name, not an extension: ".csv" stays ".csv"
  // instead of becoming empty.
  if (dot != std::string::npos && dot != 0) last.resize(dot);
  // File names on disk are plain bytes and need not be valid UTF-8.
  return core::lossy_utf8(last);
}

namespace {

// A system error number, when there is one, yields a message that names the destination; zero
// means the error has only its own text.
CliError cannot_write(const fs::path& to, const core::CoreError& e) {
  if (e.os_error) return CliError::from_errno(fmt::format("cannot write {}", to.string()), e.os_error);
  return CliError::msg(e.message);
}

// One database copied page by page into a file that takes the place of `to`
// only at its commit(): a copy that fails (a full disk) or is killed midway
// leaves what `to` held before as it was.
CliResult<core::ReplacingFile> backup_database(const fs::path& from, const fs::path& to) {
  // SQLite's message belongs to the connection, so it is read here, before the function unwinds
  // and Closer closes it. A null handle is what SQLite leaves when it could not allocate the
  // connection. Callers pass `to` as the path, so the user sees the name they gave and not the
  // temporary one.
  auto failure = [](sqlite3* db, const char* what, const fs::path& path) {
    CliError e = CliError::msg(fmt::format("cannot {} {}", what, path.string()));
    e.causes.push_back(db ? sqlite3_errmsg(db) : "out of memory");
    return fail(std::move(e));
  };
  auto io_failure = [&to](const core::CoreError& e) { return tl::unexpected(cannot_write(to, e)); };
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  // Gone in this order: the copy closed, an unfinished temporary file
  // removed, then what SQLite left beside it (a failed copy keeps its journal).
  fs::path temp_sides;
  // Holds a reference, since the path is filled in later, once the temporary file exists; while it
  // is empty there is nothing to remove. The path is a copy of its own, so it stays valid after
  // `out` has been moved to the caller.
  struct SideFiles {
    const fs::path& of;
    ~SideFiles() {
      std::error_code ec;
      if (!of.empty())
        for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(fs::path(of.native() + side), ec);
    }
  } side_files{temp_sides};
  std::optional<core::ReplacingFile> out;
  // Read as the store reads a file it does not hold: a read-only connection
  // cannot take away the empty -wal and the -shm its read makes, so they go
  // once it is closed, and the source's folder is left as it was.
  std::optional<store::sqlite::Connection> source;
  // Declared after `out` and the side file guard, so it is destroyed before them: locals go in
  // reverse order. `dst` is a reference, so the null set after a successful close is seen here,
  // and closing null does nothing. The read log is released after the source is closed, and not at
  // all when the source never opened.
  struct Closer {
    std::optional<store::sqlite::Connection>& source;
    const fs::path& from;
    sqlite3*& dst;
    ~Closer() {
      sqlite3_close_v2(dst);
      if (!source) return;
      source->close();
      store::release_read_log(from.string());
    }
  } closer{source, from, dst};
  {
    auto opened = store::open_connection(from.string(), store::ConnectionRole::Peek);
    if (!opened) {
      CliError e = CliError::msg(fmt::format("cannot read {}", from.string()));
      e.causes.push_back(opened.error().display());
      return fail(std::move(e));
    }
    source.emplace(std::move(*opened));
  }
  src = source->handle();
  // Waits up to 30 seconds for a lock held by another connection before giving up.
  sqlite3_busy_timeout(src, 30000);
  // The copy holds the crawl's headers and cookies: private like the crawl
  // file from the moment it exists. SQLite keeps the mode of a file that
  // exists and gives it to its side files.
  auto created = core::ReplacingFile::create(to, core::ReplacingFile::Access::OwnerOnly);
  if (!created) return io_failure(created.error());
  out.emplace(std::move(*created));
  const fs::path& temp = out->path();
  temp_sides = temp;
  // No create flag: the file made above must be the one opened, as a file SQLite created itself
  // would not have its owner-only mode.
  if (sqlite3_open_v2(temp.c_str(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return failure(dst, "write", to);
  sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
  if (!backup) return failure(dst, "write", to);
  // -1 copies the remaining pages in one call, so the copy is not spread over steps between which
  // another process could change the source and force a restart.
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  // Finish runs first in either case, to release the backup and leave its error on `dst` for the
  // message. SQLITE_DONE is the one result that means the last page was copied; SQLITE_OK would
  // mean pages remain.
  if (rc != SQLITE_DONE) return failure(dst, "write", to);
  // The copy stands alone: its log goes back into the file, which is closed
  // (its side files gone) before it is put in place.
  if (sqlite3_exec(dst, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failure(dst, "write", to);
  // Plain close refuses while something on the connection is unfinished, where close_v2 would put
  // the closing off. The file must really be closed before it is moved, so a refusal counts as a
  // failure.
  if (sqlite3_close(dst) != SQLITE_OK) return failure(dst, "write", to);
  // Keeps Closer from closing the same connection a second time.
  dst = nullptr;
  // SQLite finds a log or journal by the database's name, so one left beside an earlier file at
  // `to` would be taken as belonging to the new one.
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::remove(fs::path(to.native() + side), ec);
  }
  // Still uncommitted: the caller decides when the copy takes its place.
  return std::move(*out);
}

}  // namespace

// Touches nothing on disk, so it can run before the crawl as well as again before the copy. A path
// is refused when it names a folder, when the service refuses it as output, or when a file stands
// where one of its folders must be.
CliStatus check_save_path(const fs::path& destination) {
  std::error_code ec;
  // "copies/" names a folder, there or not: the crawl is not run for nothing.
  if (!fs::is_directory(destination, ec) && destination.has_filename()) {
    if (auto ok = service::crawls::refuse_written_crawl_as_output(destination); !ok) return fail(ok.error());
    // A file where a folder of the path must be: the copy could never be
    // made, so the crawl is refused before it runs, as it would fail after.
    const fs::path parent = destination.parent_path();
    // Climbs to the nearest ancestor that exists, since the folders below it can still be created.
    // For "a/b/site.brinvalk" with "a" a regular file, "a/b" does not exist, then "a" does and is
    // no folder, so the path is refused.
    for (fs::path at = parent; !at.empty(); at = at.parent_path()) {
      if (fs::exists(at, ec)) {
        if (!fs::is_directory(at, ec))
          return fail(CliError::from_errno(fmt::format("cannot create {}", parent.string()), ENOTDIR));
        break;
      }
      // The root is its own parent; without this the loop would not end there. A relative path
      // ends the loop by running out of parents.
      if (at == at.parent_path()) break;
    }
    return {};
  }
  return fail_msg(fmt::format("{} is a folder: --save takes the path of the file to write, such as {}",
                                destination.string(), (destination / "site.brinvalk").string()));
}

// Checks the path again, since the disk may have changed since an earlier check, then creates the
// folders, makes both copies and commits them. An error before the commits leaves no new database
// at the destination, though folders already created remain.
CliStatus save_crawl_copy(const fs::path& crawl_file, const fs::path& destination) {
  if (auto ok = check_save_path(destination); !ok) return ok;
  std::error_code ec;
  // A bare file name has no parent and goes to the current folder, so there is nothing to create.
  if (destination.has_parent_path() && !destination.parent_path().empty()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
      return fail(CliError::from_errno(fmt::format("cannot create {}", destination.parent_path().string()),
                                       ec.value()));
  }
  auto crawl_copy = backup_database(crawl_file, destination);
  if (!crawl_copy) return tl::unexpected(std::move(crawl_copy.error()));
  // The suffix is added to the full file name, extension included: "site.brinvalk" pairs with
  // "site.brinvalk-plugins.db".
  fs::path plugin_db = crawl_file.native() + "-plugins.db";
  fs::path plugin_copy = destination.native() + "-plugins.db";
  std::optional<core::ReplacingFile> plugin_out;
  // A missing or empty plugin database is not an error: the crawl is then saved without one.
  if (fs::is_regular_file(plugin_db, ec) && fs::file_size(plugin_db, ec) > 0) {
    auto copied = backup_database(plugin_db, plugin_copy);
    if (!copied) return tl::unexpected(std::move(copied.error()));
    plugin_out.emplace(std::move(*copied));
  }
  // Both are whole before either takes its place, and an earlier copy's
  // plugin data goes first: a failure or a kill leaves the earlier pair, or
  // the new copy without plugin data, never one crawl beside another's.
  fs::remove(plugin_copy, ec);
  // The crawl takes its place before its plugin data, so plugin data is not put down beside a
  // crawl that failed to commit.
  if (auto ok = crawl_copy->commit(); !ok) return tl::unexpected(cannot_write(destination, ok.error()));
  if (plugin_out)
    if (auto ok = plugin_out->commit(); !ok) return tl::unexpected(cannot_write(plugin_copy, ok.error()));
  return {};
}

}  // namespace brinvalk::cli::crawl

namespace json = brinvalk::core::json;
using json::field;

// The record is called "CrawlStatus", unlike the type. The host wait and sitemap notes that
// format_progress prints have no key here.
BRINVALK_JSON_DESCRIBE(brinvalk::crawler::CrawlProgress) {
  using T = brinvalk::crawler::CrawlProgress;
  return json::record<T>("CrawlStatus", {
                                            field<&T::crawled>("crawled"),
                                            field<&T::queued>("queued"),
                                            field<&T::errors>("errors"),
                                            field<&T::network_failures>("network_failures"),
                                            field<&T::urls_per_sec>("urls_per_sec"),
                                            field<&T::elapsed_secs>("elapsed_secs"),
                                            field<&T::memory_bytes>("memory_bytes"),
                                            field<&T::db_bytes>("db_bytes"),
                                            field<&T::active_threads>("active_threads"),
                                        });
}

// Carries the score but not the unscored mark, so the reason for a missing score appears in the
// text lines alone.
BRINVALK_JSON_DESCRIBE(brinvalk::cli::crawl::CrawlIssueTotals) {
  using T = brinvalk::cli::crawl::CrawlIssueTotals;
  return json::record<T>("CrawlIssueTotals", {
                                                 field<&T::total_urls>("total_urls"),
                                                 field<&T::errors>("errors"),
                                                 field<&T::notices>("notices"),
                                                 field<&T::improvements>("improvements"),
                                                 field<&T::health_score>("health_score"),
                                             });
}
// The plugin's id goes out under the key "plugin". Keys are strings apart from the member names,
// so renaming a member leaves the JSON as it was, while changing a string breaks its readers.
BRINVALK_JSON_DESCRIBE(brinvalk::service::FailedHook) {
  using T = brinvalk::service::FailedHook;
  return json::record<T>("FailedHook", {
                                           field<&T::plugin_id>("plugin"),
                                           field<&T::hook>("hook"),
                                           field<&T::failures>("failures"),
                                           field<&T::error>("error"),
                                           field<&T::switched_off>("switched_off"),
                                       });
}

// Includes "error", which result_lines does not print. A member added to the output stays out of
// the JSON until it gets a line here.
BRINVALK_JSON_DESCRIBE(brinvalk::cli::crawl::CrawlRunOutput) {
  using T = brinvalk::cli::crawl::CrawlRunOutput;
  return json::record<T>("CrawlRunOutput", {
                                               field<&T::id>("id"),
                                               field<&T::file>("file"),
                                               field<&T::state>("state"),
                                               field<&T::interrupted>("interrupted"),
                                               field<&T::incomplete>("incomplete"),
                                               field<&T::stats>("stats"),
                                               field<&T::issues>("issues"),
                                               field<&T::exports>("exports"),
                                               field<&T::import>("import"),
                                               field<&T::saved>("saved"),
                                               field<&T::error>("error"),
                                               field<&T::failed_hooks>("failed_hooks"),
                                           });
}
