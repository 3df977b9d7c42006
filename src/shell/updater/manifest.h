// The update manifest (latest.json) as the endpoints serve it:
//
//   {"version": "0.2.6", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/talvora", "signature": "…"}},
//    "notes_i18n": {"en": "…", "zh": "…"}}
//
// `version` is required and must be a semantic version; `notes` and `pub_date` are optional
// texts. `platforms` is read only when the version is newer than the running one: the entry for
// this machine must then exist, with an https `url` of the new executable and its minisign
// `signature` (the Base64 of the .minisig file, or the file's text itself). Other keys, such as
// `notes_i18n`, are kept in the raw object for the page.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"

namespace talvora::updater {

struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;  // pub_date
  std::optional<std::string> body;  // notes
  std::string url;
  std::string signature;
  nlohmann::json raw;  // the whole manifest as served
};

// The offer of `text` when its version is newer than `current_version`, nullopt when it is not
// newer, or an error that says what is wrong with the manifest.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view text,
                                                 std::string_view current_version,
                                                 std::string_view platform);

// This machine's key in `platforms`: "linux-" followed by the machine name of uname(2), e.g.
// "linux-x86_64" or "linux-aarch64".
std::string platform_key();

}  // namespace talvora::updater
