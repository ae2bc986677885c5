/*
 * Puts the certificates of a PEM text into a fresh NSS database under the given home by running
 * certutil, once to create the database and once for each certificate. The first step that fails
 * ends the work, and its error is returned.
 */
#include "nss_trust.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "profile_dir.hpp"

extern char** environ;

namespace brinvalk::render::devtools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Empty when the file cannot be read or holds only empty lines.
std::string last_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// certutil's own words on failure; nothing on success.
RenderStatus certutil(std::vector<std::string> args, const fs::path& log) {
  args.insert(args.begin(), "certutil");
  std::vector<char*> argv;
  // The pointers lead into args, which must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in order: stdout is already the log here, so stderr joins it. O_TRUNC empties
  // the log at each run, so last_line() finds the words of this run alone.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  // Gives back the error number itself and does not set errno for it.
  int err = ::posix_spawnp(&pid, "certutil", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  const std::string what = "could not give the browser the extra CA: ";
  if (err != 0)
    return tl::unexpected(RenderError::launch(what + "certutil: " + std::strerror(err) +
                                              (err == ENOENT ? " (install libnss3-tools)" : "")));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by a signal counts as a failure too.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string why = last_line(log);
  // args[0] is the program's name by now, so args[1] is the command: "certutil -N failed: ...".
  return tl::unexpected(RenderError::launch(what + "certutil " + args[1] + " failed" + (why.empty() ? "" : ": " + why)));
}

}  // namespace

std::vector<std::string> pem_certificates(std::string_view pem) {
  std::vector<std::string> out;
  // Text outside the blocks is skipped, and a last block without its end line is left out. The
  // newline is added because the cut stops right after the end marker.
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at)) {
    auto end = pem.find(kEnd, at);
    if (end == std::string_view::npos) break;
    end += kEnd.size();
    out.emplace_back(pem.substr(at, end - at));
    out.back() += '\n';
    at = end;
  }
  return out;
}

RenderStatus trust_in_nss_db(const fs::path& home, std::string_view pem) {
  const auto certs = pem_certificates(pem);
  // Tested before anything is written, so a text without certificates leaves `home` untouched.
  if (certs.empty()) return tl::unexpected(RenderError::launch("could not give the browser the extra CA: it holds no certificate"));
  const fs::path db = home / ".pki" / "nssdb";
  std::error_code ec;
  fs::create_directories(db, ec);
  if (ec) return tl::unexpected(RenderError::io(ec));
  const std::string dir = "sql:" + db.string();
  const fs::path log = home / "certutil.log";
  // The empty password keeps certutil from asking for one, which it could not read with stdin on
  // /dev/null.
  if (auto made = certutil({"-N", "-d", dir, "--empty-password"}, log); !made) return made;
  // Each certificate gets its own file and nickname, numbered from 1: extra-ca-1.pem goes in as
  // "brinvalk extra CA 1". If a later one fails, those already added stay in the database.
  for (std::size_t i = 0; i < certs.size(); ++i) {
    const fs::path file = home / ("extra-ca-" + std::to_string(i + 1) + ".pem");
    if (auto written = write_profile_file(file, certs[i]); !written) return written;
    // "C,,": a CA trusted to issue TLS server certificates, nothing else.
    auto added = certutil({"-A", "-d", dir, "-n", "brinvalk extra CA " + std::to_string(i + 1), "-t", "C,,", "-a",
                           "-i", file.string()},
                          log);
    if (!added) return added;
  }
  return {};
}

}  // namespace brinvalk::render::devtools
