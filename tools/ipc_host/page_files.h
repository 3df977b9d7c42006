// The built page that the host serves beside the commands, read into memory once at start.
//
// The files go out exactly as they were built, uncompressed, as the desktop program hands them
// to its web view. The HTTP library would otherwise Brotli-compress every text file anew on
// each request (close to a second for the main script), and that cost, which the product never
// pays, would land in every browser figure.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <httplib.h>

#include "records/result.h"

namespace talvora::ipc_host {

struct PageFile {
  std::string bytes;
  std::string content_type;
};

// Request path ("/index.html", "/assets/app.js") to file. "/" is the folder's index.html.
using PageFiles = std::map<std::string, PageFile>;

// Reads every regular file below `dir`; links are not followed. Fails naming the file that
// cannot be read. A change to the folder afterwards is not seen until the host restarts.
Result<PageFiles> load_page_files(const std::string& dir);

// The content type served for a file name, by its extension.
std::string page_content_type(const std::string& name);

// Answers GET and HEAD for the loaded files, and 404 for any other path. Nothing outside the
// loaded set can be reached, whatever the path spells.
void serve_page_files(httplib::Server& server, std::shared_ptr<const PageFiles> files);

}  // namespace talvora::ipc_host
