#pragma once
// The one way the window runs slow work: `work` on the thread pool, then
// `apply(result)` back on the UI thread, dropped when `owner` is gone by then.
// Backend calls that may wait on a lock or on the service all go here.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace brinvalk::desktop::app {

// Background work asked for whose answer the UI thread has not yet applied
// (or dropped); what the window shows may still change until it is none.
std::uint64_t background_work_in_flight();

// Counts one piece of work from its start until its last copy goes, after
// its answer has been applied on the UI thread.
std::shared_ptr<void> count_background_work();

template <class Work, class Apply>
void run_in_background(QObject* owner, Work work, Apply apply) {
  QPointer<QObject> guard(owner);
  QThreadPool::globalInstance()->start([guard, work = std::move(work), apply = std::move(apply),
                                        counted = count_background_work()]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, apply = std::move(apply), counted = std::move(counted)]() mutable {
            if (guard) apply();
          },
          Qt::QueuedConnection);
    } else {
      auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, apply = std::move(apply), result, counted = std::move(counted)]() mutable {
            if (guard) apply(std::move(*result));
          },
          Qt::QueuedConnection);
    }
  });
}

// One piece of work that writes the user's files (an export, a report, a
// saved package, a settings change), counted from when it is asked for to its
// end: quitting waits until none is under way, as the process ends without
// waiting for the pool, and a write cut short leaves part of the files and a
// temporary file beside them, or loses the change.
class FileJob {
 public:
  FileJob() {
    auto& c = count();
    std::lock_guard lock(c.mutex);
    ++c.running;
  }
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;
  ~FileJob() { done(); }
  void done() {
    if (done_.exchange(true)) return;
    auto& c = count();
    {
      std::lock_guard lock(c.mutex);
      --c.running;
    }
    c.ended.notify_all();
  }
  // Blocks until every FileJob has ended.
  static void wait_for_all() {
    auto& c = count();
    std::unique_lock lock(c.mutex);
    c.ended.wait(lock, [&] { return c.running == 0; });
  }

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t running = 0;
  };
  static Count& count() {
    static Count c;
    return c;
  }
  std::atomic<bool> done_{false};
};

// `work` that ends `job` when it returns.
template <class Work>
auto ending(std::shared_ptr<FileJob> job, Work work) {
  return [job = std::move(job), work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      job->done();
    } else {
      auto result = work();
      job->done();
      return result;
    }
  };
}

// run_in_background for work that writes files.
template <class Work, class Apply>
void run_file_job(QObject* owner, Work work, Apply apply) {
  run_in_background(owner, ending(std::make_shared<FileJob>(), std::move(work)), std::move(apply));
}

// Work whose outcome the window does not show.
template <class Work>
void run_in_background(QObject* owner, Work work) {
  run_in_background(owner, std::move(work), [] {});
}

// Saves of one owner that run one at a time, in the order asked: a setting
// changed twice in quick succession is saved twice, the last change last.
// A read whose answer must not overtake a save, nor be overtaken by an older
// one, goes in the same queue. Each is a FileJob from the moment it is asked
// for.
// Lives as a member of `owner`.
class SerialJobs {
 public:
  explicit SerialJobs(QObject* owner) : owner_(owner) {}
  template <class Work, class Apply>
  void run(Work work, Apply apply) {
    queue_.push_back([this, work = ending(std::make_shared<FileJob>(), std::move(work)),
                      apply = std::move(apply)]() mutable {
      run_in_background(owner_, std::move(work), [this, apply = std::move(apply)](auto&&... result) mutable {
        running_ = false;
        apply(std::forward<decltype(result)>(result)...);
        next();
      });
    });
    if (!running_) next();
  }
  // A job waits behind the one running.
  bool waiting() const { return !queue_.empty(); }

 private:
  void next() {
    if (running_ || queue_.empty()) return;
    running_ = true;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    job();
  }
  QObject* owner_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

// Loads whose answer replaces what the window shows (opening a crawl, a
// list): one at a time, and only the last one asked for is shown. A running
// work cannot be called back, so side by side whichever ended last would be
// shown, not the user's last choice. A request made while one runs waits in
// its place, replacing any that waited before it; the running one's answer is
// dropped. `dropped` hears of a request that is not shown: with its answer
// when its work ran, with none when it was replaced before it began, so a
// caller can end its "busy" state or keep what the answer handed over.
// Lives as a member of `owner`.
class LatestJob {
 public:
  struct Ignore {
    template <class... A>
    void operator()(A&&...) const {}
  };
  explicit LatestJob(QObject* owner) : owner_(owner) {}
  template <class Work, class Apply, class Dropped = Ignore>
  void run(Work work, Apply apply, Dropped dropped = {}) {
    if (auto replaced = std::exchange(waiting_, nullptr)) replaced(false);
    waiting_ = [this, work = std::move(work), apply = std::move(apply),
                dropped = std::move(dropped)](bool start) mutable {
      if (!start) return dropped();
      run_in_background(owner_, std::move(work),
                        [this, apply = std::move(apply), dropped = std::move(dropped)](auto&&... result) mutable {
                          running_ = false;
                          if (waiting_) dropped(std::forward<decltype(result)>(result)...);
                          else apply(std::forward<decltype(result)>(result)...);
                          next();
                        });
    };
    next();
  }
  // A request waits behind the one running.
  bool waiting() const { return static_cast<bool>(waiting_); }

 private:
  void next() {
    if (running_ || !waiting_) return;
    running_ = true;
    auto job = std::exchange(waiting_, nullptr);
    job(true);
  }
  QObject* owner_;
  std::function<void(bool)> waiting_;
  bool running_ = false;
};

// For loads asked again while they run (a poll on every tick), where waiting
// for each other would leave the screen without answers: they run side by
// side, and an answer older than one already shown is dropped.
class NewestAnswer {
 public:
  // The number of a load being asked for.
  std::uint64_t ask() { return ++asked_; }
  // Whether the answer of load `asked` is to be shown; it then is the newest.
  bool fresh(std::uint64_t asked) {
    if (asked <= shown_) return false;
    shown_ = asked;
    return true;
  }

 private:
  std::uint64_t asked_ = 0;
  std::uint64_t shown_ = 0;
};

// The one LatestJob of `from`'s window for what changes the crawl it has
// open (an open from History, a crawl start, a new crawl): an open that ends
// after a later start would otherwise put its crawl back over the running one.
// `apply` and `dropped` are left out once `from` is gone.
LatestJob& crawl_switches(QWidget* from);

template <class Work, class Apply, class Dropped = LatestJob::Ignore>
void switch_crawl(QWidget* from, Work work, Apply apply, Dropped dropped = {}) {
  QPointer<QWidget> guard(from);
  crawl_switches(from).run(
      std::move(work),
      [guard, apply = std::move(apply)](auto&&... result) mutable {
        if (guard) apply(std::forward<decltype(result)>(result)...);
      },
      [guard, dropped = std::move(dropped)](auto&&... result) mutable {
        if (guard) dropped(std::forward<decltype(result)>(result)...);
      });
}

}  // namespace brinvalk::desktop::app
