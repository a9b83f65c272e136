// The JSON forms of the records the commands answer with: compact, keys in
// each record's declared order, 32-bit floats in their shortest round-trip
// form (null when not finite), texts escaped by glyphbase's JSON writer.
//
// The record writers append one value to a JsonWriter; the *_json functions
// return a whole reply. All are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/services/activation_service.h"
#include "glyphbase/db/records.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/render/char_map.h"
#include "glyphbase/util/json_writer.h"

namespace vellumtide {

// {"id","family","style","full_name","postscript","weight","width","italic",
//  "variable","active","favorite","category","primary_script","glyphs","path"}
void write_face_row(glyphbase::JsonWriter& w, const glyphbase::FaceRow& row);
// An array of FaceRow.
void write_face_rows(glyphbase::JsonWriter& w, const std::vector<glyphbase::FaceRow>& rows);
// {"family","styles","face_id","style","variable","active","favorite","category","primary_script"}
void write_family_row(glyphbase::JsonWriter& w, const glyphbase::FamilyRow& row);
// The FaceInfo fields in declared order; "axes" as [{"tag","min","default","max"}].
void write_face_info(glyphbase::JsonWriter& w, const glyphbase::FaceInfo& info);
// An array of two-element text arrays: script entries and other versions.
void write_string_pairs(glyphbase::JsonWriter& w,
                        const std::vector<std::pair<std::string, std::string>>& pairs);

// {"total","offset","rows":[FaceRow...]}
std::string face_page_json(const glyphbase::FacePage& page);
// {"total","offset","rows":[FamilyRow...]}
std::string family_page_json(const glyphbase::FamilyPage& page);
// [FaceRow...]
std::string face_rows_json(const std::vector<glyphbase::FaceRow>& rows);
// {"id","path","size","info":{...},"favorite","active","duplicates":[text...],
//  "other_versions":[[path,version]...],"collections":[id...]}
std::string face_detail_json(const glyphbase::FaceDetail& detail);
// [{"id","path","files","faces"}...]
std::string folder_rows_json(const std::vector<glyphbase::FolderRow>& rows);
// [{"id","name","parent_id" (or null),"color" (or null),"faces"}...]
std::string collection_rows_json(const std::vector<glyphbase::CollectionRow>& rows);
// {"files","faces","families","active","favorites","errors","duplicates"}
std::string library_stats_json(const glyphbase::LibraryStats& stats);
// {"changed","failed":[path...]}
std::string activation_result_json(const ActivationResult& result);
// [[key,label]...] for the 24 scripts in bit order.
std::string scripts_list_json();
// [[code point,glyph id]...], "[]" when empty.
std::string char_map_json(const std::vector<glyphbase::CharMapEntry>& entries);
// A JSON array of strings.
std::string string_list_json(const std::vector<std::string>& texts);
// A JSON string, or null for none.
std::string optional_text_json(const std::optional<std::string>& text);

}  // namespace vellumtide
