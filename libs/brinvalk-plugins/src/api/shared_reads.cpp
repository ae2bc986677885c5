#include "api/shared_reads.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "brinvalk/core/records/held_bytes.hpp"

namespace brinvalk::plugins::api {
namespace {

thread_local SharedPageReads* t_reads = nullptr;

constexpr std::size_t kLeft = std::numeric_limits<std::size_t>::max();
// A batch of large pages ends early: the held ones stay a few MiB. Weighed
// by all a record holds: a page of 50,000 images has little text.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;

}  // namespace

// One read of the records, its batches handed to every walk that joined it.
struct SharedPageReads::Read {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<std::shared_ptr<const Records>> held;  // batches base .. base + held.size() - 1
  std::size_t base = 0;
  std::vector<std::size_t> next;  // per walk: the batch it takes next, or kLeft
  std::size_t walking = 0;
  bool ended = false;
  bool stopped = false;  // ended early, with no walk left
  core::Status status;
  std::thread reader;  // last: joined before the rest goes

  ~Read() {
    if (reader.joinable()) reader.join();
  }
  // With mu held: a walk joining now would see every record.
  bool takes_walks() const { return base == 0 && !stopped && (!ended || status); }
  std::size_t add() {
    next.push_back(0);
    ++walking;
    return next.size() - 1;
  }
  // With mu held: the batches no walk will take go.
  void release_if_done() {
    if (walking == 0 && !takes_walks()) held.clear();
  }
  void leave(std::size_t walk) {
    {
      std::lock_guard lock(mu);
      next[walk] = kLeft;
      --walking;
      release_if_done();
    }
    changed.notify_all();
  }
  std::size_t slowest() const { return *std::min_element(next.begin(), next.end()); }

  // False once no walk is left to take the batch.
  bool publish(std::shared_ptr<const Records> batch, std::size_t window) {
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return walking == 0 || held.size() < window || slowest() > base; });
      if (walking == 0) {
        stopped = true;
        release_if_done();
        return false;
      }
      // Held as long as there is room: a walk that comes while the first is
      // still held joins this read.
      while (held.size() >= window) {
        held.pop_front();
        ++base;
      }
      held.push_back(std::move(batch));
    }
    changed.notify_all();
    return true;
  }

  void produce(store::StoreReadSeam& site, std::size_t batch, std::size_t window) {
    auto filling = std::make_shared<Records>();
    filling->reserve(batch);
    std::size_t held_bytes = 0;
    bool open = true;
    core::Status st;
    try {
      st = site.take_each_page_record([&](core::PageRecord&& r) {
        held_bytes += core::record_held_bytes(r);
        filling->push_back(std::move(r));
        if (filling->size() < batch && held_bytes < kBatchBytes) return true;
        open = publish(std::exchange(filling, std::make_shared<Records>()), window);
        filling->reserve(batch);
        held_bytes = 0;
        return open;
      });
    } catch (const std::exception& e) {
      st = core::unexpected(core::CoreError::storage(e.what()));
    }
    // The records read before a failure are the walks' too.
    if (open && !filling->empty()) publish(std::move(filling), window);
    {
      std::lock_guard lock(mu);
      ended = true;
      status = std::move(st);
    }
    changed.notify_all();
  }

  core::Status walk(std::size_t me, const std::function<bool(const Shared&)>& visit) {
    // Leaves however the walk ends: the reader waits for every walk counted in.
    struct Leave {
      Read& read;
      std::size_t me;
      ~Leave() { read.leave(me); }
    } leave_at_end{*this, me};
    for (;;) {
      std::shared_ptr<const Records> batch;
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return next[me] < base + held.size() || ended; });
        if (next[me] == base + held.size()) return status;
        batch = held[next[me] - base];
        ++next[me];
      }
      changed.notify_all();  // the reader may wait for this walk to move on
      for (const auto& record : *batch)
        if (!visit(Shared(batch, &record))) return {};
    }
  }
};

SharedPageReads::SharedPageReads(store::StoreReadSeam& site, std::size_t batch, std::size_t window)
    : site_(site), batch_(std::max<std::size_t>(batch, 1)), window_(std::max<std::size_t>(window, 1)) {}

SharedPageReads::~SharedPageReads() = default;

core::Status SharedPageReads::walk(const std::function<bool(const Shared&)>& visit) {
  std::shared_ptr<Read> read;
  std::size_t me = 0;
  try {
    // The walk is counted in before its read can hand out a batch.
    std::lock_guard lock(mu_);
    if (open_) {
      std::lock_guard read_lock(open_->mu);
      if (open_->takes_walks()) {
        read = open_;
        me = read->add();
      }
    }
    if (!read) {
      auto fresh = std::make_shared<Read>();
      me = fresh->add();
      fresh->reader = std::thread([this, r = fresh.get()] { r->produce(site_, batch_, window_); });
      open_ = read = std::move(fresh);
      ++reads_;
    }
  } catch (const std::system_error&) {
    // No thread to be had: this walk reads the records itself.
    return site_.take_each_page_record(
        [&](core::PageRecord&& r) { return visit(std::make_shared<const core::PageRecord>(std::move(r))); });
  }
  return read->walk(me, visit);
}

std::size_t SharedPageReads::reads_begun() const {
  std::lock_guard lock(mu_);
  return reads_;
}

SharedPageReads* current_shared_reads() { return t_reads; }

SharedReadsScope::SharedReadsScope(SharedPageReads* reads) : previous_(t_reads) { t_reads = reads; }
SharedReadsScope::~SharedReadsScope() { t_reads = previous_; }

}  // namespace brinvalk::plugins::api
