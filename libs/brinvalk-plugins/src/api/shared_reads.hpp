#pragma once
// The each_page walks of the crawl-complete hooks that run side by side read
// the stored records once between them: inflating and parsing a record costs
// more than handing it to a second script. Only walks over final records
// share (the analysis done): a record read for one walk is then what any
// other would read. Each walk still sees every record once, in id order.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/store/seams.hpp"

namespace brinvalk::plugins::api {

class SharedPageReads {
 public:
  using Records = std::vector<core::PageRecord>;
  // A record, kept alive by its batch.
  using Shared = std::shared_ptr<const core::PageRecord>;

  // `window`: the batches of a read held at most, for the slowest walk and
  // for walks that join while the first is still held.
  explicit SharedPageReads(store::StoreReadSeam& site, std::size_t batch = 32, std::size_t window = 8);
  ~SharedPageReads();
  SharedPageReads(const SharedPageReads&) = delete;
  SharedPageReads& operator=(const SharedPageReads&) = delete;

  // Every stored record in id order, through the read under way while it
  // still holds its first batch, else through a new one. False from visit
  // ends this walk only. A failed read ends each walk after the records read
  // before it, with the failure.
  core::Status walk(const std::function<bool(const Shared&)>& visit);

  // How many reads of the records were begun.
  std::size_t reads_begun() const;

 private:
  struct Read;

  store::StoreReadSeam& site_;
  const std::size_t batch_, window_;
  mutable std::mutex mu_;
  std::shared_ptr<Read> open_;  // the read new walks may join
  std::size_t reads_ = 0;
};

// The shared reads of the current thread's hook call, or none.
SharedPageReads* current_shared_reads();

class SharedReadsScope {
 public:
  explicit SharedReadsScope(SharedPageReads* reads);
  ~SharedReadsScope();
  SharedReadsScope(const SharedReadsScope&) = delete;
  SharedReadsScope& operator=(const SharedReadsScope&) = delete;

 private:
  SharedPageReads* previous_;
};

}  // namespace brinvalk::plugins::api
