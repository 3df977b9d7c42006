// The few file-system facts that discovery and the reader need, read straight from POSIX so
// that every failure can be dropped or reported exactly where it happens.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/os_error.h"

namespace talvora {

struct FolderEntry {
  std::string name;
  unsigned char type;  // a dirent DT_* value; DT_UNKNOWN when the system did not say
};

// The entries of `folder` in the order the system lists them, "." and ".." left out; none
// when the folder cannot be opened. A listing that fails midway keeps what it read.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// Metadata following links; none when it cannot be read.
std::optional<struct stat> stat_following(const std::filesystem::path& path);

bool is_existing_folder(const std::filesystem::path& path);
// Metadata readable (following links) and not a folder.
bool is_existing_file(const std::filesystem::path& path);

// Milliseconds since the Unix epoch, remainder dropped; none before the epoch.
std::optional<std::uint64_t> unix_millis(const std::timespec& time);

// A regular file opened for reading, closed when the object goes. The last component of the
// path is never followed as a link, and the open itself never waits: a FIFO, a device or a
// socket named like a log would otherwise hold the reading thread for good, or hand out
// bytes without end. Links in the folders above the file are followed as usual.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Why the file is not open: the system's text, or "not a regular file".
  const std::string& open_error() const { return open_error_; }
  // The length of the open file when it was opened.
  std::uint64_t size() const { return size_; }
  // One read, retried when a signal interrupts it: the byte count, 0 at the end, or -1 with
  // errno set.
  ssize_t read_some(char* into, std::size_t size);

 private:
  void refuse(std::string cause);

  int fd_ = -1;
  std::string open_error_;
  std::uint64_t size_ = 0;
};

}  // namespace talvora
