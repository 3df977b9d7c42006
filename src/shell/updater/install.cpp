/*
 * Finds the program's file on disk and swaps in new contents. running_executable reads the
 * kernel's link and lets executable_from_link clean up the name; replace_executable then prepares
 * a complete file beside the target and renames it into place. Its steps stop at the first
 * failure, whose errno ends up in the message.
 */
#include "shell/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "records/os_error.h"

namespace talvora::updater {

namespace {

// write may take fewer bytes than offered, so the loop goes on with the rest: 4 of 10 written
// leaves 6. On false, errno still holds the cause.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Status replace_executable(std::string_view bytes, const std::filesystem::path& target) {
  auto failure = [&target](int error) {
    return Error{"cannot install the update as " + target.string() + ": " + os_error_text(error)};
  };
  mode_t mode = 0755;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return failure(EISDIR);
    // For example 04711 becomes 0711 and 0644 becomes 0744.
    mode = (existing.st_mode & 0777) | S_IRUSR | S_IXUSR;
  } else if (errno != ENOENT) {
    return failure(errno);
  }

  std::filesystem::path folder = target.parent_path();
  // A bare file name has no parent path. The temporary file must share the target's folder because
  // rename cannot cross file systems.
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failure(errno);
  int error = 0;
  // mkostemp creates the file for its owner alone, hence the fchmod. The fsync comes before the
  // rename, so that a crash cannot leave the target's name on unwritten data.
  if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) error = errno;
  // An earlier error is kept, as it is the real cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return failure(error);
  }
  // The rename itself must survive a crash, or the next start could find the old file.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a folder that cannot be opened does not turn the
  // result into a failure.
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return ok_status();
}

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return Error{"cannot find the running executable: " + os_error_text(error)};
  }
  return executable_from_link(self.string());
}

std::filesystem::path executable_from_link(const std::string& target) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::error_code error;
  if (!std::string_view(target).ends_with(kDeleted) || std::filesystem::exists(target, error)) {
    return target;
  }
  return target.substr(0, target.size() - kDeleted.size());
}

}  // namespace talvora::updater
