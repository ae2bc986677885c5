#include "csv_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinvalk::service::queries {

namespace {
ServiceError csv_error(int err) { return error::from_csv_error(error::from_errno(err).message); }
}  // namespace

Result<CsvFile> CsvFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(csv_error(errno));
  return CsvFile(fd);
}

CsvFile::~CsvFile() {
  if (fd_ >= 0) ::close(fd_);
}

void append_csv_record(std::string& out, const std::vector<std::string_view>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    auto f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
      out.append(f);
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

Status CsvFile::write_record(const std::vector<std::string_view>& fields) {
  append_csv_record(buffer_, fields);
  if (buffer_.size() >= kBufferBytes) return flush();
  return {};
}

Status CsvFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.erase(0, done);
      return unexpected(csv_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return {};
}

}  // namespace brinvalk::service::queries
