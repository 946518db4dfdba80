#include "ToolbarImages.h"

#include <limits>
#include <utility>

namespace qvt {
namespace {

constexpr int kBaseDpi = 96;
constexpr std::size_t kToolbarHeaderBytes = 8;
constexpr std::uint16_t kToolbarVersion = 1;

std::uint16_t ReadLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

int MultiplyDivide(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t magnitude =
      product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  const std::uint64_t divisor =
      denominator < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(denominator))
                      : static_cast<std::uint64_t>(denominator);
  std::uint64_t quotient = magnitude / divisor;
  if ((magnitude % divisor) * 2 >= divisor) ++quotient;
  if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  const int result = static_cast<int>(quotient);
  return negative ? -result : result;
}

ToolbarImages ChooseToolbarImages(int dpiX, int dpiY) {
  ToolbarImages images;
  images.width = MultiplyDivide(kToolbarImageWidth, dpiX > 0 ? dpiX : kBaseDpi, kBaseDpi);
  images.height = MultiplyDivide(kToolbarImageHeight, dpiY > 0 ? dpiY : kBaseDpi, kBaseDpi);
  const bool grows = images.width > kToolbarImageWidth || images.height > kToolbarImageHeight;
  images.bitmapId = grows ? kToolbarBitmapLarge : kToolbarBitmapSmall;
  images.bitmapImageWidth = grows ? 2 * kToolbarImageWidth : kToolbarImageWidth;
  return images;
}

bool ParseToolbarResource(const void* data, std::size_t size, ToolbarResource* toolbar) {
  if (data == nullptr || size < kToolbarHeaderBytes) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (ReadLE16(bytes) != kToolbarVersion) return false;
  const std::size_t count = ReadLE16(bytes + 6);
  if ((size - kToolbarHeaderBytes) / 2 < count) return false;
  ToolbarResource parsed;
  parsed.width = ReadLE16(bytes + 2);
  parsed.height = ReadLE16(bytes + 4);
  parsed.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    parsed.items.push_back(ReadLE16(bytes + kToolbarHeaderBytes + 2 * i));
  }
  *toolbar = std::move(parsed);
  return true;
}

}  // namespace qvt
