#include <cstdio>

#include "bench/bench.h"

int bench_query(int argc, char** argv) {
  std::fprintf(stderr, "vt-bench query: not built yet\n");
  return 2;
}
