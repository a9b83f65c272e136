/*
 * Runs one cached SQL statement with its values bound; a failed prepare returns its status before
 * anything is bound.
 */
#include "app/commands/command.h"

namespace vellumtide {

glyphbase::Status run_statement(glyphbase::Connection& db, const std::string& sql,
                                const std::vector<glyphbase::SqlValue>& values) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return stmt.status();
  glyphbase::bind_values(*stmt, values);
  return stmt->run();
}

}  // namespace vellumtide
