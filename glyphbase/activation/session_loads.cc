#include "glyphbase/activation/session_loads.h"

#include <algorithm>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>

#include "glyphbase/util/small_files.h"
#include "glyphbase/util/json_writer.h"

namespace glyphbase {
namespace {

// A state file this large is not one of ours.
constexpr size_t kMaxStateFileSize = size_t{256} << 20;

using Json = nlohmann::json;

// Walks the parser's events and accepts only the two forms of the state file.
// Returning false stops the parse, which makes the file unusable.
class SavedLoadsReader : public nlohmann::json_sax<Json> {
 public:
  bool complete() const { return complete_; }
  SavedLoads take() { return std::move(saved_); }

  bool null() override { return value(Kind::kOther); }
  bool boolean(bool) override { return value(Kind::kOther); }
  bool number_integer(number_integer_t number) override {
    // The parser reports only negative integers here.
    return number < 0 ? value(Kind::kOther) : count(static_cast<uint64_t>(number));
  }
  bool number_unsigned(number_unsigned_t number) override { return count(number); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::kOther); }
  bool string(string_t& text) override { return value(Kind::kString, &text); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return value(Kind::kObject); }
  bool start_array(std::size_t) override { return value(Kind::kArray); }
  bool end_object() override { return end_container(); }
  bool end_array() override { return end_container(); }

  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (in_counts_) {
      count_key_ = name;
      return true;
    }
    // A member of the top object.
    bool* seen = name == "logon" ? &seen_logon_ : name == "counts" ? &seen_counts_ : nullptr;
    if (seen && *seen) return false;
    if (seen) *seen = true;
    pending_ = name == "logon" ? Pending::kLogon : seen ? Pending::kCounts : Pending::kSkip;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kOther, kString, kObject, kArray };
  enum class Pending { kNone, kLogon, kCounts, kSkip };

  bool count(uint64_t number) {
    if (!in_counts_ || skip_depth_ > 0) return value(Kind::kOther);
    if (number > std::numeric_limits<uint32_t>::max()) return false;
    saved_.counts[count_key_] = static_cast<uint32_t>(number);
    return true;
  }

  // Every value but a count: a scalar, or the start of a container.
  bool value(Kind kind, const std::string* text = nullptr) {
    bool container = kind == Kind::kObject || kind == Kind::kArray;
    if (skip_depth_ > 0) {
      if (container) ++skip_depth_;
      return true;
    }
    if (in_counts_) return false;  // a count that is not a non-negative integer
    if (depth_ == 0) {
      if (!container) return false;
      depth_ = 1;
      top_is_array_ = kind == Kind::kArray;
      return true;
    }
    // A member of the top container. In the array form its index decides.
    if (top_is_array_) {
      if (array_index_ >= 2) return false;
      pending_ = array_index_++ == 0 ? Pending::kLogon : Pending::kCounts;
    }
    switch (pending_) {
      case Pending::kLogon:
        if (kind != Kind::kString) return false;
        saved_.logon = *text;
        have_logon_ = true;
        pending_ = Pending::kNone;
        return true;
      case Pending::kCounts:
        if (kind != Kind::kObject) return false;
        in_counts_ = true;
        return true;
      case Pending::kSkip:
        if (container) skip_depth_ = 1;
        else pending_ = Pending::kNone;
        return true;
      case Pending::kNone:
        break;
    }
    return false;
  }

  bool end_container() {
    if (skip_depth_ > 0) {
      if (--skip_depth_ == 0) pending_ = Pending::kNone;
      return true;
    }
    if (in_counts_) {
      in_counts_ = false;
      have_counts_ = true;
      pending_ = Pending::kNone;
      return true;
    }
    depth_ = 0;
    complete_ = have_logon_ && have_counts_;
    return complete_;
  }

  SavedLoads saved_;
  int depth_ = 0;  // 1 inside the top container
  bool top_is_array_ = false;
  int array_index_ = 0;
  Pending pending_ = Pending::kNone;
  int skip_depth_ = 0;  // nesting inside an ignored value
  bool in_counts_ = false;
  std::string count_key_;
  bool seen_logon_ = false, seen_counts_ = false;
  bool have_logon_ = false, have_counts_ = false;
  bool complete_ = false;
};

std::vector<std::string> sorted_unique(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace

std::optional<SavedLoads> parse_saved_loads(std::string_view text) {
  // The parser takes a NUL byte for the end of the input and skips a leading
  // byte-order mark; neither is JSON, so such a file is not ours.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  SavedLoadsReader reader;
  try {
    // strict: nothing but white space may follow the value.
    if (!Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.complete()) return std::nullopt;
  return reader.take();
}

std::string format_saved_loads(const std::string& logon,
                               const std::map<std::string, uint32_t>& counts) {
  JsonWriter writer;
  writer.begin_object().key("logon").value(logon).key("counts").begin_object();
  for (const auto& [key, count] : counts) writer.key(key).value(count);
  writer.end_object().end_object();
  return writer.take();
}

std::string font_key(const std::string& path) { return path; }

SessionLoads::SessionLoads(std::shared_ptr<FontRegistry> registry)
    : registry_(std::move(registry)) {}

std::shared_ptr<FontRegistry> SessionLoads::registry() {
  if (!registry_) registry_ = make_system_font_registry();
  return registry_;
}

Status SessionLoads::init(const std::string& state_path, std::shared_ptr<FontRegistry> registry) {
  std::lock_guard<std::mutex> lock(mutex_);
  registry_ = registry ? std::move(registry) : make_system_font_registry();
  std::optional<std::string> id = registry_->logon_session_id();
  counts_.clear();
  bool adopted = false;
  if (id) {
    if (auto text = read_whole_file(state_path, kMaxStateFileSize)) {
      if (auto saved = parse_saved_loads(*text); saved && saved->logon == *id) {
        counts_ = std::move(saved->counts);
        adopted = true;
      }
    }
    // Registrations of an earlier run that are not counted would never be
    // removed: start from an empty store instead.
    if (!adopted) registry_->clear_registrations();
  }
  state_path_ = id ? std::optional<std::string>(state_path) : std::nullopt;
  return save_session_loads();
}

Status SessionLoads::save_session_loads() {
  if (!state_path_) return Status::ok();
  std::optional<std::string> id = registry()->logon_session_id();
  if (!id) return Status::ok();
  // A failed write leaves the old file.
  return replace_file(*state_path_, format_saved_loads(*id, counts_));
}

LoadResult SessionLoads::update(const std::vector<std::string>& paths, const PathStep& step) {
  std::vector<std::string> sorted = sorted_unique(paths);
  LoadResult result;
  std::shared_ptr<FontRegistry> system;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    system = registry();
    for (const std::string& path : sorted) step(path, *system, result);
    // The activation stands either way; the next save writes the file.
    (void)save_session_loads();
  }
  // Outside the mutex: other applications may take their time to react.
  if (result.count != 0) system->broadcast_font_change();
  return result;
}

LoadResult SessionLoads::activate(const std::vector<std::string>& paths) {
  return update(paths, [this](const std::string& path, FontRegistry& system, LoadResult& result) {
    std::string key = font_key(path);
    auto counted = counts_.find(key);
    if (counted != counts_.end() && counted->second != 0) {
      if (system.is_registered(path)) {
        ++result.count;
        return;
      }
      // The file vanished or its registration went since it was counted:
      // drop the stale entry and register the file anew, which refuses a file
      // that is gone.
      system.remove_font(path);
      counts_.erase(counted);
    }
    if (system.add_font(path) == 0) {
      result.failed.push_back(path);
    } else {
      ++result.count;
      ++counts_[key];
    }
  });
}

LoadResult SessionLoads::deactivate(const std::vector<std::string>& paths) {
  return update(paths, [this](const std::string& path, FontRegistry& system, LoadResult& result) {
    ++result.count;
    auto counted = counts_.find(font_key(path));
    if (counted == counts_.end()) return;
    uint32_t registrations = counted->second;
    counts_.erase(counted);
    // One registration is one link, so one removal ends it whatever the
    // stored count says.
    if (registrations != 0) system.remove_font(path);
  });
}

void SessionLoads::retain(const std::vector<std::string>& paths) {
  const std::vector<std::string> kept = sorted_unique(paths);
  std::set<std::string> keys;
  for (const std::string& path : kept) keys.insert(font_key(path));
  uint64_t dropped = 0;
  std::shared_ptr<FontRegistry> system;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    system = registry();
    for (auto entry = counts_.begin(); entry != counts_.end();) {
      if (keys.count(entry->first) != 0) {
        ++entry;
        continue;
      }
      entry = counts_.erase(entry);
      ++dropped;
    }
    dropped += system->remove_registrations_except(kept);
    if (dropped != 0) (void)save_session_loads();
  }
  if (dropped != 0) system->broadcast_font_change();
}

std::map<std::string, uint32_t> SessionLoads::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace glyphbase
