// A test fixture with a new, empty library file in a temporary folder, opened
// by open_library_db as the program opens it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "glyphbase/db/library.h"
#include "glyphbase/db/sqlite.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(library_path());
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
  }

  Connection& db() { return *db_; }
  std::string library_path() const { return dir_.path() + "/library.db"; }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
};

}  // namespace glyphbase
