// One fuzz target over one reader of outside bytes:
//
//   QVT_FUZZ_TARGET(VmxModel) {
//     ... parse data[0..size), check what must hold ...
//     return 0;
//   }
//
// In the fuzz build (clang, libFuzzer) the body is LLVMFuzzerTestOneInput of
// its own program; in the normal builds every target registers under its
// name, and the replay test runs it over its seeds and kept reproducers.
// QVT_FUZZ_CHECK states an invariant beyond "no crash": a failed one aborts,
// so that libFuzzer keeps the input and the replay test fails.
#ifndef QVT_FUZZ_FUZZTARGET_H
#define QVT_FUZZ_FUZZTARGET_H

#include <cstddef>
#include <cstdint>

namespace qvt::fuzz {

using FuzzFunction = int (*)(const std::uint8_t* data, std::size_t size);

// Called by the registration of each target in the normal builds.
bool RegisterTarget(const char* name, FuzzFunction function);

// Reports the failed invariant on stderr and aborts.
[[noreturn]] void Fail(const char* what, const char* file, int line);

}  // namespace qvt::fuzz

#define QVT_FUZZ_CHECK(condition)                                  \
  do {                                                             \
    if (!(condition)) ::qvt::fuzz::Fail(#condition, __FILE__, __LINE__); \
  } while (false)

#if defined(QVT_FUZZ_LIBFUZZER)
#define QVT_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define QVT_FUZZ_TARGET(name)                                                     \
  static int name##FuzzOne(const std::uint8_t* data, std::size_t size);           \
  static const bool name##Registered = ::qvt::fuzz::RegisterTarget(#name, &name##FuzzOne); \
  static int name##FuzzOne(const std::uint8_t* data, std::size_t size)
#endif

#endif
