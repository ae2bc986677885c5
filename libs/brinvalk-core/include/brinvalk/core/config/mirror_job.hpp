/*
 * Holds the record of one site-mirror job as plain data: a status with live counters, and optional
 * members for how it ended. The macros at the end declare the JSON form of each type. Nothing here
 * ties the status to the optional members, so code that changes one must keep the others in step.
 */
#pragma once
// A site-mirror job as the job list (mirrors.json) keeps it: its options,
// state, running counters and final report.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/config/mirror_options.hpp"
#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

enum class MirrorJobStatus : std::uint8_t { Running, Completed, Cancelled, Failed, Interrupted };
// Has no value for a failure: the text of a failed run goes in MirrorJob::error, not in a report.
enum class MirrorStopReason : std::uint8_t { Completed, Cancelled, QuotaReached };

struct MirrorProgress {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t queued = 0;
  // Compares member by member, so a field added later takes part without further code.
  bool operator==(const MirrorProgress&) const = default;
};

struct FailureRecord {
  std::string url;
  std::string error;
  bool operator==(const FailureRecord&) const = default;
};

struct MirrorReport {
  MirrorStopReason stop_reason = MirrorStopReason::Completed;
  std::uint64_t files_saved = 0;
  std::uint64_t files_skipped = 0;
  std::uint64_t files_unchanged = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t documents_converted = 0;
  // A NaN would also make a report compare unequal to itself.
  double duration_secs = 0.0;  // must stay finite
  std::vector<FailureRecord> failures;
  std::filesystem::path output_dir;
  std::optional<std::filesystem::path> root_index_path;
  std::filesystem::path state_file;
  bool operator==(const MirrorReport&) const = default;
};

struct MirrorJob {
  std::string id;
  MirrorOptions options;
  MirrorJobStatus status = MirrorJobStatus::Running;
  DateTime started_at;
  std::optional<DateTime> finished_at;
  MirrorProgress progress;
  std::optional<MirrorReport> report;  // a run that ended without an error
  std::optional<std::string> error;    // a run that failed
  bool operator==(const MirrorJob&) const = default;
};

}  // namespace brinvalk::core

// The words stand in the order of the enumerators; add or move both together.
BRINVALK_JSON_ENUM(brinvalk::core::MirrorJobStatus, "MirrorJobStatus", "running", "completed", "cancelled", "failed",
                   "interrupted")
BRINVALK_JSON_ENUM(brinvalk::core::MirrorStopReason, "MirrorStopReason", "completed", "cancelled", "quota_reached")
BRINVALK_JSON_RECORD(brinvalk::core::MirrorProgress)
BRINVALK_JSON_RECORD(brinvalk::core::FailureRecord)
BRINVALK_JSON_RECORD(brinvalk::core::MirrorReport)
BRINVALK_JSON_RECORD(brinvalk::core::MirrorJob)
