// Favourites, collections and the interface's settings: set_favorite,
// list_collections, create_collection, rename_collection, delete_collection,
// collection_add, collection_remove, get_setting and set_setting.
#include "app/commands/command.h"
#include "app/commands/result_json.h"
#include "glyphbase/db/collections.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/util/unicode.h"

namespace vellumtide {
namespace {

using glyphbase::Connection;
using glyphbase::Error;
using glyphbase::Status;

// Shared by creating and renaming, which refuse a blank name with the same words.
constexpr const char* kNoName = "Give the collection a name.";

// The name without leading and trailing Unicode white space, or none when
// nothing else is left.
std::optional<std::string> collection_name(const std::string& name) {
  // The trimmed view points into `name`, so a copy is returned: "  Serif " gives "Serif", and a
  // name of blanks alone gives none.
  std::string_view trimmed = glyphbase::trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// As in the other handlers, the numbers passed to the accessors are positions in this command's
// row of the table below: 0 is `ids`, 1 is `on`.
Reply set_favorite(CommandContext& c) {
  Status written = with_db(c.state, [&](Connection& db) {
    return glyphbase::write_favorites(db, c.args.integers(0), c.args.boolean(1));
  });
  return answer_null(written);
}

Reply list_collections(CommandContext& c) {
  auto rows = with_db(c.state, [](Connection& db) { return glyphbase::query_collections(db); });
  return answer(rows, collection_rows_json);
}

// The name is checked before with_db, so a blank one is refused without touching the database. The
// colour is passed on as received, with none for a null or absent key.
Reply create_collection(CommandContext& c) {
  auto name = collection_name(c.args.text(0));
  if (!name) return Error{kNoName};
  const std::optional<std::string>& color = c.args.optional_text(1);
  auto id = with_db(c.state,
                    [&](Connection& db) { return glyphbase::create_collection(db, *name, color); });
  // The new collection's id is the reply, written as a plain decimal number, which is already
  // valid JSON.
  return answer(id, [](int64_t value) { return std::to_string(value); });
}

// Here the id comes first and the name second, unlike create_collection, where the name is at
// position 0.
Reply rename_collection(CommandContext& c) {
  auto name = collection_name(c.args.text(1));
  if (!name) return Error{kNoName};
  Status renamed = with_db(c.state, [&](Connection& db) {
    return glyphbase::rename_collection(db, c.args.integer(0), *name);
  });
  return answer_null(renamed);
}

Reply delete_collection(CommandContext& c) {
  Status deleted = with_db(
      c.state, [&](Connection& db) { return glyphbase::delete_collection(db, c.args.integer(0)); });
  return answer_null(deleted);
}

// Position 0 is the collection and position 1 the faces; collection_remove reads its arguments in
// the same order.
Reply collection_add(CommandContext& c) {
  Status added = with_db(c.state, [&](Connection& db) {
    return glyphbase::add_to_collection(db, c.args.integer(0), c.args.integers(1));
  });
  return answer_null(added);
}

Reply collection_remove(CommandContext& c) {
  Status removed = with_db(c.state, [&](Connection& db) {
    return glyphbase::remove_from_collection(db, c.args.integer(0), c.args.integers(1));
  });
  return answer_null(removed);
}

Reply get_setting(CommandContext& c) {
  auto value =
      with_db(c.state, [&](Connection& db) { return glyphbase::read_setting(db, c.args.text(0)); });
  return answer(value, optional_text_json);
}

// The value is stored as the text received; nothing here checks the key or interprets the value.
Reply set_setting(CommandContext& c) {
  Status written = with_db(c.state, [&](Connection& db) {
    return glyphbase::write_setting(db, c.args.text(0), c.args.text(1));
  });
  return answer_null(written);
}

}  // namespace

// The order of the arguments in a row is a contract with its handler. Swapping `id` and `name` of
// rename_collection, for example, would still compile, but its accessors would then throw
// std::bad_variant_access.
std::span<const CommandSpec> collection_commands() {
  using K = ArgKind;
  // Static because the returned span only points at the rows. The table is built on the first call
  // and lives until the program ends, so the span stays valid.
  static const std::vector<CommandSpec> table = {
      {"set_favorite", {{"ids", K::kIntegerList}, {"on", K::kBoolean}}, set_favorite},
      {"list_collections", {}, list_collections},
      {"create_collection", {{"name", K::kText}, {"color", K::kOptionalText}}, create_collection},
      {"rename_collection", {{"id", K::kInteger}, {"name", K::kText}}, rename_collection},
      {"delete_collection", {{"id", K::kInteger}}, delete_collection},
      {"collection_add", {{"id", K::kInteger}, {"faces", K::kIntegerList}}, collection_add},
      {"collection_remove", {{"id", K::kInteger}, {"faces", K::kIntegerList}}, collection_remove},
      {"get_setting", {{"key", K::kText}}, get_setting},
      {"set_setting", {{"key", K::kText}, {"value", K::kText}}, set_setting},
  };
  return table;
}

}  // namespace vellumtide
