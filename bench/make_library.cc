// vt-bench make-library: writes a large synthetic library.db for the query
// benchmark, through open_library_db (the real schema) and plain INSERTs.
// Distributions follow a large real collection: many small families and a
// few superfamilies, the usual weight and width ladders, mostly Latin with
// Greek, Cyrillic and some CJK and Indic, a spread of added times, a few
// favourites, active families, identical copies, other versions, expert
// faces, variable faces, collection files and collections.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/db/library.h"
#include "glyphbase/util/json_writer.h"

namespace {

using glyphbase::Connection;
using glyphbase::Status;

// Fills a new library file with random but repeatable rows. The entry point parses the options,
// deletes the old database, opens a fresh one and runs build in one transaction; build then draws
// one family at a time (name, size, styles, shared traits), writes its file and face rows, and at
// the end draws collections from the face ids it gathered. One Rng serves all of these steps, so
// the order of draws is part of the result: adding, removing or moving a draw changes everything
// after it for the same seed.
class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  // An empty range gives 0 without dividing by zero, and takes nothing from the engine.
  uint64_t below(uint64_t n) { return n == 0 ? 0 : engine_() % n; }
  // Both ends are included: between(2, 3) adds below(2), which is 0 or 1, to 2. hi must not lie
  // below lo, since a negative span would become a huge unsigned one.
  int64_t between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(below(hi - lo + 1)); }
  // The top 53 bits divided by 2 to the power of 53 give a value from 0 up to but not including 1,
  // so chance(0) is never true and chance(1) is always true.
  bool chance(double p) { return static_cast<double>(engine_() >> 11) / 9007199254740992.0 < p; }
  // The list must not be empty, because below(0) would still give index 0. The result refers into
  // the list, so a caller that passes a temporary list has to copy the value within the same
  // expression.
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// The empty entry lets a syllable start with its vowel.
const std::vector<std::string> kOnsets = {"b",  "br", "c",  "cl", "d", "f", "fr", "g",  "gr", "h",
                                          "j",  "k",  "l",  "m",  "n", "p", "pr", "qu", "r",  "s",
                                          "st", "t",  "tr", "v",  "w", "z", "ch", "sh", "th", ""};
const std::vector<std::string> kVowels = {"a", "e", "i", "o", "u", "ai", "ea", "io", "y", "ou"};
// Repeats act as weights: three of the twelve entries are empty, so a quarter of the words get no
// ending.
const std::vector<std::string> kCodas = {"",  "",  "",  "n",  "r",  "s",
                                         "l", "m", "x", "nd", "nt", "st"};
const std::vector<std::string> kDescriptors = {
    "Sans",  "Serif", "Mono",    "Display",  "Text",   "Slab",    "Script",    "Grotesk", "Neue",
    "Round", "Book",  "Caption", "Headline", "Gothic", "Antiqua", "Condensed", "Hand"};
const std::vector<std::string> kSuffixes = {"Pro", "Std", "LT", "MT", "SC", "One", "Two", "Old"};
const std::vector<std::string> kOddNames = {
    "Ébène",     "Öko Grotesk", "Ångström", "Шрифт",    "Кириллица Текст",
    "思源黑体",  "源ノ明朝",    "나눔고딕", "Façade",   "Ñandú",
    "Łódź Sans", "Ærø",         "Ïnk",      "Žulu Text"};
const std::vector<std::string> kNoLetterNames = {"123", "---", "007", "2 + 2", "#1", "$$$"};

// Joins two or three syllables and an ending. The capital is made by ASCII arithmetic, which holds
// because each vowel entry is non-empty and the onsets and vowels are lower-case ASCII, so the
// first byte is a letter from a to z.
std::string word(Rng& rng) {
  std::string w;
  int syllables = static_cast<int>(rng.between(2, 3));
  for (int i = 0; i < syllables; ++i) w += rng.pick(kOnsets) + rng.pick(kVowels);
  w += rng.pick(kCodas);
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

std::string family_name(Rng& rng) {
  // One draw is compared with rising limits, so each share is the difference between neighbours:
  // 0.1% names without letters, 0.5% with a leading number, 0.6% from the odd names, and the other
  // 98.8% composed. Nothing prevents two families from getting the same name.
  double r = static_cast<double>(rng.below(10000)) / 10000.0;
  if (r < 0.001)
    return rng.pick(kNoLetterNames) +
           (rng.chance(0.5) ? "" : std::string(" ") + std::to_string(rng.below(100)));
  if (r < 0.006) return std::to_string(rng.between(1, 99)) + " " + word(rng);
  if (r < 0.012) return rng.pick(kOddNames) + (rng.chance(0.7) ? std::string(" ") + word(rng) : "");
  std::string name = word(rng);
  if (rng.chance(0.6)) name += std::string(" ") + rng.pick(kDescriptors);
  if (rng.chance(0.2)) name += std::string(" ") + rng.pick(kSuffixes);
  return name;
}

struct Style {
  const char* name;
  int weight;
};
const std::vector<Style> kWeights = {{"Thin", 100},    {"ExtraLight", 200}, {"Light", 300},
                                     {"Regular", 400}, {"Medium", 500},     {"SemiBold", 600},
                                     {"Bold", 700},    {"ExtraBold", 800},  {"Black", 900}};

struct PlannedFace {
  std::string style;
  int weight = 400;
  int width = 5;
  bool italic = false;
  bool variable = false;
  bool expert = false;
};

// Plans up to count styles with distinct names, Regular first, then Bold, Italic and Bold Italic,
// then random ones. The first style is added whatever the count, so the result is never empty.
std::vector<PlannedFace> plan_styles(Rng& rng, int count) {
  std::vector<PlannedFace> out;
  std::set<std::string> seen;
  // w_index is a position in kWeights, not a weight: 3 is Regular and 6 is Bold.
  auto add = [&](int w_index, bool italic, int width) {
    PlannedFace f;
    const Style& s = kWeights[w_index];
    std::string name;
    if (width == 3) name = "Condensed ";
    if (width == 4) name = "SemiCondensed ";
    if (width == 7) name = "Expanded ";
    // Regular is named only when it stands alone: an italic of weight 400 becomes "Italic", and a
    // condensed one becomes "Condensed" once the trailing space is cut.
    if (!(s.weight == 400 && (italic || !name.empty()))) name += s.name;
    if (italic) name += name.empty() || name.back() == ' ' ? "Italic" : " Italic";
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A name already planned adds nothing, which is why the loop below counts the styles in out
    // and not its own rounds.
    if (!seen.insert(name).second) return;
    f.style = name;
    f.weight = s.weight;
    f.width = width;
    f.italic = italic;
    out.push_back(f);
  };
  add(3, false, 5);
  if (count >= 2) add(6, false, 5);
  if (count >= 3) add(3, true, 5);
  if (count >= 4) add(6, true, 5);
  int guard = 0;
  // Random picks may repeat, so the guard ends the search after 1000 tries even if count has not
  // been reached.
  while (static_cast<int>(out.size()) < count && guard++ < 1000) {
    // Nine weights, upright and italic, give 18 names at normal width, enough for any count up to
    // 18. Larger families need the other widths to find more names.
    int width = count > 18 && rng.chance(0.4)
                    ? static_cast<int>(rng.pick(std::vector<int64_t>{3, 4, 7}))
                    : 5;
    add(static_cast<int>(rng.below(kWeights.size())), rng.chance(0.5), width);
  }
  return out;
}

// The limits are cumulative: 35% of families have one style, 20% two, 15% four, 12% five to nine,
// 12% ten to fourteen and 6% eighteen to forty-two.
int family_size(Rng& rng) {
  double r = static_cast<double>(rng.below(10000)) / 10000.0;
  if (r < 0.35) return 1;
  if (r < 0.55) return 2;
  if (r < 0.70) return 4;
  if (r < 0.82) return static_cast<int>(rng.between(5, 9));
  if (r < 0.94) return static_cast<int>(rng.between(10, 14));
  return static_cast<int>(rng.between(18, 42));
}

// Returns the first set bit in the order of kPriority, not the lowest one. Bit 0 stands late in
// the list, so a face with bits 0 and 9 gets 9, and one with bits 0, 16 and 17 gets 17. With no
// bit set the result is 255.
uint8_t primary_script(uint64_t bits) {
  static const int kPriority[] = {5,  6,  7, 8, 9, 10, 11, 12, 23, 22, 18, 17,
                                  16, 21, 0, 1, 2, 3,  4,  13, 14, 15, 19, 20};
  for (int bit : kPriority) {
    if (bits & (uint64_t{1} << bit)) return static_cast<uint8_t>(bit);
  }
  return 255;
}

struct Args {
  std::string db;
  int64_t faces = 100000;
  uint64_t seed = 1;
};

Status fail(const std::string& message) { return glyphbase::Error{message}; }

Status build(Connection& db, const Args& args) {
  Rng rng(args.seed);
  auto insert_folder = db.prepare("INSERT INTO folders(path) VALUES (?1)");
  auto insert_file = db.prepare(
      "INSERT INTO files(path, folder_id, size, mtime, hash, face_count, error, added_at) "
      "VALUES (?1,?2,?3,?4,?5,?6,NULL,?7)");
  auto insert_face = db.prepare(
      "INSERT INTO faces(file_id, face_index, family, style, full_name, postscript, version,"
      " designer, foundry, vendor, license, license_url, copyright, weight, width, italic, mono,"
      " category, variable, axes, instances, glyphs, chars, scripts, primary_script, outline,"
      " color, fs_type, hash, favorite, active, dup, added_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,"
      "?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,"
      "?31,?32,?33)");
  if (!insert_folder) return insert_folder.status();
  if (!insert_file) return insert_file.status();
  if (!insert_face) return insert_face.status();

  const int kFolders = 8;
  // Files refer to their folder by this loop number, so the rows must go into an empty table in
  // this order for the row ids to be 1 to 8.
  for (int i = 1; i <= kFolders; ++i) {
    // SQLite refuses new bindings on a statement that has run until it is reset, so each reuse
    // below starts with a reset.
    insert_folder->reset();
    insert_folder->bind(1, std::string("/fonts/library-") + std::to_string(i));
    if (Status s = insert_folder->run(); !s) return s;
  }

  std::vector<std::string> designers, foundries;
  for (int i = 0; i < 200; ++i) designers.push_back(word(rng) + " " + word(rng));
  for (int i = 0; i < 80; ++i)
    foundries.push_back(word(rng) + (rng.chance(0.5) ? " Type" : " Foundry"));
  // A fixed time in seconds instead of the clock, so that a seed gives the same times on any day.
  const int64_t now = 1760000000;
  const int64_t three_years = 3 * 365 * 86400;

  int64_t faces = 0, families = 0;
  // Each use takes the next number and multiplies it by an odd constant modulo 2 to the power of
  // 64. That mapping is one-to-one, so different numbers cannot give the same hash.
  uint64_t hash_seq = 0x51ED270B27F3A1ull;
  std::vector<int64_t> face_ids;

  // Returns the new row's id, or -1 on failure, when the caller takes the text from
  // db.last_error(). The id has to be read before any other insert on this connection.
  auto add_file = [&](int folder, const std::string& path, uint64_t hash, int face_count,
                      int64_t added) -> int64_t {
    insert_file->reset();
    insert_file->bind(1, path).bind(2, int64_t{folder}).bind(3, rng.between(20000, 900000));
    // The modification time lies 0 to 400 days before the added time, never after it. The hash
    // keeps its 64 bits in SQLite's signed integer, so a large one is stored as a negative number.
    insert_file->bind(4, added - rng.between(0, 86400 * 400)).bind(5, static_cast<int64_t>(hash));
    insert_file->bind(6, int64_t{face_count}).bind(7, added);
    if (Status s = insert_file->run(); !s) return -1;
    return db.last_insert_rowid();
  };

  while (faces < args.faces) {
    ++families;
    std::string family = family_name(rng);
    int size = family_size(rng);
    // Cuts the last family to what is still wanted: with 99,990 of 100,000 faces written, a size
    // of 14 becomes 10. Copies and the expert face can still exceed that, so the face loop checks
    // the total again.
    if (faces + size > args.faces) size = static_cast<int>(args.faces - faces);
    std::vector<PlannedFace> styles = plan_styles(rng, size);
    if (rng.chance(0.03) && !styles.empty()) {  // a variable face beside the statics
      styles[0].variable = true;
    }
    // Appended after plan_styles, so its name is not checked against the others and a family can
    // hold two faces of style Regular.
    if (rng.chance(0.01)) {  // an expert set
      PlannedFace f;
      f.style = rng.chance(0.5) ? "Expert" : "Regular";
      f.expert = true;
      styles.push_back(f);
    }
    // Family-wide traits.
    uint8_t category = static_cast<uint8_t>(
        rng.pick(std::vector<int64_t>{0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 4, 4, 5, 5, 5, 6, 7}));
    // Each chance applies only to what the one before left over: 3% of families, then 4% of the
    // rest, then 96% of what remains. About 3.7% keep no script bit and get 255 from
    // primary_script.
    uint64_t scripts = 0;
    int64_t glyph_base = rng.between(180, 700);
    if (rng.chance(0.03)) {  // CJK
      scripts = rng.chance(0.5) ? (1u << 16 | 1u << 17) : (1u << 18 | 1u << 17 | 1u << 16);
      if (rng.chance(0.7)) scripts |= 1;
      glyph_base = rng.between(9000, 60000);
    } else if (rng.chance(0.04)) {  // Indic or Middle Eastern with Latin
      scripts = 1 | uint64_t{1} << rng.pick(std::vector<int64_t>{5, 6, 9, 10, 13, 14, 15, 22, 23});
      glyph_base = rng.between(400, 1500);
    } else if (rng.chance(0.96)) {
      scripts = 1;
      if (rng.chance(0.7)) scripts |= 2;
      if (rng.chance(0.2)) scripts |= 4;
      // The comma keeps both assignments under the condition, so the extra glyphs come only with
      // the script bit.
      if (rng.chance(0.25)) scripts |= 8, glyph_base += 300;
      if (rng.chance(0.35)) scripts |= 16, glyph_base += 400;
      if (rng.chance(0.01)) scripts |= uint64_t{1} << 19 | uint64_t{1} << 20;
    }
    const int64_t family_added = now - rng.between(0, three_years);
    const std::string designer = rng.chance(0.7) ? rng.pick(designers) : "";
    const std::string foundry = rng.chance(0.8) ? rng.pick(foundries) : "";
    const bool ttc = size > 1 && rng.chance(0.03);
    const bool active_family = rng.chance(0.04);
    const bool upper_variant = rng.chance(0.01);
    const int folder = static_cast<int>(rng.between(1, kFolders));
    const bool copied = rng.chance(0.03);         // the whole family twice
    const bool other_version = rng.chance(0.01);  // an older release elsewhere
    std::string folder_name;
    for (char c : family) folder_name += c == ' ' ? '_' : c;
    folder_name += "_" + std::to_string(families);  // names repeat; paths must not

    // Filled by the first round of separate files, one hash per style, and read again by the round
    // that writes the identical copy.
    std::vector<uint64_t> first_hashes(styles.size());
    int64_t ttc_file = -1;
    uint64_t ttc_hash = 0;
    int copies = copied ? 2 : 1;
    // Round 0 is the family itself, round 1 its copy if there is one, and the other version comes
    // last. With a copy and another version, copies is 2 and the rounds are 0, 1 and 2, the last
    // with is_other set.
    for (int copy = 0; copy < copies + (other_version ? 1 : 0); ++copy) {
      const bool is_other = copy == copies;
      // Later rounds go to the next folder, and folder 8 wraps round to 1. A copy and another
      // version share that folder, and the "old" subfolder keeps their paths apart.
      const int copy_folder = copy == 0 ? folder : 1 + (folder % kFolders);
      // The first round is multiplied by 0 and keeps the family's time, though the draw is still
      // made.
      const int64_t added = family_added + copy * rng.between(3600, 86400 * 90);
      if (ttc) {
        ttc_hash = copy == 1 ? ttc_hash : hash_seq++ * 0x9E3779B97F4A7C15ull;
        ttc_file = add_file(copy_folder,
                            std::string("/fonts/library-") + std::to_string(copy_folder) + "/" +
                                folder_name + (is_other ? "/old/" : "/") + folder_name + ".ttc",
                            ttc_hash, static_cast<int>(styles.size()), added);
        if (ttc_file < 0) return fail(db.last_error());
      }
      for (size_t i = 0; i < styles.size() && faces < args.faces; ++i) {
        const PlannedFace& p = styles[i];
        // In an upper_variant family every second style is left empty here and refilled in
        // capitals below, so the family appears in two spellings. Paths and PostScript names keep
        // the original spelling.
        std::string shown = upper_variant && i % 2 == 1 ? std::string() : family;
        if (shown.empty()) {
          // Only bytes from a to z change, so the bytes of non-ASCII letters stay intact.
          for (char c : family) shown += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        std::string ps_family;
        for (char c : family) {
          if (c != ' ') ps_family += c;
        }
        std::string style_ps;
        for (char c : p.style) {
          if (c != ' ') style_ps += c;
        }
        // An expert face of style Regular would otherwise share its name, and with it its file
        // path, with the plain Regular of the family.
        std::string postscript = ps_family + (p.expert && p.style == "Regular" ? "Exp" : "") +
                                 std::string("-") + style_ps;
        uint32_t face_index = ttc ? static_cast<uint32_t>(i) : 0;
        int64_t file_id = ttc_file;
        uint64_t file_hash = ttc_hash;
        if (!ttc) {
          // A copy shares the first copy's bytes; another version has its own.
          file_hash = copy > 0 && !is_other ? first_hashes[i] : hash_seq++ * 0x9E3779B97F4A7C15ull;
          if (copy == 0) first_hashes[i] = file_hash;
          file_id = add_file(copy_folder,
                             std::string("/fonts/library-") + std::to_string(copy_folder) + "/" +
                                 folder_name + (is_other ? "/old/" : "/") + postscript + ".ttf",
                             file_hash, 1, added);
          if (file_id < 0) return fail(db.last_error());
        }
        // The count of glyphs in a font is a 16-bit number, hence the cap.
        int64_t glyphs = std::min<int64_t>(65535, glyph_base + rng.between(0, 120));
        glyphbase::JsonWriter axes;
        axes.begin_array();
        if (p.variable) {
          axes.begin_object()
              .key("tag")
              .value("wght")
              .key("min")
              .value(100.0f)
              .key("default")
              .value(400.0f)
              .key("max")
              .value(900.0f)
              .end_object();
        }
        axes.end_array();
        insert_face->reset();
        // n is the next placeholder number. The text and num calls below must therefore follow the
        // column order of the INSERT exactly, one call for each of its 33 values.
        int n = 1;
        auto text = [&](const std::string& v) { insert_face->bind(n++, v); };
        auto num = [&](int64_t v) { insert_face->bind(n++, v); };
        num(file_id);
        num(face_index);
        text(shown);
        text(p.style);
        text(shown + " " + p.style);
        text(postscript);
        text(is_other ? "Version 1.000"
                      : std::string("Version 2.") + std::to_string(rng.between(0, 999)));
        text(designer);
        text(foundry);
        text(foundry.substr(0, 4));
        text("This Font Software is licensed under the SIL Open Font License, Version 1.1.");
        text("https://openfontlicense.org");
        text(std::string("Copyright ") + std::to_string(rng.between(1990, 2024)) + " The " +
             family + std::string(" Project Authors (") + foundry + ")");
        num(p.weight);
        num(p.width);
        num(p.italic);
        num(category == 6);
        num(category);
        num(p.variable);
        text(axes.str());
        num(p.variable ? 9 : 0);
        num(glyphs);
        // Integer arithmetic: 405 glyphs give 364 characters.
        num(glyphs * 9 / 10);
        num(static_cast<int64_t>(scripts));
        num(primary_script(scripts));
        num(rng.chance(0.6) ? 0 : 1);
        num(rng.chance(0.004));
        num(rng.chance(0.8) ? 0 : 8);
        // Index 0 leaves the file's hash unchanged, and higher indexes give the faces of one
        // collection file different hashes. A face in an identical copy gets the same hash as its
        // original.
        num(static_cast<int64_t>((uint64_t{face_index} * 0x9E3779B97F4A7C15ull) ^ file_hash));
        num(rng.chance(0.02));
        // A whole family may be active, or single faces of it; no draw is made for a face whose
        // family is active.
        num(active_family || rng.chance(0.01));
        // Marks both the first set and its copy, but not the other version.
        num(copied && !is_other);
        // One second apart, so the styles written in one round have distinct added times.
        num(added + static_cast<int64_t>(i));
        if (Status s = insert_face->run(); !s) return s;
        face_ids.push_back(db.last_insert_rowid());
        ++faces;
      }
    }
  }

  // Collections of varied size.
  for (int c = 0; c < 25; ++c) {
    auto insert = db.prepare("INSERT INTO collections(name, sort) VALUES (?1, ?2)");
    if (!insert) return insert.status();
    insert->bind(1, std::string("Collection ") + std::to_string(c + 1)).bind(2, int64_t{c});
    if (Status s = insert->run(); !s) return s;
    int64_t collection = db.last_insert_rowid();
    int64_t members = rng.between(20, 800);
    auto member = db.prepare(
        "INSERT OR IGNORE INTO collection_faces(collection_id, face_id) VALUES (?1, ?2)");
    if (!member) return member.status();
    // The same face may be picked twice, and OR IGNORE skips the repeat, so a collection can end
    // up smaller than members.
    for (int64_t m = 0; m < members; ++m) {
      member->reset();
      member->bind(1, collection).bind(2, rng.pick(face_ids));
      if (Status s = member->run(); !s) return s;
    }
  }
  // Counts the families drawn. The figure printed at the end counts distinct names regardless of
  // case, so it is lower when names repeat.
  std::printf("families_planned: %" PRId64 "\n", families);
  return Status::ok();
}

}  // namespace

int bench_make_library(int argc, char** argv) {
  Args args;
  // Options come as pairs of name and value, hence the step of two.
  for (int i = 0; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--db") == 0) {
      args.db = argv[i + 1];
    } else if (std::strcmp(argv[i], "--faces") == 0) {
      // Text that is not a number gives 0, which the check below turns into the usage message.
      args.faces = std::strtoll(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      args.seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "make-library: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (args.db.empty() || args.faces <= 0) {
    std::fprintf(stderr, "usage: vt-bench make-library --db FILE [--faces N] [--seed N]\n");
    return 2;
  }
  // Runs only after the arguments are accepted, so a wrong command line deletes nothing. The -wal
  // and -shm files belong to the old database and must go with it; a missing file is no error.
  std::remove(args.db.c_str());
  std::remove((args.db + "-wal").c_str());
  std::remove((args.db + "-shm").c_str());
  auto db = glyphbase::open_library_db(args.db);
  if (!db) {
    std::fprintf(stderr, "make-library: %s\n", db.message().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  // One transaction for all rows spares SQLite a commit for each insert.
  Status built = glyphbase::with_transaction(**db, [&] { return build(**db, args); });
  if (!built) {
    std::fprintf(stderr, "make-library: %s\n", built.message().c_str());
    return 1;
  }
  // What a scan does after changing the library.
  (void)(*db)->exec("INSERT INTO faces_fts(faces_fts) VALUES('optimize'); PRAGMA optimize;");
  auto stats = (*db)->prepare(
      "SELECT (SELECT COUNT(*) FROM faces), (SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM "
      "faces), (SELECT COUNT(*) FROM files)");
  // The rows are already written by now, so a failed count only leaves these lines out.
  if (stats && stats->step().is_ok()) {
    std::printf("faces: %" PRId64 "\nfamilies: %" PRId64 "\nfiles: %" PRId64 "\n",
                stats->column_int64(0), stats->column_int64(1), stats->column_int64(2));
  }
  // The clock started after the library was opened, so this covers the inserts, the optimize step
  // and the counting query.
  std::printf("build_millis: %lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  return 0;
}
