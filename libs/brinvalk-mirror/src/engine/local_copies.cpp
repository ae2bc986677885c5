// Local copies of a URL: finding them, the timestamping test, recording a
// kept copy, and the check that no symbolic link leads a file out of the
// output folder.
#include <sys/stat.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/util.hpp"
#include "job.hpp"

namespace brinvalk::mirror::engine {
namespace {

constexpr int kMaxRedirectHops = 24;
constexpr std::uint64_t kMaxLinkScanBytes = 67108864;

// Compares whole path components, not characters: /out/ab is not inside /out/a, while the root
// itself counts as inside.
bool inside(const std::filesystem::path& root, const std::filesystem::path& p) {
  auto r = root.begin(), pe = p.begin();
  for (; r != root.end(); ++r, ++pe) {
    if (pe == p.end() || *r != *pe) return false;
  }
  return true;
}

// Follows symbolic links, so a link to a regular file passes; a folder, a device or a missing path
// gives nothing. Callers run safe_local_file first to learn where a link leads.
std::optional<struct stat> regular_file_stat(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

}  // namespace

// Looks for an entry before it looks for a redirect, so a key that has both yields its own file.
// The hop limit also ends a redirect cycle such as a to b to a. It takes no lock itself: the
// caller holds job.mu while it reads the shared state.
std::shared_ptr<const FileEntry> entry_through_redirects(const RunState& st, std::string key) {
  for (int hop = 0;; ++hop) {
    if (auto it = st.files.find(key); it != st.files.end()) return it->second;
    auto r = st.redirects.find(key);
    if (r == st.redirects.end() || hop >= kMaxRedirectHops) return nullptr;
    key = r->second;
  }
}

// Grows the path one component at a time and tests each with lstat, which sees a link itself
// rather than its target. For "a/b.html" it tests the folder a, then a/b.html; with `replacing` it
// stops after a. A link that resolves inside the output folder is allowed and the walk goes on
// through it.
std::optional<std::filesystem::path> safe_local_file(const JobShared& job, std::string_view relative,
                                                     bool replacing) {
  auto full = paths::join_local_path(job.output_dir, relative);
  if (!full) return std::nullopt;
  std::filesystem::path prefix = job.output_dir;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto slash = relative.find('/', start);
    auto comp = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    prefix /= std::string(comp);
    if (replacing && slash == std::string_view::npos) break;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) break;  // the rest does not exist yet
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      auto target = std::filesystem::weakly_canonical(prefix, ec);
      if (ec || !inside(job.canonical_dir, target)) return std::nullopt;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return full;
}

// A record for the URL, direct or through redirects, decides alone: if its file is gone or leads
// outside, the answer is nothing, and no file name is guessed. Only a URL without a record is
// looked up by the names it could have been saved under. Takes job.mu, so the caller must not hold
// it.
ExistingFile find_existing_file(JobShared& job, const core::Url& url) {
  const std::string key = util::url_without_fragment(url);
  {
    std::shared_ptr<const FileEntry> entry;
    {
      std::lock_guard lock(job.mu);
      entry = entry_through_redirects(job.st, key);
    }
    if (entry) {
      auto file = safe_local_file(job, entry->path);
      if (!file) return std::monostate{};
      auto st = regular_file_stat(*file);
      if (!st) return std::monostate{};
      Recorded rec{*entry, static_cast<std::uint64_t>(st->st_size), st->st_mtim};
      return rec;
    }
  }
  std::vector<std::string> candidates{paths::local_path_for_url(job.job.naming, url)};
  if (job.options().adjust_extension) {
    // Tried in this order: page, page.html, page.css. The first regular file found wins.
    candidates.push_back(candidates[0] + ".html");
    candidates.push_back(candidates[0] + ".css");
  }
  // Held over the file tests too: no other URL can claim a candidate between
  // its claim test and its file test.
  std::lock_guard lock(job.mu);
  for (const auto& c : candidates) {
    auto owner = paths::path_owner(job.st.claims, c);
    // A path claimed by another URL holds that URL's copy; an unclaimed path, or one claimed by
    // this same key, may be used.
    if (owner && *owner != key) continue;
    auto file = safe_local_file(job, c);
    if (!file) continue;
    if (auto st = regular_file_stat(*file)) return OnDisk{c, static_cast<std::uint64_t>(st->st_size)};
  }
  return std::monostate{};
}

// With an entry, the server's answers are compared with those recorded then; without one, with the
// file's own time and size. In both cases the file must still exist as a regular file, and missing
// evidence counts as not up to date.
bool is_up_to_date(JobShared& job, const std::string& relative_path, const FileEntry* entry,
                   const std::optional<std::string>& etag, const std::optional<std::string>& last_modified,
                   std::optional<std::uint64_t> length) {
  auto file = safe_local_file(job, relative_path);
  if (!file) return false;
  auto st = regular_file_stat(*file);
  if (!st) return false;
  if (entry != nullptr) {
    // Equal tags settle it at once. Different tags do not: the dates below can still show the copy
    // as current.
    if (entry->etag && etag && *entry->etag == *etag) return true;
    if (entry->last_modified && last_modified) {
      bool same = *entry->last_modified == *last_modified;
      if (!same) {
        auto a = parse_http_date(*entry->last_modified), b = parse_http_date(*last_modified);
        // Two spellings of the same instant count as equal; texts that differ count as changed
        // when either cannot be parsed.
        same = a && b && *a == *b;
      }
      if (!same) return false;
      // Compares the server's length now with the one it gave before; the size on disk plays no
      // part here.
      if (length && entry->remote_size) return *length == *entry->remote_size;
      return true;
    }
    return false;
  }
  if (!last_modified) return false;
  auto server = parse_http_date(*last_modified);
  if (!server) return false;
  // Compares whole seconds, and an equal time passes: a file stamped 100.9 is current for a server
  // time of 100.
  if (st->st_mtim.tv_sec < *server) return false;
  if (length && *length != static_cast<std::uint64_t>(st->st_size)) return false;
  return true;
}

void record_unchanged_file(JobShared& job, const Item& item, const core::Url& url, const ExistingFile& existing) {
  FileEntry entry;
  if (const auto* disk = std::get_if<OnDisk>(&existing)) {
    entry.url = util::url_without_fragment(url);
    entry.path = disk->path;
    // The kind test reads a URL's name, which ends at its query; a local name
    // keeps the query, and -E put the ending after it (page.php?id=2.html).
    // Without a query a '?' is the name's own (what?.html from what%3F.html),
    // and the ending follows it too.
    auto slash = disk->path.rfind('/');
    auto mark = disk->path.rfind('?');
    // A '?' before the last slash belongs to a folder name: "a?b/c.html" is not marked, while
    // "d/page.php?id=2.html" is, with "id=2.html" after the mark.
    const bool marked = mark != std::string::npos && (slash == std::string::npos || mark > slash);
    const std::string_view after_mark = marked ? std::string_view(disk->path).substr(mark + 1) : std::string_view();
    const bool own_mark = marked && !paths::query_mark(job.job.naming, url);
    entry.kind = detect_file_kind(std::nullopt, own_mark ? after_mark : std::string_view(disk->path));
    if (entry.kind == FileKind::Other && job.options().adjust_extension && marked) {
      entry.kind = detect_file_kind(std::nullopt, after_mark);
    }
  } else if (const auto* rec = std::get_if<Recorded>(&existing)) {
    entry = rec->entry;
  } else {
    return;
  }
  auto file = safe_local_file(job, entry.path);
  std::uint64_t size = 0;
  if (file) {
    if (auto st = regular_file_stat(*file)) size = static_cast<std::uint64_t>(st->st_size);
  }
  // Stays 0 when the file has vanished since it was found or its path is refused; the record is
  // still made.
  entry.size = size;
  // A copy found without a record may be a converted document, whose links
  // now name local files: its backup beside it (-K) holds the links as served,
  // and the conversion pass takes that backup as its source.
  auto scan = file;
  std::uint64_t scan_size = size;
  bool from_backup = false;
  if (std::holds_alternative<OnDisk>(existing) && entry.kind != FileKind::Other) {
    if (auto backup = safe_local_file(job, entry.path + ".orig")) {
      if (auto st = regular_file_stat(*backup)) {
        scan = backup;
        scan_size = static_cast<std::uint64_t>(st->st_size);
        // Marks the entry as converted and at the same time lets the scan below run, since it
        // reads the backup instead of the converted text.
        from_backup = entry.converted = true;
      }
    }
  }
  // Links already recorded are kept without a new scan. A recorded entry that was converted is not
  // scanned either, because its file now names local copies.
  if (scan && entry.kind != FileKind::Other && entry.links.empty() && (!entry.converted || from_backup) &&
      scan_size <= kMaxLinkScanBytes) {
    if (auto bytes = core::url_list::read_file_bytes(*scan)) {
      auto found = links::collect_links(*bytes, entry.kind, url, entry.charset, job.job.tags);
      for (const auto& l : found.links) {
        // Bit 0 marks a page requisite and bit 1 a relative link, so a link that is both stores 3.
        entry.links.push_back({job.link_urls.intern(util::url_without_fragment(l.url)),
                               static_cast<std::uint8_t>((l.requisite ? 1 : 0) | (l.relative ? 2 : 0))});
      }
      entry.nofollow = found.nofollow;
      if (!entry.charset) entry.charset = found.encoding;
    }
  }
  // Copied now because the entry is moved into the map below, while enqueue_links needs both
  // values afterwards.
  auto links = entry.links;
  bool nofollow = entry.nofollow;
  {
    std::lock_guard lock(job.mu);
    paths::claim_path(job.st.claims, entry.path, entry.url);
    // A separate copy of the key: passing entry.url directly would hand the map a string that the
    // move in the same call may already have emptied.
    std::string key = entry.url;
    job.st.files.insert_or_assign(std::move(key), std::make_shared<const FileEntry>(std::move(entry)));
    job.st.changed = true;
  }
  enqueue_links(job, item, url, links, nofollow);
}

}  // namespace brinvalk::mirror::engine
