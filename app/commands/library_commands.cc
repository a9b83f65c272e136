// The read commands behind the lists, the detail panel and the status bar:
// query_faces, query_families, family_faces, face_detail, char_map,
// scripts_list and library_stats.
#include <algorithm>

#include "app/commands/command.h"
#include "app/commands/result_json.h"
#include "glyphbase/db/face_detail.h"
#include "glyphbase/db/listings.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/render/char_map.h"
#include "glyphbase/render/font_file_cache.h"

namespace vellumtide {
namespace {

using glyphbase::Connection;

// A page holds 1 to 500 rows; the comparison is signed, so every negative
// limit reads one row.
constexpr int64_t kMaxPageRows = 500;

int64_t clamp_limit(int64_t limit) { return std::clamp<int64_t>(limit, 1, kMaxPageRows); }

Reply query_faces(CommandContext& c) {
  auto page = with_db(c.state, [&](Connection& db) {
    return glyphbase::search_faces(db, c.args.filter(0), c.args.integer(1),
                                   clamp_limit(c.args.integer(2)));
  });
  return answer(page, face_page_json);
}

Reply query_families(CommandContext& c) {
  auto page = with_db(c.state, [&](Connection& db) {
    return glyphbase::search_families(db, c.args.filter(0), c.args.integer(1),
                                      clamp_limit(c.args.integer(2)));
  });
  return answer(page, family_page_json);
}

Reply family_faces(CommandContext& c) {
  auto rows = with_db(
      c.state, [&](Connection& db) { return glyphbase::query_family_faces(db, c.args.text(0)); });
  return answer(rows, face_rows_json);
}

Reply face_detail(CommandContext& c) {
  auto detail = with_db(
      c.state, [&](Connection& db) { return glyphbase::load_face_detail(db, c.args.integer(0)); });
  return answer(detail, face_detail_json);
}

Reply char_map(CommandContext& c) {
  auto location = with_db(c.state, [&](Connection& db) {
    return glyphbase::query_face_location(db, c.args.integer(0));
  });
  if (!location) return location.error();
  if (!*location) return glyphbase::Error{"Font not found"};
  // db is released: the file is read, and the cache locked, without it.
  auto bytes = glyphbase::font_bytes_cache_get(c.state.font_cache, (*location)->path);
  if (!bytes) return bytes.error();
  auto map = glyphbase::compute_char_map(**bytes, (*location)->face_index);
  if (auto* error = std::get_if<glyphbase::RenderError>(&map)) {
    return glyphbase::Error{glyphbase::format_render_error(*error)};
  }
  return char_map_json(std::get<std::vector<glyphbase::CharMapEntry>>(map));
}

Reply scripts_list(CommandContext&) { return scripts_list_json(); }

Reply library_stats(CommandContext& c) {
  auto stats = with_db(c.state, [](Connection& db) { return glyphbase::query_library_stats(db); });
  return answer(stats, library_stats_json);
}

}  // namespace

std::span<const CommandSpec> library_commands() {
  using K = ArgKind;
  static const std::vector<CommandSpec> table = {
      {"query_faces",
       {{"filter", K::kFilter}, {"offset", K::kInteger}, {"limit", K::kInteger}},
       query_faces},
      {"query_families",
       {{"filter", K::kFilter}, {"offset", K::kInteger}, {"limit", K::kInteger}},
       query_families},
      {"family_faces", {{"family", K::kText}}, family_faces},
      {"face_detail", {{"id", K::kInteger}}, face_detail},
      {"char_map", {{"id", K::kInteger}}, char_map},
      {"scripts_list", {}, scripts_list},
      {"library_stats", {}, library_stats},
  };
  return table;
}

}  // namespace vellumtide
