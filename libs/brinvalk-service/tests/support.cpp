/*
 * Reads and writes whole files in binary mode, so that bytes, line ends included, pass unchanged
 * between a test's strings and the disk.
 */
#include "support.hpp"

#include <fstream>
#include <sstream>

namespace brinvalk::service::testing {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace brinvalk::service::testing
