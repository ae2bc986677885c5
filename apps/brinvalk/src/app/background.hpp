#pragma once
// The one way the window runs slow work: `work` on the thread pool, then
// `apply(result)` back on the UI thread, dropped when `owner` is gone by then.
// Backend calls that may wait on a lock or on the service all go here.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace brinvalk::desktop::app {

template <class Work, class Apply>
void run_in_background(QObject* owner, Work work, Apply apply) {
  QPointer<QObject> guard(owner);
  QThreadPool::globalInstance()->start([guard, work = std::move(work), apply = std::move(apply)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, apply = std::move(apply)]() mutable {
            if (guard) apply();
          },
          Qt::QueuedConnection);
    } else {
      auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, apply = std::move(apply), result]() mutable {
            if (guard) apply(std::move(*result));
          },
          Qt::QueuedConnection);
    }
  });
}

// One piece of work that writes the user's files (an export, a report, a
// saved package), counted from its start to its end: quitting waits until
// none is under way, as the process ends without waiting for the pool, and a
// write cut short leaves part of the files and a temporary file beside them.
class FileJob {
 public:
  FileJob();
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;
  ~FileJob() { done(); }
  void done();

 private:
  std::atomic<bool> done_{false};
};

// Blocks until every FileJob has ended.
void wait_for_file_jobs();

// run_in_background for work that writes files; `work` returns a value.
template <class Work, class Apply>
void run_file_job(QObject* owner, Work work, Apply apply) {
  run_in_background(
      owner,
      [job = std::make_shared<FileJob>(), work = std::move(work)]() mutable {
        auto result = work();
        job->done();
        return result;
      },
      std::move(apply));
}

// Work whose outcome the window does not show.
template <class Work>
void run_in_background(QObject* owner, Work work) {
  run_in_background(owner, std::move(work), [] {});
}

// Jobs of one owner that run one at a time, in the order asked: a setting
// changed twice in quick succession is saved twice, the last change last.
// Lives as a member of `owner`.
class SerialJobs {
 public:
  explicit SerialJobs(QObject* owner) : owner_(owner) {}
  template <class Work, class Apply>
  void run(Work work, Apply apply) {
    queue_.push_back([this, work = std::move(work), apply = std::move(apply)]() mutable {
      run_in_background(owner_, std::move(work), [this, apply = std::move(apply)](auto&&... result) mutable {
        running_ = false;
        apply(std::forward<decltype(result)>(result)...);
        next();
      });
    });
    if (!running_) next();
  }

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

}  // namespace brinvalk::desktop::app
