#pragma once
// The discrete Fourier transform of a real signal, planned once per length. The signal's N
// samples are packed as N / 2 complex values, transformed by a self-sorting mixed-radix pass per
// factor (4, 2 and the odd primes up to kLargestRadix), and the half spectrum unpacked from that:
// many times faster than a general-purpose library on the lengths the drive survey uses
// (1,720,320 = 2^15 * 3 * 5 * 7 samples for four members), with the same values within a few
// ulps of the signal's magnitude.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace rq {

class TRealFft {
 public:
  static constexpr size_t kLargestRadix = 31;
  // Plans and working memory for signals up to this length are kept from one call to the next
  // (32 MB of roots per kept plan, 64 MB of passes per thread at the longest); longer signals,
  // rare, get theirs afresh and free them after use.
  static constexpr size_t kKeptLength = size_t{1} << 22;

  // A plan for signals of N samples. Not Supported() where N is odd, below 2, or N / 2 has a
  // prime factor above kLargestRadix: such lengths need another transform.
  explicit TRealFft(size_t N);
  bool Supported() const { return supported_; }
  size_t Size() const { return n_; }

  // Out[k] = sum_j X[j] e^(-2 pi i j k / N) for k = 0 .. N / 2 (N / 2 + 1 values). Supported()
  // plans only. Safe to call from several threads at once.
  void Forward(const double* X, std::complex<double>* Out) const;

  // How far any bin of Forward may lie from the exact transform, for a signal whose absolute
  // values add up to SumAbs: every pass adds at most a few ulps of SumAbs, which bounds every
  // intermediate value, and a factor of four on that covers the analysis loosely.
  double Error_Bound(double SumAbs) const;

  // The plan for N, shared: made on first use and kept for the next calls with the same length
  // (the last few lengths up to kKeptLength are kept; longer ones are made for each call).
  static std::shared_ptr<const TRealFft> For(size_t N);

 private:
  struct TPass {
    size_t radix, n, s;  // sub-transforms of length n at stride s
  };
  // e^(-2 pi i J / N) for 0 <= J < N.
  std::complex<double> Twiddle(size_t J) const { return J < m_ ? roots_[J] : -roots_[J - m_]; }
  void Run_Pass(const TPass& P, const std::complex<double>* X, std::complex<double>* Y) const;

  size_t n_ = 0, m_ = 0;  // samples, and the complex values they pack into
  bool supported_ = false;
  std::vector<TPass> passes_;
  std::vector<std::complex<double>> roots_;  // e^(-2 pi i j / N), j < N / 2
  double ulps_ = 0;                          // the error bound in ulps of SumAbs
};

}  // namespace rq
