#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "app/commands/command_test_support.h"
#include "tests/support/sql_value.h"

namespace vellumtide {
namespace {

class ActivationCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    folder_ = glyphbase::add_folder(db(), "/f");
    // The font change is announced while db is still held, after the
    // activation table's own lock is released.
    registry_->on_broadcast(
        [this] { broadcasts_with_db_held_ += !lock_is_free(state().db_mutex); });
  }

  int64_t add_font(const std::string& name, bool known_to_system = true) {
    std::string path = "/f/" + name;
    if (known_to_system) registry_->put_file(path);
    return add_face(glyphbase::add_file(db(), folder_, path), name, "Regular");
  }

  int64_t active_faces() {
    return glyphbase::sql_int(db(), "SELECT count(*) FROM faces WHERE active=1");
  }

  int64_t folder_ = 0;
  int broadcasts_with_db_held_ = 0;
};

TEST_F(ActivationCommandsTest, SetActiveAndDeactivateAll) {
  const std::string a = std::to_string(add_font("a.ttf"));
  const std::string b = std::to_string(add_font("b.ttf"));
  const std::string refused = std::to_string(add_font("refused.ttf", false));
  run_table({
      {"deactivate_all", "{}", R"(ok {"changed":0,"failed":[]})"},
      {"set_active", R"({"ids":[],"on":true})", R"(ok {"changed":0,"failed":[]})"},
      {"set_active", R"({"ids":[)" + a + "," + refused + R"(,-7],"on":true})",
       R"(ok {"changed":1,"failed":["/f/refused.ttf"]})"},
      {"set_active", R"({"ids":[)" + b + R"(],"on":1})",
       "error invalid args `on` for command `set_active`: invalid type: integer `1`, expected a "
       "boolean"},
      {"set_active", R"({"ids":[")" + b + R"("],"on":true})",
       "error invalid args `ids` for command `set_active`: invalid type: string \"" + b +
           "\", expected i64"},
      {"set_active_filter", R"({"filter":{"text":"b.ttf"},"on":true})",
       R"(ok {"changed":1,"failed":[]})"},
      {"set_active_filter", R"({"filter":{"active":"yes"},"on":true})",
       "error invalid args `filter` for command `set_active_filter`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"library_stats", "{}",
       R"(ok {"files":3,"faces":3,"families":3,"active":2,"favorites":0,"errors":0,"duplicates":0})"},
      {"deactivate_all", "{}", R"(ok {"changed":2,"failed":[]})"},
  });
  EXPECT_EQ(active_faces(), 0);
  EXPECT_TRUE(registry_->registered().empty());
  EXPECT_GT(broadcasts_with_db_held_, 0);
}

TEST_F(ActivationCommandsTest, FilteredActivationStopsAt5000Faces) {
  ASSERT_TRUE(db().exec("BEGIN"));
  for (int i = 0; i < 5003; ++i) add_font("f" + std::to_string(i) + ".ttf");
  ASSERT_TRUE(db().exec("COMMIT"));
  EXPECT_EQ(call("set_active_filter", R"({"filter":{},"on":true})"),
            R"(ok {"changed":5000,"failed":[]})");
  EXPECT_EQ(active_faces(), 5000);
  EXPECT_EQ(registry_->registered().size(), 5000u);
  EXPECT_EQ(call("deactivate_all"), R"(ok {"changed":5000,"failed":[]})");
  EXPECT_EQ(active_faces(), 0);
}

// More matching faces than one call switches: the faces switched are the
// first as the lists show them, in the filter's sort and direction; in
// families mode, the styles of the first families whole.
TEST_F(ActivationCommandsTest, FilteredActivationTakesTheFirst5000OfTheList) {
  // 2,600 families of two styles (5,200 faces), stored in an order unlike
  // any list's.
  std::vector<int> order(2600);
  for (int i = 0; i < 2600; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  ASSERT_TRUE(db().exec("BEGIN"));
  for (int i : order) {
    const std::string family = "Family " + std::to_string(10000 + i);
    for (const char* style : {"Regular", "Bold"}) {
      const std::string path = "/f/" + family + " " + style + ".ttf";
      registry_->put_file(path);
      add_face(glyphbase::add_file(db(), folder_, path), family, style);
    }
  }
  ASSERT_TRUE(db().exec("COMMIT"));

  const std::string filter = R"({"sort":"name","descending":true})";
  EXPECT_EQ(call("set_active_filter", R"({"filter":)" + filter + R"(,"on":true})"),
            R"(ok {"changed":5000,"failed":[]})");
  // The "active" of every row of a list command, in list order: a face's
  // flag as 0 or 1, a family's count of active faces.
  auto listed_active = [&](const std::string& command) {
    std::vector<int64_t> active;
    for (int offset = 0;; offset += 500) {
      std::string page = call(command, R"({"filter":)" + filter + R"(,"offset":)" +
                                           std::to_string(offset) + R"(,"limit":500})");
      auto rows = nlohmann::json::parse(page.substr(3))["rows"];
      if (rows.empty()) return active;
      for (const auto& row : rows) {
        const auto& a = row["active"];
        active.push_back(a.is_boolean() ? int64_t{a.get<bool>()} : a.get<int64_t>());
      }
    }
  };
  // Styles mode: the first 5,000 rows are on, the other 200 off.
  std::vector<int64_t> faces = listed_active("query_faces");
  ASSERT_EQ(faces.size(), 5200u);
  EXPECT_EQ(std::count(faces.begin(), faces.begin() + 5000, 1), 5000);
  EXPECT_EQ(std::count(faces.begin() + 5000, faces.end(), 0), 200);
  // Families mode: the first 2,500 families whole, the other 100 not at all.
  std::vector<int64_t> families = listed_active("query_families");
  ASSERT_EQ(families.size(), 2600u);
  EXPECT_EQ(std::count(families.begin(), families.begin() + 2500, 2), 2500);
  EXPECT_EQ(std::count(families.begin() + 2500, families.end(), 0), 100);
  EXPECT_EQ(registry_->registered().size(), 5000u);
}

}  // namespace
}  // namespace vellumtide
