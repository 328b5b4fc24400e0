// Spectra against a direct transform in double precision, with the window
// applied by the test's own formula.
#include "Driver_Code/services/ZvoSpectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// A block with a level, three tones and some noise.
std::vector<float> testSignal(long n, uint32_t seed = 12345) {
  std::vector<float> x(static_cast<size_t>(n));
  uint32_t state = seed;
  for (long i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
    const double t = static_cast<double>(i) / static_cast<double>(n);
    x[static_cast<size_t>(i)] = static_cast<float>(0.75 + 2.0 * std::sin(kTwoPi * 3.0 * t) +
                                                   0.5 * std::cos(kTwoPi * 17.25 * t + 0.3) +
                                                   0.125 * std::sin(kTwoPi * (n / 3) * t) + noise);
  }
  return x;
}

// The window, from its definition: kind 1 Hann, 2 Hamming, 3 Blackman;
// correction 1 amplitude, 2 energy, 3 level-preserving.
std::vector<double> windowed(const std::vector<float>& in, int kind, int correction) {
  const size_t n = in.size();
  std::vector<double> x(in.begin(), in.end());
  if (kind == 0) return x;
  const double amplitude[] = {1.0, 2.0, 1.851852, 2.380952};
  const double energy[] = {1.0, 1.632993, 1.586303, 1.811903};
  const double factor = correction == 1 ? amplitude[kind] : correction == 2 ? energy[kind] : 1.0;
  for (size_t i = 1; i + 1 < n; ++i) {
    const double t = 6.283185308 * static_cast<double>(i) / static_cast<double>(n - 1);
    double w = 0;
    if (kind == 1) w = 0.5 - 0.5 * std::cos(t);
    if (kind == 2) w = 0.54 - 0.46 * std::cos(t);
    if (kind == 3) w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(12.566370616 * static_cast<double>(i) / (n - 1));
    x[i] *= w * factor;
  }
  const double ends = kind == 2 ? 0.08 : 0.0;
  x[0] *= ends;
  x[n - 1] *= ends;
  if (correction == 3) {
    auto rms = [n](const std::vector<double>& v) {
      double s = 0;
      for (double a : v) s += a * a;
      return std::sqrt(s / static_cast<double>(n));
    };
    std::vector<double> before(in.begin(), in.end());
    const double r0 = rms(before), r1 = rms(x);
    const double scale = (r0 > r1 && 3 * r1 > r0) ? r0 / r1 : energy[kind];
    for (double& a : x) a *= scale;
  }
  return x;
}

struct Bin {
  double re, im;
};

// Bin k of the direct transform, scaled: 1/n for the DC term and the Nyquist
// bin, sqrt(2)/n otherwise.
Bin directBin(const std::vector<double>& x, long k) {
  const long n = static_cast<long>(x.size());
  double re = 0, im = 0;
  for (long j = 0; j < n; ++j) {
    const long m = static_cast<long>((static_cast<long long>(j) * k) % n);
    const double a = kTwoPi * static_cast<double>(m) / static_cast<double>(n);
    re += x[static_cast<size_t>(j)] * std::cos(a);
    im -= x[static_cast<size_t>(j)] * std::sin(a);
  }
  const bool edge = k == 0 || (n % 2 == 0 && k == n / 2);
  const double scale = (edge ? 1.0 : std::sqrt(2.0)) / static_cast<double>(n);
  return {re * scale, im * scale};
}

// The bins a check looks at: all of them for the shorter blocks, a spread
// with both ends for the longest.
std::vector<long> binsToCheck(long n) {
  std::vector<long> bins;
  const long half = n / 2;
  if (n <= 2048) {
    for (long k = 0; k <= half; ++k) bins.push_back(k);
  } else {
    for (long k = 0; k <= half; k += 257) bins.push_back(k);
    for (long k : {1L, 2L, 3L, 17L, n / 3, half - 1, half}) bins.push_back(k);
  }
  return bins;
}

class SpectrumAgainstDirect : public ::testing::TestWithParam<long> {};

TEST_P(SpectrumAgainstDirect, EveryWindowAndCorrectionInMagnitudesAndComplexBins) {
  const long n = GetParam();
  const std::vector<float> signal = testSignal(n);
  const std::vector<long> bins = binsToCheck(n);
  for (long code = 0; code < 16; ++code) {
    const int kind = static_cast<int>(code & 3);
    const int correction = kind == 0 ? 0 : static_cast<int>(code >> 2);
    const std::vector<double> x = windowed(signal, kind, correction);
    std::vector<Bin> expected;
    double peak = 0;
    for (long k : bins) {
      expected.push_back(directBin(x, k));
      peak = std::max(peak, std::hypot(expected.back().re, expected.back().im));
    }
    const double tolerance = 2e-6 * peak + 1e-9;

    std::vector<float> magnitudes = signal;
    ASSERT_TRUE(ComputeSpectrum(code, n, 0, magnitudes.data(), nullptr)) << "window " << code;
    std::vector<float> re = signal, im(static_cast<size_t>(n / 2 + 1), -99.0f);
    ASSERT_TRUE(ComputeSpectrum(code, n, 1, re.data(), im.data())) << "window " << code;
    EXPECT_EQ(im[0], 0.0f);
    for (size_t b = 0; b < bins.size(); ++b) {
      const size_t k = static_cast<size_t>(bins[b]);
      const Bin& e = expected[b];
      ASSERT_NEAR(magnitudes[k], std::hypot(e.re, e.im), tolerance) << "n " << n << " window " << code << " bin " << k;
      if (k == 0) {
        ASSERT_NEAR(re[0], e.re, tolerance) << "n " << n << " window " << code;
      } else {
        ASSERT_NEAR(re[k], e.re, tolerance) << "n " << n << " window " << code << " bin " << k;
        ASSERT_NEAR(im[k], e.im, tolerance) << "n " << n << " window " << code << " bin " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpectrumAgainstDirect, ::testing::Values(4L, 8L, 1000L, 1024L, 1155L, 32768L));

TEST(ComputeSpectrum, LengthsOutsideTheRangeAnswerFalseAndLeaveTheData) {
  for (long n : {3L, 32769L, 0L, -8L}) {
    std::vector<float> data(40000, 1.5f), imag(40000, 2.5f);
    EXPECT_FALSE(ComputeSpectrum(1, n, 0, data.data(), nullptr)) << n;
    EXPECT_FALSE(ComputeSpectrum(5, n, 1, data.data(), imag.data())) << n;
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](float v) { return v == 1.5f; })) << n;
    EXPECT_TRUE(std::all_of(imag.begin(), imag.end(), [](float v) { return v == 2.5f; })) << n;
  }
}

TEST(ComputeSpectrum, NullBuffersAnswerFalseAndChangeNothing) {
  std::vector<float> data = testSignal(16);
  const std::vector<float> before = data;
  EXPECT_FALSE(ComputeSpectrum(1, 16, 0, nullptr, nullptr));
  EXPECT_FALSE(ComputeSpectrum(1, 16, 1, data.data(), nullptr));
  EXPECT_EQ(data, before);
}

TEST(ComputeSpectrum, ConstantBlockWithoutWindowIsItsLevelAndNothingElse) {
  std::vector<float> data(8, 1.0f);
  ASSERT_TRUE(ComputeSpectrum(0, 8, 0, data.data(), nullptr));
  EXPECT_EQ(data[0], 1.0f);
  for (size_t k = 1; k <= 4; ++k) EXPECT_NEAR(data[k], 0.0f, 1e-7f) << k;
  EXPECT_EQ(data[5], 1.0f) << "bins above n/2 are left alone";
}

TEST(ComputeSpectrum, CodesOutsideZeroToFifteenAndCorrectionsWithoutWindowMeanNoWindow) {
  const std::vector<float> signal = testSignal(64);
  std::vector<float> plain = signal;
  ASSERT_TRUE(ComputeSpectrum(0, 64, 0, plain.data(), nullptr));
  for (long code : {16L, -1L, 1000L, 4L, 8L, 12L}) {
    std::vector<float> data = signal;
    ASSERT_TRUE(ComputeSpectrum(code, 64, 0, data.data(), nullptr));
    EXPECT_EQ(std::memcmp(data.data(), plain.data(), 33 * sizeof(float)), 0) << code;
  }
  std::vector<float> hann = signal;
  ASSERT_TRUE(ComputeSpectrum(1, 64, 0, hann.data(), nullptr));
  std::vector<float> masked = signal;
  ASSERT_TRUE(ComputeSpectrum(17, 64, 0, masked.data(), nullptr));
  EXPECT_NE(std::memcmp(masked.data(), hann.data(), 33 * sizeof(float)), 0) << "17 is not taken as 17 & 15";
}

// The level-preserving correction restores the level when the window kept
// more than a third of it, and otherwise takes the window's energy factor.
TEST(SpectrumWindow, LevelPreservingCorrectionTakesEachBranch) {
  const long n = 256;
  for (int kind = 1; kind <= 3; ++kind) {
    const double energy[] = {1.0, 1.632993, 1.586303, 1.811903};
    // A broad signal: the window keeps more than a third of its level.
    std::vector<float> broad = testSignal(n);
    std::vector<float> plain = broad;
    ASSERT_TRUE(ApplySpectrumWindow(n, kind, 0, plain.data()));
    ASSERT_TRUE(ApplySpectrumWindow(n, kind, 3, broad.data()));
    auto rms = [n](const std::vector<float>& v) {
      double s = 0;
      for (float a : v) s += static_cast<double>(a) * a;
      return std::sqrt(s / n);
    };
    const std::vector<float> original = testSignal(n);
    EXPECT_NEAR(rms(broad), rms(original), 1e-5 * rms(original)) << "kind " << kind;
    // An impulse beside the first sample: the window keeps almost nothing.
    std::vector<float> edge(static_cast<size_t>(n), 0.0f), edgePlain;
    edge[1] = 4.0f;
    edgePlain = edge;
    ASSERT_TRUE(ApplySpectrumWindow(n, kind, 0, edgePlain.data()));
    ASSERT_TRUE(ApplySpectrumWindow(n, kind, 3, edge.data()));
    EXPECT_NEAR(edge[1], edgePlain[1] * energy[kind], 1e-6 * std::fabs(edgePlain[1] * energy[kind])) << kind;
    const std::vector<double> expected = windowed([&] {
      std::vector<float> e(static_cast<size_t>(n), 0.0f);
      e[1] = 4.0f;
      return e;
    }(), kind, 3);
    EXPECT_NEAR(edge[1], expected[1], 1e-6 * std::fabs(expected[1])) << kind;
  }
}

TEST(SpectrumWindow, RefusesShortBlocksAndUnknownKinds) {
  float x[4] = {1, 2, 3, 4};
  EXPECT_FALSE(ApplySpectrumWindow(1, 1, 0, x));
  EXPECT_FALSE(ApplySpectrumWindow(4, 4, 0, x));
  EXPECT_FALSE(ApplySpectrumWindow(4, -1, 0, x));
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_TRUE(ApplySpectrumWindow(4, 0, 2, x));
  EXPECT_EQ(x[3], 4.0f) << "kind 0 leaves the samples";
}

TEST(SpectrumTransforms, RadixTwoRefusesOtherLengthsAndBothAgreeOnPowersOfTwo) {
  const std::vector<float> x = testSignal(512);
  std::vector<float> a(513), b(513);
  EXPECT_FALSE(RealFftRadix2(500, x.data(), a.data()));
  ASSERT_TRUE(RealFftRadix2(512, x.data(), a.data()));
  ASSERT_TRUE(ChirpZTransform(512, x.data(), b.data()));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 2e-6) << i;
}

TEST(SpectrumTransforms, OwnCosineAndSineMatchTheLibrarysWithinRounding) {
  for (double x = -13.0; x <= 13.0; x += 0.0173) {
    EXPECT_NEAR(ZvoCos(x), std::cos(x), 4e-16) << x;
    EXPECT_NEAR(ZvoSin(x), std::sin(x), 4e-16) << x;
  }
}

}  // namespace
