// Switching fonts on and off for the session: set_active, set_active_filter
// and deactivate_all. set_faces_active takes db itself, so the face ids are
// read under db, which is released before the activation runs.
#include "app/commands/command.h"
#include "app/commands/result_json.h"
#include "app/services/activation_service.h"
#include "glyphbase/db/listings.h"
#include "glyphbase/db/user_data.h"

namespace vellumtide {
namespace {

using glyphbase::Connection;
using glyphbase::Result;

// At most this many faces per filtered activation, so that one call stays
// short on the UI thread.
constexpr int64_t kMaxFilterFaces = 5000;

Reply respond_activation_result(const Result<ActivationResult>& result) {
  return answer(result, activation_result_json);
}

Reply set_active(CommandContext& c) {
  return respond_activation_result(
      set_faces_active(c.state, c.args.integers(0), c.args.boolean(1)));
}

Reply set_active_filter(CommandContext& c) {
  auto ids = with_db(c.state, [&](Connection& db) {
    return glyphbase::search_face_ids(db, c.args.filter(0), kMaxFilterFaces);
  });
  if (!ids) return ids.error();
  return respond_activation_result(set_faces_active(c.state, *ids, c.args.boolean(1)));
}

Reply deactivate_all(CommandContext& c) {
  auto ids = with_db(c.state, [](Connection& db) -> Result<std::vector<int64_t>> {
    auto active = glyphbase::query_active_faces(db);
    if (!active) return active.error();
    std::vector<int64_t> ids;
    ids.reserve(active->size());
    for (const auto& face : *active) ids.push_back(face.id);
    return ids;
  });
  if (!ids) return ids.error();
  return respond_activation_result(set_faces_active(c.state, *ids, false));
}

}  // namespace

std::span<const CommandSpec> activation_commands() {
  using K = ArgKind;
  static const std::vector<CommandSpec> table = {
      {"set_active", {{"ids", K::kIntegerList}, {"on", K::kBoolean}}, set_active},
      {"set_active_filter", {{"filter", K::kFilter}, {"on", K::kBoolean}}, set_active_filter},
      {"deactivate_all", {}, deactivate_all},
  };
  return table;
}

}  // namespace vellumtide
