#pragma once
// Writing an accepted response body into the item's part file, then moving
// it into place and recording and queueing what it holds.
#include <cstdio>
#include <functional>

#include "job.hpp"

namespace brinvalk::mirror::engine {

// Render: an HTML document that the job's renderer saves in place of the
// body, which is not read.
enum class HeadVerdict { Drain, Write, WriteError, Render, UpToDate, TooLarge, BadContentRange, BadLength };

// The sink of one request: asks `decide` what the head means, and for a
// body to keep writes it into the part file (paced to limit_rate, stopped
// past max_file_size). The part file goes when the writer does, unless it
// was moved into place or continue_download keeps it.
class BodyWriter final : public fetch::StreamSink {
 public:
  BodyWriter(JobShared& job, std::filesystem::path part, std::uint64_t resume);
  ~BodyWriter() override;
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  std::function<HeadVerdict(const fetch::StreamHead&)> decide;
  void restart_at(std::uint64_t offset) { resume_ = offset; }

  bool on_head(const fetch::StreamHead& head) override;
  bool on_body(std::string_view chunk) override;
  // Fills the part file with the rendered page (the resume offset plays no
  // part); false with write_error set on failure.
  bool write_rendered(std::string_view html);

  HeadVerdict verdict() const { return verdict_; }
  // Flushes and closes the part file; false with write_error set on failure.
  bool close();
  // Takes this attempt's bytes out of the job's count again: counted as they
  // came, for progress, they are no download once the attempt failed or was
  // stopped and its part file goes (a retry or the next run brings them anew).
  void uncount();

  JobShared& job;
  std::filesystem::path part;
  std::uint64_t size = 0;   // resume offset plus the body bytes written
  std::uint64_t bytes = 0;  // received in this attempt
  std::optional<std::string> write_error;
  bool exceeded = false;  // max_file_size passed
  bool paced_out = false;  // the stop came while waiting on the rate limit
  bool keep = false;       // the part file survives a failed save
  bool armed = true;       // cleared once the part file was moved into place
  bool rendered = false;   // the part file holds the rendered page

 private:
  bool open_part(bool append);

  HeadVerdict verdict_ = HeadVerdict::Drain;
  std::uint64_t resume_ = 0;
  std::FILE* file_ = nullptr;
  bool opened_ = false;
};

// The length of the header block that save_headers wrote at the top of a
// part or local file (the status line up to the first empty line), 0 when
// the file does not start with one.
std::uint64_t saved_header_length(const std::filesystem::path& file);

AttemptResult finish_save(JobShared& job, BodyWriter& writer, const fetch::StreamResult& result,
                          const fetch::StreamHead& head, const core::Url& current, const Item& item, bool traversal,
                          bool error_page);

}  // namespace brinvalk::mirror::engine
