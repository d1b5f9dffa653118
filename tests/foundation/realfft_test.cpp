#include "foundation/realfft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rq {
namespace {

using Cd = std::complex<double>;

double Sum_Abs(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += std::fabs(v);
  return s;
}

// The transform by its definition, in long double.
std::vector<std::complex<long double>> Dft(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<std::complex<long double>> roots(n), f(n / 2 + 1);
  for (size_t j = 0; j < n; ++j) {
    const long double a = -2 * static_cast<long double>(M_PI) * static_cast<long double>(j) / static_cast<long double>(n);
    roots[j] = {std::cos(a), std::sin(a)};
  }
  for (size_t k = 0; k <= n / 2; ++k)
    for (size_t j = 0; j < n; ++j) f[k] += static_cast<long double>(x[j]) * roots[(j * k) % n];
  return f;
}

std::vector<Cd> Forward(const TRealFft& plan, const std::vector<double>& x) {
  std::vector<Cd> f(x.size() / 2 + 1);
  plan.Forward(x.data(), f.data());
  return f;
}

// Every kind of pass (fours, a two, threes, fives, sevens, larger primes up to 31, several of one
// prime, no pass at all) against the definition, on noise and on a step, within the stated bound.
TEST(RealFft, MatchesTheDefinitionOnEveryRadixWithinItsBound) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 3);
  for (size_t n : {2u, 4u, 6u, 8u, 10u, 14u, 18u, 32u, 62u, 96u, 154u, 250u, 686u, 840u, 1024u, 2048u, 3360u}) {
    std::vector<double> noise(n), step(n);
    for (double& v : noise) v = u(rng);
    for (size_t j = 0; j < n; ++j) step[j] = j % 48 < 16 ? 0.9 : 0.25;
    const TRealFft plan(n);
    ASSERT_TRUE(plan.Supported()) << n;
    for (const auto* x : {&noise, &step}) {
      const auto got = Forward(plan, *x);
      const auto want = Dft(*x);
      const double bound = plan.Error_Bound(Sum_Abs(*x));
      double worst = 0;
      for (size_t k = 0; k < got.size(); ++k)
        worst = std::max(worst, static_cast<double>(std::abs(std::complex<long double>(got[k]) - want[k])));
      EXPECT_LE(worst, bound) << n;
      // Far inside the bound in practice: the bound is loose, not the transform.
      EXPECT_LE(worst, 1e-12 * Sum_Abs(*x)) << n;
    }
  }
}

// Lengths the passes cannot take are refused rather than transformed wrongly.
TEST(RealFft, RefusesOddLengthsAndLargePrimeFactors) {
  for (size_t n : {0u, 1u, 3u, 15u, 1009u, 2u * 37u, 2u * 4u * 41u}) EXPECT_FALSE(TRealFft(n).Supported()) << n;
  EXPECT_TRUE(TRealFft(2 * 31 * 29).Supported());
}

// A length with every radix the survey meets (2^11 * 3 * 5 * 7 samples): a cosine and a constant
// come out as exactly two lines and nothing else, from several threads at once through the shared
// plan.
TEST(RealFft, LongLengthGivesItsLinesFromSeveralThreads) {
  constexpr size_t n = 2048 * 105;
  constexpr size_t freq = 4321;
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = 0.5 + 0.25 * std::cos(2 * M_PI * static_cast<double>((freq * j) % n) / n + 0.3);
  const auto plan = TRealFft::For(n);
  ASSERT_TRUE(plan->Supported());
  EXPECT_EQ(plan, TRealFft::For(n));  // kept for the next call
  const double bound = plan->Error_Bound(Sum_Abs(x));
  std::vector<std::vector<Cd>> results(3);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = Forward(*plan, x); });
  for (auto& t : threads) t.join();
  for (const auto& f : results) {
    ASSERT_EQ(f.size(), n / 2 + 1);
    EXPECT_NEAR(f[0].real(), 0.5 * n, bound);
    EXPECT_NEAR(f[freq].real(), 0.125 * n * std::cos(0.3), bound);
    EXPECT_NEAR(f[freq].imag(), 0.125 * n * std::sin(0.3), bound);
    double rest = 0;
    for (size_t k = 1; k < f.size(); ++k)
      if (k != freq) rest = std::max(rest, std::abs(f[k]));
    EXPECT_LE(rest, bound);
    EXPECT_EQ(f, results[0]);
  }
}

}  // namespace
}  // namespace rq
