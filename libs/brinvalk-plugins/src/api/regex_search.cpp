#include "api/regex_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "brinvalk/plugins/budget.hpp"
#include "brinvalk/plugins/context.hpp"
#include "lua/engine.hpp"

namespace brinvalk::plugins::api {
namespace {

using Clock = std::chrono::steady_clock;

// RE2's slowest search, per byte of text and instruction of its program:
// 31 ns measured (the NFA over (?:a*)*a{1000}b), with room for a slower or
// busier machine.
constexpr double kNanosPerStep = 50;
// Searches whose worst case is below this run here without a look at the clock.
constexpr double kAlwaysHereNanos = 1e6;
constexpr auto kAwakeWait = std::chrono::milliseconds(2);

struct Job {
  std::shared_ptr<const re2::RE2> re;
  std::string text;
  std::function<void(const re2::RE2&, std::string_view, const GoOn&)> search;
  std::shared_ptr<std::atomic<int>> given_up_count;
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  bool given_up = false;  // under mu

  void run() {
    search(*re, text, [this] { return !cancelled.load(std::memory_order_relaxed); });
    std::lock_guard lock(mu);
    done = true;
    if (given_up) given_up_count->fetch_sub(1);
    cv.notify_all();
  }
};

// Threads that run searches, made when none is free; one idle for a minute ends.
class Helpers {
 public:
  static Helpers& get() {
    static auto* helpers = new Helpers();  // never destroyed: its threads may outlive main
    return *helpers;
  }

  void submit(std::shared_ptr<Job> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      cv_.notify_one();
      return;
    }
    std::thread([this] { serve(); }).detach();
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      const bool got = cv_.wait_for(lock, std::chrono::minutes(1), [&] { return !jobs_.empty(); });
      --idle_;
      if (!got) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job->run();
      job.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> jobs_;
  int idle_ = 0;
};

}  // namespace

double worst_call_nanos(const re2::RE2& re, std::string_view text, int passes) {
  return kNanosPerStep * static_cast<double>(text.size()) * re.ProgramSize() * passes;
}

bool covered_here(double worst_nanos) {
  const auto& budget = current_budget();
  if (!budget || worst_nanos < kAlwaysHereNanos) return true;  // not worth reading the clock
  return worst_nanos < std::chrono::duration<double, std::nano>(budget->deadline - Clock::now()).count();
}

bool DeadlineCheck::operator()() const {
  if (covered_here(worst_nanos)) return true;
  lua::stop_for_time(L, std::string("in ") + where);
  return false;
}

bool run_on_helper(lua_State* L, const char* where, std::shared_ptr<const re2::RE2> re, std::string_view text,
                   std::function<void(const re2::RE2&, std::string_view, const GoOn&)> search) {
  if (lua::out_of_time(L, where)) return false;
  auto* context = static_cast<PluginContext*>(lua::data(L).api);
  auto job = std::make_shared<Job>();
  job->given_up_count = context->searches_given_up();
  if (job->given_up_count->load() > 0) {
    lua::stop_for_time(L, std::string(where) + ": a search of this plugin that ran out of time still runs");
    return false;
  }
  job->re = std::move(re);
  job->text.assign(text);
  job->search = std::move(search);
  Helpers::get().submit(job);
  // Most searches take about as long as RE2's DFA needs to read the text:
  // the hook's thread waits that long awake, with no wake-up to wait for.
  const auto deadline = current_budget()->deadline;
  const auto awake_until = std::min(deadline, Clock::now() + kAwakeWait);
  while (!job->done.load(std::memory_order_acquire) && Clock::now() < awake_until) std::this_thread::yield();
  std::unique_lock lock(job->mu);
  if (job->cv.wait_until(lock, deadline, [&] { return job->done.load(); })) return true;
  job->given_up = true;
  job->given_up_count->fetch_add(1);
  job->cancelled = true;
  lock.unlock();
  return !lua::out_of_time(L, where);
}

}  // namespace brinvalk::plugins::api
