// The synthesizer's own float functions: fixed bits for fixed arguments (the values
// below are the correctly rounded ones, worked out in 200-bit arithmetic), the special
// cases, and the accuracy over the ranges the sound uses.
#include "synth/floatFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

using namespace synth;

namespace {

// Copies the bytes instead of casting a pointer, so the comparison sees the exact bit pattern:
// -0.0f and 0.0f come out different.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// One fixed-argument check: the label printed on failure, the result already computed when the
// table is built, and the bits it must match.
struct Fixed {
    const char* what;
    float value;
    float expected;
};

// The expected values are hexadecimal float literals, so each names one bit pattern with no
// decimal rounding in between.
TEST(FloatFunctions, GiveTheCorrectlyRoundedBitsForFixedArguments) {
    const float inf = std::numeric_limits<float>::infinity();
    const Fixed cases[] = {
        {"exp2Float(0.3f)", exp2Float(0.3f), 0x1.3b2c48p+0f},
        {"exp2Float(-7.77f)", exp2Float(-7.77f), 0x1.2c3eeap-8f},
        {"expFloat(-2.5f)", expFloat(-2.5f), 0x1.50385cp-4f},
        {"expFloat(0.0123f)", expFloat(0.0123f), 0x1.032b12p+0f},
        {"sinFloat(1.0f)", sinFloat(1.0f), 0x1.aed548p-1f},
        {"sinFloat(3.14159274f)", sinFloat(3.14159274f), -0x1.777a5cp-24f},
        {"cosFloat(100.0f)", cosFloat(100.0f), 0x1.b981dcp-1f},
        {"cosFloat(0.0213697f)", cosFloat(0.0213697f), 0x1.ffe212p-1f},
        {"atanFloat(0.7f)", atanFloat(0.7f), 0x1.38b112p-1f},
        {"atanFloat(-3.5f)", atanFloat(-3.5f), -0x1.4ae11p+0f},
        {"powFloat(0.95378393f, 2.25f)", powFloat(0.95378393f, 2.25f), 0x1.cc4a7ep-1f},
        {"powFloat(0.5f, 0.3f)", powFloat(0.5f, 0.3f), 0x1.9fdf8cp-1f},
        // Exact values and the edges of the ranges.
        {"exp2Float(10)", exp2Float(10.0f), 1024.0f},
        {"exp2Float(-1)", exp2Float(-1.0f), 0.5f},
        {"exp2Float(127)", exp2Float(127.0f), 0x1p127f},
        {"exp2Float(128)", exp2Float(128.0f), inf},
        {"exp2Float(-149)", exp2Float(-149.0f), 0x1p-149f},
        {"exp2Float(-150): halfway to 0, to even", exp2Float(-150.0f), 0.0f},
        {"exp2Float(-inf)", exp2Float(-inf), 0.0f},
        {"expFloat(0)", expFloat(0.0f), 1.0f},
        {"expFloat(100)", expFloat(100.0f), inf},
        {"expFloat(-200)", expFloat(-200.0f), 0.0f},
        {"sinFloat(-0)", sinFloat(-0.0f), -0.0f},
        {"cosFloat(0)", cosFloat(0.0f), 1.0f},
        {"atanFloat(inf)", atanFloat(inf), 0x1.921fb6p+0f},
        {"atanFloat(1)", atanFloat(1.0f), 0x1.921fb6p-1f},
        {"atanFloat(-0)", atanFloat(-0.0f), -0.0f},
        {"powFloat(2, 10)", powFloat(2.0f, 10.0f), 1024.0f},
        {"powFloat(x, 0)", powFloat(0.3f, 0.0f), 1.0f},
        {"powFloat(1, nan)", powFloat(1.0f, std::nanf("")), 1.0f},
        {"powFloat(0, 2)", powFloat(0.0f, 2.0f), 0.0f},
        {"powFloat(0, -1)", powFloat(0.0f, -1.0f), inf},
        {"powFloat(-2, 3)", powFloat(-2.0f, 3.0f), -8.0f},
        {"powFloat(-2, 2)", powFloat(-2.0f, 2.0f), 4.0f},
        {"powFloat(10, 50)", powFloat(10.0f, 50.0f), inf},
        {"powFloat(10, -50)", powFloat(10.0f, -50.0f), 0.0f},
    };
    // Comparing bits rather than floats is what gives the signed-zero rows meaning; a float
    // comparison would accept 0.0f for sinFloat(-0.0f).
    for (const Fixed& c : cases) EXPECT_EQ(bitsOf(c.value), bitsOf(c.expected)) << c.what << " = " << c.value;

    // A NaN never compares equal and its payload bits may vary, so these results are checked with
    // isnan instead of going into the table.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(exp2Float(nan)));
    EXPECT_TRUE(std::isnan(expFloat(nan)));
    EXPECT_TRUE(std::isnan(sinFloat(inf)));
    EXPECT_TRUE(std::isnan(cosFloat(nan)));
    EXPECT_TRUE(std::isnan(atanFloat(nan)));
    EXPECT_TRUE(std::isnan(powFloat(-2.0f, 0.5f)));
    EXPECT_TRUE(std::isnan(powFloat(nan, 2.0f)));
    // Far outside any sound parameter the sine stays a sine.
    for (float x : {1e10f, -3e20f, 3e38f}) {
        // For arguments this large the magnitude bound catches a sine that escapes its range.
        EXPECT_LE(std::fabs(sinFloat(x)), 1.0f) << x;
        // The identity sin² + cos² = 1, within 1e-6, checks that both functions reduce the
        // argument to the same angle.
        EXPECT_NEAR(sinFloat(x) * sinFloat(x) + cosFloat(x) * cosFloat(x), 1.0f, 1e-6f) << x;
    }
}

// Over the arguments the sound uses, each function gives what the C library's
// double-precision function gives rounded to float (the correctly rounded result in
// all but vanishingly rare cases), and never more than one step away.
TEST(FloatFunctions, AreCorrectlyRoundedOverTheSoundsRanges) {
    // A function under test beside a double-precision reference, and the closed interval of
    // arguments it is checked over.
    struct Range {
        const char* name;
        std::function<float(float)> own;
        std::function<double(double)> reference;
        float low, high;
    };
    // The two-argument pow is checked along two lines, a fixed exponent over bases and a fixed
    // base over exponents; the references widen the same float constants to double, so both sides
    // see identical arguments.
    const Range ranges[] = {
        {"exp2", exp2Float, [](double x) { return std::exp2(x); }, -150.0f, 128.0f},
        {"exp", expFloat, [](double x) { return std::exp(x); }, -104.0f, 88.0f},
        {"sin", sinFloat, [](double x) { return std::sin(x); }, -1000.0f, 1000.0f},
        {"cos", cosFloat, [](double x) { return std::cos(x); }, -1000.0f, 1000.0f},
        {"atan", atanFloat, [](double x) { return std::atan(x); }, -1e30f, 1e30f},
        {"pow(x, 1.7)", [](float x) { return powFloat(x, 1.7f); },
         [](double x) { return std::pow(x, static_cast<double>(1.7f)); }, 0.0f, 1e20f},
        {"pow(0.9663846, y)", [](float y) { return powFloat(0.96638459f, y); },
         [](double y) { return std::pow(static_cast<double>(0.96638459f), y); }, 0.0f, 4000.0f},
    };
    for (const Range& r : ranges) {
        long tried = 0, differing = 0;
        // Every 4099th float pattern, both signs.
        for (std::uint32_t b = 0; b < 0x7F800000u; b += 4099u) {
            for (std::uint32_t sign : {0u, 0x80000000u}) {
                float x;
                const std::uint32_t bits = b | sign;
                std::memcpy(&x, &bits, sizeof x);
                // Arguments outside [low, high] are skipped and not counted in tried.
                if (!(x >= r.low && x <= r.high)) continue;
                ++tried;
                const float own = r.own(x);
                // The double result rounded once to float is the expected bits.
                const float expected = static_cast<float>(r.reference(x));
                if (bitsOf(own) == bitsOf(expected)) continue;
                ++differing;
                // Floats of one sign have consecutive bit patterns, so the difference of the
                // patterns counts representable steps; widening to long first keeps the unsigned
                // subtraction from wrapping.
                const long steps = static_cast<long>(bitsOf(own)) - static_cast<long>(bitsOf(expected));
                ASSERT_LE(std::labs(steps), 1) << r.name << "(" << x << ") = " << own << ", not " << expected;
            }
        }
        // Requiring more than 100000 tried arguments means the bound below always allows at least
        // one differing result.
        EXPECT_GT(tried, 100000) << r.name;
        // Integer division: with 250000 arguments tried, at most 2 may differ, each by one step.
        EXPECT_LE(differing, tried / 100000) << r.name << ": " << differing << " of " << tried << " differ";
    }
}

}  // namespace
