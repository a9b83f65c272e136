// vt-bench classify PATH...: the cost of classifying one face, over every
// font file (ttf, otf, ttc, otc) found at the given files and folders.
//
// Each face is parsed and described by the metadata extraction beforehand,
// untimed. Timed on one thread, the fastest of five rounds:
// - micros_per_face: classify_face as the scan calls it (the outline analysis
//   only for faces that reach a rule needing it);
// - micros_per_outline_verdict: the outline analysis of every face (opening
//   it with FreeType included), the cost for a face whose names decide nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/scan/classify.h"
#include "glyphbase/scan/face_metadata.h"

namespace {

namespace fs = std::filesystem;
using glyphbase::ClassifyExtras;
using glyphbase::FaceInfo;
using glyphbase::SfntFace;

struct BenchFace {
  SfntFace face;
  FaceInfo info;
  ClassifyExtras extras;
};

bool is_font_file(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

void collect(const fs::path& path, std::vector<fs::path>& out) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    out.push_back(path);
    return;
  }
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && is_font_file(it->path())) out.push_back(it->path());
  }
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

double micros_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int bench_classify(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vt-bench classify PATH...\n");
    return 2;
  }
  std::vector<fs::path> paths;
  for (int i = 0; i < argc; ++i) collect(argv[i], paths);

  // Files stay loaded: the faces view their bytes.
  std::vector<std::vector<uint8_t>> files;
  files.reserve(paths.size());
  std::vector<BenchFace> faces;
  for (const fs::path& path : paths) {
    const std::vector<uint8_t>& bytes = files.emplace_back(read_bytes(path));
    uint32_t count = std::min<uint32_t>(glyphbase::sfnt_declared_face_count(bytes), 256);
    for (uint32_t i = 0; i < count; ++i) {
      glyphbase::Result<SfntFace> face = SfntFace::open(bytes, i);
      if (!face) continue;
      glyphbase::Os2Raw os2 = glyphbase::read_os2_raw(*face);
      ClassifyExtras extras{face->has_cbdt() || face->has_sbix(),
                            static_cast<uint8_t>(os2.sFamilyClass >> 8), os2.bFamilyType,
                            os2.bSerifStyle};
      FaceInfo info = glyphbase::extract_face_info(*face, i);
      faces.push_back({std::move(*face), std::move(info), extras});
    }
  }
  if (faces.empty()) {
    std::fprintf(stderr, "vt-bench classify: no font faces found\n");
    return 1;
  }

  // The fastest of a few rounds, to keep other load on the machine out.
  constexpr int kRounds = 5;
  uint64_t categories[8] = {};
  double classify_micros = 1e300;
  double verdict_micros = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (const BenchFace& f : faces) {
      uint8_t category = glyphbase::classify_face(f.info, f.extras, f.face);
      if (round == 0) ++categories[category & 7];
    }
    classify_micros = std::min(classify_micros, micros_since(start));

    start = std::chrono::steady_clock::now();
    for (const BenchFace& f : faces) {
      auto outlines = glyphbase::open_glyph_outlines(f.face);
      if (outlines) glyphbase::classify_by_outlines(*outlines);
    }
    verdict_micros = std::min(verdict_micros, micros_since(start));
  }

  std::printf("files: %zu\n", paths.size());
  std::printf("faces: %zu\n", faces.size());
  std::printf("micros_per_face: %.1f\n", classify_micros / static_cast<double>(faces.size()));
  std::printf("micros_per_outline_verdict: %.1f\n",
              verdict_micros / static_cast<double>(faces.size()));
  for (int c = 0; c < 8; ++c)
    std::printf("category_%d: %llu\n", c, static_cast<unsigned long long>(categories[c]));
  return 0;
}
