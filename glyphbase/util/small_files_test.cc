/*
 * Checks file replacement under two competing threads, then which kinds of path can be read back.
 * Both tests work in a temporary folder and look at the file system itself as well as at the
 * returned values.
 */
#include "glyphbase/util/small_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

TEST(SmallFilesTest, WritersNeverShareATemporaryFile) {
  // Two writers of one file at once (two program instances, say): every
  // write succeeds whole, and the file always holds one writer's content.
  TempDir dir;
  const std::string path = dir.path() + "/session-loads.json";
  // The lengths differ widely, so a short write over a long one, or a mix of both, would equal
  // neither string.
  const std::string contents[2] = {std::string(5000, 'a'), std::string(3, 'b')};
  // One list for each thread, so the writers need no lock; the lists are read only after both
  // joins.
  std::vector<std::string> errors[2];
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        if (Status s = replace_file(path, contents[w]); !s) errors[w].push_back(s.message());
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  for (int w = 0; w < 2; ++w) EXPECT_TRUE(errors[w].empty()) << errors[w].front();
  auto text = read_whole_file(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == contents[0] || *text == contents[1]);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.insert(entry.path().filename().string());
  }
  // No temporary file may stay behind once both writers are done.
  EXPECT_EQ(left, std::set<std::string>{"session-loads.json"});
}

TEST(SmallFilesTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string file = dir.path() + "/state.json";
  ASSERT_TRUE(replace_file(file, "{}"));
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(file, dir.path() + "/link");
  struct Case {
    std::string path;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {file, "{}"},
      {dir.path() + "/fifo", std::nullopt},  // must not wait for a writer
      {dir.path() + "/link", std::nullopt},
      {dir.path(), std::nullopt},
      {dir.path() + "/missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_whole_file(c.path, 100), c.content) << c.path;
  // The file holds two bytes, one more than this limit.
  EXPECT_EQ(read_whole_file(file, 1), std::nullopt);  // over the limit
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 0644 is what a creation mode of 0666 gives under a umask of 022.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace glyphbase
