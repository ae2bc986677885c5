/*
 * Gives the user the licence text as a real file: the text is read from the Qt resource,
 * write_notices_file puts it in a fresh folder, and write_third_party_notices opens the result or
 * shows the error it got back.
 */
#include "app/notices.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "i18n/translate.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::app {
namespace {

constexpr const char* kFileName = "Brinvalk Third-Party Licences.txt";

// Reads errno, so it must run before another call can change it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string third_party_notices_text() {
  QFile file(":/notices/third-party-notices.txt");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

tl::expected<std::filesystem::path, std::string> write_notices_file(const std::filesystem::path& temp_root) {
  // A fixed name in a shared folder could be a planted link to a user's file.
  std::string pattern = (temp_root / "brinvalk-licences-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) return tl::unexpected(os_error(temp_root.string()));
  const auto path = std::filesystem::path(pattern) / kFileName;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(os_error(path.string()));
  const auto text = third_party_notices_text();
  std::size_t written = 0;
  // write may take only part of the text, so each round goes on from the bytes already written.
  while (written < text.size()) {
    const auto n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close, which could change errno.
      auto err = os_error(path.string());
      close(fd);
      return tl::unexpected(err);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) return tl::unexpected(os_error(path.string()));
  return path;
}

void write_third_party_notices(QWidget& window) {
  const char* tmp = std::getenv("TMPDIR");
  auto path = write_notices_file(tmp && *tmp ? tmp : "/tmp");
  if (!path) {
    ui::push_notification(
        &window, ui::NotificationKind::Error,
        QString::fromStdString(i18n::translate_key("settings.licenses.failed", std::nullopt, {{"err", path.error()}})));
    return;
  }
  // The viewer may read the file after this returns, so it is left in place.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path->string())));
}

}  // namespace brinvalk::desktop::app
