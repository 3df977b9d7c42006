// Writing parsed sources into the archive, and pruning sources that no longer exist.
//
// Each call opens its own connection and does all its work in one deferred transaction: on any
// failure the whole call is rolled back and the archive is left as it was before the call.
// A second writer on another connection waits up to the busy timeout and then fails with
// SQLite's busy message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/app_handle.h"
#include "records/records.h"
#include "records/result.h"

namespace talvora {

// Stores a batch: for every write, in order, its source state, and in place of whatever the
// archive held for that source, its session summary, a title row and one row per message whose
// normalised text is not blank. A session id already cached under another source moves to the
// source written. Returns the number of rows inserted into `messages` (title rows included),
// or SQLite's message with nothing stored.
Result<std::uint64_t> apply_cache_writes(const AppHandle& app, const std::vector<CacheWrite>& writes);

// Deletes the messages, summaries and states of every source whose key is not in
// `keep_source_keys` (keys compared byte for byte). Returns the number of summaries deleted,
// or SQLite's message with nothing deleted.
Result<std::uint64_t> prune_cache_rows(const AppHandle& app,
                                       const std::vector<std::string>& keep_source_keys);

}  // namespace talvora
