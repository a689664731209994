#include "text/float_decimal.h"

#include <bit>

namespace {

// A non-negative integer in base 10^9, least significant limb first. The
// largest one formed is (2^24 - 1) · 5^149 (112 digits, 13 limbs); an
// integer float is at most about 3.4 · 10^38 (39 digits, 5 limbs).
constexpr std::uint32_t limb_base = 1000000000u;
constexpr int limb_digits = 9;
constexpr int max_limbs = 13;
static_assert(limb_digits * max_limbs <= DecimalDigits::capacity);

struct BigDecimal {
  std::array<std::uint32_t, max_limbs> limb{};
  int n = 0;
};

// b *= m. Each product limb · m + carry stays below 10^9 · 2^32 < 2^64.
void multiply_small(BigDecimal& b, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (int i = 0; i < b.n; ++i) {
    const std::uint64_t t = std::uint64_t{b.limb[i]} * m + carry;
    b.limb[i] = static_cast<std::uint32_t>(t % limb_base);
    carry = t / limb_base;
  }
  while (carry != 0 && b.n < max_limbs) {
    b.limb[b.n++] = static_cast<std::uint32_t>(carry % limb_base);
    carry /= limb_base;
  }
}

constexpr std::array<std::uint32_t, 14> pow5 = {
    1u,       5u,        25u,        125u,        625u,        3125u,       15625u,
    78125u,   390625u,   1953125u,   9765625u,    48828125u,   244140625u,  1220703125u};

// Drops the zeros at the end of the digits (the value is unchanged).
void strip_trailing_zeros(DecimalDigits& x) {
  while (x.count > 0 && x.d[x.count - 1] == 0) --x.count;
  if (x.count == 0) x.point = 0;
}

// x rounded so that only its first `keep` digits remain, halves away from zero.
DecimalDigits round_keeping(const DecimalDigits& x, long long keep) {
  if (keep >= x.count) return x;
  DecimalDigits r;
  if (keep < 0) return r;  // the first dropped place lies above the leading digit
  if (keep == 0) {         // only the leading digit decides
    if (x.d[0] >= 5) {
      r.d[0] = 1;
      r.count = 1;
      r.point = x.point + 1;
    }
    return r;
  }
  const int kept = static_cast<int>(keep);
  r.point = x.point;
  r.count = kept;
  for (int i = 0; i < kept; ++i) r.d[i] = x.d[i];
  if (x.d[kept] >= 5) {
    int i = kept - 1;
    while (i >= 0 && r.d[i] == 9) r.d[i--] = 0;
    if (i < 0) {  // 99...9 carried over into a new leading digit
      r.d[0] = 1;
      r.count = 1;
      r.point += 1;
      return r;
    }
    ++r.d[i];
  }
  strip_trailing_zeros(r);
  return r;
}

}  // namespace

DecimalDigits exact_decimal(float v) {
  // |v| = m · 2^e with an integer m below 2^24.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v) & 0x7fffffffu;
  const std::uint32_t biased = bits >> 23;
  std::uint32_t m = bits & 0x7fffffu;
  int e = -149;
  if (biased != 0) {
    m |= 0x800000u;
    e = static_cast<int>(biased) - 150;
  }
  DecimalDigits r;
  if (m == 0) return r;
  while ((m & 1u) == 0 && e < 0) {
    m >>= 1;
    ++e;
  }

  // For e >= 0 the value is the integer m · 2^e. For e < 0 it is
  // m · 5^-e / 10^-e: the digits of m · 5^-e with the point -e places
  // from their end.
  BigDecimal b;
  b.limb[0] = m;
  b.n = 1;
  if (e > 0) {
    int k = e;
    for (; k >= 31; k -= 31) multiply_small(b, 1u << 31);
    if (k > 0) multiply_small(b, 1u << k);
  } else {
    int k = -e;
    for (; k >= 13; k -= 13) multiply_small(b, pow5[13]);
    if (k > 0) multiply_small(b, pow5[static_cast<std::size_t>(k)]);
  }

  // Most significant limb without its leading zeros, the others in full.
  std::array<std::uint8_t, limb_digits> top{};
  int top_n = 0;
  for (std::uint32_t t = b.limb[b.n - 1]; t != 0; t /= 10) top[top_n++] = static_cast<std::uint8_t>(t % 10);
  int n = 0;
  while (top_n > 0) r.d[n++] = top[--top_n];
  for (int i = b.n - 2; i >= 0; --i) {
    std::uint32_t t = b.limb[i];
    for (int j = limb_digits - 1; j >= 0; --j) {
      r.d[n + j] = static_cast<std::uint8_t>(t % 10);
      t /= 10;
    }
    n += limb_digits;
  }
  r.count = n;
  r.point = e < 0 ? n + e : n;
  strip_trailing_zeros(r);
  return r;
}

DecimalDigits round_to_decimals(const DecimalDigits& x, int decimals) {
  return round_keeping(x, static_cast<long long>(x.point) + decimals);
}

DecimalDigits round_to_significant(const DecimalDigits& x, int digits) {
  return round_keeping(x, digits < 1 ? 1 : digits);
}

int digit_at(const DecimalDigits& x, int place) {
  const long long i = static_cast<long long>(x.point) - 1 - place;
  return i >= 0 && i < x.count ? x.d[static_cast<std::size_t>(i)] : 0;
}
