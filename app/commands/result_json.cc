#include "app/commands/result_json.h"

#include "glyphbase/db/store.h"
#include "glyphbase/model/script_table.h"

namespace vellumtide {

using glyphbase::JsonWriter;

namespace {

void write_text_list(JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts) w.value(text);
  w.end_array();
}

void write_optional_text(JsonWriter& w, const std::optional<std::string>& text) {
  if (text) {
    w.value(*text);
  } else {
    w.null();
  }
}

}  // namespace

void write_face_row(JsonWriter& w, const glyphbase::FaceRow& row) {
  w.begin_object();
  w.key("id").value(row.id);
  w.key("family").value(row.family);
  w.key("style").value(row.style);
  w.key("full_name").value(row.full_name);
  w.key("postscript").value(row.postscript);
  w.key("weight").value(row.weight);
  w.key("width").value(row.width);
  w.key("italic").value(row.italic);
  w.key("variable").value(row.variable);
  w.key("active").value(row.active);
  w.key("favorite").value(row.favorite);
  w.key("category").value(row.category);
  w.key("primary_script").value(row.primary_script);
  w.key("glyphs").value(row.glyphs);
  w.key("path").value(row.path);
  w.end_object();
}

void write_face_rows(JsonWriter& w, const std::vector<glyphbase::FaceRow>& rows) {
  w.begin_array();
  for (const auto& row : rows) write_face_row(w, row);
  w.end_array();
}

void write_family_row(JsonWriter& w, const glyphbase::FamilyRow& row) {
  w.begin_object();
  w.key("family").value(row.family);
  w.key("styles").value(row.styles);
  w.key("face_id").value(row.face_id);
  w.key("style").value(row.style);
  w.key("variable").value(row.variable);
  w.key("active").value(row.active);
  w.key("favorite").value(row.favorite);
  w.key("category").value(row.category);
  w.key("primary_script").value(row.primary_script);
  w.end_object();
}

void write_face_info(JsonWriter& w, const glyphbase::FaceInfo& info) {
  w.begin_object();
  w.key("face_index").value(info.face_index);
  w.key("family").value(info.family);
  w.key("style").value(info.style);
  w.key("full_name").value(info.full_name);
  w.key("postscript").value(info.postscript);
  w.key("version").value(info.version);
  w.key("designer").value(info.designer);
  w.key("foundry").value(info.foundry);
  w.key("vendor").value(info.vendor);
  w.key("license").value(info.license);
  w.key("license_url").value(info.license_url);
  w.key("copyright").value(info.copyright);
  w.key("weight").value(info.weight);
  w.key("width").value(info.width);
  w.key("italic").value(info.italic);
  w.key("mono").value(info.mono);
  w.key("category").value(info.category);
  w.key("variable").value(info.variable);
  w.key("axes").raw(glyphbase::axes_json(info.axes));  // the same form as the stored column
  w.key("instances").value(info.instances);
  w.key("glyphs").value(info.glyphs);
  w.key("chars").value(info.chars);
  w.key("scripts").value(info.scripts);
  w.key("primary_script").value(info.primary_script);
  w.key("outline").value(info.outline);
  w.key("color").value(info.color);
  w.key("fs_type").value(info.fs_type);
  w.end_object();
}

void write_string_pairs(JsonWriter& w,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  w.begin_array();
  for (const auto& [first, second] : pairs) {
    w.begin_array();
    w.value(first).value(second);
    w.end_array();
  }
  w.end_array();
}

std::string face_page_json(const glyphbase::FacePage& page) {
  JsonWriter w;
  w.begin_object();
  w.key("total").value(page.total);
  w.key("offset").value(page.offset);
  w.key("rows");
  write_face_rows(w, page.rows);
  w.end_object();
  return w.take();
}

std::string family_page_json(const glyphbase::FamilyPage& page) {
  JsonWriter w;
  w.begin_object();
  w.key("total").value(page.total);
  w.key("offset").value(page.offset);
  w.key("rows").begin_array();
  for (const auto& row : page.rows) write_family_row(w, row);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string face_rows_json(const std::vector<glyphbase::FaceRow>& rows) {
  JsonWriter w;
  write_face_rows(w, rows);
  return w.take();
}

std::string face_detail_json(const glyphbase::FaceDetail& detail) {
  JsonWriter w;
  w.begin_object();
  w.key("id").value(detail.id);
  w.key("path").value(detail.path);
  w.key("size").value(detail.size);
  w.key("info");
  write_face_info(w, detail.info);
  w.key("favorite").value(detail.favorite);
  w.key("active").value(detail.active);
  w.key("duplicates");
  write_text_list(w, detail.duplicates);
  std::vector<std::pair<std::string, std::string>> versions;
  versions.reserve(detail.other_versions.size());
  for (const auto& other : detail.other_versions) versions.emplace_back(other.path, other.version);
  w.key("other_versions");
  write_string_pairs(w, versions);
  w.key("collections").begin_array();
  for (int64_t id : detail.collections) w.value(id);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string folder_rows_json(const std::vector<glyphbase::FolderRow>& rows) {
  JsonWriter w;
  w.begin_array();
  for (const auto& row : rows) {
    w.begin_object();
    w.key("id").value(row.id);
    w.key("path").value(row.path);
    w.key("files").value(row.files);
    w.key("faces").value(row.faces);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string collection_rows_json(const std::vector<glyphbase::CollectionRow>& rows) {
  JsonWriter w;
  w.begin_array();
  for (const auto& row : rows) {
    w.begin_object();
    w.key("id").value(row.id);
    w.key("name").value(row.name);
    w.key("parent_id");
    if (row.parent_id) {
      w.value(*row.parent_id);
    } else {
      w.null();
    }
    w.key("color");
    write_optional_text(w, row.color);
    w.key("faces").value(row.faces);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string library_stats_json(const glyphbase::LibraryStats& stats) {
  JsonWriter w;
  w.begin_object();
  w.key("files").value(stats.files);
  w.key("faces").value(stats.faces);
  w.key("families").value(stats.families);
  w.key("active").value(stats.active);
  w.key("favorites").value(stats.favorites);
  w.key("errors").value(stats.errors);
  w.key("duplicates").value(stats.duplicates);
  w.end_object();
  return w.take();
}

std::string activation_result_json(const ActivationResult& result) {
  JsonWriter w;
  w.begin_object();
  w.key("changed").value(result.changed);
  w.key("failed");
  write_text_list(w, result.failed);
  w.end_object();
  return w.take();
}

std::string scripts_list_json() {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(glyphbase::kScriptCount);
  for (const auto& script : glyphbase::ScriptTable) {
    entries.emplace_back(std::string(script.key), std::string(script.label));
  }
  JsonWriter w;
  write_string_pairs(w, entries);
  return w.take();
}

std::string char_map_json(const std::vector<glyphbase::CharMapEntry>& entries) {
  std::string out = "[";
  out.reserve(entries.size() * 12 + 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    out += std::to_string(entries[i].code_point);
    out += ',';
    out += std::to_string(entries[i].glyph);
    out += ']';
  }
  out += ']';
  return out;
}

std::string string_list_json(const std::vector<std::string>& texts) {
  JsonWriter w;
  write_text_list(w, texts);
  return w.take();
}

std::string optional_text_json(const std::optional<std::string>& text) {
  JsonWriter w;
  write_optional_text(w, text);
  return w.take();
}

}  // namespace vellumtide
