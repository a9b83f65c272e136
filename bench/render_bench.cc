// vt-bench render --fonts DIR [--text T] [--size S] [--threads N]: the line
// preview of a list row (sample text, width 1024, size 54, max_height 81)
// for every face of every font file under DIR, found as the library scan
// finds them, rendered by a pool of threads. Prints the previews per second
// over the pool, the median, 99th percentile and worst time of one preview,
// the largest image, the peak memory and the count of each result kind.
// Files are read outside the timed calls, as the font-file cache serves them,
// with the application's allocator settings.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "app/state/allocator.h"
#include "bench/bench.h"
#include "glyphbase/library/folder_walk.h"
#include "glyphbase/render/sample_texts.h"
#include "glyphbase/render/text_preview.h"
#include "glyphbase/sfnt/sfnt_reader.h"
#include "glyphbase/util/small_files.h"

namespace {

using glyphbase::PreviewImage;
using glyphbase::RenderError;
using glyphbase::RenderResult;

// Bounds the faces rendered per file, whatever number the file itself declares.
constexpr uint32_t kMaxFacesPerFile = 256;
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// kKinds comes last and so equals the number of real kinds. It sizes the counters and the name
// table, whose order must follow this enum.
enum Kind { kImage, kUnreadable, kEmpty, kEncode, kKinds };
const char* const kKindNames[kKinds] = {"image", "unreadable", "empty", "encode"};

Kind kind_of(const RenderResult<PreviewImage>& result) {
  if (std::holds_alternative<PreviewImage>(result)) return kImage;
  const RenderError& error = std::get<RenderError>(result);
  if (error.is_unreadable()) return kUnreadable;
  if (error.is_empty()) return kEmpty;
  // Whatever error is neither unreadable nor empty is counted as an encoding failure, so every
  // result falls into exactly one kind.
  return kEncode;
}

// CPU time of the calling thread alone. A difference has meaning only if both readings come from
// the same thread, as they do within a worker.
double thread_cpu_millis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// One rendered face. The index stands in for the path, so the path list must keep its order once
// the workers have started.
struct Timing {
  double wall_millis;
  double cpu_millis;
  uint32_t path;   // index into the file list
  uint32_t face;
};

struct Largest {
  uint64_t pixels = 0;
  uint32_t width = 0, height = 0;
  size_t png_bytes = 0;
  std::string where;
};

// Takes the value at position p * size of the sorted order, capped at the last one: for 150 values
// and p = 0.99 that is index 148, and for 4 values the median is index 2, the upper of the middle
// two. It partly reorders the caller's vector, which does not disturb later calls on the same
// values.
double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

}  // namespace

int bench_render(int argc, char** argv) {
  // As the application sets it before its threads start.
  (void)vellumtide::configure_allocator();
  std::string root;
  std::string text(glyphbase::DefaultPangram);
  float size = 54;
  // hardware_concurrency may return 0 when the number is not known, hence the lower bound of one.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Arguments are read as pairs of option and value. An unknown option is skipped along with its
  // value, and a last option without a value is ignored.
  for (int i = 0; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fonts") == 0) root = argv[i + 1];
    if (std::strcmp(argv[i], "--text") == 0) text = argv[i + 1];
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtof(argv[i + 1], nullptr);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::max(1, std::atoi(argv[i + 1]));
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: vt-bench render --fonts DIR [--text T] [--size S] [--threads N]\n");
    return 2;
  }
  std::vector<std::string> paths;
  // The walk takes a stop flag; this one stays false, so the walk is not cut short from here.
  std::atomic<bool> never{false};
  glyphbase::walk_font_files(root, never, [&](glyphbase::FoundFile&& file) { paths.push_back(file.path); });
  // Sorting makes the order of work independent of the order in which the walk finds files. From
  // here on the list is only read, so the workers share it without a lock.
  std::sort(paths.begin(), paths.end());

  glyphbase::LineParams params;
  params.size = size;
  params.width = 1024;
  params.padding = 6;
  params.max_height = 81;
  params.sample = true;
  params.color = 0xFFE6EDF7;

  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<Timing> timings;
  uint64_t counts[kKinds] = {};
  Largest largest;
  Timing worst{0, 0, 0, 0};
  std::string worst_where;
  // Each worker gathers into its own variables and merges them once at the end, so the threads do
  // not contend for the mutex between timed renders.
  auto worker = [&] {
    std::vector<Timing> local;
    uint64_t local_counts[kKinds] = {};
    Largest local_largest;
    Timing local_worst{0, 0, 0, 0};
    std::string local_worst_where;
    // The atomic increment hands each index to exactly one worker. A thread that draws a number
    // past the end stops, so a large file delays only the thread that took it.
    for (size_t i; (i = next++) < paths.size();) {
      std::optional<std::string> content = glyphbase::read_whole_file(paths[i], kMaxFileBytes);
      // Unreadable and empty files give no preview and no result kind, though they remain in the
      // printed number of files.
      if (!content || content->empty()) continue;
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content->data()), content->size());
      uint32_t faces = std::min(glyphbase::sfnt_declared_face_count(bytes), kMaxFacesPerFile);
      // A file that declares no faces is still tried once at index 0, so its failure shows up
      // among the result kinds.
      for (uint32_t index = 0; index < std::max(faces, 1u); ++index) {
        auto wall_start = std::chrono::steady_clock::now();
        double cpu_start = thread_cpu_millis();
        RenderResult<PreviewImage> result = glyphbase::render_text_preview(bytes, index, text, params);
        // Members in braces are initialized from left to right, so the wall clock is read before
        // the CPU clock. Sorting the result into its kind and building strings come after both
        // readings and are not counted.
        Timing t{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count(),
                 thread_cpu_millis() - cpu_start, static_cast<uint32_t>(i), index};
        local.push_back(t);
        Kind kind = kind_of(result);
        ++local_counts[kind];
        if (t.wall_millis > local_worst.wall_millis) {
          local_worst = t;
          local_worst_where = paths[i] + " #" + std::to_string(index) + " " + kKindNames[kind];
        }
        if (const PreviewImage* image = std::get_if<PreviewImage>(&result)) {
          // Widened before multiplying, so the product of two 32-bit sides cannot overflow; a full
          // line preview of 1024 by 81 gives 82944.
          uint64_t pixels = uint64_t{image->width} * image->height;
          if (pixels > local_largest.pixels) {
            local_largest = {pixels, image->width, image->height, image->png.size(),
                             paths[i] + " #" + std::to_string(index)};
          }
        }
      }
    }
    // Reached once per worker, when no files are left. On equal values the worker that merged
    // first keeps its place, since only a strictly larger one replaces it.
    std::lock_guard<std::mutex> lock(mutex);
    timings.insert(timings.end(), local.begin(), local.end());
    for (int k = 0; k < kKinds; ++k) counts[k] += local_counts[k];
    if (local_largest.pixels > largest.pixels) largest = local_largest;
    if (local_worst.wall_millis > worst.wall_millis) {
      worst = local_worst;
      worst_where = local_worst_where;
    }
  };
  // Starts after the folder walk but includes starting the threads and reading the files. The
  // previews per second are therefore lower than the render times alone would suggest.
  auto wall_start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  // After the joins only this thread is left using the shared results, so the code below reads
  // them without the mutex.
  for (std::thread& t : pool) t.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  // Copied out because percentile reorders its input, while timings must keep each time together
  // with its file and face.
  std::vector<double> wall_millis, cpu_millis;
  for (const Timing& t : timings) {
    wall_millis.push_back(t.wall_millis);
    cpu_millis.push_back(t.cpu_millis);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("files: %zu\n", paths.size());
  std::printf("previews: %zu\n", timings.size());
  std::printf("threads: %u\n", threads);
  std::printf("wall_seconds: %.2f\n", wall);
  std::printf("previews_per_second: %.0f\n", wall > 0 ? static_cast<double>(timings.size()) / wall : 0.0);
  std::printf("median_millis: %.3f\n", percentile(wall_millis, 0.5));
  std::printf("p99_millis: %.3f\n", percentile(wall_millis, 0.99));
  std::printf("worst_millis: %.1f %s\n", worst.wall_millis, worst_where.c_str());
  std::printf("median_cpu_millis: %.3f\n", percentile(cpu_millis, 0.5));
  std::printf("p99_cpu_millis: %.3f\n", percentile(cpu_millis, 0.99));
  std::printf("largest_image: %ux%u (%zu bytes of PNG) %s\n", largest.width, largest.height, largest.png_bytes,
              largest.where.c_str());
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is the peak of the whole
  // process, including file contents and the collected timings.
  std::printf("peak_rss_mib: %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  for (int k = 0; k < kKinds; ++k) {
    std::printf("%s: %llu\n", kKindNames[k], static_cast<unsigned long long>(counts[k]));
  }
  // The slowest previews by thread CPU time (the wall time also counts
  // waiting for a core on a busy machine).
  std::sort(timings.begin(), timings.end(),
            [](const Timing& a, const Timing& b) { return a.cpu_millis > b.cpu_millis; });
  // At most eight lines, numbered from 1, and fewer when fewer previews were made.
  for (size_t i = 0; i < std::min<size_t>(timings.size(), 8); ++i) {
    std::printf("slowest_cpu_%zu_millis: %.1f %s #%u\n", i + 1, timings[i].cpu_millis,
                paths[timings[i].path].c_str(), timings[i].face);
  }
  // Fails only when not a single render was attempted. Renders that ended in an error still count
  // as timings and show up in the kind counts instead.
  return timings.empty() ? 1 : 0;
}
