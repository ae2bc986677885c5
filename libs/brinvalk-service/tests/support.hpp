#pragma once
// Test support: temporary folders, a fixed clock, a service on a folder.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brinvalk/service/service.hpp"
#include "brinvalk/testkit/scoped_env.hpp"

namespace brinvalk::service::testing {

// A fresh folder, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brinvalk-service-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(core::DateTime t) : t_(t) {}
  core::DateTime now() const override { return t_; }

 private:
  core::DateTime t_;
};

// 2024-03-05T14:07:09Z
inline core::DateTime fixed_time() { return {1709647629, 0}; }

inline std::shared_ptr<Service> open_test_service(const std::filesystem::path& dir, ServiceSeams seams = {}) {
  ServiceOptions options;
  options.data_dir = dir;
  options.seams = std::move(seams);
  auto svc = open_service(std::move(options), std::make_shared<FixedClock>(fixed_time()));
  EXPECT_TRUE(svc) << (svc ? "" : svc.error().display());
  return svc ? *svc : nullptr;
}

// Sets an environment variable for the scope, restoring the old value.
using testkit::ScopedEnv;

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace brinvalk::service::testing
