// The JSON answers of the commands whose results are records, with the keys in the order the
// page reads them. `witness` is left out when an entry has none, `archiveRebuilt` when it is
// false; a score that is not finite is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/search.h"
#include "archive/snapshot.h"
#include "sources/discovery.h"

namespace talvora {

std::string to_json(const LogFileEntry& entry);
std::string to_json(const std::vector<LogFileEntry>& entries);
std::string to_json(const SessionSummary& summary);
std::string to_json(const SourceState& state);
std::string to_json(const CacheSnapshot& snapshot);
std::string to_json(const SearchHit& hit);
std::string to_json(const std::vector<SearchHit>& hits);

}  // namespace talvora
