// What every command shares: its table entry (name, arguments, body), the
// context a body runs with, and the one way a body reaches the library
// connection.
//
// Lock discipline, kept by construction: a body never names db_mutex; it
// calls with_db, which holds the lock only while its work runs and hands back
// plain values. The answer is written from those values after with_db has
// returned, so db is never held while a reply is written, start_scan or
// set_faces_active is called (both take db themselves), or a font file is
// read. Work that enters the activation table does so inside with_db, so db
// always comes first.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/arguments.h"
#include "app/state/app_handle.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

// A body's reply: the JSON text of its result, or the rejection text.
using Reply = glyphbase::Result<std::string>;

struct CommandContext {
  const AppHandlePtr& app;  // handed to start_scan by the folder commands
  AppState& state;
  const Arguments& args;  // in the order of the command's ArgSpec table
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;  // read in this order before the body runs
  Reply (*body)(CommandContext& context);
};

// Runs `work(connection)` under the db lock and returns what it returns (a
// Result<T> or a Status), with the lock already released. "the library is not
// open" when the state has no connection.
template <class Work>
auto with_db(AppState& state, Work&& work) -> std::invoke_result_t<Work, glyphbase::Connection&> {
  std::lock_guard<std::mutex> lock(state.db_mutex);
  if (!state.db) return glyphbase::Error{"the library is not open"};
  return std::forward<Work>(work)(*state.db);
}

// A Reply from a result: its JSON by `write`, or its error text.
template <class T, class Write>
Reply answer(const glyphbase::Result<T>& result, Write&& write) {
  if (!result) return result.error();
  return std::forward<Write>(write)(*result);
}

// "null" on success, else the error text.
inline Reply answer_null(const glyphbase::Status& status) {
  if (!status) return status.error();
  return std::string("null");
}

inline std::string bool_json(bool flag) { return flag ? "true" : "false"; }

// The command families, each a table in its own file.
std::span<const CommandSpec> library_commands();     // lists, detail, scripts, stats
std::span<const CommandSpec> collection_commands();  // favourites, collections, settings
std::span<const CommandSpec> activation_commands();
std::span<const CommandSpec> folder_commands();  // folders and the scan

}  // namespace vellumtide
