/*
 * Fills one table with lambdas that pass their arguments on to the archive, source and export
 * functions, so that commands reach them only through the table.
 */
#include "shell/commands/command_bodies.h"

#include "archive/cache_writer.h"
#include "shell/commands/export_writer.h"
#include "sources/source_reader.h"

namespace talvora {

const CommandBodies& real_command_bodies() {
  // Built once, on the first call, and the language makes that safe when several pool threads
  // arrive together. The initializers must keep the order in which CommandBodies declares its
  // members; one left out would be an empty std::function, which throws when called.
  static const CommandBodies bodies{
      .discover_log_sources = [] { return talvora::discover_log_sources(); },
      .read_cache_snapshot = [](const AppHandle& app) { return talvora::read_cache_snapshot(app); },
      .apply_cache_writes =
          [](const AppHandle& app, const std::vector<CacheWrite>& writes) {
            return talvora::apply_cache_writes(app, writes);
          },
      .prune_cache_rows =
          [](const AppHandle& app, const std::vector<std::string>& keep) {
            return talvora::prune_cache_rows(app, keep);
          },
      .search_message_index =
          [](const AppHandle& app, const std::string& query, std::optional<std::int64_t> limit) {
            return talvora::search_message_index(app, query, limit);
          },
      .write_export_file =
          [](const std::string& dir, const std::string& filename, const std::string& content) {
            return talvora::write_export_file(dir, filename, content);
          },
      .read_log_source = [](const std::string& path) { return talvora::read_log_source(path); },
  };
  return bodies;
}

}  // namespace talvora
