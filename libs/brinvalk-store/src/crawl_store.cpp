#include "brinvalk/store/crawl_store.hpp"

#include <spdlog/spdlog.h>

#include "brinvalk/core/time.hpp"
#include "brinvalk/store/codec/config.hpp"
#include "brinvalk/store/codec/records.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/store/schema.hpp"
#include "write/checkpointer.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

ReaderLease::~ReaderLease() {
  if (store_ && conn_) store_->give_back(std::move(conn_));
}

CrawlStore::CrawlStore(std::string path, sqlite::Connection writer, core::CrawlConfig config)
    : path_(std::move(path)), writer_(std::move(writer)), config_(std::move(config)) {
  store_html_ = config_.store_html;
}

CrawlStore::~CrawlStore() {
  if (auto st = flush(); !st) spdlog::error("flush on drop failed: {}", st.error().display());
  checkpointer_.reset();
  reader_pool_.clear();
  writer_.close();
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::create(const std::string& path,
                                                             const core::CrawlConfig& config) {
  auto config_text = codec::encode_config(config);
  if (!config_text) return unexpected(std::move(config_text.error()));
  std::string created_at = core::rfc3339_text(core::DateTime::now());
  auto writer = create_crawl_file(path, [&](sqlite::Connection& c) -> core::Status {
    if (auto st = write_meta(c, "config", *config_text); !st) return st;
    if (auto st = write_meta(c, "created_at", created_at); !st) return st;
    if (auto st = write_meta(c, "state", codec::encode_crawl_state(core::CrawlState::Idle)); !st) return st;
    return write_meta(c, "page_count", "0");
  });
  if (!writer) return unexpected(std::move(writer.error()));
  return build_handle(path, std::move(*writer), config);
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::open(const std::string& path) {
  auto writer = open_crawl_file(path);
  if (!writer) return unexpected(std::move(writer.error()));
  auto text = read_meta(*writer, "config");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return unexpected(CoreError::storage("crawl file has no config"));
  auto config = codec::decode_config(**text);
  if (!config) return unexpected(std::move(config.error()));
  return build_handle(path, std::move(*writer), std::move(*config));
}

core::Result<std::shared_ptr<CrawlStore>> CrawlStore::build_handle(const std::string& path, sqlite::Connection writer,
                                                                   core::CrawlConfig config) {
  if (auto st = schema::migrate_accepted_tables(writer); !st) return unexpected(std::move(st.error()));
  auto pages = query_count(writer, "SELECT COUNT(*) FROM pages");
  if (!pages) return unexpected(std::move(pages.error()));
  std::int64_t queued = 0, in_progress = 0;
  auto states = writer.prepare("SELECT state, COUNT(*) FROM frontier GROUP BY state");
  if (!states) return unexpected(std::move(states.error()));
  if (auto st = states->each([&](const sqlite::Row& r) -> core::Status {
        auto state = r.int64(0);
        auto n = r.int64(1);
        if (!state) return unexpected(std::move(state.error()));
        if (!n) return unexpected(std::move(n.error()));
        if (*state == 0) queued = *n;
        if (*state == 1) in_progress = *n;
        return {};
      });
      !st)
    return unexpected(std::move(st.error()));
  std::set<std::string> sorted;
  auto idx = writer.prepare("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_pages_s_%'");
  if (!idx) return unexpected(std::move(idx.error()));
  if (auto st = idx->each([&](const sqlite::Row& r) -> core::Status {
        auto name = r.text(0);
        if (!name) return unexpected(std::move(name.error()));
        std::string_view n = *name;
        while (n.starts_with("idx_pages_s_")) n.remove_prefix(12);
        sorted.emplace(n);
        return {};
      });
      !st)
    return unexpected(std::move(st.error()));
  states = {};
  idx = {};

  auto checkpointer = write::Checkpointer::start(path);
  if (!checkpointer) return unexpected(std::move(checkpointer.error()));
  std::shared_ptr<CrawlStore> store(new CrawlStore(path, std::move(writer), std::move(config)));
  store->checkpointer_ = std::move(*checkpointer);
  store->page_count_ = *pages;
  store->frontier_queued_ = queued;
  store->frontier_in_progress_ = in_progress;
  store->sort_indexes_ = std::move(sorted);
  return store;
}

std::uint64_t CrawlStore::pending_frontier_count() {
  auto n = frontier_queued_.load();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::uint64_t CrawlStore::crawl_file_size() { return store::crawl_file_size(path_); }

core::Status CrawlStore::flush() {
  {
    std::lock_guard lock(buffer_mu_);
    if (pending_.empty()) return {};
  }
  std::lock_guard lock(writer_mu_);
  return write_pending();
}

core::Result<ReaderLease> CrawlStore::read_lease() {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  return take_reader();
}

core::CrawlConfig CrawlStore::config() const {
  std::lock_guard lock(config_mu_);
  return config_;
}

core::Status CrawlStore::update_config(const core::CrawlConfig& config) {
  std::lock_guard lock(writer_mu_);
  auto text = codec::encode_config(config);
  if (!text) return unexpected(std::move(text.error()));
  if (auto st = write_meta(writer_, "config", *text); !st) return st;
  store_html_ = config.store_html;
  std::lock_guard config_lock(config_mu_);
  config_ = config;
  return {};
}

core::Status CrawlStore::close() {
  std::lock_guard lock(writer_mu_);
  if (auto st = write_pending(); !st) return st;
  for (const auto& c : kPageColumns) {
    if (c.name == "url") continue;
    if (auto st = ensure_sort_index(writer_, c.name); !st) return st;
  }
  auto hold = checkpointer_->pause();
  return writer_.exec("PRAGMA optimize; PRAGMA wal_checkpoint(TRUNCATE);");
}

core::Result<ReaderLease> CrawlStore::take_reader() const {
  {
    std::lock_guard lock(pool_mu_);
    if (!reader_pool_.empty()) {
      sqlite::Connection c = std::move(reader_pool_.back());
      reader_pool_.pop_back();
      return ReaderLease(this, std::move(c));
    }
  }
  auto conn = open_connection(path_, ConnectionRole::Reader);
  if (!conn) return unexpected(std::move(conn.error()));
  return ReaderLease(this, std::move(*conn));
}

void CrawlStore::give_back(sqlite::Connection conn) const {
  std::lock_guard lock(pool_mu_);
  if (reader_pool_.size() < kReaderPoolSize) reader_pool_.push_back(std::move(conn));
}

std::size_t CrawlStore::idle_readers() const {
  std::lock_guard lock(pool_mu_);
  return reader_pool_.size();
}

// Meta keys.

core::Result<core::CrawlState> CrawlStore::crawl_state() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto word = read_meta(lease->conn(), "state");
  if (!word) return unexpected(std::move(word.error()));
  if (!*word) return core::CrawlState::Idle;
  return codec::decode_crawl_state(**word).value_or(core::CrawlState::Idle);
}

core::Status CrawlStore::set_state(core::CrawlState state) {
  std::lock_guard lock(writer_mu_);
  if (auto st = write_pending(); !st) return st;
  return write_meta(writer_, "state", codec::encode_crawl_state(state));
}

core::Result<std::optional<std::uint64_t>> CrawlStore::elapsed_secs() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "elapsed_secs");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<std::uint64_t>();
  return parse_decimal_meta(**text);
}

core::Status CrawlStore::set_elapsed_secs(std::uint64_t secs) {
  std::lock_guard lock(writer_mu_);
  return write_meta(writer_, "elapsed_secs", std::to_string(secs));
}

core::Result<std::optional<core::HealthRecord>> CrawlStore::health_score() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "health_score");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<core::HealthRecord>();
  auto v = codec::decode_health_record(**text);
  return v ? std::optional(*v) : std::nullopt;
}

core::Status CrawlStore::set_health_score(const core::HealthRecord& health) {
  std::lock_guard lock(writer_mu_);
  return write_meta(writer_, "health_score", codec::encode_health_record(health));
}

core::Result<std::optional<core::SiteFacts>> CrawlStore::site_facts() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto text = read_meta(lease->conn(), "site_facts");
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::optional<core::SiteFacts>();
  auto v = codec::decode_site_facts(**text);
  return v ? std::optional(*v) : std::nullopt;
}

core::Status CrawlStore::set_site_facts(const core::SiteFacts& facts) {
  std::lock_guard lock(writer_mu_);
  return write_meta(writer_, "site_facts", codec::encode_site_facts(facts));
}

}  // namespace brinvalk::store

namespace brinvalk::store {

core::Result<std::uint64_t> CrawlStore::flush_and_count() {
  if (auto st = flush(); !st) return core::unexpected(std::move(st.error()));
  return page_count();
}

core::Result<std::optional<std::uint8_t>> CrawlStore::health_score_value() {
  auto h = health_score();
  if (!h) return core::unexpected(std::move(h.error()));
  if (!*h) return std::optional<std::uint8_t>();
  return std::optional<std::uint8_t>((*h)->score);
}

core::Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> CrawlStore::health_counts() {
  auto h = health_score();
  if (!h) return core::unexpected(std::move(h.error()));
  if (!*h) return std::optional<std::pair<std::uint64_t, std::uint64_t>>();
  return std::optional(std::pair{(*h)->pages, (*h)->pages_with_errors});
}

}  // namespace brinvalk::store
