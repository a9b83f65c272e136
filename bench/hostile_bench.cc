// vt-bench hostile [--threads N] [--normal FONT] FONT...: previews of fonts
// made to cost much (tests/fixtures/colour's colr-sweep-fan, cbdt-huge and
// sbix-huge), on a pool of threads as the preview server runs them. For each
// font and each kind of request, 16 requests at once: the list row ("Hello",
// size 54, width 1536, max_height 81), the glyph preview (glyphs 1 to 3, cell
// 1024) and the type tester ("Hello world", size 400, width 1400, wrapped).
// Prints the slowest request of each (`*_max_ms`), the work its budget
// counted (`*_units`) and the process's peak resident memory during those
// requests (`*_peak_rss_mib`, the peak reset before each). Then, with
// --normal, 32 list rows of the font asked for at once and one row of the
// normal font after them: `normal_after_32_ms` is that row's answer time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/render/glyph_preview.h"
#include "glyphbase/render/text_preview.h"
#include "glyphbase/util/small_files.h"

namespace {

using glyphbase::LineParams;
using glyphbase::PaintBudget;
using Clock = std::chrono::steady_clock;

// A fixed pool of threads taking jobs in order.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Runs `count` requests at once and waits for all; returns the slowest
// answer time (from submission) in milliseconds and the most units any
// request's budget counted.
struct Burst {
  double max_ms = 0;
  uint64_t max_units = 0;
  std::vector<double> ms;  // each request's answer time, by index
};
Burst burst(Pool& pool, int count, const std::function<uint64_t(int)>& request) {
  std::mutex mutex;
  std::condition_variable done;
  int left = count;
  Burst result;
  result.ms.resize(static_cast<size_t>(count));
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    pool.submit([&, i] {
      uint64_t units = request(i);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::lock_guard<std::mutex> lock(mutex);
      result.max_ms = std::max(result.max_ms, ms);
      result.max_units = std::max(result.max_units, units);
      result.ms[static_cast<size_t>(i)] = ms;
      if (--left == 0) done.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return left == 0; });
  return result;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

LineParams row_params() {
  LineParams params;
  params.size = 54;
  params.width = 1536;
  params.max_height = 81;
  params.padding = 6;
  params.color = 0xFFFCF7F2;
  return params;
}

std::span<const uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

int bench_hostile(int argc, char** argv) {
  unsigned threads = 16;
  std::string normal;
  std::vector<std::string> fonts;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--normal") == 0 && i + 1 < argc) {
      normal = argv[++i];
    } else {
      fonts.push_back(argv[i]);
    }
  }
  if (fonts.empty()) {
    std::fprintf(stderr, "usage: vt-bench hostile [--threads N] [--normal FONT] FONT...\n");
    return 2;
  }
  const std::string words = "Hello world";
  Pool pool(threads);
  std::printf("threads: %u\n", threads);
  for (const std::string& path : fonts) {
    std::optional<std::string> content = glyphbase::read_whole_file(path, size_t{1} << 30);
    if (!content) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::span<const uint8_t> bytes = span_of(*content);
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto report = [&](const char* what, const Burst& b, double rss) {
      std::printf("%s %s_max_ms: %.1f\n", name.c_str(), what, b.max_ms);
      std::printf("%s %s_units: %llu\n", name.c_str(), what, static_cast<unsigned long long>(b.max_units));
      std::printf("%s %s_peak_rss_mib: %.0f\n", name.c_str(), what, rss);
    };
    reset_peak_rss();
    Burst rows = burst(pool, 16, [&](int) {
      PaintBudget budget;
      glyphbase::render_text_preview(bytes, 0, "Hello", row_params(), &budget);
      return budget.spent();
    });
    report("row", rows, peak_rss_mib());
    reset_peak_rss();
    Burst glyphs = burst(pool, 16, [&](int i) {
      PaintBudget budget;
      glyphbase::render_glyph(bytes, 0, static_cast<uint16_t>(1 + i % 3), 1024, 0xFF000000, &budget);
      return budget.spent();
    });
    report("glyph", glyphs, peak_rss_mib());
    reset_peak_rss();
    Burst tester = burst(pool, 16, [&](int) {
      LineParams params = row_params();
      params.size = 400;
      params.width = 1400;
      params.max_height = 0;
      params.wrap = true;
      PaintBudget budget;
      glyphbase::render_text_preview(bytes, 0, words, params, &budget);
      return budget.spent();
    });
    report("tester", tester, peak_rss_mib());
    if (!normal.empty()) {
      std::optional<std::string> normal_content = glyphbase::read_whole_file(normal, size_t{1} << 30);
      if (!normal_content) {
        std::fprintf(stderr, "cannot read %s\n", normal.c_str());
        return 1;
      }
      std::span<const uint8_t> normal_bytes = span_of(*normal_content);
      Burst mixed = burst(pool, 33, [&](int i) {
        glyphbase::render_text_preview(i < 32 ? bytes : normal_bytes, 0, "Hello", row_params());
        return uint64_t{0};
      });
      std::printf("%s normal_after_32_ms: %.1f\n", name.c_str(), mixed.ms[32]);
    }
  }
  return 0;
}
