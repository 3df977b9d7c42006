// UTF-8 checks and the text forms of paths. File names on this system are bytes; a name that
// is not valid UTF-8 is shown with U+FFFD in place of each ill-formed part and never matches a
// name test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The whole path as text (ill-formed parts replaced).
std::string path_text(const std::filesystem::path& path);

// The file name when it is valid UTF-8; none otherwise.
std::optional<std::string> name_text(const std::filesystem::path& path);

std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace talvora
