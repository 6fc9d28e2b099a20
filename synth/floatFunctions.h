#pragma once
// The float functions the synthesizer needs (2^x, e^x, x^y, sine, cosine, arctangent),
// computed by the synthesizer itself so that a song sounds the same, bit for bit, on
// every system and compiler. The C libraries' versions differ in the last bit for a
// share of their arguments, and the filters and the reverb carry such a bit into the
// samples.
//
// Each function works in double precision with its own argument reduction, tables and
// polynomials, and rounds once to float at the end. The double result is within a few
// double ulps of the exact value, so the float is the correctly rounded one except
// when the exact value lies within about 1e-15 (relative) of a halfway point between
// two floats; no C library's float function is more accurate than that. Only basic
// arithmetic (+, -, *, /, each rounded to nearest as IEEE 754 fixes it) and bit
// manipulation are used: no libm call, no fused multiply-add (the synthesizer is built
// with -ffp-contract=off), no x87 excess precision (x86-64 computes in SSE registers).
//
// Ranges: exp2Float, expFloat and powFloat cover every float (overflow gives
// infinity, underflow zero or a subnormal); sinFloat and cosFloat are accurate for
// |x| < 1.6e6 (2^20 quarter turns), where every sound parameter lies; beyond, they give
// the sine and cosine of an argument reduced in double precision.

#include <cstdint>
#include <cstring>
#include <limits>

namespace synth {
namespace floatFunctions {

inline double bitsToDouble(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline std::uint64_t doubleToBits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}
// 2^e for a whole e in [-1022, 1023], exactly.
inline double powerOfTwo(int e) { return bitsToDouble(static_cast<std::uint64_t>(e + 1023) << 52); }

// Rounds a double of magnitude below 2^51 to the nearest whole number (ties to even)
// without a library call: adding and subtracting 1.5 * 2^52 drops the fraction.
inline double roundWhole(double x) {
    constexpr double kShifter = 0x1.8p52;
    return (x + kShifter) - kShifter;  // exact IEEE arithmetic: never simplified away
}

// 2^(j/32), j = 0..31, each the double nearest the exact value.
inline constexpr double kExp2Table[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
    0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
    0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
    0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
    0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
inline constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
// ln 2 / 32 in two parts; the high part has 32 significant bits, so k times it is exact
// for every k that occurs.
inline constexpr double kLn2Over32High = 0x1.62e42fef00000p-6;
inline constexpr double kLn2Over32Low = 0x1.473de6af278edp-39;

// e^r for |r| <= ln 2 / 64 (0.0109): Taylor to r^5, error below 3e-15 relative.
inline double expSmall(double r) {
    constexpr double c2 = 0x1.0000000000000p-1, c3 = 0x1.5555555555555p-3, c4 = 0x1.5555555555555p-5,
                     c5 = 0x1.1111111111111p-7;
    return 1.0 + r * (1.0 + r * (c2 + r * (c3 + r * (c4 + r * c5))));
}

// 2^(k/32) * e^r for a whole k in [-5120, 5120] and a small r. The power of two is
// added to the exponent field: the product stays a normal double for every such k.
inline double scaledExp(std::int64_t k, double r) {
    const double m = kExp2Table[k & 31] * expSmall(r);
    return bitsToDouble(doubleToBits(m) + (static_cast<std::uint64_t>(k >> 5) << 52));
}

// The whole number nearest x (|x| < 2^31), both as a double and as an integer: adding
// 1.5 * 2^52 drops the fraction and leaves the integer in the low bits.
inline double roundWholeBits(double x, std::int64_t* k) {
    constexpr double kShifter = 0x1.8p52;
    const double shifted = x + kShifter;
    *k = static_cast<std::int32_t>(static_cast<std::uint32_t>(doubleToBits(shifted)));
    return shifted - kShifter;
}

// 2^y in double precision for |y| <= 160.
inline double exp2Double(double y) {
    std::int64_t k;
    const double kd = roundWholeBits(y * 32.0, &k);
    const double r = (y - kd * (1.0 / 32.0)) * kLn2;  // y - k/32 is exact
    return scaledExp(k, r);
}

// log2 x in double precision for a positive, finite double x.
inline double log2Double(double x) {
    std::uint64_t bits = doubleToBits(x);
    int e = static_cast<int>((bits >> 52) & 0x7FF);
    if (e == 0) {  // subnormal: scale into the normal range first
        x *= 0x1p64;
        bits = doubleToBits(x);
        e = static_cast<int>((bits >> 52) & 0x7FF) - 64;
    }
    e -= 1023;
    double m = bitsToDouble((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    if (m > 0x1.6a09e667f3bcdp+0) {  // above sqrt 2: m in [sqrt 1/2, sqrt 2)
        m *= 0.5;
        ++e;
    }
    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^21.
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 21.0;
    p = 1.0 / 19.0 + z * p;
    p = 1.0 / 17.0 + z * p;
    p = 1.0 / 15.0 + z * p;
    p = 1.0 / 13.0 + z * p;
    p = 1.0 / 11.0 + z * p;
    p = 1.0 / 9.0 + z * p;
    p = 1.0 / 7.0 + z * p;
    p = 1.0 / 5.0 + z * p;
    p = 1.0 / 3.0 + z * p;
    p = 1.0 + z * p;
    return e + 2.0 * s * p * kInverseLn2;
}

inline constexpr double kHalfPi1 = 0x1.921fb54400000p+0;   // pi/2 in three parts, the first
inline constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;  // two with 33 significant bits
inline constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double kHalfPiHigh = 0x1.921fb54442d18p+0;
inline constexpr double kHalfPiLow = 0x1.1a62633145c07p-54;

// sin r and cos r for |r| <= pi/4 (a little more after rounding): Taylor series to
// r^15 and r^16, error below 1e-16.
inline double sinSmall(double r) {
    const double z = r * r;
    double p = -1.0 / 1307674368000.0;  // -1/15!
    p = 1.0 / 6227020800.0 + z * p;     // 1/13!
    p = -1.0 / 39916800.0 + z * p;      // -1/11!
    p = 1.0 / 362880.0 + z * p;         // 1/9!
    p = -1.0 / 5040.0 + z * p;          // -1/7!
    p = 1.0 / 120.0 + z * p;            // 1/5!
    p = -1.0 / 6.0 + z * p;             // -1/3!
    return r + r * z * p;
}
inline double cosSmall(double r) {
    const double z = r * r;
    double p = 1.0 / 20922789888000.0;  // 1/16!
    p = -1.0 / 87178291200.0 + z * p;   // -1/14!
    p = 1.0 / 479001600.0 + z * p;      // 1/12!
    p = -1.0 / 3628800.0 + z * p;       // -1/10!
    p = 1.0 / 40320.0 + z * p;          // 1/8!
    p = -1.0 / 720.0 + z * p;           // -1/6!
    p = 1.0 / 24.0 + z * p;             // 1/4!
    return 1.0 - 0.5 * z + z * z * p;
}

// x reduced to r in [-pi/4, pi/4] with x = r + q * pi/2; returns q mod 4.
inline int reduceQuarterTurns(double x, double* r) {
    if (x > 0x1p22 || x < -0x1p22) {
        // Far outside any sound parameter: whole turns of a double 2 pi come off first,
        // which keeps the result a sine, though not of exactly x.
        constexpr double kTwoPi = 4.0 * kHalfPiHigh;
        x -= roundWhole(x * (1.0 / kTwoPi)) * kTwoPi;
    }
    std::int64_t q;
    const double k = roundWholeBits(x * kTwoOverPi, &q);
    *r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    return static_cast<int>(q & 3);
}

// atan(j/8), j = 0..8.
inline constexpr double kAtanTable[9] = {
    0.0,
    0x1.fd5ba9aac2f6ep-4,
    0x1.f5b75f92c80ddp-3,
    0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2,
    0x1.1e00babdefeb4p-1,
    0x1.4978fa3269ee1p-1,
    0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1,
};

}  // namespace floatFunctions

// 2^x.
inline float exp2Float(float x) {
    using namespace floatFunctions;
    if (!(x < 128.0f)) return x != x ? x : std::numeric_limits<float>::infinity();  // NaN, overflow
    if (x < -151.0f) return 0.0f;
    return static_cast<float>(exp2Double(x));
}

// e^x.
inline float expFloat(float x) {
    using namespace floatFunctions;
    if (!(x < 89.0f)) return x != x ? x : std::numeric_limits<float>::infinity();
    if (x < -105.0f) return 0.0f;
    const double xd = x;
    // x = k ln2/32 + r: with the two-part constant, r is exact to far below a double ulp.
    std::int64_t k;
    const double kd = roundWholeBits(xd * (32.0 * kInverseLn2), &k);
    const double r = (xd - kd * kLn2Over32High) - kd * kLn2Over32Low;
    return static_cast<float>(scaledExp(k, r));
}

// x^y, as C's powf for every case the synthesizer can meet (a base of 0 or above)
// and for the usual special cases: x^0 = 1 and 1^y = 1 (even for NaN), a NaN
// otherwise gives NaN, 0^y is 0 for y > 0 and infinity for y < 0, infinity^y is
// infinity or 0, and a negative base takes a whole exponent only (else NaN).
inline float powFloat(float x, float y) {
    using namespace floatFunctions;
    if (y == 0.0f || x == 1.0f) return 1.0f;
    if (x != x || y != y) return std::numeric_limits<float>::quiet_NaN();
    float sign = 1.0f;
    if (x < 0.0f) {
        const double whole = roundWhole(static_cast<double>(y));
        if (y < -0x1p24f || y > 0x1p24f) {
            // Every float this large is even.
        } else if (whole != static_cast<double>(y)) {
            return std::numeric_limits<float>::quiet_NaN();
        } else if (static_cast<std::int64_t>(whole) & 1) {
            sign = -1.0f;
        }
        x = -x;
    }
    if (x == 0.0f) return sign * (y > 0.0f ? 0.0f : std::numeric_limits<float>::infinity());
    if (x == std::numeric_limits<float>::infinity())
        return sign * (y > 0.0f ? std::numeric_limits<float>::infinity() : 0.0f);
    const double e = static_cast<double>(y) * log2Double(x);
    if (!(e < 128.0)) return sign * std::numeric_limits<float>::infinity();
    if (e < -151.0) return sign * 0.0f;
    return sign * static_cast<float>(exp2Double(e));
}

// sin x.
inline float sinFloat(float x) {
    using namespace floatFunctions;
    if (x - x != 0.0f) return std::numeric_limits<float>::quiet_NaN();  // infinity or NaN
    if (x == 0.0f) return x;                                            // keeps the sign of 0
    double r;
    const int q = reduceQuarterTurns(x, &r);
    const double v = (q & 1) ? cosSmall(r) : sinSmall(r);
    return static_cast<float>((q & 2) ? -v : v);
}

// cos x.
inline float cosFloat(float x) {
    using namespace floatFunctions;
    if (x - x != 0.0f) return std::numeric_limits<float>::quiet_NaN();
    double r;
    const int q = reduceQuarterTurns(x, &r);
    const double v = (q & 1) ? sinSmall(r) : cosSmall(r);
    return static_cast<float>(((q + 1) & 2) ? -v : v);
}

// atan x (infinities give +-pi/2).
inline float atanFloat(float x) {
    using namespace floatFunctions;
    if (x != x || x == 0.0f) return x;
    double a = x < 0.0f ? -static_cast<double>(x) : static_cast<double>(x);
    const bool inverted = a > 1.0;  // atan a = pi/2 - atan(1/a)
    if (inverted) a = 1.0 / a;
    // atan a = atan(j/8) + atan u, u = (a - j/8) / (1 + a j/8), |u| <= 1/16: the series
    // to u^15.
    const double j = roundWhole(a * 8.0);
    const double c = j * 0.125;
    const double u = (a - c) / (1.0 + a * c);
    const double z = u * u;
    double p = -1.0 / 15.0;
    p = 1.0 / 13.0 + z * p;
    p = -1.0 / 11.0 + z * p;
    p = 1.0 / 9.0 + z * p;
    p = -1.0 / 7.0 + z * p;
    p = 1.0 / 5.0 + z * p;
    p = -1.0 / 3.0 + z * p;
    double v = kAtanTable[static_cast<int>(j)] + (u + u * z * p);
    if (inverted) v = (kHalfPiHigh - v) + kHalfPiLow;
    return static_cast<float>(x < 0.0f ? -v : v);
}

}  // namespace synth
