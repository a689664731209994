#include "text/float_decimal.h"

#include <bit>
#include <limits>

namespace aggregate::detail {

namespace {

// A non-negative integer in base 10^9, least significant limb first, of at
// most Limbs limbs.
constexpr std::uint32_t limb_base = 1000000000u;
constexpr int limb_digits = 9;

template <int Limbs>
struct BigDecimal {
  std::array<std::uint32_t, Limbs> limb{};
  int n = 0;
};

// b *= m. Each product limb · m + carry stays below 10^9 · 2^32 < 2^64.
template <int Limbs>
void multiply_small(BigDecimal<Limbs>& b, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (int i = 0; i < b.n; ++i) {
    const std::uint64_t t = std::uint64_t{b.limb[i]} * m + carry;
    b.limb[i] = static_cast<std::uint32_t>(t % limb_base);
    carry = t / limb_base;
  }
  while (carry != 0 && b.n < Limbs) {
    b.limb[b.n++] = static_cast<std::uint32_t>(carry % limb_base);
    carry /= limb_base;
  }
}

constexpr std::array<std::uint32_t, 14> pow5 = {
    1u,       5u,        25u,        125u,        625u,        3125u,       15625u,
    78125u,   390625u,   1953125u,   9765625u,    48828125u,   244140625u,  1220703125u};

// Drops the zeros at the end of the digits (the value is unchanged).
template <int C>
void strip_trailing_zeros(BasicDecimalDigits<C>& x) {
  while (x.count > 0 && x.d[x.count - 1] == 0) --x.count;
  if (x.count == 0) x.point = 0;
}

// x rounded so that only its first `keep` digits remain, halves away from zero.
template <int C>
BasicDecimalDigits<C> round_keeping(const BasicDecimalDigits<C>& x, long long keep) {
  if (keep >= x.count) return x;
  BasicDecimalDigits<C> r;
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

// The binary layout of an IEEE format: Bits its integer of the same size,
// Mantissa the stored fraction bits, and the exponent of the smallest
// denormal; Limbs the base-10^9 limbs of its longest expansion, Capacity
// the digits of it. The largest expansion is either the integer part of the
// largest value or, with a negative exponent, the odd mantissa times 5^-e.
template <class F>
struct Layout;
template <>
struct Layout<float> {
  using Bits = std::uint32_t;
  static constexpr int mantissa = 23;
  static constexpr int smallest = -149;
  static constexpr int limbs = 13;  // (2^24 - 1) · 5^149: 112 digits
  using Digits = DecimalDigits;
};
template <>
struct Layout<double> {
  using Bits = std::uint64_t;
  static constexpr int mantissa = 52;
  static constexpr int smallest = -1074;
  static constexpr int limbs = 86;  // (2^53 - 1) · 5^1074: 767 digits
  using Digits = WideDecimalDigits;
};
static_assert(limb_digits * Layout<float>::limbs <= DecimalDigits::capacity);
static_assert(limb_digits * Layout<double>::limbs <= WideDecimalDigits::capacity);

template <class F>
typename Layout<F>::Digits exact_expansion(F v) {
  using L = Layout<F>;
  using Bits = typename L::Bits;
  // |v| = m · 2^e with an integer m below 2^(mantissa + 1).
  constexpr Bits magnitude = std::numeric_limits<Bits>::max() >> 1;
  constexpr Bits fraction = (Bits{1} << L::mantissa) - 1;
  const Bits bits = std::bit_cast<Bits>(v) & magnitude;
  const auto biased = static_cast<int>(bits >> L::mantissa);
  Bits m = bits & fraction;
  int e = L::smallest;
  if (biased != 0) {
    m |= Bits{1} << L::mantissa;
    e = biased + L::smallest - 1;
  }
  typename L::Digits r;
  if (m == 0) return r;
  while ((m & 1u) == 0 && e < 0) {
    m >>= 1;
    ++e;
  }

  // For e >= 0 the value is the integer m · 2^e. For e < 0 it is
  // m · 5^-e / 10^-e: the digits of m · 5^-e with the point -e places
  // from their end.
  BigDecimal<L::limbs> b;
  for (Bits rest = m; rest != 0; rest /= limb_base) {
    b.limb[b.n++] = static_cast<std::uint32_t>(rest % limb_base);
  }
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

}  // namespace

DecimalDigits exact_decimal(float v) { return exact_expansion(v); }
WideDecimalDigits exact_decimal(double v) { return exact_expansion(v); }

template <int C>
BasicDecimalDigits<C> round_to_decimals(const BasicDecimalDigits<C>& x, int decimals) {
  return round_keeping(x, static_cast<long long>(x.point) + decimals);
}

template <int C>
BasicDecimalDigits<C> round_to_significant(const BasicDecimalDigits<C>& x, int digits) {
  return round_keeping(x, digits < 1 ? 1 : digits);
}

template <int C>
int digit_at(const BasicDecimalDigits<C>& x, int place) {
  const long long i = static_cast<long long>(x.point) - 1 - place;
  return i >= 0 && i < x.count ? x.d[static_cast<std::size_t>(i)] : 0;
}

#define AGGREGATE_DECIMAL(C)                                                                \
  template BasicDecimalDigits<C> round_to_decimals<C>(const BasicDecimalDigits<C>&, int);   \
  template BasicDecimalDigits<C> round_to_significant<C>(const BasicDecimalDigits<C>&, int); \
  template int digit_at<C>(const BasicDecimalDigits<C>&, int);
AGGREGATE_DECIMAL(DecimalDigits::capacity)
AGGREGATE_DECIMAL(WideDecimalDigits::capacity)
#undef AGGREGATE_DECIMAL

}  // namespace aggregate::detail
