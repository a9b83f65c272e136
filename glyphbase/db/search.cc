/*
 * Collects SQL conditions as separate strings and their bound values in a parallel list, then
 * joins the conditions with AND. A condition holding a placeholder is added together with its
 * value, so the values stay in the order bind_values numbers them. The search text takes two
 * paths: split into quoted tokens it decides which faces match, and trimmed but otherwise whole it
 * decides how a name-sorted list is ranked. Text without a token can therefore leave the list
 * unfiltered and still affect its order.
 */
#include "glyphbase/db/search.h"

#include "glyphbase/model/script_table.h"
#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// `text` escaped for LIKE ... ESCAPE '\', followed by "%".
std::string like_prefix_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // The escape character must be escaped too, or a text ending in a backslash would turn the
    // closing % into a literal. For example, 50%_\x becomes 50\%\_\\x%.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// An engaged optional adds a term even when it holds 0. Column and operator go into the SQL text
// unescaped, so they must be fixed strings.
void add_range(std::vector<std::string>& terms, const char* column, const char* op,
               const std::optional<uint16_t>& value) {
  if (value)
    terms.push_back(std::string("faces.") + column + " " + op + " " + std::to_string(*value));
}

// Three states: unset adds no term, false demands 0 and true demands 1.
void add_flag(std::vector<std::string>& terms, const char* column,
              const std::optional<bool>& value) {
  if (value) terms.push_back(std::string("faces.") + column + " = " + (*value ? "1" : "0"));
}

}  // namespace

std::optional<std::string> next_search_token(SearchTokenIterator& it) {
  const std::string_view text = it.text;
  size_t start;
  for (;;) {  // skip separators
    if (it.pos >= text.size()) return std::nullopt;
    // Taken before decoding, because next_code_point moves it.pos past the character that may
    // begin the token.
    start = it.pos;
    if (is_alphanumeric(next_code_point(text, it.pos))) break;
  }
  // The end trails the position: the loop also consumes the separator that stops it, but leaves
  // end in front of it. In "  one, two  " the first token spans bytes 2 to 5 and the position ends
  // at 6.
  size_t end = it.pos;
  while (it.pos < text.size() && is_alphanumeric(next_code_point(text, it.pos))) end = it.pos;
  // Ill-formed bytes decode to U+FFFD, a separator, so a token's bytes are
  // well-formed UTF-8 and are copied as they are. A token holds no double
  // quote, so nothing needs escaping.
  std::string term;
  term.reserve(end - start + 3);
  term += '"';
  term.append(text.substr(start, end - start));
  term += "\"*";
  return term;
}

std::string build_fts_match(std::string_view text) {
  std::string match;
  SearchTokenIterator it{text};
  while (auto term = next_search_token(it)) {
    // The blank acts as an implicit AND in the full-text syntax, so a face must match all the
    // tokens.
    if (!match.empty()) match += ' ';
    match += *term;
  }
  return match;
}

WhereClause build_where(const Filter& filter) {
  std::vector<std::string> terms{"1=1"};
  WhereClause where;

  std::string match = build_fts_match(filter.text);
  // Text made only of separators adds no condition instead of an empty match expression.
  if (!match.empty()) {
    terms.push_back("faces.id IN (SELECT rowid FROM faces_fts WHERE faces_fts MATCH ?)");
    where.params.emplace_back(std::move(match));
  }
  if (!filter.categories.empty()) {
    std::string in = "faces.category IN (";
    for (size_t i = 0; i < filter.categories.size(); ++i) {
      if (i > 0) in += ',';
      in += std::to_string(filter.categories[i]);
    }
    terms.push_back(in + ")");
  }
  // Unknown keys set no bit and repeated keys collapse. Comparing with the whole mask requires
  // every chosen script: bits 0 and 4 give 17, and a face with only bit 0 fails.
  uint64_t mask = 0;
  for (const std::string& key : filter.scripts) {
    if (const ScriptInfo* script = find_script(key)) mask |= uint64_t{1} << script->bit;
  }
  if (mask != 0) {
    std::string m = std::to_string(mask);
    terms.push_back("(faces.scripts & " + m + ") = " + m);
  }
  // Limits are not compared with each other; a minimum of 500 with a maximum of 300 yields both
  // terms and matches nothing.
  add_range(terms, "weight", ">=", filter.weight_min);
  add_range(terms, "weight", "<=", filter.weight_max);
  add_range(terms, "width", ">=", filter.width_min);
  add_range(terms, "width", "<=", filter.width_max);
  add_range(terms, "glyphs", ">=", filter.min_glyphs);
  add_flag(terms, "italic", filter.italic);
  add_flag(terms, "variable", filter.variable);
  add_flag(terms, "color", filter.color);
  add_flag(terms, "favorite", filter.favorite);
  add_flag(terms, "active", filter.active);
  if (filter.collection_id) {
    terms.push_back("faces.id IN (SELECT face_id FROM collection_faces WHERE collection_id = ?)");
    where.params.emplace_back(*filter.collection_id);
  }
  if (filter.folder_id) {
    terms.push_back("faces.file_id IN (SELECT id FROM files WHERE folder_id = ?)");
    where.params.emplace_back(*filter.folder_id);
  }
  // Unlike the flags above, false means no restriction here.
  if (filter.duplicates) terms.push_back("faces.dup = 1");
  if (filter.added_since) {
    terms.push_back("faces.added_at >= ?");
    where.params.emplace_back(*filter.added_since);
  }

  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) where.sql += " AND ";
    where.sql += terms[i];
  }
  return where;
}

RelevanceOrder build_relevance_order(const Filter& filter, std::string_view column) {
  RelevanceOrder order;
  if (filter.sort != SortKey::kName) return order;
  // Trimmed text is used instead of tokens, so "-" still ranks although it gives no match term.
  std::string_view trimmed = trim_white_space(filter.text);
  if (trimmed.empty()) return order;
  std::string col(column);
  // For "Gar", a family named Gar ranks 0, Garamond 1 and the rest 2. The column name is spliced
  // in twice, and the trailing comma needs a further sort key after it.
  order.sql = "\nCASE WHEN " + col + " = ? COLLATE NOCASE THEN 0 WHEN " + col +
              " LIKE ? ESCAPE '\\' THEN 1 ELSE 2 END, ";
  // Same order as the two placeholders: exact name first, then the pattern.
  order.params.emplace_back(std::string(trimmed));
  order.params.emplace_back(like_prefix_pattern(trimmed));
  return order;
}

std::vector<SqlValue> copy_bound_values(const std::vector<SqlValue>& values) {
  return std::vector<SqlValue>(values.begin(), values.end());
}

// SQLite numbers placeholders from 1. The returned index can be passed as first for a following
// list: two values from 1 return 3, and an empty list returns first unchanged.
int bind_values(Statement& stmt, const std::vector<SqlValue>& values, int first) {
  int index = first;
  for (const SqlValue& value : values) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The branches must be resolved at compile time, since each alternative fits a different
          // bind call. The final else is left with blobs.
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            stmt.bind_null(index);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            stmt.bind(index, v);
          } else if constexpr (std::is_same_v<T, double>) {
            stmt.bind(index, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            stmt.bind(index, std::string_view(v));
          } else {
            stmt.bind_blob(index, v.data(), v.size());
          }
        },
        value);
    ++index;
  }
  return index;
}

}  // namespace glyphbase
