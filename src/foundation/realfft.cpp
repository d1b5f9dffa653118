#include "foundation/realfft.h"

#include <cfloat>
#include <cmath>
#include <mutex>

namespace rq {

namespace {

using Cd = std::complex<double>;

// Complex products written out: the library operator checks every result for infinities and NaN,
// which costs more than the product itself in the passes' inner loops.
inline Cd Mul(Cd a, Cd b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// a * (-i)
inline Cd Minus_I(Cd a) { return {a.imag(), -a.real()}; }

}  // namespace

TRealFft::TRealFft(size_t N) : n_(N) {
  if (N < 2 || N % 2 != 0) return;
  m_ = N / 2;
  // Fours first, then a two, then the odd primes: the pass order is free, the result self-sorts.
  size_t rest = m_, s = 1;
  std::vector<size_t> radices;
  while (rest % 4 == 0) radices.push_back(4), rest /= 4;
  if (rest % 2 == 0) radices.push_back(2), rest /= 2;
  for (size_t p = 3; p <= kLargestRadix && rest > 1; p += 2)
    while (rest % p == 0) radices.push_back(p), rest /= p;
  if (rest != 1) return;
  size_t n = m_;
  for (size_t p : radices) {
    passes_.push_back({p, n, s});
    ulps_ += static_cast<double>(p) + 4;  // the radix-p sums, the twiddle and its product
    n /= p;
    s *= p;
  }
  ulps_ = 4 * (ulps_ + 8);  // the unpacking adds a few more
  roots_.resize(m_);
  for (size_t j = 0; j < m_; ++j) {
    const double a = -2 * M_PI * static_cast<double>(j) / static_cast<double>(N);
    roots_[j] = {std::cos(a), std::sin(a)};
  }
  supported_ = true;
}

double TRealFft::Error_Bound(double SumAbs) const { return ulps_ * DBL_EPSILON * SumAbs; }

// One self-sorting pass: for each q < m = n / p and r < s, the p values X[r + s (q + m t)] become
// Y[r + s (p q + u)] = w_n^(q u) sum_t X[..t..] w_p^(t u).
void TRealFft::Run_Pass(const TPass& P, const Cd* X, Cd* Y) const {
  const size_t p = P.radix, s = P.s, m = P.n / p, step = n_ / P.n, sm = s * m;
  Cd w[kLargestRadix], a[kLargestRadix], omega[kLargestRadix];
  if (p > 4)
    for (size_t u = 0; u < p; ++u) omega[u] = Twiddle(u * (n_ / p));
  for (size_t q = 0; q < m; ++q) {
    for (size_t u = 1; u < p; ++u) w[u] = Twiddle(q * u * step);
    const Cd* in = X + s * q;
    Cd* out = Y + s * p * q;
    switch (p) {
      case 4:
        for (size_t r = 0; r < s; ++r) {
          const Cd a0 = in[r], a1 = in[r + sm], a2 = in[r + 2 * sm], a3 = in[r + 3 * sm];
          const Cd t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3, t3 = Minus_I(a1 - a3);
          out[r] = t0 + t2;
          out[r + s] = Mul(t1 + t3, w[1]);
          out[r + 2 * s] = Mul(t0 - t2, w[2]);
          out[r + 3 * s] = Mul(t1 - t3, w[3]);
        }
        break;
      case 2:
        for (size_t r = 0; r < s; ++r) {
          const Cd a0 = in[r], a1 = in[r + sm];
          out[r] = a0 + a1;
          out[r + s] = Mul(a0 - a1, w[1]);
        }
        break;
      case 3: {
        const double c = std::sqrt(3.0) / 2;
        for (size_t r = 0; r < s; ++r) {
          const Cd a0 = in[r], a1 = in[r + sm], a2 = in[r + 2 * sm];
          const Cd sum = a1 + a2, d = a1 - a2, mid = a0 - 0.5 * sum, rot{c * d.imag(), -c * d.real()};
          out[r] = a0 + sum;
          out[r + s] = Mul(mid + rot, w[1]);
          out[r + 2 * s] = Mul(mid - rot, w[2]);
        }
        break;
      }
      default:
        for (size_t r = 0; r < s; ++r) {
          for (size_t t = 0; t < p; ++t) a[t] = in[r + t * sm];
          for (size_t u = 0; u < p; ++u) {
            Cd b = a[0];
            for (size_t t = 1, tu = u; t < p; ++t, tu = (tu + u) % p) b += Mul(a[t], omega[tu]);
            out[r + u * s] = u ? Mul(b, w[u]) : b;
          }
        }
    }
  }
}

void TRealFft::Forward(const double* X, Cd* Out) const {
  // Kept per thread: a fresh 2 x 14 MB for every window would cost more in page faults than
  // several passes do.
  thread_local std::vector<Cd> first, second;
  if (first.size() < m_) first.resize(m_), second.resize(m_);
  struct Trim {  // a rare long signal's working memory is not kept
    size_t n;
    ~Trim() {
      if (n > kKeptLength) {
        std::vector<Cd>().swap(first);
        std::vector<Cd>().swap(second);
      }
    }
  } trim{n_};
  Cd* x = first.data();
  Cd* y = second.data();
  for (size_t j = 0; j < m_; ++j) x[j] = {X[2 * j], X[2 * j + 1]};
  for (const TPass& p : passes_) {
    Run_Pass(p, x, y);
    std::swap(x, y);
  }
  // x holds Z, the transform of z[j] = X[2j] + i X[2j+1]: its even and odd halves give
  // F[k] = (Z[k] + conj Z[M-k]) / 2 + e^(-2 pi i k / N) (Z[k] - conj Z[M-k]) / 2i.
  for (size_t k = 0; k <= m_; ++k) {
    const Cd zk = x[k < m_ ? k : 0], zc = std::conj(x[k > 0 ? m_ - k : 0]);
    const Cd even = 0.5 * (zk + zc), odd = Minus_I(0.5 * (zk - zc));
    Out[k] = even + Mul(Twiddle(k), odd);
  }
}

std::shared_ptr<const TRealFft> TRealFft::For(size_t N) {
  static std::mutex lock;
  static std::vector<std::shared_ptr<const TRealFft>> kept;  // the newest last
  constexpr size_t kKept = 4;
  const std::lock_guard<std::mutex> hold(lock);
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i]->Size() == N) {
      auto plan = kept[i];
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      kept.push_back(plan);
      return plan;
    }
  auto plan = std::make_shared<const TRealFft>(N);
  if (N > kKeptLength) return plan;
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(plan);
  return plan;
}

}  // namespace rq
