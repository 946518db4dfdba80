// Replays every fuzz target over its committed seeds (fuzz/seeds/NAME), its
// kept reproducers (fuzz/reproducers/NAME) and the seeds the peers made
// (build/fuzz-seeds/NAME, when scripts/make-fuzz-seeds.sh has run): a
// target that crashes, trips a sanitizer or fails an invariant on any of
// them fails here, without fuzzing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FuzzRegistry.h"

namespace qvt::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  const fs::path roots[] = {fs::path(QVT_FUZZ_SOURCE_DIR) / "seeds" / target,
                            fs::path(QVT_FUZZ_SOURCE_DIR) / "reproducers" / target,
                            fs::path(QVT_FUZZ_BINARY_DIR) / "fuzz-seeds" / target};
  for (const fs::path& root : roots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
      if (entry.is_regular_file(error)) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// One test per target, registered once every target has registered itself
// (static initialisers of other files run in no known order).
class FuzzReplay : public testing::Test {
 public:
  FuzzReplay(std::string name, FuzzFunction function)
      : name_(std::move(name)), function_(function) {}

  void TestBody() override {
    const std::vector<fs::path> inputs = InputsOf(name_);
    for (const fs::path& input : inputs) {
      SCOPED_TRACE(input.string());
      const std::vector<std::uint8_t> bytes = ReadAll(input);
      EXPECT_EQ(function_(bytes.data(), bytes.size()), 0);
    }
    // The empty input is every target's first case under libFuzzer.
    EXPECT_EQ(function_(nullptr, 0), 0);
    if (inputs.empty()) {
      GTEST_SKIP() << "no seeds for " << name_ << " (scripts/make-fuzz-seeds.sh makes them)";
    }
  }

 private:
  std::string name_;
  FuzzFunction function_;
};

}  // namespace
}  // namespace qvt::fuzz

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const auto& entry : qvt::fuzz::RegisteredTargets()) {
    const std::string name = entry.first;
    const qvt::fuzz::FuzzFunction function = entry.second;
    testing::RegisterTest("FuzzReplay", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [name, function]() -> testing::Test* {
                            return new qvt::fuzz::FuzzReplay(name, function);
                          });
  }
  return RUN_ALL_TESTS();
}
