// History, stored crawls and the comparison of two of them.
#include <algorithm>
#include <ctime>
#include <future>
#include <set>

#include "backend/path_texts.hpp"
#include "backend/row_builders.hpp"
#include "backend/service_backend.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "i18n/translate.hpp"

namespace brinvalk::backend {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using service::crawls::CrawlStatus;

namespace {

std::string local_minutes(const core::DateTime& t) {
  std::time_t secs = static_cast<std::time_t>(t.secs);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return {};
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm));
}


bool same_file(const std::string& a, const std::string& b) {
  if (a == b || fs::path(a) == fs::path(b)) return true;
  std::error_code ec;
  auto ca = fs::canonical(a, ec);
  if (ec) return false;
  return ca.native() == b || ca == fs::path(b);
}

// A crawl file this process has not open. The listing settled the state of
// one that no process runs; one still running, paused or analysing is being
// crawled by another program on this data directory, which goes on with it.
bool file_resumable(const service::crawls::CrawlListEntry& e) {
  switch (e.state) {
    case CrawlState::Idle:
      return false;
    case CrawlState::Failed:
      return true;
    default:
      return e.interrupted;
  }
}

// A crawl open here: a paused run goes on where it stopped.
bool open_resumable(const service::crawls::CrawlStatus& status) {
  return status.resumable || status.state == CrawlState::Paused;
}

struct OpenedCrawl {
  std::string id;
  CrawlStatus status;
  bool brought_in = false;  // not open in the service before
};

// Opens (or finds) the crawl and reads its status.
asio::awaitable<service::Result<OpenedCrawl>> open_with_status(std::shared_ptr<service::Service> svc, std::string path) {
  const auto before = service::crawls::list_open_crawls(*svc);
  // A first open records the canonical path among the recent crawls; finding
  // the crawl open already leaves that list alone.
  auto id = co_await service::crawls::open_crawl(svc, path);
  if (!id) co_return tl::unexpected(id.error());
  auto status = co_await service::crawls::crawl_status(svc, *id);
  if (!status) co_return tl::unexpected(status.error());
  const bool brought_in = std::find(before.begin(), before.end(), *id) == before.end();
  co_return OpenedCrawl{*id, std::move(*status), brought_in};
}

}  // namespace

std::optional<std::string> ServiceBackend::shown_crawl_at(const std::string& path) const {
  std::lock_guard lock(crawl_mu_);
  if (!open_crawl_.path || !same_file(path, *open_crawl_.path)) return std::nullopt;
  return open_crawl_.id;
}

std::vector<CrawlHistoryRow> ServiceBackend::crawl_history() {
  std::optional<std::string> open_path;
  {
    std::lock_guard lock(crawl_mu_);
    open_path = open_crawl_.path;
  }
  auto listing = [](std::shared_ptr<service::Service> svc, store::CrawlSummaryCache* cache)
      -> asio::awaitable<service::Result<std::vector<std::pair<service::crawls::CrawlListEntry, bool>>>> {
    auto entries = co_await service::crawls::list_crawls(svc, cache);
    if (!entries) co_return tl::unexpected(entries.error());
    std::vector<std::pair<service::crawls::CrawlListEntry, bool>> out;
    for (auto& e : *entries) {
      bool resumable = file_resumable(e);
      if (e.open && e.id) {
        auto status = co_await service::crawls::crawl_status(svc, *e.id);
        resumable = status && open_resumable(*status);
      }
      out.emplace_back(std::move(e), resumable);
    }
    co_return out;
  };
  auto entries = call(listing(service_, &summaries_));
  if (!entries) {
    push_notice(1, entries.error().message);
    return {};
  }
  std::vector<CrawlHistoryRow> rows;
  rows.reserve(entries->size());
  for (auto& [e, resumable] : *entries) {
    // A file the store cannot read is no crawl to open, resume or delete.
    if (e.damaged) continue;
    CrawlHistoryRow r;
    r.elapsed_secs = e.elapsed_secs;
    // The path itself, not its text: it is handed back to open, rename or delete the file.
    r.path = e.path.native();
    r.id = e.id.value_or(e.name);
    r.name = e.name;  // the file stem, which a rename changes
    r.start_url = e.start_url;
    if (e.mode) r.mode = *e.mode == core::CrawlMode::List ? CrawlModeTag::List : CrawlModeTag::Spider;
    r.created = local_minutes(e.created);
    r.location = r.path;
    r.pages = e.pages;
    r.size_bytes = e.size_bytes;
    r.health = e.health;
    r.resumable = resumable;
    r.is_current = open_path && same_file(r.path, *open_path);
    r.state = e.state;
    rows.push_back(std::move(r));
  }
  return rows;
}

Done ServiceBackend::open_stored_crawl(std::string path) {
  auto opened = call(open_with_status(service_, path));
  if (!opened) return tl::unexpected(opened.error().message);
  if (opened->brought_in) note_brought_in(opened->id);
  auto config = on_open_crawl_id(opened->id);
  set_open_crawl(opened->id, opened->status, std::move(config));
  return {};
}

std::optional<CrawlConfig> ServiceBackend::on_open_crawl_id(const std::string& id) {
  auto config = calls_.on_crawl(service_, id, [](service::OpenCrawlHandle& crawl) -> service::Result<CrawlConfig> {
    return crawl.store->config();
  });
  if (!config) return std::nullopt;
  return std::move(*config);
}

Done ServiceBackend::resume_stored_crawl(std::string path) {
  auto opened = call(open_with_status(service_, path));
  if (!opened) return tl::unexpected(opened.error().message);
  auto resume = [](std::shared_ptr<service::Service> svc, std::string id) -> asio::awaitable<service::Result<CrawlStatus>> {
    if (auto resumed = co_await service::crawls::resume_crawl(svc, id); !resumed)
      co_return tl::unexpected(resumed.error());
    co_return co_await service::crawls::crawl_status(svc, id);
  };
  if (opened->brought_in) note_brought_in(opened->id);
  auto status = call(resume(service_, opened->id));
  if (!status) return tl::unexpected(status.error().message);
  set_open_crawl(opened->id, *status, on_open_crawl_id(opened->id));
  return {};
}

// The service's handle of the open crawl as it is now, without holding it:
// a held handle would keep the service from closing the crawl.
std::weak_ptr<service::OpenCrawlHandle> ServiceBackend::open_crawl_handle() const {
  auto id = open_crawl_id();
  if (!id) return {};
  auto crawl = service::crawls::get_open_crawl(*service_, *id);
  return crawl ? std::weak_ptr<service::OpenCrawlHandle>(*crawl) : std::weak_ptr<service::OpenCrawlHandle>();
}

// A rename or a refused deletion closes the open crawl in the service and
// opens it again: the relay of the closed handle has ended with it.
void ServiceBackend::relay_if_reopened(const std::weak_ptr<service::OpenCrawlHandle>& before) {
  auto id = open_crawl_id();
  if (!id) return;
  auto now = service::crawls::get_open_crawl(*service_, *id);
  if (!now) return;
  if (auto was = before.lock(); was && was == *now) return;
  now->reset();
  relay_crawl_events(*id);
}

namespace {

struct OwnClose {
  std::atomic<int>& count;
  explicit OwnClose(std::atomic<int>& c) : count(c) { ++count; }
  ~OwnClose() { --count; }
};

}  // namespace

Done ServiceBackend::delete_crawl(std::string path) {
  OwnClose own(own_closes_);
  const auto shown = shown_crawl_at(path);
  const bool current = shown.has_value();
  auto before = current ? open_crawl_handle() : std::weak_ptr<service::OpenCrawlHandle>();
  auto deleted = call([](std::shared_ptr<service::Service> svc, std::string p) -> asio::awaitable<service::Result<bool>> {
    if (auto done = co_await service::crawls::delete_crawl(svc, p); !done) co_return tl::unexpected(done.error());
    co_return true;
  }(service_, path));
  if (!deleted) {
    if (current) relay_if_reopened(before);
    return tl::unexpected(deleted.error().message);
  }
  // Another crawl opened meanwhile stays the shown one.
  if (current) forget_shown_crawl(shown);
  return {};
}

Done ServiceBackend::rename_crawl(std::string path, std::string new_name) {
  OwnClose own(own_closes_);
  const auto shown = shown_crawl_at(path);
  const bool current = shown.has_value();
  auto before = current ? open_crawl_handle() : std::weak_ptr<service::OpenCrawlHandle>();
  // The service reopens a crawl that was open under its new name; its new id
  // is what the window holds from now on.
  auto renamed = call([](std::shared_ptr<service::Service> svc, std::string p, std::string name,
                         bool current) -> asio::awaitable<service::Result<std::pair<std::string, fs::path>>> {
    auto to = co_await service::crawls::rename_crawl(svc, p, std::move(name));
    if (!to) co_return tl::unexpected(to.error());
    if (!current) co_return std::pair(std::string(), *to);
    auto id = co_await service::crawls::open_crawl(svc, *to);
    if (!id) co_return tl::unexpected(id.error());
    auto crawl = service::crawls::get_open_crawl(*svc, *id);
    if (!crawl) co_return tl::unexpected(crawl.error());
    co_return std::pair(*id, (*crawl)->path);
  }(service_, path, std::move(new_name), current));
  if (!renamed) {
    if (current) relay_if_reopened(before);
    return tl::unexpected(renamed.error().message);
  }
  if (current) {
    bool still_shown;
    {
      std::lock_guard lock(crawl_mu_);
      // The renamed crawl is the one this window brought in, under its new id.
      std::replace(brought_in_.begin(), brought_in_.end(), *shown, renamed->first);
      // Another crawl opened meanwhile stays the shown one.
      still_shown = open_crawl_.id == shown;
      if (still_shown) {
        open_crawl_.id = renamed->first;
        open_crawl_.path = renamed->second.native();
      }
    }
    if (still_shown) relay_if_reopened(before);
    else let_go_of_hidden_crawls();
  }
  return {};
}

// ---- Comparison --------------------------------------------------------------------

namespace {

core::DateTime created_at(store::CrawlStore& store) {
  auto lease = store.take_reader();
  if (!lease) return {};
  auto st = lease->conn().cached("SELECT value FROM meta WHERE key='created_at'");
  if (!st || !st->step().value_or(false)) return {};
  auto text = st->row().text(0);
  st->reset();
  if (!text) return {};
  return core::parse_instant(*text).value_or(core::DateTime{});
}

bool has_kind(const service::queries::ChangedUrl& c, std::initializer_list<std::string_view> kinds) {
  return std::any_of(c.changes.begin(), c.changes.end(), [&](const auto& e) {
    return std::find(kinds.begin(), kinds.end(), e.field) != kinds.end();
  });
}

// URLs per finding as the issue report counts them: issues and plugin
// findings after the exclusions, not the plain filters such as the 2xx or
// "index" lists that every new page joins. A report that cannot be made
// counts nothing; the comparison still stands.
std::map<std::string, std::uint64_t> issue_report_counts(const service::Service& svc,
                                                         service::OpenCrawlHandle& crawl) {
  std::map<std::string, std::uint64_t> out;
  auto report = service::queries::summarize_issues(svc, crawl);
  if (!report) return out;
  for (const auto& f : report->issues) out[f.id] = f.count;
  return out;
}

}  // namespace

Expected<ComparisonResult> ServiceBackend::compare_crawls(std::string first, std::string second) {
  // Two spellings of one file are compared like two crawls.
  if (first == second) return tl::unexpected(desktop::i18n::translate_key("backend.error.same_crawl", "Pick two different crawls"));
  // What the comparison opened is let go with it, unless the window shows it.
  struct LetGo {
    ServiceBackend& self;
    ~LetGo() { self.let_go_of_hidden_crawls(); }
  } let_go{*this};
  auto a = call(open_with_status(service_, first));
  if (!a) return tl::unexpected(a.error().message);
  if (a->brought_in) note_brought_in(a->id);
  auto b = call(open_with_status(service_, second));
  if (!b) return tl::unexpected(b.error().message);
  if (b->brought_in) note_brought_in(b->id);
  struct Side {
    service::crawls::CrawlHandle crawl;
    std::map<std::string, std::uint64_t> issues;
    core::DateTime created;
  };
  auto work = [](std::shared_ptr<service::Service> svc, std::string id_a,
                 std::string id_b) -> asio::awaitable<service::Result<ComparisonResult>> {
    auto job = [svc, id_a, id_b]() -> service::Result<ComparisonResult> {
      Side sides[2];
      const std::string* ids[2] = {&id_a, &id_b};
      for (int i = 0; i < 2; ++i) {
        auto crawl = service::crawls::get_open_crawl(*svc, *ids[i]);
        if (!crawl) return tl::unexpected(crawl.error());
        sides[i] = {*crawl, {}, created_at(*(*crawl)->store)};
      }
      // The older crawl is the baseline; without both creation times, or
      // with equal ones, the first given stays the baseline.
      const core::DateTime none{};
      const bool swap = sides[0].created != none && sides[1].created != none && sides[1].created < sides[0].created;
      auto& base = swap ? sides[1] : sides[0];
      auto& cur = swap ? sides[0] : sides[1];
      // The issue reports are read beside the comparison: on a large crawl
      // each takes a second or more of its own.
      auto reports = std::async(std::launch::async, [&] {
        for (auto& side : sides) side.issues = issue_report_counts(*svc, *side.crawl);
      });
      auto view = service::queries::compare_crawls(*base.crawl->store, *cur.crawl->store);
      reports.get();
      if (!view) return tl::unexpected(view.error());
      ComparisonResult r;
      r.swapped = swap;
      r.rows = compare_change_rows(view->changed, kChangedRows);
      new_url_rows(r.rows, view->new_urls, kNewRows);
      removed_url_rows(r.rows, view->removed_urls, kRemovedRows);
      std::uint64_t changed = view->changed.size();
      r.new_urls = view->new_urls.size();
      r.removed_urls = view->removed_urls.size();
      r.baseline_urls = changed + r.removed_urls + view->unchanged;
      r.current_urls = changed + r.new_urls + view->unchanged;
      for (const auto& c : view->changed) {
        if (has_kind(c, {"title_changed"})) ++r.titles_changed;
        if (has_kind(c, {"h1_changed", "meta_description_changed", "word_count_changed"})) ++r.content_changed;
        if (has_kind(c, {"indexability_changed", "status_code_changed"})) ++r.status_changed;
      }
      std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
      for (const auto& [id, n] : base.issues) counts[id].first = n;
      for (const auto& [id, n] : cur.issues) counts[id].second = n;
      for (const auto& [id, n] : counts) {
        if (n.first > n.second) r.issues_fixed += n.first - n.second;
        if (n.second > n.first) r.issues_new += n.second - n.first;
      }
      r.changed_urls = changed + r.new_urls + r.removed_urls;
      return r;
    };
    co_return service::job_result(co_await core::async::run_blocking(std::move(job)));
  };
  auto result = call(work(service_, a->id, b->id));
  if (!result) return tl::unexpected(service_error_text(result.error()));
  return std::move(*result);
}

Done ServiceBackend::set_compare_pair(std::string first, std::string second) {
  std::lock_guard lock(compare_mu_);
  compare_pair_ = std::pair(std::move(first), std::move(second));
  return {};
}

std::optional<std::pair<std::string, std::string>> ServiceBackend::take_compare_pair() {
  std::lock_guard lock(compare_mu_);
  return std::exchange(compare_pair_, std::nullopt);
}

}  // namespace brinvalk::backend
