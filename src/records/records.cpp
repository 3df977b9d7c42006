/*
 * Turns JSON into cache records, driven by one table of fields for each record type. A record may
 * come as an object, matched by key, or as an array, matched by position; both forms go through
 * the same table and the same field readers. The session and message fields of a write call the
 * public decoders, which come back to the shared record reader with their own tables. The first
 * fault ends the whole read, and its text is passed up unchanged, so a caller gets either complete
 * records or one error.
 */
#include "records/records.h"

#include <array>
#include <span>

#include "records/json_values.h"

namespace talvora {

namespace {

using nlohmann::json;

// How one declared field is read into its record. `read` returns the whole error text: scalar
// faults name the field, a nested record's own fault is passed on unchanged.
template <class R>
struct Field {
  const char* key;
  // Consulted for the object form only; in the array form the minimum length decides what may be
  // missing.
  bool required;
  Status (*read)(const json& value, R& record, const char* key);
};

Error field_error(const char* key, const std::string& cause) {
  return Error{std::string("field `") + key + "`: " + cause};
}

// The member is a template argument, so each instance is a plain function that fits Field::read.
template <class R, std::string R::*Member>
Status read_text(const json& value, R& record, const char* key) {
  auto text = read_json_string(value);
  if (!text) return field_error(key, text.error());
  record.*Member = std::move(text).value();
  return ok_status();
}

template <class R, std::int64_t R::*Member>
Status read_int(const json& value, R& record, const char* key) {
  auto number = read_json_int64(value);
  if (!number) return field_error(key, number.error());
  record.*Member = number.value();
  return ok_status();
}

Status read_ok_flag(const json& value, CacheWrite& record, const char* key) {
  auto flag = read_json_bool(value);
  if (!flag) return field_error(key, flag.error());
  record.ok = flag.value();
  return ok_status();
}

// The key goes unused because decode_cache_session words its own errors, naming the field or the
// nested one.
Status read_session_field(const json& value, CacheWrite& record, const char*) {
  auto session = decode_cache_session(value);
  if (!session) return Error{session.error()};
  record.session = std::move(session).value();
  return ok_status();
}

Status read_messages_field(const json& value, CacheWrite& record, const char*) {
  auto messages = decode_cached_messages(value);
  if (!messages) return Error{messages.error()};
  record.messages = std::move(messages).value();
  return ok_status();
}

using W = CacheWrite;
// The order is part of the format: an array's elements are matched to these entries by position,
// so a new entry anywhere but at the end shifts the others.
const std::array<Field<W>, 7> kWriteFields{{
    {"sourceKey", true, read_text<W, &W::source_key>},
    {"sourceStamp", true, read_text<W, &W::source_stamp>},
    {"parserVersion", true, read_int<W, &W::parser_version>},
    {"ok", true, read_ok_flag},
    {"skippedLines", false, read_int<W, &W::skipped_lines>},
    // Required in the array form only (null is allowed there); see kWriteArrayMinimum.
    {"session", false, read_session_field},
    {"messages", false, read_messages_field},
}};
// In the array form only the trailing `messages` may be left off.
constexpr std::size_t kWriteArrayMinimum = 6;

using S = CacheSession;
// `codeBlockCount` may be missing from an object, but an array must still hold an element for it,
// since the minimum passed for sessions is the full table size.
const std::array<Field<S>, 11> kSessionFields{{
    {"sessionId", true, read_text<S, &S::session_id>},
    {"agent", true, read_text<S, &S::agent>},
    {"title", true, read_text<S, &S::title>},
    {"project", true, read_text<S, &S::project>},
    {"cwd", true, read_text<S, &S::cwd>},
    {"startedAt", true, read_text<S, &S::started_at>},
    {"updatedAt", true, read_text<S, &S::updated_at>},
    {"messageCount", true, read_int<S, &S::message_count>},
    {"userMessageCount", true, read_int<S, &S::user_message_count>},
    {"codeBlockCount", false, read_int<S, &S::code_block_count>},
    {"filePath", true, read_text<S, &S::file_path>},
}};

using M = CachedMessage;
const std::array<Field<M>, 4> kMessageFields{{
    {"messageId", true, read_text<M, &M::message_id>},
    {"messageIndex", true, read_int<M, &M::message_index>},
    {"role", true, read_text<M, &M::role>},
    {"text", true, read_text<M, &M::text>},
}};

// An object is read by key: its keys come in ascending byte order (the parser's map), unknown
// keys are skipped, and only after all of them is a missing required field reported, the first
// in declared order.
template <class R>
Result<R> read_object(const json& object, std::span<const Field<R>> fields) {
  // Optional fields that the input lacks keep the value that the record type starts with.
  R record;
  // Indexed like `fields`, so a table may have at most 16 entries; the longest here has 11.
  std::array<bool, 16> seen{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].key) continue;
      // A bad value wins over a missing field: {"ok": 1, "messages": 5} reports `messages`, which
      // sorts first, and not the absent `sourceKey`.
      if (auto status = fields[i].read(value, record, fields[i].key); !status) return Error{status.error()};
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return Error{std::string("missing field `") + fields[i].key + "`"};
  }
  return record;
}

// An array is read by position: elements in order, then its length.
template <class R>
Result<R> read_array(const json& array, std::span<const Field<R>> fields, std::size_t minimum,
                     const char* name) {
  R record;
  const std::size_t count = array.size();
  // Bounded by both sizes, so surplus elements are never read. A bad element is reported before a
  // wrong length: [1] read as a CacheWrite complains about `sourceKey`, not about the length 1.
  for (std::size_t i = 0; i < count && i < fields.size(); ++i) {
    if (auto status = fields[i].read(array[i], record, fields[i].key); !status) return Error{status.error()};
  }
  // Gives "6 or 7" for a CacheWrite and "4" for a CachedMessage.
  const std::string expected = minimum == fields.size()
                                   ? std::to_string(minimum)
                                   : std::to_string(minimum) + " or " + std::to_string(fields.size());
  // Five good elements for a CacheWrite end here with "invalid length 5, expected CacheWrite as an
  // array of 6 or 7 elements".
  if (count < minimum) {
    return Error{"invalid length " + std::to_string(count) + ", expected " + name + " as an array of " +
                 expected + " elements"};
  }
  if (count > fields.size()) {
    return Error{"invalid length " + std::to_string(count) + ", " + name + " as an array is too long (" +
                 expected + " elements expected)"};
  }
  return record;
}

template <class R>
Result<R> read_record(const json& value, std::span<const Field<R>> fields, std::size_t array_minimum,
                      const char* name) {
  if (value.is_object()) return read_object(value, fields);
  if (value.is_array()) return read_array(value, fields, array_minimum, name);
  return Error{"invalid type: " + describe_json_value(value) + ", expected " + name +
               " as an object or an array"};
}

}  // namespace

Result<CacheWrite> decode_cache_write(const json& write) {
  // The record type is spelled out because it cannot be deduced through the conversion from array
  // to span.
  return read_record<CacheWrite>(write, kWriteFields, kWriteArrayMinimum, "CacheWrite");
}

Result<std::optional<CacheSession>> decode_cache_session(const json& session) {
  // Null is a success that holds no session, distinct from an error.
  if (session.is_null()) return std::optional<CacheSession>{};
  // Tested here although read_record would refuse the same types, so that the text names the field
  // and mentions null as a choice.
  if (!session.is_object() && !session.is_array()) {
    return Error{"field `session`: invalid type: " + describe_json_value(session) +
                 ", expected CacheSession as an object, an array or null"};
  }
  auto record = read_record<CacheSession>(session, kSessionFields, kSessionFields.size(), "CacheSession");
  if (!record) return Error{record.error()};
  return std::optional<CacheSession>(std::move(record).value());
}

Result<std::vector<CachedMessage>> decode_cached_messages(const json& messages) {
  if (!messages.is_array()) {
    return Error{"field `messages`: invalid type: " + describe_json_value(messages) +
                 ", expected an array of CachedMessage"};
  }
  std::vector<CachedMessage> out;
  out.reserve(messages.size());
  for (const auto& element : messages) {
    auto message = read_record<CachedMessage>(element, kMessageFields, kMessageFields.size(), "CachedMessage");
    // One bad message discards those already decoded.
    if (!message) return Error{message.error()};
    out.push_back(std::move(message).value());
  }
  return out;
}

Result<std::vector<CacheWrite>> read_cache_writes(const json& writes) {
  if (!writes.is_array()) {
    return Error{"invalid type: " + describe_json_value(writes) + ", expected an array of CacheWrite"};
  }
  std::vector<CacheWrite> out;
  out.reserve(writes.size());
  // An empty array skips the loop and gives an empty list, not an error.
  for (const auto& element : writes) {
    auto write = decode_cache_write(element);
    if (!write) return Error{write.error()};
    out.push_back(std::move(write).value());
  }
  return out;
}

}  // namespace talvora
