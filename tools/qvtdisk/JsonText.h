// The --json output: strings escaped so that any JSON reader takes them
// (quotes, backslashes and control characters escaped, other text kept as
// UTF-8, a byte that starts no valid UTF-8 sequence as U+FFFD), and objects
// and arrays put together member by member in the order written.
#ifndef QVT_TOOLS_QVTDISK_JSONTEXT_H
#define QVT_TOOLS_QVTDISK_JSONTEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvt::qvtdisk {

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// One object; members keep the order they were added in.
class JsonObject {
 public:
  JsonObject& Text(const std::string& key, const std::string& value);
  JsonObject& Number(const std::string& key, std::uint64_t value);
  JsonObject& Flag(const std::string& key, bool value);
  // `json` is already JSON (an object, an array, null).
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string Json() const { return "{" + members_ + "}"; }

 private:
  void Key(const std::string& key);
  std::string members_;
};

// The elements (each already JSON) as an array.
std::string JsonArray(const std::vector<std::string>& elements);

}  // namespace qvt::qvtdisk

#endif
