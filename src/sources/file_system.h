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

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int open_error() const { return open_error_; }
  // One read, retried when a signal interrupts it: the byte count, 0 at the end, or -1 with
  // errno set.
  ssize_t read_some(char* into, std::size_t size);

 private:
  int fd_ = -1;
  int open_error_ = 0;
};

}  // namespace talvora
