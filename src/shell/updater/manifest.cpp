/*
 * Decides from a manifest's text whether there is an update for this machine, and gathers what is
 * needed to download and verify it. read_manifest goes from the outside in: JSON, then versions,
 * then the optional texts, then the platform's entry. It returns as soon as the version turns out
 * not to be newer, so faults in the later fields matter only for a real update.
 */
#include "shell/updater/manifest.h"

#include <sys/utsname.h>

#include "shell/updater/version.h"

namespace talvora::updater {

namespace {

using nlohmann::json;

Error invalid(const std::string& cause) { return Error{"invalid update manifest: " + cause}; }

// An optional text field: absent and null give nullopt; any other type is refused.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid(std::string("\"") + key + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// `where` is put in front of the key in messages, so it is either empty or ends in a space. Unlike
// in optional_text, null is refused, as not being a string.
Result<std::string> required_text(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return invalid(where + "has no \"" + key + "\"");
  if (!it->is_string()) return invalid(where + "\"" + key + "\" is not a string");
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_manifest(std::string_view text,
                                                 std::string_view current_version,
                                                 std::string_view platform) {
  // The false turns off exceptions: bad input gives a discarded value, which has to be tested
  // before any other use.
  json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded()) return invalid("not JSON");
  if (!manifest.is_object()) return invalid("not a JSON object");

  auto version_text = required_text(manifest, "version", "");
  if (!version_text) return Error{version_text.error()};
  auto offered = parse_version(version_text.value());
  if (!offered) return invalid("\"" + version_text.value() + "\" is not a semantic version");
  auto current = parse_version(current_version);
  // Worded without "invalid update manifest", because here the running program's version is at
  // fault and not the served text.
  if (!current) {
    return Error{"cannot compare versions: the running version \"" + std::string(current_version) +
                 "\" is not a semantic version"};
  }
  // An equal version is no update either: 0.2.6 offered to a running 0.2.6 or 0.3.0 gives nullopt.
  if (compare_versions(*offered, *current) <= 0) return std::optional<UpdateOffer>();

  auto notes = optional_text(manifest, "notes");
  if (!notes) return Error{notes.error()};
  auto date = optional_text(manifest, "pub_date");
  if (!date) return Error{date.error()};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return invalid("\"platforms\" is missing or not an object");
  }
  auto entry = platforms->find(platform);
  // The manifest may be perfectly valid and just not serve this machine, so this error does not
  // call it invalid.
  if (entry == platforms->end()) {
    return Error{"the update " + version_text.value() + " has no download for " +
                 std::string(platform)};
  }
  std::string where = "the entry " + std::string(platform) + " ";
  if (!entry->is_object()) return invalid(where + "is not an object");
  auto url = required_text(*entry, "url", where);
  if (!url) return Error{url.error()};
  // Offering what cannot be downloaded would only fail later, in front of the user.
  if (!url.value().starts_with("https://"))
    return invalid(where + "\"url\" is not an https address");
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return Error{signature.error()};

  UpdateOffer offer;
  // The texts are moved only now because the error messages above still used them. The manifest
  // can be moved last without harm to url and signature, which are copies, but `platforms` and
  // `entry` point into it and must not be used afterwards.
  offer.version = std::move(version_text).value();
  offer.date = std::move(date).value();
  offer.body = std::move(notes).value();
  offer.url = std::move(url).value();
  offer.signature = std::move(signature).value();
  offer.raw = std::move(manifest);
  return std::optional<UpdateOffer>(std::move(offer));
}

std::string platform_key() {
  struct utsname name {};
  // The fallback still yields a key, so read_manifest reports a missing download for
  // "linux-unknown" unless the manifest lists that name.
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

}  // namespace talvora::updater
