// vt-bench query: one listing call (faces or families) against a library
// file, timed over several runs; or, with --matrix, every sort order in both
// directions, with and without a search text, at the first and the last page.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/db/filter_json.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/listings.h"

namespace {

using glyphbase::Connection;
using glyphbase::Filter;

// --uncached: time the listings computed by SQL alone, for comparison.
bool g_uncached = false;

glyphbase::Result<glyphbase::FacePage> faces_page(Connection& db, const Filter& f, int64_t offset,
                                                  int64_t limit) {
  return g_uncached ? glyphbase::search_faces_uncached(db, f, offset, limit)
                    : glyphbase::search_faces(db, f, offset, limit);
}

glyphbase::Result<glyphbase::FamilyPage> families_page(Connection& db, const Filter& f,
                                                       int64_t offset, int64_t limit) {
  return g_uncached ? glyphbase::search_families_uncached(db, f, offset, limit)
                    : glyphbase::search_families(db, f, offset, limit);
}

struct Timing {
  double mean = 0;
  double max = 0;
};

// Runs `call` once to warm up, then `runs` times; milliseconds per call.
template <class Call>
Timing time_calls(int runs, Call call) {
  call();
  Timing t;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    call();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.mean += ms / runs;
    t.max = std::max(t.max, ms);
  }
  return t;
}

int64_t last_page_offset(int64_t total, int64_t limit) {
  return total <= 0 ? 0 : (total - 1) / limit * limit;
}

// Total matches of `filter` as faces or families.
int64_t total_of(Connection& db, const Filter& filter, bool families) {
  if (families) {
    auto page = families_page(db, filter, 0, 1);
    return page ? page->total : 0;
  }
  auto page = faces_page(db, filter, 0, 1);
  return page ? page->total : 0;
}

// The first call on a connection, and the first after the faces change,
// read the whole library into the order cache.
void print_cache_costs(Connection& db, int64_t limit) {
  Filter filter;
  auto ms_of = [&](auto call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  double first = ms_of([&] { (void)glyphbase::search_families(db, filter, 0, limit); });
  double unchanged = ms_of([&] { (void)glyphbase::search_families(db, filter, 0, limit); });
  (void)db.exec("UPDATE faces SET glyphs = glyphs WHERE id = (SELECT MIN(id) FROM faces)");
  double changed = ms_of([&] { (void)glyphbase::search_families(db, filter, 0, limit); });
  std::printf("first_call_millis: %.2f\nunchanged_call_millis: %.2f\nafter_change_millis: %.2f\n",
              first, unchanged, changed);
}

int run_matrix(Connection& db, const std::string& text, int64_t limit, int runs) {
  static const char* kSorts[] = {"name", "added", "styles", "glyphs", "weight"};
  if (!g_uncached) print_cache_costs(db, limit);
  std::printf("%-8s %-7s %-5s %-10s %-6s %8s %10s %10s\n", "kind", "sort", "dir", "text", "page",
              "total", "ms_mean", "ms_max");
  double worst = 0;
  for (bool families : {false, true}) {
    for (const char* sort : kSorts) {
      for (bool descending : {false, true}) {
        for (bool with_text : {false, true}) {
          Filter filter;
          filter.sort = *glyphbase::visit_sort_key(sort);
          filter.descending = descending;
          if (with_text) filter.text = text;
          int64_t total = total_of(db, filter, families);
          for (bool last : {false, true}) {
            int64_t offset = last ? last_page_offset(total, limit) : 0;
            bool ok = true;
            Timing t = time_calls(runs, [&] {
              if (families) {
                ok &= families_page(db, filter, offset, limit).is_ok();
              } else {
                ok &= faces_page(db, filter, offset, limit).is_ok();
              }
            });
            worst = std::max(worst, t.max);
            std::printf("%-8s %-7s %-5s %-10s %-6s %8" PRId64 " %10.2f %10.2f%s\n",
                        families ? "families" : "faces", sort, descending ? "desc" : "asc",
                        with_text ? ("\"" + text + "\"").c_str() : "-", last ? "last" : "first",
                        total, t.mean, t.max, ok ? "" : "  FAILED");
          }
        }
      }
    }
  }
  std::printf("worst_millis: %.2f\n", worst);
  return 0;
}

}  // namespace

int bench_query(int argc, char** argv) {
  std::string path, filter_json = "{}", offset_text = "0", matrix_text;
  bool families = false, matrix = false;
  int64_t limit = 120;
  int runs = 10;
  for (int i = 0; i < argc; ++i) {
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
      runs = std::max(1, std::atoi(next()));
    } else if (std::strcmp(argv[i], "--uncached") == 0) {
      g_uncached = true;
    } else if (std::strcmp(argv[i], "--matrix") == 0) {
      matrix = true;
      matrix_text = next();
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
        "       vt-bench query --db FILE --matrix TEXT [--limit N] [--runs N] [--uncached]\n");
    return 2;
  }
  auto db = glyphbase::open_library_db(path);
  if (!db) {
    std::fprintf(stderr, "query: %s\n", db.message().c_str());
    return 1;
  }
  if (matrix) return run_matrix(**db, matrix_text, limit, runs);

  auto filter = glyphbase::deserialize_filter(filter_json);
  if (!filter) {
    std::fprintf(stderr, "query: filter: %s\n", filter.message().c_str());
    return 1;
  }
  int64_t offset = offset_text == "last"
                       ? last_page_offset(total_of(**db, *filter, families), limit)
                       : std::strtoll(offset_text.c_str(), nullptr, 10);
  Timing t;
  if (families) {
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
  std::printf("millis_per_call: %.3f\nmillis_max: %.3f\n", t.mean, t.max);
  return 0;
}
