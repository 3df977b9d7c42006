// The sessions of the Copilot and OpenCode stores as sources. A store that is missing, cannot
// be opened or cannot be queried lists nothing; a row with unusable values is skipped.
#include "sources/store_listing.h"

#include <cstdlib>

#include "sources/file_system.h"
#include "sources/store_readers.h"

namespace talvora {
namespace {

// The row readers fetch by index, so the id must stay column 0 and the update column 1, here and
// in the other two listings.
constexpr const char* OPENCODE_LISTING =
    "SELECT id, time_updated FROM session WHERE time_archived IS NULL ORDER BY time_updated DESC";
// Stores written before sessions could be archived have no `time_archived` column.
constexpr const char* OPENCODE_LISTING_FALLBACK =
    "SELECT id, time_updated FROM session ORDER BY time_updated DESC";
// A session never updated is stamped with its creation time, but sorts last: SQLite puts NULL at
// the end of a descending order.
constexpr const char* COPILOT_LISTING =
    "SELECT id, COALESCE(updated_at, created_at) FROM sessions ORDER BY updated_at DESC";

// The order of the candidates is their preference. A FIFO or device also passes this test; opening
// the store is what turns it down.
std::optional<std::filesystem::path> first_existing_file(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

struct StoreRow {
  std::string id;
  std::string update;  // the stamp's text after "v:"
};

// A NULL time counts as 0 and gives the stamp "v:0"; a time of another storage class, or an id
// that is not UTF-8 text, drops the row.
std::optional<StoreRow> read_opencode_session_row(const Statement& row) {
  auto id = store_text(row, 0);
  auto update = store_integer_or_zero(row, 1);
  if (!id || !update) return std::nullopt;
  return StoreRow{std::move(id).value(), std::to_string(update.value())};
}

// Here the update is text and enters the stamp unchanged; with both times NULL it is empty and the
// stamp is just "v:".
std::optional<StoreRow> read_copilot_session_row(const Statement& row) {
  auto id = store_text(row, 0);
  auto update = store_text_or_empty(row, 1);
  if (!id || !update) return std::nullopt;
  return StoreRow{std::move(id).value(), std::move(update).value()};
}

// Runs a prepared listing and turns each usable row into an entry. A failed step ends the
// listing with what was read so far.
template <class ReadRow>
std::vector<LogFileEntry> list_rows(Statement& statement, ReadRow read_row,
                                    std::string_view agent, std::string_view prefix,
                                    const std::optional<std::string>& witness) {
  std::vector<LogFileEntry> entries;
  for (auto step = statement.step(); step && step.value(); step = statement.step()) {
    if (auto row = read_row(statement)) {
      entries.push_back({std::string(agent), std::string(prefix) + row->id, "v:" + row->update,
                         witness});
    }
  }
  return entries;
}

std::optional<std::string> witness_of(const std::optional<std::filesystem::path>& store) {
  return store ? store_file_stamp(*store) : std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> copilot_store_path() {
  return first_existing_file({home_dir() / ".copilot" / "session-store.db"});
}

std::optional<std::filesystem::path> opencode_store_path() {
  const std::filesystem::path home = home_dir();
  std::vector<std::filesystem::path> candidates;
  // Comes first, so a store under this folder wins over those under the home folder.
  if (const char* data_home = std::getenv("XDG_DATA_HOME")) {
    candidates.push_back(std::filesystem::path(data_home) / "opencode" / "opencode.db");
  }
  candidates.push_back(home / ".local" / "share" / "opencode" / "opencode.db");
  candidates.push_back(home / "AppData" / "Local" / "opencode" / "opencode.db");
  candidates.push_back(home / "Library" / "Application Support" / "opencode" / "opencode.db");
  return first_existing_file(candidates);
}

std::vector<LogFileEntry> list_opencode_sessions() {
  // Taken before the rows are read: a write to the store file in between leaves an older witness
  // beside newer rows, not a newer witness beside older rows.
  const auto witness = witness_of(opencode_store_path());
  auto store = open_opencode_store();
  if (!store) return {};
  auto statement = store->prepare(OPENCODE_LISTING);
  // Any failure to compile leads here, not just the missing column; if the cause lies elsewhere,
  // this one fails too and nothing is listed.
  if (!statement) statement = store->prepare(OPENCODE_LISTING_FALLBACK);
  if (!statement) return {};
  // The rows are consumed while `store` is still alive, as the statement must not outlive its
  // connection; the entries own their text.
  return list_rows(statement.value(), read_opencode_session_row, "opencode", "opencode://",
                   witness);
}

std::vector<LogFileEntry> list_copilot_sessions() {
  const auto witness = witness_of(copilot_store_path());
  auto path = copilot_store_path();
  if (!path) return {};
  auto store = StoreConnection::open_read_only(*path);
  if (!store) return {};
  auto statement = store.value().prepare(COPILOT_LISTING);
  if (!statement) return {};
  return list_rows(statement.value(), read_copilot_session_row, "copilot", "copilot://", witness);
}

}  // namespace talvora
