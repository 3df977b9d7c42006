/*
 * Builds the application context from two JSON texts and the caller's page-file table.
 * generate_app_context passes the embedded texts to read_app_context, which parses both, has
 * read_capability check the second, then copies the configuration's keys inside one try block.
 * Malformed text shows up as a discarded value and a bad key as an exception; both end as an
 * Error, so a partly filled context is never returned.
 */
#include "shell/app_context.h"

#include <nlohmann/json.hpp>

#include "shell/embedded_files.h"

namespace talvora {

namespace {

using nlohmann::json;

// Reads one key of the configuration with the JSON library, which throws on a missing key or a
// wrong type; read_app_context turns that into the error that names the key.
template <class T>
T get(const json& object, const char* key) {
  return object.at(key).get<T>();
}

MainWindowConfig read_window(const json& window) {
  MainWindowConfig config;
  config.label = get<std::string>(window, "label");
  config.page = get<std::string>(window, "page");
  // The JSON library's conversion to int drops a fraction, so 800.5 would be stored as 800.
  config.width = get<int>(window, "width");
  config.height = get<int>(window, "height");
  config.min_width = get<int>(window, "minWidth");
  config.min_height = get<int>(window, "minHeight");
  config.decorations = get<bool>(window, "decorations");
  config.resizable = get<bool>(window, "resizable");
  return config;
}

}  // namespace

Result<AppContext> read_app_context(std::string_view config_json,
                                    std::string_view capability_json,
                                    const platform::PageFileTable& page_files) {
  // The third argument turns parse exceptions off, so this call can stand outside the try block
  // below. A text such as [1] parses but is refused for not being an object.
  json config = json::parse(config_json, nullptr, false);
  if (config.is_discarded() || !config.is_object()) {
    return Error{"invalid configuration: not a JSON object"};
  }
  json capability_data = json::parse(capability_json, nullptr, false);
  if (capability_data.is_discarded()) return Error{"invalid capability: not JSON"};
  auto capability = read_capability(capability_data);
  if (!capability) return Error{capability.error()};

  AppContext context;
  try {
    context.product_name = get<std::string>(config, "productName");
    context.version = get<std::string>(config, "version");
    context.identifier = get<std::string>(config, "identifier");
    context.package_name = get<std::string>(config, "packageName");
    context.description = get<std::string>(config, "description");
    context.main_window = read_window(config.at("window"));
    context.policy = get<std::string>(config.at("security"), "csp");
    const json& updater = config.at("updater");
    context.updater.endpoints = get<std::vector<std::string>>(updater, "endpoints");
    context.updater.pubkey = get<std::string>(updater, "pubkey");
  } catch (const json::exception& error) {
    return Error{std::string("invalid configuration: ") + error.what()};
  }
  context.capability = std::move(capability).value();
  context.icon_png = embedded::kIcon128;
  // Only the address is kept, so the table must outlive the context and its copies.
  context.page_files = &page_files;
  return context;
}

Result<AppContext> generate_app_context(const platform::PageFileTable& page_files) {
  return read_app_context(embedded::kAppConfig, embedded::kCapability, page_files);
}

}  // namespace talvora
