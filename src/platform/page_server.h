// Serving the embedded page, independent of the web view: a request path in, a response as
// plain data out. Only the six paths of the table exist; everything else is "not found".
// The web view's scheme handler (web_context.cpp) only translates these responses.
//
// Thread safety: the functions only read the constant table; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/page_files.h"

namespace talvora::platform {

struct PageResponse {
  int status = 200;  // 200, or 404 for a path outside the table, 500 for a damaged file
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy sent with the document: `base_policy` followed by a script-src of 'self' and the
// three scripts' digests. 'self' keeps the module script and the worker loadable (a hash
// source does not admit a script fetched by URL, nor a worker); the digests add nothing for
// those files and otherwise admit only an inline script byte-equal to one of them.
std::string page_policy(std::string_view base_policy, const PageFileTable& table);

// The response for `path` (the request's path without query or fragment).
PageResponse serve_page_file(const PageFileTable& table, std::string_view path,
                             std::string_view policy);

// The table entry served at `path`, or null.
const PageFile* find_page_file(const PageFileTable& table, std::string_view path);

}  // namespace talvora::platform
