/*
 * Looks a request path up in the embedded table, unpacks the file for that request and wraps it
 * with its headers. Failures become plain-text responses with a 404 or 500 status, so the caller
 * has a response to send in every case.
 */
#include "platform/page_server.h"

#include "platform/brotli_text.h"

namespace talvora::platform {

namespace {

constexpr std::string_view kDocumentPath = "/index.html";

PageResponse error_response(int status, std::string text) {
  PageResponse response;
  response.status = status;
  response.mime = "text/plain; charset=utf-8";
  response.body = std::move(text);
  return response;
}

}  // namespace

// The base policy must not carry its own script-src: browsers honour the first directive of a name
// and ignore later ones, which would drop the digests appended here.
std::string page_policy(std::string_view base_policy, const PageFileTable& table) {
  std::string policy(base_policy);
  policy += "; script-src 'self'";
  for (std::string_view digest : table.script_digests) {
    policy += " 'sha256-";
    policy += digest;
    policy += "'";
  }
  return policy;
}

// The match is exact and case-sensitive. The pointer refers into the table's own storage.
const PageFile* find_page_file(const PageFileTable& table, std::string_view path) {
  for (const PageFile& file : table.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

PageResponse serve_page_file(const PageFileTable& table, std::string_view path,
                             std::string_view policy) {
  const PageFile* file = find_page_file(table, path);
  if (file == nullptr) return error_response(404, "not found: " + std::string(path));
  auto plain = brotli_decompress(file->compressed, file->plain_size);
  if (!plain) return error_response(500, plain.error());
  PageResponse response;
  response.mime = std::string(file->mime);
  response.body = std::move(plain).value();
  // Only the document carries the policy, since it governs what that page may load.
  if (path == kDocumentPath) {
    response.headers.emplace_back("Content-Security-Policy", std::string(policy));
  }
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace talvora::platform
