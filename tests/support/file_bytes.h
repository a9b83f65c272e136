// Reading a whole file for tests (fixture and system fonts).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace glyphbase {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
}

}  // namespace glyphbase
