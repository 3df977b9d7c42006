// Writes one export file that the page built, into a folder the user chose. It is the only
// place where the program writes outside its own archive.
//
// Blocking; calls share nothing, so any number may run at once. Two calls naming the same file
// race and the last rename wins; neither leaves a mixture of both behind.
#pragma once

#include <string>

#include "records/result.h"

namespace talvora {

inline constexpr const char* kInvalidExportFolder = "invalid export folder";
inline constexpr const char* kInvalidFilename = "invalid filename";

// Checks `dir` (blank after trimming Unicode White_Space: "invalid export folder") and then
// `filename` (empty, or holding "/", "\", ":", ".." or NUL: "invalid filename"); creates `dir`
// with its missing parents; writes `content` byte for byte to `dir` + "/" + `filename` (no
// second separator when `dir` already ends in one) and returns that path.
//
// The text goes to a temporary file in the same folder that is then renamed over the target,
// so an existing export is either replaced whole (keeping its permission bits) or left as it
// was. In a folder where the user may not create files, an existing regular file that they may
// write is written in place instead (truncated, then written; a failure there can leave it
// partly written). Nothing is created when a check fails. A failure of the file system returns
// the system's message + " (os error N)"; the temporary file is removed again.
Result<std::string> write_export_file(const std::string& dir, const std::string& filename,
                                      const std::string& content);

// The two checks alone, in the order write_export_file applies them.
Status check_export_target(const std::string& dir, const std::string& filename);

}  // namespace talvora
