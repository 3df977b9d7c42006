// The archive's schema.
//
// Overview: the archive is a cache of what the interface's parsers made of each agent log
// source. Every row can be rebuilt by parsing the sources again, so there are no migrations:
// a file whose user_version is not kArchiveSchemaVersion is emptied and created afresh.
//
//   source_state   one row per parsed source, whether the parse succeeded or not
//     source_key TEXT PRIMARY KEY   the listed path or virtual path of the source
//     source_stamp, parser_version  what the source was parsed at
//     ok INTEGER (1/0), skipped_lines INTEGER
//     updated_at TEXT               epoch milliseconds of the writing batch
//   session_cache  one row per source that holds a session: its summary
//     source_key TEXT PRIMARY KEY, session_id TEXT UNIQUE (a session belongs to one source),
//     agent, title (in full), project, cwd, started_at, updated_at (the snapshot's sort key),
//     message_count, user_message_count, code_block_count, file_path, source_stamp,
//     parser_version, indexed_at (epoch milliseconds of the writing batch)
//   messages       the indexed texts: one row per message, plus one title row per session
//                  (message_id '', message_index -1, role 'title')
//     rowid INTEGER PRIMARY KEY AUTOINCREMENT  never reused: the index addresses rows by it
//   messages_fts   FTS5 external-content index over messages.text (unicode61, diacritics
//                  removed), kept in step by the triggers messages_ai / _ad / _au
//
// sessions and sessions_fts belong to an earlier layout; they are only ever dropped.
#pragma once

namespace talvora {

inline constexpr const char* kArchiveDropSql = R"sql(
DROP TABLE IF EXISTS messages_fts;
DROP TABLE IF EXISTS messages;
DROP TABLE IF EXISTS session_cache;
DROP TABLE IF EXISTS source_state;
DROP TABLE IF EXISTS sessions_fts;
DROP TABLE IF EXISTS sessions;
)sql";

inline constexpr const char* kArchiveSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS source_state (
  source_key     TEXT PRIMARY KEY,
  source_stamp   TEXT NOT NULL,
  parser_version INTEGER NOT NULL,
  ok             INTEGER NOT NULL,
  skipped_lines  INTEGER NOT NULL DEFAULT 0,
  updated_at     TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS session_cache (
  source_key         TEXT PRIMARY KEY,
  session_id         TEXT NOT NULL UNIQUE,
  agent              TEXT NOT NULL,
  title              TEXT NOT NULL,
  project            TEXT NOT NULL,
  cwd                TEXT NOT NULL,
  started_at         TEXT NOT NULL,
  updated_at         TEXT NOT NULL,
  message_count      INTEGER NOT NULL,
  user_message_count INTEGER NOT NULL,
  code_block_count   INTEGER NOT NULL DEFAULT 0,
  file_path          TEXT NOT NULL,
  source_stamp       TEXT NOT NULL,
  parser_version     INTEGER NOT NULL,
  indexed_at         TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_session_cache_updated ON session_cache(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_session_cache_agent ON session_cache(agent);
CREATE TABLE IF NOT EXISTS messages (
  rowid         INTEGER PRIMARY KEY AUTOINCREMENT,
  source_key    TEXT NOT NULL,
  session_id    TEXT NOT NULL,
  message_id    TEXT NOT NULL,
  message_index INTEGER NOT NULL,
  role          TEXT NOT NULL,
  text          TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_messages_source ON messages(source_key);
CREATE INDEX IF NOT EXISTS idx_messages_session ON messages(session_id);
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
  text,
  content='messages',
  content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER IF NOT EXISTS messages_ai AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, text) VALUES (new.rowid, new.text);
END;
CREATE TRIGGER IF NOT EXISTS messages_ad AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, text) VALUES ('delete', old.rowid, old.text);
END;
CREATE TRIGGER IF NOT EXISTS messages_au AFTER UPDATE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, text) VALUES ('delete', old.rowid, old.text);
  INSERT INTO messages_fts(rowid, text) VALUES (new.rowid, new.text);
END;
)sql";

}  // namespace talvora
