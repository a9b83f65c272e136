#include <cstdio>

#include "bench/bench.h"

int bench_scan(int argc, char** argv) {
  std::fprintf(stderr, "vt-bench scan: not built yet\n");
  return 2;
}
