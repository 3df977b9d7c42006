/*
 * Wraps the POSIX calls for listing folders, reading metadata and reading files, turning failures
 * into empty optionals, false or error texts. Both existence checks rest on one stat that follows
 * links, so a dangling link is neither file nor folder. An opened file is checked through its
 * descriptor and closed at once when refused, so callers test for an open file before reading.
 */
#include "sources/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talvora {

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  return entries;
}

std::optional<struct stat> stat_following(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool is_existing_folder(const std::filesystem::path& path) {
  auto info = stat_following(path);
  return info && S_ISDIR(info->st_mode);
}

bool is_existing_file(const std::filesystem::path& path) {
  auto info = stat_following(path);
  return info && !S_ISDIR(info->st_mode);
}

std::optional<std::uint64_t> unix_millis(const std::timespec& time) {
  if (time.tv_sec < 0) return std::nullopt;
  // 1 s and 999,999,999 ns give 1000 + 999 = 1999.
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 +
         static_cast<std::uint64_t>(time.tv_nsec) / 1000000;
}

InputFile::InputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)) {
  if (fd_ < 0) {
    open_error_ = os_error_text(errno);
    return;
  }
  // The type of what was opened, not of what the name pointed to a moment earlier.
  struct stat info {};
  int flags = -1;
  if (::fstat(fd_, &info) != 0) {
    // The argument is built before `refuse` runs, so its close cannot overwrite the errno being
    // reported.
    refuse(os_error_text(errno));
  } else if (S_ISDIR(info.st_mode)) {
    // Opening a folder read-only succeeds on POSIX, so it has to be turned down here.
    refuse(os_error_text(EISDIR));
  } else if (!S_ISREG(info.st_mode)) {
    refuse("not a regular file");
  } else if ((flags = ::fcntl(fd_, F_GETFL)) < 0 ||
             ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Non-blocking only kept the open from waiting; a regular file's reads never wait.
    refuse(os_error_text(errno));
  } else {
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
}

void InputFile::refuse(std::string cause) {
  ::close(fd_);
  // Marks the file as not open and keeps the destructor from closing the descriptor a second time.
  fd_ = -1;
  open_error_ = std::move(cause);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t InputFile::read_some(char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace talvora
