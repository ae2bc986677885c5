/*
 * Makes crawl file names and reserves them on disk. A name or start URL host becomes a slug, the
 * UTC time goes before it, and claim_crawl_file creates an empty placeholder under that stem. Its
 * descriptor stays in a mutex-guarded map until settle_claim closes it, so a successful claim has
 * to be settled once the file is built or given up. The two clean-ups at the end remove
 * placeholders left unsettled by this process or by a killed one.
 */
#include "brinvalk/service/crawl_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::service::crawls {

namespace fs = std::filesystem;

// Each character outside the kept set becomes one dash, and runs are not merged: "Shop: 24h!"
// gives "Shop--24h" once the last dash is stripped. Nothing but dots and dashes gives no slug.
std::optional<std::string> slug_from_name(std::string_view name) {
  auto t = core::trim_unicode_ws(name);
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = core::utf8_next(t, i);
    bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' ||
                c == U'.' || c == U'_';
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  auto first = out.find_first_not_of("-.");
  if (first == std::string::npos) return std::nullopt;
  auto last = out.find_last_not_of("-.");
  // Cut after the stripping: a file name stays well under the system's limit.
  return out.substr(first, std::min(last - first + 1, kMaxSlugLength));
}

std::string default_crawl_label(const core::CrawlConfig& config) {
  if (!config.start_urls.empty()) {
    if (auto url = core::Url::parse(config.start_urls.front()); url && url->has_host() && !url->hostname().empty())
      return std::string(url->hostname());
  }
  return "crawl";
}

// Site crawls compare only the first start URL, as exact text, and never match without one. In
// other modes two empty lists do match.
bool same_crawl_target(const core::CrawlConfig& a, const core::CrawlConfig& b) {
  if (a.mode != b.mode) return false;
  if (a.mode == core::CrawlMode::Site) {
    if (a.start_urls.empty() || b.start_urls.empty()) return false;
    return a.start_urls.front() == b.start_urls.front();
  }
  // The same list in any order; a URL given twice counts twice.
  auto sorted = [](std::vector<std::string> urls) {
    std::sort(urls.begin(), urls.end());
    return urls;
  };
  return sorted(a.start_urls) == sorted(b.start_urls);
}

// A name that yields no slug, such as "...", counts as no name.
std::string crawl_label(const std::optional<std::string>& name, const core::CrawlConfig& config) {
  if (name) {
    if (auto slug = slug_from_name(*name)) return *slug;
  }
  return slug_from_name(default_crawl_label(config)).value_or("crawl");
}

// Zero-padded, so names sort by time: 9:07:02 gives "090702".
std::string crawl_file_stem(core::DateTime time, std::string_view label) {
  auto f = core::to_utc_fields(time);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}", f.year, f.month, f.day, f.hour, f.minute, f.second, label);
}

namespace {

ServiceError cannot_write(const fs::path& folder, std::error_code ec) {
  auto e = error::from_io_error(ec);
  e.message = fmt::format("cannot write to {}: {}", folder.string(), ec.message());
  return e;
}

// The placeholders this process claimed whose crawl file is not built yet.
struct Claims {
  std::mutex mutex;
  // Each placeholder held open under its lock (store::hold_while_made).
  std::map<fs::path, int> open;
};

Claims& claims() {
  static Claims c;
  return c;
}

}  // namespace

Result<fs::path> claim_crawl_file(const fs::path& folder, std::string_view stem) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected(cannot_write(folder, ec));
  for (int n = 1;; ++n) {
    auto name = n == 1 ? fmt::format("{}.brinvalk", stem) : fmt::format("{}-{}.brinvalk", stem, n);
    auto path = folder / name;
    // O_EXCL makes the check and the creation one step, so two processes cannot both get a name. A
    // taken "x" leads to "x-2", then "x-3".
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (!store::hold_while_made(fd, path.string())) {
        // Taken for a killed start's and removed: claimed again.
        ::close(fd);
        // Undoes the loop's increment, so the same name is tried again.
        --n;
        continue;
      }
      auto& c = claims();
      std::lock_guard lock(c.mutex);
      c.open.emplace(path, fd);
      return path;
    }
    if (errno != EEXIST) return unexpected(cannot_write(folder, std::error_code(errno, std::generic_category())));
  }
}

// Comes after the file is filled or removed, since closing the descriptor ends the hold. An
// unknown path is ignored.
void settle_claim(const fs::path& path) {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  auto it = c.open.find(path);
  if (it == c.open.end()) return;
  ::close(it->second);
  c.open.erase(it);
}

void abandon_unsettled_claims() {
  auto& c = claims();
  std::lock_guard lock(c.mutex);
  for (const auto& [path, fd] : c.open) {
    store::remove_unfinished_creations(path.string());
    std::error_code ec;
    // Only a still empty placeholder goes; a file with content stays.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec) fs::remove(path, ec);
    ::close(fd);
  }
  c.open.clear();
}

void remove_abandoned_claims(const fs::path& folder) {
  store::remove_abandoned_creations(folder.string());
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from `ec`, so an unreadable entry is skipped without ending the scan.
    std::error_code e;
    if (it->path().extension() != ".brinvalk" || !it->is_regular_file(e) || it->file_size(e) != 0 || e) continue;
    // An empty file may be another process's fresh claim, so emptiness alone does not delete it
    // here.
    store::remove_if_abandoned(it->path().string(), true);
  }
}

}  // namespace brinvalk::service::crawls
