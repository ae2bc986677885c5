/*
 * Turns one response stream into a file of the mirror and feeds the links found in it back into
 * the queue. The writer gets the head first and opens the part file only for a verdict that keeps
 * the body; each chunk is then paced, written and counted. finish_save closes the writer, sorts
 * the attempt into stopped, skipped, failed or saved, claims a local path, scans the part file for
 * links and renames it into place before the entry is recorded. Counters, path claims, the seen
 * set and the queue live in job.st and are touched under job.mu, which is released before an event
 * is published.
 */
#include "save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brinvalk/core/records/header_groups.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/core/write_error.hpp"
#include "brinvalk/mirror/filter.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/util.hpp"
#include "brinvalk/parse/decode.hpp"

namespace brinvalk::mirror::engine {
namespace {

namespace fs = std::filesystem;

// The scan reads the whole file into memory, so a larger HTML or CSS file is saved without its
// links being collected. A file of exactly this size is still scanned.
constexpr std::uint64_t kMaxLinkScanBytes = 67108864;
constexpr std::uint64_t kDrainLimit = 65536;

std::string header_block(const fetch::StreamHead& head) {
  std::string out = head.version + " " + std::to_string(head.status) + " " + std::string(reason_phrase(head.status)) + "\r\n";
  // Values of one name together, names in the order first received.
  for (const auto& [name, value] : core::grouped_by_name(head.headers)) {
    // A value with a byte other than tab or printable ASCII is written empty, with its name kept.
    // saved_header_length refuses a block holding such a byte, so a raw value would make the block
    // unrecognizable later.
    bool plain = std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
    out += name + ": " + (plain ? value : std::string()) + "\r\n";
  }
  return out + "\r\n";
}

// Longer than any header block a server can send.
constexpr std::size_t kMaxHeaderBlock = 1 << 20;

// Searches a lowercased copy but cuts from the original, which works because ASCII lowercasing
// keeps every offset. In text/html; charset="UTF-8" the match is at 11, the value starts at 19,
// and UTF-8 comes back with its case kept and its quotes gone. An empty value counts as no
// charset.
std::optional<std::string> charset_param(const std::string& content_type) {
  auto lower = core::ascii_lowercase(content_type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  std::string_view v = std::string_view(content_type).substr(at + 8);
  v = core::trim_ascii_ws(v);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
  auto end = v.find_first_of(" \t\r\n;");
  if (end != std::string_view::npos) v = v.substr(0, end);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// The backup an earlier conversion left beside a document holds the bytes
// just replaced: kept, a later conversion would take it as the document's source
// and bring the old page back. A mirrored file of that name stays.
void drop_stale_backup(JobShared& job, const std::string& relative) {
  const std::string backup = relative + ".orig";
  {
    std::lock_guard lock(job.mu);
    if (paths::path_owner(job.st.claims, backup)) return;
  }
  auto file = safe_local_file(job, backup, true);
  // lstat does not follow links, so a symbolic link or a folder of the backup's name is left
  // alone.
  struct stat st {};
  if (!file || ::lstat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::error_code ec;
  fs::remove(*file, ec);
}

// Bit 1 is requisite and bit 2 is relative, so a link that is both gives 3. enqueue_links reads
// the same bits back.
std::uint8_t link_flags(const links::FoundLink& l) {
  return static_cast<std::uint8_t>((l.requisite ? 1 : 0) | (l.relative ? 2 : 0));
}

}  // namespace

std::uint64_t saved_header_length(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0;
  std::string head(kMaxHeaderBlock, '\0');
  // Cut to what was read, so that the zero filling of a short file is not searched or checked.
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  if (!head.starts_with("HTTP/")) return 0;
  auto end = head.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  // Only bytes before the empty line are checked, since the body after it may be binary. A file
  // starting with "HTTP/1.1 200 OK" and an empty line has its end at 15 and gives 19.
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c != '\t' && c != '\r' && c != '\n' && (c < 32 || c > 126)) return 0;
  }
  return end + 4;
}

// A specific content type wins over the name: image/png for page.html is Other. A missing, empty
// or octet-stream type says nothing about the content, so the extension decides, and style.css?v=2
// is then Css.
FileKind detect_file_kind(const std::optional<std::string>& content_type, std::string_view path) {
  if (content_type) {
    std::string_view t = *content_type;
    t = core::trim_ascii_ws(t.substr(0, t.find(';')));
    auto lower = core::ascii_lowercase(t);
    if (lower == "text/html" || lower == "application/xhtml+xml") return FileKind::Html;
    if (lower == "text/css") return FileKind::Css;
    if (lower != "application/octet-stream" && lower != "binary/octet-stream" && !lower.empty()) return FileKind::Other;
  }
  auto p = core::ascii_lowercase(path.substr(0, path.find('?')));
  if (p.ends_with(".html") || p.ends_with(".htm") || p.ends_with(".xhtml")) return FileKind::Html;
  if (p.ends_with(".css")) return FileKind::Css;
  return FileKind::Other;
}

BodyWriter::BodyWriter(JobShared& j, fs::path p, std::uint64_t resume)
    : job(j), part(std::move(p)), keep(j.options().continue_download), resume_(resume) {}

BodyWriter::~BodyWriter() {
  if (file_ != nullptr) std::fclose(file_);
  // opened_ matters here: a writer that only drained a response must not delete a part file it
  // never touched.
  if (opened_ && armed && !keep) {
    std::error_code ec;
    fs::remove(part, ec);
  }
}

bool BodyWriter::on_head(const fetch::StreamHead& head) {
  verdict_ = decide ? decide(head) : HeadVerdict::Drain;
  if (verdict_ != HeadVerdict::Write && verdict_ != HeadVerdict::WriteError) {
    // A short body is read to its end so that the connection stays open.
    if (verdict_ == HeadVerdict::TooLarge || verdict_ == HeadVerdict::BadContentRange ||
        verdict_ == HeadVerdict::BadLength)
      return false;
    // Without a stated length there is no telling how much would have to be drained, so the
    // transfer ends here.
    auto len = head.content_length();
    return len && *len <= kDrainLimit;
  }
  if (!open_part(resume_ > 0)) return false;
  size = resume_;
  // Only a file started from zero gets the block; appended to a resumed part it would land in the
  // middle of the body. The block is not added to size, so it does not count toward max_file_size.
  if (job.options().save_headers && resume_ == 0) {
    auto block = header_block(head);
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
      write_error = core::write_error_text(part, errno);
      return false;
    }
  }
  return true;
}

bool BodyWriter::open_part(bool append) {
  // Checked before the folder is created or the file opened, so that nothing is written through a
  // path that leads elsewhere.
  if (!safe_local_file(job, std::string(kPartsFolder) + "/" + part.filename().string())) {
    write_error = std::string(kPartsFolder) + " leads out of the output folder";
    return false;
  }
  std::error_code ec;
  fs::create_directories(part.parent_path(), ec);
  if (ec) {
    write_error = ec.message();
    return false;
  }
  // O_NOFOLLOW makes the open fail when a symbolic link stands in the part file's place, instead
  // of writing to its target.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd >= 0) file_ = ::fdopen(fd, append ? "ab" : "wb");
  if (file_ == nullptr) {
    write_error = core::write_error_text(part, errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  opened_ = true;
  // Must come before the first write to the stream. With 64 KiB buffered, a full disk may show
  // only at the flush, which is why the result of close() counts.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  return true;
}

bool BodyWriter::write_rendered(std::string_view dom) {
  if (!open_part(false)) return false;
  const std::string html = parse::rendered_html_file(dom);
  if (std::fwrite(html.data(), 1, html.size(), file_) != html.size()) {
    write_error = core::write_error_text(part, errno);
    return false;
  }
  size = html.size();
  // No body bytes are counted for a rendered page, so uncount() has nothing to take back.
  bytes = 0;
  rendered = true;
  return close();
}

bool BodyWriter::on_body(std::string_view chunk) {
  if (verdict_ != HeadVerdict::Write && verdict_ != HeadVerdict::WriteError) return true;  // drained
  // Paced before the write: when a stop ends the wait, this chunk is neither written nor counted.
  if (!job.rate_limiter.pace(chunk.size(), *job.stop)) {
    paced_out = true;
    return false;
  }
  if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) {
    write_error = core::write_error_text(part, errno);
    return false;
  }
  size += chunk.size();
  bytes += chunk.size();
  {
    // Counted as it arrives, so that progress shows a long download.
    std::lock_guard lock(job.mu);
    job.st.bytes_downloaded += chunk.size();
  }
  const auto max = job.options().max_file_size;
  // size includes the resumed part, and 0 means no limit. With a limit of 1000 and 900 bytes held,
  // a chunk of 100 passes and one further byte sets exceeded.
  if (max > 0 && size > max) {
    exceeded = true;
    return false;
  }
  return true;
}

void BodyWriter::uncount() {
  if (keep) return;  // the part file holds them, and the next attempt asks for the rest only
  std::lock_guard lock(job.mu);
  // The minimum keeps the unsigned counter from wrapping below zero, and clearing bytes makes a
  // second call harmless.
  job.st.bytes_downloaded -= std::min(job.st.bytes_downloaded, bytes);
  bytes = 0;
}

bool BodyWriter::close() {
  // A repeated call repeats the earlier verdict. finish_save relies on this after write_rendered
  // has already closed the file.
  if (file_ == nullptr) return !write_error;
  bool ok = std::fflush(file_) == 0;
  if (!ok && !write_error) write_error = core::write_error_text(part, errno);
  // Closed even when the flush failed, so the handle is not leaked; the first error text is the
  // one kept.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    write_error = core::write_error_text(part, errno);
  }
  file_ = nullptr;
  return ok && !write_error;
}

void note_saved(JobShared& job, const std::string& url, const std::string& relative_path, std::uint64_t size) {
  {
    std::lock_guard lock(job.mu);
    ++job.st.files_saved;
  }
  job.publish(events::event::Saved{url, job.output_dir / relative_path, size});
}

AttemptResult finish_save(JobShared& job, BodyWriter& w, const fetch::StreamResult& result,
                          const fetch::StreamHead& head, const core::Url& current, const Item& item, bool traversal,
                          bool error_page) {
  const auto& o = job.options();
  const bool closed = w.close();
  // A stop and a passed size limit both cut the stream short, so they are told apart before the
  // stream's end is judged; otherwise they would be reported as failed transfers.
  if (w.paced_out || result.end == fetch::StreamEnd::Cancelled) {
    w.uncount();
    return FetchOutcome{Stopped{}};
  }
  if (w.exceeded) {
    // Overrides continue_download: the writer's destructor then removes the oversized part file.
    w.keep = false;
    return FetchOutcome{Skipped{"exceeds max_file_size (" + std::to_string(o.max_file_size) + " bytes)"}};
  }
  if (!closed) {
    w.uncount();
    // A false close() implies that write_error is set, so the dereference holds.
    return local_failure(*w.write_error);
  }
  // A rendered page's body was not read: however its stream ended is no matter.
  if (!w.rendered && result.end != fetch::StreamEnd::Complete) {
    w.uncount();
    return AttemptFailure{result.error, true, std::nullopt};
  }

  auto content_type = head.header("content-type");
  // An unprintable type is treated as absent, which leaves the kind to the file name.
  if (content_type && !visible_header_text(*content_type)) content_type.reset();
  auto pick = [&](std::string_view name) -> std::optional<std::string> {
    auto v = head.header(name);
    if (v && !visible_header_text(*v)) return std::nullopt;
    return v;
  };
  std::string_view url_path = current.pathname();
  const FileKind kind = detect_file_kind(content_type, url_path.substr(url_path.rfind('/') + 1));

  const std::string key = util::url_without_fragment(current);
  std::string relative = paths::local_path_for_url(job.job.naming, current);
  // Adjusted before the path is claimed, so that uniqueness is settled on the final name.
  if (o.adjust_extension) relative = paths::apply_adjust_extension(relative, kind);
  {
    // A file left where a folder goes, or a folder where a file goes (by an
    // earlier run whose state is gone, or another program), stays, as one
    // this run claimed would.
    auto on_disk = [&job](std::string_view relative_path) {
      auto p = paths::join_local_path(job.output_dir, relative_path);
      struct stat st {};
      if (!p || ::lstat(p->c_str(), &st) != 0) return paths::OnDisk::Nothing;
      if (S_ISDIR(st.st_mode)) return paths::OnDisk::Folder;
      // A link is resolved only to see whether it leads to a folder; a dangling one counts as
      // Other.
      if (S_ISLNK(st.st_mode) && ::stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return paths::OnDisk::LinkToFolder;
      return paths::OnDisk::Other;
    };
    std::lock_guard lock(job.mu);
    relative = paths::unique_local_path(job.st.claims, relative, key, on_disk);
  }
  bool discard = traversal;
  // HTML is tested again under its final local name, which is known only now that the content type
  // and any clash of paths are settled.
  if (!discard && kind == FileKind::Html && !error_page) {
    discard = !filter::name_allowed(*job.job.filter, std::string_view(relative).substr(relative.rfind('/') + 1),
                                    paths::query_mark(job.job.naming, current));
  }

  FileEntry entry;
  entry.url = key;
  entry.path = relative;
  entry.kind = kind;
  entry.content_type = content_type;
  if (w.rendered) {
    entry.charset = "utf-8";
  } else if (content_type) {
    entry.charset = charset_param(*content_type);
  }
  entry.etag = pick("etag");
  entry.last_modified = pick("last-modified");
  if (auto len = head.content_length()) {
    // The length of a 206 covers only the remainder, so the resume offset is added: with 600 bytes
    // held and 400 received, size minus bytes is 600 and the remote size is 1000.
    entry.remote_size = *len + (head.status == 206 ? w.size - w.bytes : 0);
  }
  entry.size = w.size;

  if (kind != FileKind::Other && w.size <= kMaxLinkScanBytes && !error_page) {
    if (auto bytes = core::url_list::read_file_bytes(w.part)) {
      std::string_view content = *bytes;
      // The saved header block is skipped, so that its text is not parsed as part of the document.
      if (o.save_headers && !w.rendered && content.size() >= 4) {
        if (auto end = content.find("\r\n\r\n"); end != std::string_view::npos) content.remove_prefix(end + 4);
      }
      auto found = links::collect_links(content, kind, current, entry.charset, job.job.tags);
      entry.links.reserve(found.links.size());
      for (const auto& l : found.links)
        entry.links.push_back({job.link_urls.intern(util::url_without_fragment(l.url)), link_flags(l)});
      entry.charset = found.encoding;
      entry.nofollow = found.nofollow;
    }
  }

  // The page was needed for its links only: its path claim is given back, its part file goes with
  // the writer, and its links are still queued.
  if (discard) {
    w.keep = false;
    {
      std::lock_guard lock(job.mu);
      paths::release_path(job.st.claims, relative);
    }
    enqueue_links(job, item, current, entry.links, entry.nofollow);
    return FetchOutcome{Skipped{"fetched only to discover links (rejected by accept/reject)"}};
  }

  auto full = safe_local_file(job, relative, true);
  if (!full) return local_failure("local path " + relative + " leads out of the output folder");
  std::error_code ec;
  fs::create_directories(full->parent_path(), ec);
  if (ec) return local_failure(ec.message());
  fs::rename(w.part, *full, ec);
  if (ec) return local_failure(ec.message());
  // Cleared only after the rename succeeded; on the failures above, the destructor still removes
  // the part file unless keep is set.
  w.armed = false;
  if (kind != FileKind::Other) drop_stale_backup(job, relative);
  if (o.use_server_timestamps && entry.last_modified) {
    if (auto t = parse_http_date(*entry.last_modified)) set_file_mtime(*full, *t, 0);
  }
  // Copied out because entry is moved into the shared record below, while the links are still
  // needed for queueing.
  auto links = entry.links;
  const bool nofollow = entry.nofollow;
  const auto size = entry.size;
  {
    std::lock_guard lock(job.mu);
    // Recorded only once the file is in place. A later save of the same URL replaces the entry.
    job.st.files.insert_or_assign(key, std::make_shared<const FileEntry>(std::move(entry)));
    job.st.changed = true;
  }
  // An error page is recorded and announced, but it does not raise files_saved and none of its
  // links are queued.
  if (error_page) {
    job.publish(events::event::Saved{std::string(current.href()), *full, size});
    return FetchOutcome{Saved{}};
  }
  note_saved(job, std::string(current.href()), relative, size);
  enqueue_links(job, item, current, links, nofollow);
  return FetchOutcome{Saved{}};
}

void enqueue_links(JobShared& job, const Item& parent, const core::Url& document_url,
                   const std::vector<LinkRef>& found, bool nofollow) {
  if (found.empty()) return;
  const auto& o = job.options();
  const std::uint32_t child_depth = parent.depth + 1;
  // No value means unlimited. That is the case for level 0, and for mirror without a level; with
  // neither option set the limit is 5.
  std::optional<std::uint32_t> limit;
  if (o.level) {
    if (*o.level != 0) limit = *o.level;
  } else if (!o.mirror) {
    limit = 5;
  }
  struct Candidate {
    core::Url url;
    std::string key;
    bool requisite;
    bool relative;
    std::uint32_t depth;
  };
  // Most links of a site point at pages already seen: those are dropped
  // before they are parsed, under one short hold of the lock.
  std::vector<const LinkRef*> fresh;
  {
    std::lock_guard lock(job.mu);
    for (const auto& l : found) {
      if (!job.st.seen.contains(l.url.str())) fresh.push_back(&l);
    }
  }
  std::vector<Candidate> candidates;
  for (const LinkRef* link : fresh) {
    const LinkRef& l = *link;
    auto url = core::Url::parse(l.url.str());
    if (!url) continue;
    const bool requisite = (l.flags & 1) != 0, relative = (l.flags & 2) != 0;
    if (requisite && o.page_requisites) {
      // A requisite keeps its parent's depth, so the images of a page at the last allowed level
      // are still fetched, while an ordinary link from there is one level too deep.
      candidates.push_back({std::move(*url), l.url, true, relative, parent.depth});
      continue;
    }
    if (!o.recursive) continue;
    // nofollow holds back ordinary links only, and only while robots rules are honored.
    if (nofollow && !requisite && o.robots) continue;
    if (limit && child_depth > *limit) continue;
    candidates.push_back({std::move(*url), l.url, false, relative, child_depth});
  }
  const std::string referer(document_url.href());
  for (auto& c : candidates) {
    std::optional<std::string> rejected;
    {
      std::lock_guard lock(job.mu);
      // Checked again because the lock was released since the first pass, and because one document
      // may hold the same link twice.
      if (job.st.seen.contains(c.key)) continue;
      auto verdict = filter::check_url(*job.job.filter, c.url, c.requisite, false, c.relative);
      if (verdict.kind == filter::FilterVerdict::Kind::Reject) {
        // Each pair of URL and requisite flag is counted and reported once. The URL does not enter
        // seen, so a later link to it that passes the filter can still be queued.
        if (!job.st.rejected_links.emplace(c.key, c.requisite).second) continue;
        ++job.st.files_skipped;
        rejected = verdict.reason;
      } else {
        // Marked when queued, not when fetched, in the same hold of the lock as the check, so two
        // documents cannot both queue one URL.
        job.st.seen.insert(c.key);
        job.st.queue.push_back(Item{std::string(c.url.href()), c.depth, c.requisite, referer,
                                    verdict.kind == filter::FilterVerdict::Kind::TraversalOnly, false});
        job.st.changed = true;
      }
    }
    if (rejected) job.publish(events::event::Skipped{c.key, *rejected});
  }
}

}  // namespace brinvalk::mirror::engine
