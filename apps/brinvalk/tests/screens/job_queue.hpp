#pragma once
// A job runner whose jobs wait until the test releases them, in any order:
// the backend double of the paged tables.
#include <QPointer>
#include <memory>
#include <vector>

#include "screens/crawl/tables/paged_table_model.hpp"

namespace brinvalk::desktop::screens::crawl::tables::testing {

class JobQueue {
 public:
  struct Entry {
    JobInfo info;
    Job job;
    QPointer<QObject> owner;
  };

  JobRunner runner() {
    return [entries = entries_](QObject* owner, const JobInfo& info, Job job) {
      entries->push_back({info, std::move(job), owner});
    };
  }
  std::size_t size() const { return entries_->size(); }
  const JobInfo& info(std::size_t i) const { return (*entries_)[i].info; }
  std::vector<JobInfo> row_jobs() const {
    std::vector<JobInfo> out;
    for (const auto& e : *entries_)
      if (!e.info.count) out.push_back(e.info);
    return out;
  }
  // Runs job i's backend call, then its completion (unless the owner is gone).
  void release(std::size_t i) {
    Entry e = std::move((*entries_)[i]);
    entries_->erase(entries_->begin() + static_cast<std::ptrdiff_t>(i));
    auto done = e.job();
    if (e.owner) done();
  }
  void release_last() { release(size() - 1); }
  // Releases jobs oldest first until none are left (completions may queue more).
  void drain() {
    for (int guard = 0; guard < 1000 && size() > 0; ++guard) release(0);
  }

 private:
  std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
};

}  // namespace brinvalk::desktop::screens::crawl::tables::testing
