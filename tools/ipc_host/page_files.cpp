/*
 * Loads a folder into a map from request path to bytes and content type, then answers requests
 * from that map alone. Loading is all or nothing: one unreadable file or a listing error gives an
 * error instead of a partial map. The request handler and each body still being sent share
 * ownership of the finished map, which is const from then on, so connection threads read it
 * without a lock.
 */
#include "page_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace talvora::ipc_host {

namespace fs = std::filesystem;

namespace {

struct TypeByExtension {
  const char* extension;
  const char* content_type;
};

constexpr TypeByExtension kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
};

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // Only `in` is tested: inserting an empty file sets the fail bit on `bytes`, not on `in`, so an
  // empty file loads as an empty string.
  if (!in || in.bad()) return Error{"cannot read " + path.string()};
  return bytes.str();
}

}  // namespace

// Only the last extension counts and case matters: "/app.js.map" matches ".map", while "/APP.JS"
// falls through to the octet-stream default.
std::string page_content_type(const std::string& name) {
  auto extension = fs::path(name).extension().string();
  for (const auto& type : kTypes) {
    if (extension == type.extension) return type.content_type;
  }
  return "application/octet-stream";
}

Result<PageFiles> load_page_files(const std::string& dir) {
  PageFiles files;
  std::error_code error;
  const fs::path root(dir);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // The entry's own type: a link to a file outside the folder must not be served.
    if (!fs::is_regular_file(it->symlink_status(error))) continue;
    auto bytes = read_whole(it->path());
    if (!bytes) return Error{bytes.error()};
    // The key is relative to `root` with forward slashes: for `dir` "dist", "dist/assets/app.js"
    // becomes "/assets/app.js".
    auto path = "/" + it->path().lexically_relative(root).generic_string();
    files[path] = PageFile{std::move(bytes).value(), page_content_type(path)};
  }
  if (error) return Error{"cannot list " + dir + ": " + error.message()};
  if (auto index = files.find("/index.html"); index != files.end()) files["/"] = index->second;
  return files;
}

void serve_page_files(httplib::Server& server, std::shared_ptr<const PageFiles> files) {
  server.Get(".*", [files](const httplib::Request& request, httplib::Response& response) {
    auto found = files->find(request.path);
    if (found == files->end()) {
      response.status = 404;
      return;
    }
    const PageFile& file = found->second;
    response.set_header("Cache-Control", "no-store");
    if (file.bytes.empty()) {
      response.set_content("", file.content_type);
      return;
    }
    // A body of known length given through a provider is sent as it is: the library
    // compresses only bodies set as a whole.
    response.set_content_provider(
        file.bytes.size(), file.content_type,
        [files, &file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Runs after the handler has returned; the captured `files` keeps the map alive, and
          // with it the entry that `file` refers to.
          return sink.write(file.bytes.data() + offset, length);
        });
  });
}

}  // namespace talvora::ipc_host
