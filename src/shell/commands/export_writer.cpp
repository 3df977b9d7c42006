#include "shell/commands/export_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "records/os_error.h"

namespace talvora {

namespace {

Error os_error(int code) { return Error{os_error_text(code)}; }

// True when `text` holds nothing but Unicode White_Space. A byte that is not UTF-8 counts as
// a visible character, so such a folder name is never taken for blank.
bool is_all_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

bool is_refused_filename(std::string_view name) {
  return name.empty() || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

std::string join_export_path(const std::string& dir, const std::string& filename) {
  if (!dir.empty() && dir.back() == '/') return dir + filename;
  return dir + "/" + filename;
}

// A fresh name in the target's folder, opened exclusively so two concurrent exports never
// share one. Short and fixed in form, so a long export name cannot make it too long. On failure
// `fd` is -1 and `code` holds the system's error number.
Result<std::string> create_temp_file(const std::string& dir, int& fd, int& code) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  code = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x%04x", random(), counter++ & 0xffffu);
    auto path = join_export_path(dir, std::string(".talvora-export-") + suffix + ".tmp");
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return path;
    code = errno;
    if (code != EEXIST) break;
  }
  return os_error(code);
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    auto written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (written == 0) return Error{"failed to write whole buffer"};
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

// Writes the temporary file whole and flushed, or removes it and reports why. A file system
// that cannot flush (EINVAL) is written without it.
Status write_temp_file(const std::string& temp_path, int fd, std::string_view content) {
  auto status = write_all(fd, content);
  if (status && ::fsync(fd) != 0 && errno != EINVAL) status = os_error(errno);
  if (::close(fd) != 0 && status) status = os_error(errno);
  if (!status) ::unlink(temp_path.c_str());
  return status;
}

// Writes over the existing target itself, for a folder where no new file can be made. Only a
// regular file that is the last component itself, not a link, is written: the export must land
// in the chosen folder, and opening a FIFO for writing would wait for a reader. Anything else,
// or a target that cannot be opened, answers `refusal` (why the temporary file failed).
Status write_in_place(const std::string& path, std::string_view content, const Error& refusal) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refusal;
  struct stat target {};
  if (::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) {
    ::close(fd);
    return refusal;
  }
  Status status = ::ftruncate(fd, 0) == 0 ? write_all(fd, content) : os_error(errno);
  if (status && ::fsync(fd) != 0 && errno != EINVAL) status = os_error(errno);
  if (::close(fd) != 0 && status) status = os_error(errno);
  return status;
}

// An export that replaces a file keeps that file's permission bits, as writing into it would.
void keep_permissions_of(const std::string& path, int fd) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
}

}  // namespace

Status check_export_target(const std::string& dir, const std::string& filename) {
  if (is_all_white_space(dir)) return Error{kInvalidExportFolder};
  if (is_refused_filename(filename)) return Error{kInvalidFilename};
  return ok_status();
}

Result<std::string> write_export_file(const std::string& dir, const std::string& filename,
                                      const std::string& content) {
  if (auto checked = check_export_target(dir, filename); !checked) return Error{checked.error()};

  // No system call can take a NUL: it would end the folder's name early, and the export would
  // be made in a folder the user never chose. Such a path is an invalid one.
  if (dir.find('\0') != std::string::npos) return os_error(EINVAL);

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return os_error(ec.value());

  auto path = join_export_path(dir, filename);
  int fd = -1;
  int code = 0;
  auto temp_path = create_temp_file(dir, fd, code);
  if (!temp_path) {
    // A folder the user may not create files in can still hold a target they may write. Only
    // then is the file written in place; on a full disk the temporary file fails too, and
    // truncating the old export there would lose it.
    Error refusal{temp_path.error()};
    if (code != EACCES && code != EPERM) return refusal;
    if (auto written = write_in_place(path, content, refusal); !written) return Error{written.error()};
    return path;
  }
  keep_permissions_of(path, fd);
  if (auto written = write_temp_file(temp_path.value(), fd, content); !written) {
    return Error{written.error()};
  }

  if (::rename(temp_path.value().c_str(), path.c_str()) != 0) {
    auto failure = os_error(errno);
    ::unlink(temp_path.value().c_str());
    return failure;
  }
  return path;
}

}  // namespace talvora
