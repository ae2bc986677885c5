// The download of one queued item: robots and no-clobber checks, attempts
// with pacing and retries, conditional and resumed requests, redirect hops,
// and the body streamed into the item's part file.
#include <charconv>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/fetch/content_length.hpp"
#include "brinvalk/fetch/disposition.hpp"
#include "brinvalk/mirror/filter.hpp"
#include "brinvalk/mirror/util.hpp"
#include "job.hpp"
#include "save.hpp"

namespace brinvalk::mirror::engine {
namespace {

namespace fs = std::filesystem;

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

bool retryable_status(std::uint16_t s) {
  return s == 408 || s == 425 || s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
}

std::optional<std::chrono::duration<double>> retry_after(const fetch::StreamHead& head) {
  auto v = head.header("retry-after");
  if (!v || !visible_header_text(*v)) return std::nullopt;
  auto n = header_decimal(*v);
  if (!n) return std::nullopt;
  return std::chrono::duration<double>(static_cast<double>(std::min<std::uint64_t>(*n, 120)));
}

bool content_range_ok(const fetch::StreamHead& head, std::uint64_t offset) {
  auto v = head.header("content-range");
  if (!v || !visible_header_text(*v) || !v->starts_with("bytes ")) return false;
  std::string_view rest = std::string_view(*v).substr(6);
  auto start = header_decimal(rest.substr(0, rest.find('-')));
  return start && *start == offset;
}

std::optional<std::string> captured(const fetch::StreamHead& head, std::string_view name) {
  auto v = head.header(name);
  if (!v || !visible_header_text(*v)) return std::nullopt;
  return v;
}

std::string seconds_text(double s) {
  // As printf's %g, but never in the process locale's decimal comma.
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf - 1, s, std::chars_format::general, 6).ptr;
  *end++ = 's';
  return std::string(buf, end);
}

// One attempt's working state.
struct Attempt {
  ExistingFile existing;
  bool looked_up = false;
  fs::path part;
  std::uint64_t resume = 0;
  bool adopted_copy = false;  // the part file is a copy of the recorded local file
  std::string if_range;
  std::unordered_set<std::string> marked;  // targets this download marked seen, over all its attempts
};

bool found(const ExistingFile& e) { return !std::holds_alternative<std::monostate>(e); }

std::string existing_path(const ExistingFile& e) {
  if (const auto* d = std::get_if<OnDisk>(&e)) return d->path;
  if (const auto* r = std::get_if<Recorded>(&e)) return r->entry.path;
  return {};
}

struct ResumeFrom {
  std::string path;
  std::uint64_t size = 0;
  std::string if_range;
};

// The local copy a resumed download continues. A recorded copy only while it
// is the file as downloaded (not converted, same size), guarded by If-Range; a
// file found at the URL's path without a record, such as one a cut-off run or
// another program left, is taken as the start of the file, as wget -c does.
std::optional<ResumeFrom> resumable_copy(const ExistingFile& e) {
  if (const auto* rec = std::get_if<Recorded>(&e)) {
    if (rec->size == 0 || rec->entry.converted || rec->size != rec->entry.size) return std::nullopt;
    ResumeFrom r{rec->entry.path, rec->size, {}};
    if (rec->entry.etag) {
      r.if_range = *rec->entry.etag;
    } else if (rec->entry.last_modified) {
      r.if_range = *rec->entry.last_modified;
    }
    return r;
  }
  if (const auto* disk = std::get_if<OnDisk>(&e)) {
    if (disk->size == 0) return std::nullopt;
    return ResumeFrom{disk->path, disk->size, {}};
  }
  return std::nullopt;
}

// Undoes what resume preparation made: a copied local file is no part file.
void drop_adopted(Attempt& a) {
  if (!a.adopted_copy) return;
  std::error_code ec;
  fs::remove(a.part, ec);
  a.adopted_copy = false;
}

// Sent to be saved, not shown: a browser downloads it and shows nothing, so
// its body is saved as served, as wget saves it.
bool is_attachment(const fetch::StreamHead& head) {
  auto v = captured(head, "content-disposition");
  return v && fetch::is_attachment(*v);
}

// An HTML document of a job that saves pages as its renderer shows them.
bool renders(const JobShared& job, const fetch::StreamHead& head, const core::Url& url) {
  if (!job.options().use_renderer || !job.job.renderer || is_attachment(head)) return false;
  std::string_view path = url.pathname();
  return detect_file_kind(captured(head, "content-type"), path.substr(path.rfind('/') + 1)) == FileKind::Html;
}

FetchOutcome outcome_of(AttemptResult r, AttemptFailure& failure, bool& failed) {
  if (auto* f = std::get_if<AttemptFailure>(&r)) {
    failure = std::move(*f);
    failed = true;
    return Stopped{};
  }
  failed = false;
  return std::get<FetchOutcome>(std::move(r));
}

}  // namespace

fs::path part_file_path(const fs::path& output_dir, std::string_view url_key) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : url_key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.part", static_cast<unsigned long long>(h));
  return output_dir / kPartsFolder / name;
}

namespace {

AttemptResult one_attempt(JobShared& job, const Item& item, const core::Url& item_url, Attempt& a) {
  const auto& o = job.options();
  const std::string item_key = util::url_without_fragment(item_url);
  a.part = part_file_path(job.output_dir, item_key);
  a.resume = 0;
  a.adopted_copy = false;
  a.if_range.clear();
  if (o.timestamping || o.continue_download) {
    a.existing = find_existing_file(job, item_url);
    a.looked_up = true;
  } else {
    a.existing = std::monostate{};
    a.looked_up = false;
  }
  if (o.continue_download) {
    std::error_code ec;
    struct stat st {};
    bool part_exists = ::lstat(a.part.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (part_exists) {
      a.resume = static_cast<std::uint64_t>(st.st_size);
    } else if (auto from = resumable_copy(a.existing)) {
      // The copy stays where it is until the new file replaces it.
      auto src = safe_local_file(job, from->path);
      if (!safe_local_file(job, std::string(kPartsFolder) + "/" + a.part.filename().string())) src.reset();
      fs::create_directories(a.part.parent_path(), ec);
      if (!ec && src) fs::copy_file(*src, a.part, fs::copy_options::overwrite_existing, ec);
      if (ec) return local_failure(system_error_text(ec));
      if (src) {
        a.resume = from->size;
        a.adopted_copy = true;
        a.if_range = from->if_range;
      }
    }
    // The header block at the top is no body byte: counted, the Range would
    // skip as many bytes of the body.
    if (o.save_headers && a.resume > 0) a.resume -= std::min(a.resume, saved_header_length(a.part));
  }

  core::Url current = item_url;
  core::Url copy_of = item_url;  // the URL whose local copy a.existing is
  bool traversal = item.traversal_only;
  std::uint32_t redirects = 0;
  std::unordered_set<std::string> hops;  // this attempt's targets: a second visit is a loop
  bool answered = false;                  // a Digest challenge of this hop, once
  for (;;) {
    if (!job.pacer.pace(*job.stop)) {
      drop_adopted(a);
      return FetchOutcome{Stopped{}};
    }
    fetch::StreamRequest req;
    req.url = std::string(current.href());
    req.headers = request_headers(job, current, item);
    for (const auto& header : req.headers) {
      if (std::any_of(header.second.begin(), header.second.end(),
                      [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; })) {
        drop_adopted(a);
        return AttemptFailure{"failed to parse header value", true, std::nullopt};
      }
    }
    if (o.timestamping && found(a.existing)) {
      const auto* rec = std::get_if<Recorded>(&a.existing);
      if (rec != nullptr && rec->entry.last_modified) {
        req.headers.emplace_back("If-Modified-Since", *rec->entry.last_modified);
      } else if (auto file = safe_local_file(job, existing_path(a.existing))) {
        struct stat st {};
        if (::stat(file->c_str(), &st) == 0) req.headers.emplace_back("If-Modified-Since", format_http_date(st.st_mtim.tv_sec));
      }
      if (rec != nullptr && rec->entry.etag) req.headers.emplace_back("If-None-Match", *rec->entry.etag);
    }
    req.range_from = a.resume;
    req.if_range = a.if_range;

    BodyWriter writer(job, a.part, a.resume);
    writer.decide = [&](const fetch::StreamHead& head) -> HeadVerdict {
      auto s = head.status;
      if (!answered && offers_digest(job, current, head)) return HeadVerdict::Drain;
      // Where such a body ends is unknown: whatever came would be a file cut
      // at one of the values, saved as if whole.
      if (fetch::conflicting_lengths(head.headers)) return HeadVerdict::BadLength;
      if (s >= 200 && s < 300) {
        auto length = head.content_length();
        if (o.timestamping && a.resume == 0 && found(a.existing) &&
            is_up_to_date(job, existing_path(a.existing),
                          std::holds_alternative<Recorded>(a.existing) ? &std::get<Recorded>(a.existing).entry : nullptr,
                          captured(head, "etag"), captured(head, "last-modified"), length)) {
          return HeadVerdict::UpToDate;
        }
        if (o.max_file_size > 0 && length && *length > o.max_file_size) return HeadVerdict::TooLarge;
        if (renders(job, head, current)) return HeadVerdict::Render;
        if (s != 206 && a.resume > 0) {
          // The server ignored the Range: the part file is written anew.
          a.resume = 0;
          a.adopted_copy = false;
          writer.restart_at(0);
        } else if (s == 206 && a.resume > 0 && !content_range_ok(head, a.resume)) {
          return HeadVerdict::BadContentRange;
        }
        return HeadVerdict::Write;
      }
      bool redirect = s >= 300 && s < 400 && captured(head, "location");
      if (!redirect && s != 304 && !(s == 416 && a.resume > 0) && o.content_on_error) {
        drop_adopted(a);
        a.resume = 0;
        writer.restart_at(0);
        return HeadVerdict::WriteError;
      }
      return HeadVerdict::Drain;
    };
    auto r = job.job.client->get(req, writer, &job.stop->cancel());
    if (r.end == fetch::StreamEnd::Cancelled || job.stop->stopped()) {
      writer.uncount();
      drop_adopted(a);
      return FetchOutcome{Stopped{}};
    }
    if (!r.head_done) {
      drop_adopted(a);
      // A refused address, a name that does not resolve, a port where
      // nothing listens and a TLS failure (a certificate that does not
      // verify, plain HTTP on the port) stay so: wget gives up on them at
      // once too. A time-out or a cut connection may pass.
      using K = core::FetchErrorKind;
      const bool lasting = r.refused || r.kind == K::Dns || r.kind == K::ConnectionRefused || r.kind == K::Tls;
      return AttemptFailure{r.error, !lasting, std::nullopt};
    }
    store_cookies(job, current, r.head);
    const auto& head = r.head;
    const auto status = head.status;
    if (!answered && take_digest_challenge(job, current, head)) {
      answered = true;
      continue;
    }
    answered = false;

    if (status >= 300 && status < 400 && captured(head, "location")) {
      const std::string loc = *captured(head, "location");
      // A hop that is followed keeps the copy taken for resuming: the target
      // gets the same Range, and its answer is appended to that copy.
      auto refuse = [&a](AttemptResult r) -> AttemptResult {
        drop_adopted(a);
        return r;
      };
      if (!o.follow_redirects) return refuse(FetchOutcome{Skipped{"redirect to " + loc + " not followed"}});
      if (++redirects > o.max_redirects) return refuse(AttemptFailure{"too many redirects", false, std::nullopt});
      auto target = core::Url::parse(loc, &current);
      if (!target) return refuse(AttemptFailure{"invalid redirect location " + loc, false, std::nullopt});
      const std::string target_key = util::url_without_fragment(*target);
      // This very hop was made before by this download: by an earlier
      // attempt, or by the run a stop or crash cut short. Its target was then
      // marked seen by this download, not handled by another item. A hop
      // recorded by a finished run is not: its target is seen again only once
      // this run reached it.
      bool hop_again = false;
      {
        std::lock_guard lock(job.mu);
        const std::string current_key = util::url_without_fragment(current);
        auto known = job.st.redirects.find(current_key);
        hop_again = known != job.st.redirects.end() && known->second == target_key &&
                    (a.marked.contains(target_key) || job.st.resumed_hops.erase(current_key) > 0);
        job.st.redirects.insert_or_assign(current_key, target_key);
        job.st.changed = true;
      }
      if (item.seed) filter::add_seed(*job.job.filter, *target);
      filter::FilterVerdict verdict;
      {
        std::lock_guard lock(job.mu);
        verdict = filter::check_url(*job.job.filter, *target, item.requisite, item.seed, false);
      }
      if (verdict.kind == filter::FilterVerdict::Kind::Reject) {
        return refuse(FetchOutcome{Skipped{"redirect target " + std::string(target->href()) + ": " + verdict.reason}});
      }
      // The file saved is the target's, so its own verdict decides whether it
      // is kept: a link kept only for its links (/old under -A html) may lead
      // to a page the lists accept (/new.html), marked seen from here on.
      traversal = verdict.kind == filter::FilterVerdict::Kind::TraversalOnly;
      if (o.robots && !item.seed && !robots_allowed(job, *target)) {
        return refuse(
            FetchOutcome{Skipped{"redirect target " + std::string(target->href()) + ": disallowed by robots.txt"}});
      }
      {
        std::lock_guard lock(job.mu);
        if (!job.st.seen.insert(target_key).second && !(hop_again && !hops.contains(target_key))) {
          return refuse(FetchOutcome{Skipped{"redirect target " + std::string(target->href()) + " already handled"}});
        }
      }
      hops.insert(target_key);
      a.marked.insert(target_key);
      current = std::move(*target);
      // The body would be saved under the target's name: -nc keeps a file
      // there as it keeps the item's own.
      if (o.no_clobber) {
        auto existing = find_existing_file(job, current);
        if (found(existing)) {
          drop_adopted(a);
          record_unchanged_file(job, item, current, existing);
          return FetchOutcome{Unchanged{"file already exists (no-clobber)"}};
        }
      }
      // -N compares with that file too when the item had no copy of its own
      // (no record of this redirect yet): it is the one the body replaces.
      // A later hop replaces a copy an earlier hop found.
      if (o.timestamping && !o.continue_download && (copy_of != item_url || !found(a.existing))) {
        a.existing = find_existing_file(job, current);
        copy_of = current;
      }
      continue;
    }
    if (status == 416 && a.resume > 0) {
      if (a.adopted_copy) {
        drop_adopted(a);
        record_unchanged_file(job, item, item_url, a.existing);
        return FetchOutcome{Unchanged{"file already fully retrieved"}};
      }
      std::error_code ec;
      fs::remove(a.part, ec);
      return AttemptFailure{"range not satisfiable", true, std::chrono::duration<double>(0)};
    }
    if (status == 304) {
      drop_adopted(a);
      if (!found(a.existing)) return AttemptFailure{"unexpected 304 Not Modified", false, std::nullopt};
      record_unchanged_file(job, item, copy_of, a.existing);
      return FetchOutcome{Unchanged{"not modified (304)"}};
    }
    if (status < 200 || status >= 300) {
      const std::string text = http_status_text(status);
      if (writer.verdict() == HeadVerdict::WriteError) {
        auto saved = finish_save(job, writer, r, head, current, item, traversal, true);
        if (std::holds_alternative<AttemptFailure>(saved)) return saved;
        const auto& outcome = std::get<FetchOutcome>(saved);
        if (std::holds_alternative<Stopped>(outcome)) return saved;
        // Only a body that reached its file counts as saved (a size limit drops it).
        if (!std::holds_alternative<Saved>(outcome)) return FetchOutcome{Failed{text}};
        return FetchOutcome{Failed{text + " (content saved)"}};
      }
      drop_adopted(a);
      bool retry = retryable_status(status);
      return AttemptFailure{text, retry, retry ? retry_after(head) : std::nullopt};
    }
    switch (writer.verdict()) {
      case HeadVerdict::UpToDate:
        record_unchanged_file(job, item, copy_of, a.existing);
        return FetchOutcome{Unchanged{"local copy is up to date"}};
      case HeadVerdict::TooLarge:
        drop_adopted(a);
        return FetchOutcome{Skipped{std::to_string(*head.content_length()) + " bytes exceeds max_file_size"}};
      case HeadVerdict::Render: {
        auto page = job.job.renderer->render(std::string(current.href()));
        if (job.stop->stopped()) {
          drop_adopted(a);
          return FetchOutcome{Stopped{}};
        }
        if (!page) {
          drop_adopted(a);
          return AttemptFailure{"render failed: " + page.error(), false, std::nullopt};
        }
        a.adopted_copy = false;  // overwritten by the page
        if (!writer.write_rendered(*page)) return local_failure(*writer.write_error);
        return finish_save(job, writer, r, head, current, item, traversal, false);
      }
      case HeadVerdict::BadLength:
        // The server answers the same way again: no second attempt.
        drop_adopted(a);
        return AttemptFailure{*fetch::conflicting_lengths_error(head.headers), false, std::nullopt};
      case HeadVerdict::BadContentRange: {
        std::error_code ec;
        fs::remove(a.part, ec);
        a.adopted_copy = false;
        return AttemptFailure{"bad Content-Range on resume", true, std::chrono::duration<double>(0)};
      }
      default:
        return finish_save(job, writer, r, head, current, item, traversal, false);
    }
  }
}

}  // namespace

FetchOutcome fetch_item(JobShared& job, const Item& item) {
  const auto& o = job.options();
  auto url = core::Url::parse(item.url);
  if (!url) return Failed{"invalid URL"};
  if (o.robots && !(item.seed && !o.recursive && !o.page_requisites) && !robots_allowed(job, *url)) {
    return Skipped{"disallowed by robots.txt"};
  }
  if (job.stop->stopped()) return Stopped{};
  if (o.no_clobber) {
    auto existing = find_existing_file(job, *url);
    if (found(existing)) {
      record_unchanged_file(job, item, *url, existing);
      return Unchanged{"file already exists (no-clobber)"};
    }
  }
  Attempt a;
  for (std::uint32_t attempt = 1;; ++attempt) {
    if (job.stop->stopped()) return Stopped{};
    AttemptFailure failure;
    bool failed = false;
    auto outcome = outcome_of(one_attempt(job, item, *url, a), failure, failed);
    if (!failed) return outcome;
    bool again = failure.retryable && (o.tries == 0 || attempt < o.tries);
    if (!again) return Failed{failure.text};
    double wait = failure.wait ? failure.wait->count()
                               : std::min(static_cast<double>(attempt), std::max(0.0, o.waitretry));
    spdlog::debug("retrying {} after {}: {}", item.url, seconds_text(wait), failure.text);
    if (wait > 0 && !job.stop->sleep_for(std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(wait)))) {
      return Stopped{};
    }
  }
}

}  // namespace brinvalk::mirror::engine
