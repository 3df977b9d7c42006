// Build-time generator of the C++ sources that carry files inside the program.
//
//   embed_files page DIST OUT.cpp        the page's six built files, Brotli-compressed, with
//                                        their served paths, MIME types and SHA-256 digests
//   embed_files blobs OUT.cpp SYM=FILE…  plain byte arrays (configuration, icons, scripts)
//
// The page's digests are taken from the very bytes that are embedded, so the policy that the
// shell serves with index.html always matches the scripts it serves.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "embed/sha256_base64.h"

namespace fs = std::filesystem;

namespace {

using talvora::embed::sha256_base64;

struct PageKind {
  const char* role;       // the generated constant's role, for the build's own error texts
  const char* folder;     // "" for the top folder, "assets" below it
  const char* prefix;     // the name, or the name before the content hash
  const char* suffix;     // the ending after the content hash ("" for fixed names)
  const char* mime;
};

// The page's build gives exactly one file of each kind; nothing else may be served.
constexpr PageKind kKinds[] = {
    {"document", "", "index.html", "", "text/html; charset=utf-8"},
    {"theme script", "", "theme-init.js", "", "text/javascript; charset=utf-8"},
    {"logo", "", "logo.png", "", "image/png"},
    {"stylesheet", "assets", "index-", ".css", "text/css; charset=utf-8"},
    {"main script", "assets", "index-", ".js", "text/javascript; charset=utf-8"},
    {"worker script", "assets", "parser.worker-", ".js", "text/javascript; charset=utf-8"},
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed_files: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool matches(const PageKind& kind, const std::string& folder, const std::string& name) {
  if (folder != kind.folder) return false;
  if (*kind.suffix == '\0') return name == kind.prefix;
  std::string prefix = kind.prefix, suffix = kind.suffix;
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  // The build's content hash holds no dot, so a name such as "index-a.min.js" is no kind.
  std::string hash = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return hash.find('.') == std::string::npos && hash.find('/') == std::string::npos;
}


std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string byte_array(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 5 + 8);
  char cell[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%u,", static_cast<unsigned char>(bytes[i]));
    out += cell;
    if (i % 24 == 23) out += '\n';
  }
  return out;
}

// A string literal of any bytes: every byte as a three-digit octal escape, so no following
// character can extend an escape.
std::string byte_literal(const std::string& bytes) {
  std::string out = "\"";
  char cell[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(cell, sizeof cell, "\\%03o", static_cast<unsigned char>(bytes[i]));
    out += cell;
    if (i % 32 == 31) out += "\"\n\"";
  }
  return out + "\"";
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_output(const fs::path& out_path, const std::string& text) {
  // Written beside the target and renamed, so an interrupted build leaves no half file.
  fs::path temp = out_path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + temp.string());
    out << text;
    if (!out) fail("cannot write " + temp.string());
  }
  fs::rename(temp, out_path);
}

struct Found {
  fs::path file;
  std::string served_path;
};

std::vector<Found> collect_page(const fs::path& dist) {
  std::vector<std::optional<Found>> found(std::size(kKinds));
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory()) continue;
    fs::path relative = fs::relative(it->path(), dist);
    std::string folder = relative.parent_path().generic_string();
    std::string name = relative.filename().string();
    size_t kind = std::size(kKinds);
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      if (matches(kKinds[k], folder, name)) kind = k;
    }
    if (kind == std::size(kKinds)) {
      fail("unexpected file in the page's build: " + relative.generic_string() +
           " (expected exactly index.html, theme-init.js, logo.png, assets/index-*.css, "
           "assets/index-*.js and assets/parser.worker-*.js)");
    }
    if (found[kind]) {
      fail("the page's build holds two " + std::string(kKinds[kind].role) + " files: " +
           found[kind]->served_path + " and /" + relative.generic_string());
    }
    found[kind] = Found{it->path(), "/" + relative.generic_string()};
  }
  if (ec) fail("cannot list " + dist.string() + ": " + ec.message());
  std::vector<Found> result;
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    if (!found[k]) {
      fail("the page's build in " + dist.string() + " has no " + kKinds[k].role +
           " (run `npm run build` in ui/)");
    }
    result.push_back(*found[k]);
  }
  return result;
}

int embed_page(const fs::path& dist, const fs::path& out_path) {
  std::vector<Found> files = collect_page(dist);
  std::ostringstream out;
  out << "// Generated by embed_files from the page's build; do not edit.\n"
         "#include \"platform/page_files.h\"\n\nnamespace talvora::platform {\nnamespace {\n";
  std::vector<std::string> digests(std::size(kKinds));
  for (size_t k = 0; k < files.size(); ++k) {
    std::string plain = read_file(files[k].file);
    digests[k] = sha256_base64(plain);
    out << "// " << files[k].served_path << "\nconst unsigned char kFile" << k << "[] = {\n"
        << byte_array(brotli(plain)) << "};\nconstexpr std::size_t kPlainSize" << k << " = "
        << plain.size() << ";\n";
  }
  out << "const PageFile kFiles[] = {\n";
  for (size_t k = 0; k < files.size(); ++k) {
    out << "  {" << quoted(files[k].served_path) << ", " << quoted(kKinds[k].mime) << ", {kFile"
        << k << ", sizeof kFile" << k << "}, kPlainSize" << k << ", " << quoted(digests[k])
        << "},\n";
  }
  // Kinds 1, 5 and 4: the theme script, the worker script and the main script, in this order.
  out << "};\n}  // namespace\n\nconst PageFileTable& embedded_page_files() {\n"
         "  static const PageFileTable table{kFiles, {"
      << quoted(digests[1]) << ", " << quoted(digests[5]) << ", " << quoted(digests[4])
      << "}};\n  return table;\n}\n\n}  // namespace talvora::platform\n";
  write_output(out_path, out.str());
  return 0;
}

int embed_blobs(const fs::path& out_path, int count, char** entries) {
  std::ostringstream out;
  out << "// Generated by embed_files; do not edit.\n#include <cstddef>\n#include <string_view>\n\n"
         "namespace talvora::embedded {\n";
  for (int i = 0; i < count; ++i) {
    std::string entry = entries[i];
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) fail("expected SYMBOL=FILE, got " + entry);
    std::string symbol = entry.substr(0, eq);
    std::string bytes = read_file(entry.substr(eq + 1));
    // The literal's own trailing NUL, not counted, lets text blobs go to C APIs as they are.
    out << "extern const std::string_view " << symbol << ";\nconst std::string_view " << symbol
        << "{" << byte_literal(bytes) << ", " << bytes.size() << "};\n";
  }
  out << "}  // namespace talvora::embedded\n";
  write_output(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "page" && argc == 4) return embed_page(argv[2], argv[3]);
  if (mode == "blobs" && argc >= 3) return embed_blobs(argv[2], argc - 3, argv + 3);
  std::cerr << "usage: embed_files page DIST OUT.cpp | embed_files blobs OUT.cpp SYMBOL=FILE...\n";
  return 2;
}
