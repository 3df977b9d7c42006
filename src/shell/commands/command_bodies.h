// The bodies that the commands run on the blocking pool, gathered in one table so tests can put
// a body that throws or waits in place of a real one. The program always runs the real ones:
// a CommandContext without a table of its own uses real_command_bodies().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/app_handle.h"
#include "archive/search.h"
#include "archive/snapshot.h"
#include "records/records.h"
#include "records/result.h"
#include "sources/discovery.h"

namespace talvora {

struct CommandBodies {
  std::function<std::vector<LogFileEntry>()> discover_log_sources;
  std::function<Result<CacheSnapshot>(const AppHandle&)> read_cache_snapshot;
  std::function<Result<std::uint64_t>(const AppHandle&, const std::vector<CacheWrite>&)>
      apply_cache_writes;
  std::function<Result<std::uint64_t>(const AppHandle&, const std::vector<std::string>&)>
      prune_cache_rows;
  std::function<Result<std::vector<SearchHit>>(const AppHandle&, const std::string&,
                                               std::optional<std::int64_t>)>
      search_message_index;
  std::function<Result<std::string>(const std::string& dir, const std::string& filename,
                                    const std::string& content)>
      write_export_file;
  std::function<Result<std::string>(const std::string&)> read_log_source;
};

const CommandBodies& real_command_bodies();

}  // namespace talvora
