#include "Driver_Code/services/ZvoSpectrum.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kPi = 3.141592653589793238463;

// sin and cos of r in [-pi/4, pi/4] by their series to the 17th and 18th
// powers: below 1e-19 off.
double SinSeries(double r) {
  const double r2 = r * r;
  double s = 1.0 / 355687428096000.0;  // 1/17!
  s = s * -r2 + 1.0 / 1307674368000.0;
  s = s * -r2 + 1.0 / 6227020800.0;
  s = s * -r2 + 1.0 / 39916800.0;
  s = s * -r2 + 1.0 / 362880.0;
  s = s * -r2 + 1.0 / 5040.0;
  s = s * -r2 + 1.0 / 120.0;
  s = s * -r2 + 1.0 / 6.0;
  s = s * -r2 + 1.0;
  return r * s;
}

double CosSeries(double r) {
  const double r2 = r * r;
  double c = 1.0 / 6402373705728000.0;  // 1/18!
  c = c * -r2 + 1.0 / 20922789888000.0;
  c = c * -r2 + 1.0 / 87178291200.0;
  c = c * -r2 + 1.0 / 479001600.0;
  c = c * -r2 + 1.0 / 3628800.0;
  c = c * -r2 + 1.0 / 40320.0;
  c = c * -r2 + 1.0 / 720.0;
  c = c * -r2 + 1.0 / 24.0;
  c = c * -r2 + 1.0 / 2.0;
  c = c * -r2 + 1.0;
  return c;
}

// x = k * pi/2 + r with |r| <= pi/4 (pi/2 split in two so that k * the
// first part is exact for the angles used here).
void Reduce(double x, long long* k, double* r) {
  constexpr double kPiOver2Hi = 1.57079632673412561417e+00;  // 33 bits of pi/2
  constexpr double kPiOver2Lo = 6.07710050650619224932e-11;  // the rest
  const double q = std::floor(x * (2.0 / kPi) + 0.5);
  *k = static_cast<long long>(q);
  *r = (x - q * kPiOver2Hi) - q * kPiOver2Lo;
}

bool IsPowerOfTwo(long n) { return n > 0 && (n & (n - 1)) == 0; }

struct WindowShape {
  double a0, a1, a2;          // a0 - a1 cos t + a2 cos 2t
  double amplitude, energy;   // correction factors
  bool endsZero;              // first and last samples set to 0, else times 0.08
};

const WindowShape kShapes[4] = {
    {1.0, 0.0, 0.0, 1.0, 1.0, false},
    {0.5, 0.5, 0.0, 2.0, 1.632993, true},
    {0.54, 0.46, 0.0, 1.851852, 1.586303, false},
    {0.42, 0.5, 0.08, 2.380952, 1.811903, true},
};

double RootMeanSquare(long n, const float* x) {
  double sum = 0.0;
  for (long i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// Scales and packs the transform's bins 0 to n/2 into `work`. The DC term and
// (for even n) the Nyquist bin count once, every other bin twice in power.
void PackBins(long n, const double* pairs, float* work) {
  const long half = n / 2;
  const double edge = 1.0 / static_cast<double>(n);
  const double inner = 1.414213562 / static_cast<double>(n);
  work[0] = static_cast<float>(pairs[0] * edge);
  for (long k = 1; k <= half; ++k) {
    const double scale = (k == half && n % 2 == 0) ? edge : inner;
    work[k] = static_cast<float>(pairs[2 * k] * scale);
    work[half + k] = static_cast<float>(pairs[2 * k + 1] * scale);
  }
}

}  // namespace

double ZvoSin(double x) {
  long long k = 0;
  double r = 0.0;
  Reduce(x, &k, &r);
  switch (k & 3) {
    case 0: return SinSeries(r);
    case 1: return CosSeries(r);
    case 2: return -SinSeries(r);
    default: return -CosSeries(r);
  }
}

double ZvoCos(double x) {
  long long k = 0;
  double r = 0.0;
  Reduce(x, &k, &r);
  switch (k & 3) {
    case 0: return CosSeries(r);
    case 1: return -SinSeries(r);
    case 2: return -CosSeries(r);
    default: return SinSeries(r);
  }
}

bool ComplexFftRadix2(long n, double* pairs) {
  if (!IsPowerOfTwo(n) || !pairs) return false;
  // Bit-reversed order first.
  for (long i = 1, j = 0; i < n; ++i) {
    long bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(pairs[2 * i], pairs[2 * j]);
      std::swap(pairs[2 * i + 1], pairs[2 * j + 1]);
    }
  }
  // e^(-2 pi i j / n) for j below n/2; a stage of length len uses every
  // (n/len)-th of them.
  std::vector<double> twiddles(static_cast<size_t>(n));
  for (long j = 0; j < n / 2; ++j) {
    const double angle = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
    twiddles[static_cast<size_t>(2 * j)] = ZvoCos(angle);
    twiddles[static_cast<size_t>(2 * j + 1)] = -ZvoSin(angle);
  }
  for (long len = 2; len <= n; len <<= 1) {
    const long halfLen = len / 2;
    const long stride = n / len;
    for (long start = 0; start < n; start += len) {
      for (long j = 0; j < halfLen; ++j) {
        const double wr = twiddles[static_cast<size_t>(2 * j * stride)];
        const double wi = twiddles[static_cast<size_t>(2 * j * stride + 1)];
        double* a = pairs + 2 * (start + j);
        double* b = pairs + 2 * (start + j + halfLen);
        const double tr = b[0] * wr - b[1] * wi;
        const double ti = b[0] * wi + b[1] * wr;
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
  return true;
}

bool RealFftRadix2(long n, const float* data, float* work) {
  if (!IsPowerOfTwo(n) || n < 2 || !data || !work) return false;
  std::vector<double> pairs(static_cast<size_t>(2 * n), 0.0);
  for (long i = 0; i < n; ++i) pairs[static_cast<size_t>(2 * i)] = data[i];
  ComplexFftRadix2(n, pairs.data());
  PackBins(n, pairs.data(), work);
  return true;
}

// Bluestein: X_k = w_k sum_j (x_j w_j) conj(w_(k-j)) with w_k = e^(-i pi k^2 / n),
// the sum a cyclic convolution of a power-of-two length m >= 2n - 1.
bool ChirpZTransform(long n, const float* data, float* work) {
  if (n < 2 || !data || !work) return false;
  long m = 1;
  while (m < 2 * n - 1) m <<= 1;
  std::vector<double> chirp(static_cast<size_t>(2 * n));
  for (long k = 0; k < n; ++k) {
    // k^2 mod 2n keeps the angle small and exact.
    const long long k2 = (static_cast<long long>(k) * k) % (2LL * n);
    const double angle = kPi * static_cast<double>(k2) / static_cast<double>(n);
    chirp[static_cast<size_t>(2 * k)] = ZvoCos(angle);
    chirp[static_cast<size_t>(2 * k + 1)] = -ZvoSin(angle);
  }
  std::vector<double> a(static_cast<size_t>(2 * m), 0.0);
  std::vector<double> b(static_cast<size_t>(2 * m), 0.0);
  for (long k = 0; k < n; ++k) {
    const double wr = chirp[static_cast<size_t>(2 * k)];
    const double wi = chirp[static_cast<size_t>(2 * k + 1)];
    a[static_cast<size_t>(2 * k)] = data[k] * wr;
    a[static_cast<size_t>(2 * k + 1)] = data[k] * wi;
    b[static_cast<size_t>(2 * k)] = wr;
    b[static_cast<size_t>(2 * k + 1)] = -wi;
    if (k > 0) {
      b[static_cast<size_t>(2 * (m - k))] = wr;
      b[static_cast<size_t>(2 * (m - k) + 1)] = -wi;
    }
  }
  ComplexFftRadix2(m, a.data());
  ComplexFftRadix2(m, b.data());
  // The inverse transform of the product, as the conjugate of the forward
  // transform of its conjugate.
  for (long k = 0; k < m; ++k) {
    const double ar = a[static_cast<size_t>(2 * k)], ai = a[static_cast<size_t>(2 * k + 1)];
    const double br = b[static_cast<size_t>(2 * k)], bi = b[static_cast<size_t>(2 * k + 1)];
    a[static_cast<size_t>(2 * k)] = ar * br - ai * bi;
    a[static_cast<size_t>(2 * k + 1)] = -(ar * bi + ai * br);
  }
  ComplexFftRadix2(m, a.data());
  const long half = n / 2;
  std::vector<double> bins(static_cast<size_t>(2 * (half + 1)));
  for (long k = 0; k <= half; ++k) {
    const double cr = a[static_cast<size_t>(2 * k)] / static_cast<double>(m);
    const double ci = -a[static_cast<size_t>(2 * k + 1)] / static_cast<double>(m);
    const double wr = chirp[static_cast<size_t>(2 * k)];
    const double wi = chirp[static_cast<size_t>(2 * k + 1)];
    bins[static_cast<size_t>(2 * k)] = cr * wr - ci * wi;
    bins[static_cast<size_t>(2 * k + 1)] = cr * wi + ci * wr;
  }
  PackBins(n, bins.data(), work);
  return true;
}

bool ApplySpectrumWindow(long n, int kind, int correction, float* data) {
  if (n <= 1 || kind < 0 || kind > 3 || !data) return false;
  if (kind == 0) return true;
  const WindowShape& shape = kShapes[kind];
  const double factor = correction == 1 ? shape.amplitude : correction == 2 ? shape.energy : 1.0;
  const double rmsBefore = correction == 3 ? RootMeanSquare(n, data) : 0.0;
  const double c0 = shape.a0 * factor, c1 = shape.a1 * factor, c2 = shape.a2 * factor;
  const double span = static_cast<double>(n - 1);
  for (long i = 1; i < n - 1; ++i) {
    const double t = 6.283185308 * static_cast<double>(i) / span;
    double w = c0 - c1 * ZvoCos(t);
    if (c2 != 0.0) w += c2 * ZvoCos(12.566370616 * static_cast<double>(i) / span);
    data[i] = static_cast<float>(data[i] * w);
  }
  if (shape.endsZero) {
    data[0] = 0.0f;
    data[n - 1] = 0.0f;
  } else {
    data[0] = static_cast<float>(data[0] * 0.08);
    data[n - 1] = static_cast<float>(data[n - 1] * 0.08);
  }
  if (correction == 3) {
    // Restore the block's level when the window lost a plausible part of it;
    // otherwise fall back on the window's energy factor.
    const double rmsAfter = RootMeanSquare(n, data);
    const double scale = (rmsBefore > rmsAfter && 3.0 * rmsAfter > rmsBefore) ? rmsBefore / rmsAfter : shape.energy;
    for (long i = 0; i < n; ++i) data[i] = static_cast<float>(data[i] * scale);
  }
  return true;
}

bool ComputeSpectrum(long window, long n, int complexOut, float* data, float* imag) {
  if (n < kZvoSpectrumMinLength || n > kZvoSpectrumMaxLength || !data || (complexOut && !imag)) return false;
  if (window < 0 || window > 15) window = 0;
  const int kind = static_cast<int>(window & 3);
  const int correction = kind == 0 ? 0 : static_cast<int>((window >> 2) & 3);
  if (!ApplySpectrumWindow(n, kind, correction, data)) return false;
  std::vector<float> work;
  try {
    work.assign(static_cast<size_t>(n) + 1, 0.0f);
    if (!RealFftRadix2(n, data, work.data()) && !ChirpZTransform(n, data, work.data())) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  const long half = n / 2;
  if (complexOut) {
    data[0] = work[0];
    imag[0] = 0.0f;
  } else {
    data[0] = std::fabs(work[0]);
  }
  for (long k = 1; k <= half; ++k) {
    const float re = work[static_cast<size_t>(k)];
    const float im = work[static_cast<size_t>(half + k)];
    if (complexOut) {
      data[k] = re;
      imag[k] = im;
    } else {
      data[k] = static_cast<float>(std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im));
    }
  }
  return true;
}
