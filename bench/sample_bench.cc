// vt-bench sample --fonts DIR [--threads N] [--show OUTCOME]: sample choice for every face of
// every font file (ttf, otf, ttc, otc) under DIR, as a line preview with the
// sample text asks for it: open the shaping face, then layout_sample with the
// default pangram. Prints the faces per second of one thread, from the thread
// CPU time spent opening and choosing (files are read untimed), the distribution of outcomes and the slowest faces; --show lists
// the faces with one outcome (its name as printed) and the text chosen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "bench/bench.h"
#include "glyphbase/render/sample_choice.h"
#include "glyphbase/render/sample_texts.h"
#include "glyphbase/util/unicode.h"

namespace {

namespace fs = std::filesystem;
using glyphbase::ShapeMode;
using glyphbase::ShapedSample;

constexpr uint32_t kMaxFacesPerFile = 256;

bool is_font_file(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return in ? bytes : std::vector<uint8_t>();
}

enum Outcome {
  kUnreadable,
  kKept,            // the pangram as shaped, nothing missing
  kVariant,         // the pangram in another letter case
  kAlternate,       // another pangram
  kPhraseLine,      // the phrase line
  kMissingSkipped,  // a candidate drawn without its missing glyphs
  kLegacy,          // a legacy code-page layout
  kGlyphList,       // the face's own glyphs
  kUnchanged,       // the pangram as shaped with its missing glyphs
  kOutcomes,
};

const char* const kOutcomeNames[kOutcomes] = {
    "unreadable", "request_text_kept", "pangram_variant", "alternate_pangram", "phrase_line",
    "missing_skipped", "legacy_layout", "glyph_list", "unchanged_with_missing"};

Outcome outcome_of(const ShapedSample& s) {
  const std::string_view pangram = glyphbase::DefaultPangram;
  if (s.mode == ShapeMode::kGlyphList) return kGlyphList;
  if (s.mode == ShapeMode::kLegacyCmap) return kLegacy;
  if (s.skip_missing) return kMissingSkipped;
  if (s.text == pangram) return s.missing == 0 ? kKept : kUnchanged;
  for (std::string_view alternate : glyphbase::AlternatePangrams) {
    if (s.text == alternate || s.text == glyphbase::to_upper(alternate)) return kAlternate;
  }
  if (glyphbase::to_lower(s.text) == glyphbase::to_lower(pangram)) return kVariant;
  return kPhraseLine;
}

// The calling thread's CPU time: steadier than the clock on a loaded machine.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Slow {
  double millis;
  std::string where;
};

}  // namespace

int bench_sample(int argc, char** argv) {
  std::string root;
  unsigned threads = 1;
  std::string show;
  for (int i = 0; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fonts") == 0) root = argv[i + 1];
    if (std::strcmp(argv[i], "--show") == 0) show = argv[i + 1];
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::max(1, std::atoi(argv[i + 1]));
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: vt-bench sample --fonts DIR [--threads N] [--show OUTCOME]\n");
    return 2;
  }
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && is_font_file(it->path())) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());

  std::atomic<size_t> next{0};
  std::mutex mutex;
  uint64_t counts[kOutcomes] = {};
  double outcome_seconds[kOutcomes] = {};
  uint64_t faces = 0;
  double busy_seconds = 0;  // thread CPU time inside open + choice, summed over threads
  std::vector<Slow> slowest;
  auto worker = [&] {
    uint64_t local_counts[kOutcomes] = {};
    double local_outcome_seconds[kOutcomes] = {};
    uint64_t local_faces = 0;
    double local_busy = 0;
    std::vector<Slow> local_slow;
    for (size_t i; (i = next++) < paths.size();) {
      std::vector<uint8_t> bytes = read_bytes(paths[i]);
      if (bytes.empty()) continue;
      uint32_t count = std::min(glyphbase::sfnt_declared_face_count(bytes), kMaxFacesPerFile);
      for (uint32_t index = 0; index < count; ++index) {
        double start = thread_seconds();
        Outcome outcome = kUnreadable;
        std::string text;
        if (auto face = glyphbase::open_shaping_face(bytes, index, {})) {
          ShapedSample sample = glyphbase::layout_sample(*face, glyphbase::DefaultPangram, true);
          outcome = outcome_of(sample);
          text = std::move(sample.text);
        }
        double seconds = thread_seconds() - start;
        local_busy += seconds;
        if (show == kOutcomeNames[outcome]) {
          std::lock_guard<std::mutex> lock(mutex);
          std::printf("show: %s #%u \"%s\"\n", paths[i].c_str(), index, text.c_str());
        }
        ++local_counts[outcome];
        local_outcome_seconds[outcome] += seconds;
        ++local_faces;
        local_slow.push_back({seconds * 1000, paths[i].string() + " #" + std::to_string(index) + " " +
                                                  kOutcomeNames[outcome]});
        std::partial_sort(local_slow.begin(), local_slow.begin() + std::min<size_t>(local_slow.size(), 5),
                          local_slow.end(), [](const Slow& a, const Slow& b) { return a.millis > b.millis; });
        if (local_slow.size() > 5) local_slow.resize(5);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (int o = 0; o < kOutcomes; ++o) {
      counts[o] += local_counts[o];
      outcome_seconds[o] += local_outcome_seconds[o];
    }
    faces += local_faces;
    busy_seconds += local_busy;
    slowest.insert(slowest.end(), local_slow.begin(), local_slow.end());
  };
  auto wall_start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  std::printf("files: %zu\n", paths.size());
  std::printf("faces: %llu\n", static_cast<unsigned long long>(faces));
  std::printf("threads: %u\n", threads);
  std::printf("choice_cpu_seconds: %.2f\n", busy_seconds);
  std::printf("faces_per_second_per_thread: %.0f\n", busy_seconds > 0 ? faces / busy_seconds : 0.0);
  std::printf("wall_seconds_with_reading: %.2f\n", wall);
  for (int o = 0; o < kOutcomes; ++o) {
    std::printf("%s: %llu (%.1f %%), mean %.3f ms\n", kOutcomeNames[o],
                static_cast<unsigned long long>(counts[o]), faces ? 100.0 * counts[o] / faces : 0.0,
                counts[o] ? outcome_seconds[o] * 1000 / counts[o] : 0.0);
  }
  std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.millis > b.millis; });
  for (size_t i = 0; i < std::min<size_t>(slowest.size(), 5); ++i) {
    std::printf("slowest_%zu_millis: %.1f %s\n", i + 1, slowest[i].millis, slowest[i].where.c_str());
  }
  return faces == 0 ? 1 : 0;
}
