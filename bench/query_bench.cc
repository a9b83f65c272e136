// vt-bench query: one listing call (faces or families) against a library
// file, timed over several runs; or, with --matrix, every sort order in both
// directions, with and without a search text, at the first and the last page.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/face_detail.h"
#include "glyphbase/db/fts_tokenizer.h"
#include "glyphbase/db/token_index.h"
#include "glyphbase/db/filter_json.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/listings.h"

namespace {

using glyphbase::Connection;
using glyphbase::Filter;

// --uncached: time the listings computed by SQL alone, for comparison.
bool g_uncached = false;

// Every faces listing in this file goes through here, so --uncached switches the total, the
// warm-up and the timed calls together. A direct call to search_faces would mix cached and
// uncached figures in one table.
glyphbase::Result<glyphbase::FacePage> faces_page(Connection& db, const Filter& f, int64_t offset,
                                                  int64_t limit) {
  return g_uncached ? glyphbase::search_faces_uncached(db, f, offset, limit)
                    : glyphbase::search_faces(db, f, offset, limit);
}

// The families counterpart of faces_page, following the same g_uncached switch. The cache and scan
// measurements below call search_families directly instead, because they are about the cache
// itself.
glyphbase::Result<glyphbase::FamilyPage> families_page(Connection& db, const Filter& f,
                                                       int64_t offset, int64_t limit) {
  return g_uncached ? glyphbase::search_families_uncached(db, f, offset, limit)
                    : glyphbase::search_families(db, f, offset, limit);
}

// Milliseconds per call. Both start at zero, so they can be accumulated run by run without a
// special case for the first.
struct Timing {
  double mean = 0;
  double max = 0;
};

// Runs `call` once to warm up, then `runs` times; milliseconds per call.
template <class Call>
Timing time_calls(int runs, Call call) {
  // The warm-up result is neither timed nor kept. A caller that wants the cost of the first call
  // has to measure it before calling time_calls, as run_matrix does with millis_of.
  call();
  Timing t;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    call();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Adding each run's share gives the mean without a separate sum: with 4 runs of 8 ms, each
    // adds 2 and the mean ends at 8.
    t.mean += ms / runs;
    t.max = std::max(t.max, ms);
  }
  return t;
}

// Offset of the last page that still holds a row. With a limit of 120, a total of 250 gives 249 /
// 120 * 120 = 240, and a total of 240 gives 120; subtracting one first is what keeps a full last
// page from yielding an empty one. No matches gives 0, the first page.
int64_t last_page_offset(int64_t total, int64_t limit) {
  return total <= 0 ? 0 : (total - 1) / limit * limit;
}

// Total matches of `filter` as faces or families.
int64_t total_of(Connection& db, const Filter& filter, bool families) {
  if (families) {
    // One row is enough, since the page carries the total of all matches beside its rows. A failed
    // listing counts as 0, which makes the last page the same as the first.
    auto page = families_page(db, filter, 0, 1);
    return page ? page->total : 0;
  }
  auto page = faces_page(db, filter, 0, 1);
  return page ? page->total : 0;
}

// Where the last list call on `db` spent its time.
std::string phases(Connection& db) {
  // These figures describe the most recent list call, so this must run before another listing on
  // the same connection. The text is cut off rather than overrun if it outgrows the buffer.
  const glyphbase::ListTimings& t = glyphbase::list_timings(db);
  char text[160];
  std::snprintf(text, sizeof text, "cache %.2f, match %.2f, order %.2f, rows %.2f%s", t.cache_ms,
                t.match_ms, t.order_ms, t.rows_ms, t.stale ? ", stale" : "");
  return text;
}

// Times a single call with no warm-up, for steps whose first run is the thing being measured.
double millis_of(const std::function<void()>& call) {
  auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// What a scan batch does to the library, from another connection: the files
// rows and the face rows of `files` files rewritten in one transaction (the
// values stay the same, the pages are written anew).
bool write_scan_batch(const std::string& path, int files) {
  // A connection of its own, closed when the function returns, so the change reaches the caller's
  // connection as a commit made by somebody else.
  auto scan = glyphbase::open_library_db(path);
  if (!scan) return false;
  // The ordering makes the choice repeatable: both updates, and every later batch of the same
  // size, touch the files with the lowest ids. The ids themselves are not modified, so the second
  // update selects the same files as the first.
  std::string ids = "(SELECT id FROM files ORDER BY id LIMIT " + std::to_string(files) + ")";
  return (*scan)
      ->exec("BEGIN; UPDATE files SET mtime = mtime, size = size WHERE id IN " + ids +
             "; UPDATE faces SET family = family, glyphs = glyphs WHERE file_id IN " + ids +
             "; COMMIT;")
      .is_ok();
}

// The size of the order cache's terms, and the time to collect them again
// from the faces' full-text columns.
void print_terms(Connection& db) {
  auto view = glyphbase::pinned_list_view(db);
  // There may be no view, or a view whose cache holds no terms; both are reported as none, and the
  // rebuild is then not timed.
  if (!view || !*view || !(*view)->cache->terms) {
    std::printf("terms: none\n");
    return;
  }
  const glyphbase::TokenIndex& terms = *(*view)->cache->terms;
  auto tokenizer = glyphbase::FtsTokenizer::open(db);
  // The six columns here must match the six slots of the row below, in number and order, as the
  // loop copies them by position.
  auto texts = db.prepare(
      "SELECT family, style, full_name, postscript, designer, foundry FROM faces ORDER BY id");
  if (!tokenizer || !texts) return;
  // The clock starts after the tokenizer is opened and the statement prepared, so the figure
  // covers reading the rows, adding them and finishing the index.
  auto start = std::chrono::steady_clock::now();
  glyphbase::TokenIndex::Builder builder(std::move(*tokenizer));
  std::vector<std::string_view> row(6);
  for (;;) {
    auto more = texts->step();
    if (!more || !*more) break;
    for (int c = 0; c < 6; ++c) {
      // The text is fetched before its byte count, the order SQLite advises, so that the length
      // belongs to the UTF-8 form. A NULL column becomes an empty text. The views point into
      // SQLite's memory and hold only until the next step, so each row is handed to the builder
      // before stepping on.
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(texts->handle(), c));
      row[c] = p ? std::string_view(p, sqlite3_column_bytes(texts->handle(), c)) : "";
    }
    (void)builder.add_face(row);
  }
  glyphbase::TokenIndex again = builder.finish();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  std::printf(
      "terms: %zu distinct in %zu texts, %zu distinct sets of texts; %.1f MiB; collected again "
      "in %.1f ms (read included)\n",
      terms.term_count(), terms.text_count(), terms.row_count(), terms.memory_bytes() / 1048576.0,
      ms);
}

// The first call on a connection, and the first after the faces change,
// read the whole library into the order cache.
void print_cache_costs(const std::string& path, int64_t limit) {
  // A fresh connection, so that the first listing below really is the first on it; the connection
  // run_matrix uses for its table is a separate one.
  auto opened = glyphbase::open_library_db(path);
  if (!opened) return;
  Connection& db = **opened;
  Filter filter;
  // One fixed call, the first page of families with a default filter, serves every measurement
  // here, so differences between the printed figures come from what happened to the library in
  // between.
  auto families = [&] { (void)glyphbase::search_families(db, filter, 0, limit); };
  double first = millis_of(families);
  std::printf("first_call_millis: %.2f (%s)\n", first, phases(db).c_str());
  print_terms(db);
  // Nothing has been written since the first call, which makes this the baseline for the changes
  // that follow.
  double unchanged = millis_of(families);
  std::printf("unchanged_call_millis: %.2f\n", unchanged);
  (void)db.exec("UPDATE faces SET glyphs = glyphs WHERE id = (SELECT MIN(id) FROM faces)");
  double changed = millis_of(families);
  std::printf("after_own_change_millis: %.2f (%s)\n", changed, phases(db).c_str());
  (void)db.exec("UPDATE faces SET favorite = favorite WHERE id = (SELECT MIN(id) FROM faces)");
  // The same one-row write as before but to the favorite column, printed apart so its cost can be
  // compared with that of a change to glyphs.
  double favorite = millis_of(families);
  std::printf("after_own_favorite_millis: %.2f (%s)\n", favorite, phases(db).c_str());
  for (int batch = 0; batch < 3; ++batch) {
    if (!write_scan_batch(path, 2048)) {
      std::printf("after_scan_batch_millis: FAILED\n");
      return;
    }
    double after = millis_of(families);
    // Saved at once, because the polling loop below makes further listings and each replaces the
    // timings that phases reads.
    std::string first_phases = phases(db);
    // Calls every 5 ms until one answers from the library after the batch.
    auto start = std::chrono::steady_clock::now();
    double worst_meanwhile = 0;
    int calls = 0;
    // The loop ends when a listing is no longer marked stale, or after 2000 calls, which is at
    // least 10 seconds of sleeping. If the first call after the batch was already current it does
    // not run, and the line reports 0 calls meanwhile.
    while (glyphbase::list_timings(db).stale && calls < 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      worst_meanwhile = std::max(worst_meanwhile, millis_of(families));
      ++calls;
    }
    double until = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start).count();
    std::printf(
        "after_scan_batch_millis: %.2f (%s); current after %.0f ms, %d calls meanwhile, "
        "slowest %.2f; background read %.1f ms\n",
        after, first_phases.c_str(), until, calls, worst_meanwhile,
        glyphbase::list_timings(db).background_ms);
  }
  // As a scan ends: the read of the newest moment is started and waited for
  // before the interface's one call.
  if (!write_scan_batch(path, 2048)) return;
  // Waiting for the read is timed apart from the listing that follows, so the listing's figure
  // shows only what remains to be done once the read has finished. A STALE mark in the printed
  // line means that listing still answered from older data.
  double settle = millis_of([&] {
    glyphbase::read_library_ahead(db).wait();
  });
  double after = millis_of(families);
  std::printf("after_scan_batch_settled_millis: %.2f (%s%s); settling took %.1f ms\n", after,
              phases(db).c_str(), glyphbase::list_timings(db).stale ? ", STALE" : "", settle);
}

// family_faces, search_face_ids (5,000) and load_face_detail, mean and
// largest milliseconds of `runs` calls after a warm-up.
void print_small_reads(Connection& db, int runs) {
  // Picks the family with the most faces, counting names that differ only in ASCII case as one.
  // Ties go to the name that sorts first, so repeated runs on the same library time the same
  // family.
  auto biggest = db.prepare(
      "SELECT family, COUNT(*) FROM faces GROUP BY family COLLATE NOCASE ORDER BY 2 DESC, 1 "
      "LIMIT 1");
  std::string family;
  if (biggest && *biggest->step()) family = biggest->column_text(0);
  auto copied = db.prepare("SELECT id FROM faces WHERE dup = 1 ORDER BY id LIMIT 1");
  // Face id 1 is used when no face has dup set; otherwise the marked face with the lowest id is
  // measured.
  int64_t face = 1;
  if (copied && *copied->step()) face = copied->column_int64(0);
  auto show = [&](const char* name, Timing t) {
    std::printf("%s: %.2f (max %.2f)\n", name, t.mean, t.max);
  };
  // The label's temporary string lives until the whole statement ends, so its pointer is still
  // valid when show prints it. The timing, being an argument, is complete before anything is
  // printed.
  show(("family_faces_millis \"" + family + "\"").c_str(),
       time_calls(runs, [&] { (void)glyphbase::query_family_faces(db, family); }));
  // An empty text, then one letter, then two, to show how the time for the same 5,000-id limit
  // varies with the search text.
  for (const char* text : {"", "s", "no"}) {
    Filter filter;
    filter.text = text;
    show(("face_ids_5000_millis \"" + std::string(text) + "\"").c_str(),
         time_calls(runs, [&] { (void)glyphbase::search_face_ids(db, filter, 5000); }));
  }
  show(("face_detail_millis " + std::to_string(face)).c_str(),
       time_calls(runs, [&] { (void)glyphbase::load_face_detail(db, face); }));
}

int run_matrix(Connection& db, const std::string& path, const std::vector<std::string>& texts,
               int64_t limit, int runs) {
  // Each name must be one visit_sort_key accepts, as the result is dereferenced straight away in
  // the loop below.
  static const char* kSorts[] = {"name", "added", "styles", "glyphs", "weight"};
  // These measurements concern the cached listings, so with --uncached only the table is produced.
  if (!g_uncached) {
    print_cache_costs(path, limit);
    print_small_reads(db, runs);
  }
  std::printf("%-8s %-7s %-5s %-10s %-6s %8s %10s %10s %10s\n", "kind", "sort", "dir", "text",
              "page", "total", "ms_cold", "ms_mean", "ms_max");
  // The cases without a text first, then each text.
  std::vector<std::string> cases = {""};
  cases.insert(cases.end(), texts.begin(), texts.end());
  double worst = 0;
  // Each text gives 40 rows: 2 kinds, 5 sorts, 2 directions and 2 pages. One --matrix text
  // therefore prints 80, counting the case without a text.
  for (const std::string& text : cases) {
    double worst_here = 0;
    for (bool families : {false, true}) {
      for (const char* sort : kSorts) {
        for (bool descending : {false, true}) {
          Filter filter;
          filter.sort = *glyphbase::visit_sort_key(sort);
          filter.descending = descending;
          filter.text = text;
          // Asked once for both pages. When everything fits on one page, the first and last rows
          // of the table time the same offset.
          int64_t total = total_of(db, filter, families);
          for (bool last : {false, true}) {
            int64_t offset = last ? last_page_offset(total, limit) : 0;
            bool ok = true;
            // Captures by reference, so the copy that time_calls takes still reports into this ok.
            // The flag only ever turns false: a single failure among the cold, warm-up and timed
            // calls marks the row FAILED.
            auto call = [&] {
              if (families) {
                ok &= families_page(db, filter, offset, limit).is_ok();
              } else {
                ok &= faces_page(db, filter, offset, limit).is_ok();
              }
            };
            // Cold: the first call after a list of another condition.
            Filter other;
            // A faces listing of favorites comes in between even when families are being timed.
            // Without it the cold call would follow total_of, which has just listed the same
            // filter.
            other.favorite = true;
            (void)faces_page(db, other, 0, 1);
            double cold = millis_of(call);
            Timing t = time_calls(runs, call);
            // The cold call counts towards the maximum, and so towards both worst figures, but not
            // towards the mean.
            t.max = std::max(t.max, cold);
            worst_here = std::max(worst_here, t.max);
            std::printf("%-8s %-7s %-5s %-10s %-6s %8" PRId64 " %10.2f %10.2f %10.2f%s  %s\n",
                        families ? "families" : "faces", sort, descending ? "desc" : "asc",
                        text.empty() ? "-" : ("\"" + text + "\"").c_str(),
                        last ? "last" : "first", total, cold, t.mean, t.max, ok ? "" : "  FAILED",
                        g_uncached ? "" : phases(db).c_str());
          }
        }
      }
    }
    std::printf("worst_millis \"%s\": %.2f\n", text.c_str(), worst_here);
    worst = std::max(worst, worst_here);
  }
  std::printf("worst_millis: %.2f\n", worst);
  return 0;
}

}  // namespace

// Returns 0 on success, 1 when the library, the filter or the listing fails, and 2 for a usage
// error.
int bench_query(int argc, char** argv) {
  std::string path, filter_json = "{}", offset_text = "0";
  std::vector<std::string> matrix_texts;
  bool families = false, matrix = false;
  int64_t limit = 120;
  int runs = 10;
  for (int i = 0; i < argc; ++i) {
    // Steps i onto the value, so the loop does not read it as an option of its own. At the end of
    // the arguments it gives an empty string instead of reading past them.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (std::strcmp(argv[i], "--db") == 0) {
      path = next();
    } else if (std::strcmp(argv[i], "--filter") == 0) {
      filter_json = next();
    } else if (std::strcmp(argv[i], "--families") == 0) {
      families = true;
    } else if (std::strcmp(argv[i], "--offset") == 0) {
      offset_text = next();
    } else if (std::strcmp(argv[i], "--limit") == 0) {
      limit = std::strtoll(next(), nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      // atoi gives 0 for text that is not a number, so the lower bound ensures at least one timed
      // run.
      runs = std::max(1, std::atoi(next()));
    } else if (std::strcmp(argv[i], "--uncached") == 0) {
      g_uncached = true;
    } else if (std::strcmp(argv[i], "--matrix") == 0) {
      matrix = true;
      // Each --matrix adds one text to the list. The case without a text is added by run_matrix,
      // so it need not be given here.
      matrix_texts.push_back(next());
    } else {
      std::fprintf(stderr, "query: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(
        stderr,
        "usage: vt-bench query --db FILE --filter JSON [--families] [--offset N|last]"
        " [--limit N] [--runs N] [--uncached]\n"
        "       vt-bench query --db FILE --matrix TEXT [--matrix TEXT...] [--limit N] [--runs N]"
        " [--uncached]\n");
    return 2;
  }
  auto db = glyphbase::open_library_db(path);
  if (!db) {
    std::fprintf(stderr, "query: %s\n", db.message().c_str());
    return 1;
  }
  // The matrix builds its own filters, offsets and kinds; --filter, --offset and --families have
  // no effect on it.
  if (matrix) return run_matrix(**db, path, matrix_texts, limit, runs);

  auto filter = glyphbase::deserialize_filter(filter_json);
  if (!filter) {
    std::fprintf(stderr, "query: filter: %s\n", filter.message().c_str());
    return 1;
  }
  // The word last costs an additional one-row listing to learn the total, done here before any
  // timing starts.
  int64_t offset = offset_text == "last"
                       ? last_page_offset(total_of(**db, *filter, families), limit)
                       : std::strtoll(offset_text.c_str(), nullptr, 10);
  Timing t;
  if (families) {
    // This listing comes before the timed ones and prints its total and row ids, so the results of
    // runs with and without --uncached can be compared as well as their speed.
    auto page = families_page(**db, *filter, offset, limit);
    if (!page) {
      std::fprintf(stderr, "query: %s\n", page.message().c_str());
      return 1;
    }
    std::printf("total: %" PRId64 "\n", page->total);
    for (const auto& row : page->rows)
      std::printf("%" PRId64 " %s\n", row.face_id, row.family.c_str());
    t = time_calls(runs, [&] { (void)families_page(**db, *filter, offset, limit); });
  } else {
    auto page = faces_page(**db, *filter, offset, limit);
    if (!page) {
      std::fprintf(stderr, "query: %s\n", page.message().c_str());
      return 1;
    }
    std::printf("total: %" PRId64 "\n", page->total);
    for (const auto& row : page->rows) std::printf("%" PRId64 "\n", row.id);
    t = time_calls(runs, [&] { (void)faces_page(**db, *filter, offset, limit); });
  }
  std::printf("millis_per_call: %.3f\nmillis_max: %.3f\nlast_call: %s\n", t.mean, t.max,
              phases(**db).c_str());
  return 0;
}
