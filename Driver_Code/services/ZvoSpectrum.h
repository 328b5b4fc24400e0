// Windowed amplitude spectra of sample blocks, computed in place: a window
// with an optional correction, a real transform (radix 2 for powers of two,
// the chirp-z transform for other lengths) and n/2 + 1 scaled bins.
//
// The arithmetic is double precision with our own cosine and sine, so that
// the Linux and the 32-bit Windows builds give the same floats bit for bit.
#pragma once

// The shortest and the longest block.
inline constexpr long kZvoSpectrumMinLength = 4;
inline constexpr long kZvoSpectrumMaxLength = 32768;

// `data` holds n samples on entry and bins 0 to n/2 on return: magnitudes, or
// with `complexOut` real parts (and `imag` the imaginary parts). The window
// code's bits 0-1 choose the window (0 none, 1 Hann, 2 Hamming, 3 Blackman),
// bits 2-3 its correction (0 none, 1 amplitude, 2 energy, 3 level-preserving);
// a code outside 0 to 15 counts as 0. False, with nothing changed, for n
// outside 4 to 32768, a null `data`, or `complexOut` with a null `imag`.
bool ComputeSpectrum(long window, long n, int complexOut, float* data, float* imag);

// Multiplies the n samples by the window `kind` (0 to 3) with `correction`
// (0 to 3). False unless n > 1 and the kind lies in 0 to 3.
bool ApplySpectrumWindow(long n, int kind, int correction, float* data);

// Both leave in `work` (n + 1 floats) the scaled DC term, the scaled real
// parts of bins 1 to n/2, then the scaled imaginary parts of bins 1 to n/2.
// The DC term and bin n/2 are scaled by 1/n, the others by sqrt(2)/n.
// RealFftRadix2 answers false when n is not a power of two.
bool RealFftRadix2(long n, const float* data, float* work);
bool ChirpZTransform(long n, const float* data, float* work);

// In-place complex transform (e^-i) of n = 2^k interleaved pairs re, im.
bool ComplexFftRadix2(long n, double* pairs);

// The cosine and sine the transforms use: the same bits on every build.
double ZvoCos(double x);
double ZvoSin(double x);
