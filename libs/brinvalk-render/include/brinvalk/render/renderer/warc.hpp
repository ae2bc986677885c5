#pragma once
// WARC 1.1 files of rendered pages: a warcinfo record first, then per page
// its redirect hops, request and response, rendered DOM, screenshot and
// collected metadata. A name ending in ".gz" gets one gzip member per record.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/render/error.hpp"
#include "brinvalk/render/renderer/collected.hpp"

namespace brinvalk::render {

enum class WarcRecordType : std::uint8_t { Warcinfo, Response, Request, Metadata, Conversion };

struct WarcRecord {
  std::string id;  // "<urn:uuid:…>"
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string block;
  std::optional<std::string> target_uri;
  std::chrono::system_clock::time_point date;
  WarcRecordType kind = WarcRecordType::Metadata;
};

class WarcWriter {
 public:
  ~WarcWriter();
  WarcWriter(const WarcWriter&) = delete;
  WarcWriter& operator=(const WarcWriter&) = delete;
  bool gzip() const { return gzip_; }

 private:
  friend struct WarcAccess;
  WarcWriter() = default;
  int fd_ = -1;
  bool gzip_ = false;
  std::string buffer_;
};

// The writer with the lock every page holds for all its records.
struct SharedWarc {
  std::mutex mu;
  std::unique_ptr<WarcWriter> writer;
};

namespace warc {

WarcRecord new_record(WarcRecordType kind, std::string content_type, std::string block);
WarcRecord add_header(WarcRecord record, std::string name, std::string value);
WarcRecord add_profile_header(WarcRecord record, const std::string& profile_uri);
std::string serialize_record(const WarcRecord& record);

RenderResult<std::unique_ptr<WarcWriter>> write_warcinfo(const std::filesystem::path& path);
RenderStatus write_render_records(SharedWarc& warc, const core::FetchResult& page, const CollectedPage* collected);

std::string response_head(const core::FetchResult& page);
std::string request_head(const core::FetchResult& page, const std::string& page_uri);

}  // namespace warc
}  // namespace brinvalk::render
