#include "analysis/u_drivesurvey.h"

#include <fasttransforms.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "drives/lldrive.h"
#include "drives/vimfill.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/realfft.h"

namespace rq {

namespace {

std::function<void(const std::string&)>& Status_Proc() {
  static std::function<void(const std::string&)> proc;
  return proc;
}

// The valid periods, sorted: the distinct values n * 2^e, 3 <= n <= 16, 1 <= e <= 12.
const std::vector<int64_t>& Valid_Periods() {
  static const std::vector<int64_t> periods = [] {
    std::vector<int64_t> v;
    for (int64_t n = 3; n <= 16; ++n)
      for (int e = 1; e <= 12; ++e) v.push_back(n << e);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }();
  return periods;
}

bool Is_Power_Of_Two(int64_t x) { return x > 0 && (x & (x - 1)) == 0; }

// How far frequency k and its first harmonics (2k, 3k, 4k) rise above the spectrum around each:
// the mean over them of the modulus divided by the median modulus of its 16 neighbours (at least
// Floor). A RAID period is a line with harmonics over a flat neighbourhood; a member's content
// (files of other entropies spanning many sectors) raises whole regions of low frequencies, so
// the plain modulus would take the slowest admissible period there for the strongest.
// Where every modulus may be Tolerance off, Error gets how far the answer may be off then
// (infinite where a neighbourhood lies within the tolerance of zero): a median moves no further
// than the values it is taken of, and a / b moves at most (t / b)(1 + a / b) / (1 - t / b).
double Harmonic_Prominence(const std::vector<double>& Mod, int64_t k, double Floor, double Tolerance,
                           double& Error) {
  const int64_t last = static_cast<int64_t>(Mod.size()) - 1;
  double total = 0, error = 0;
  int used = 0;
  std::vector<double> around;
  for (int64_t h = 1; h <= 4 && h * k <= last; ++h) {
    const int64_t c = h * k;
    around.clear();
    for (int64_t j = std::max<int64_t>(1, c - 8); j <= std::min(last, c + 8); ++j)
      if (j != c) around.push_back(Mod[static_cast<size_t>(j)]);
    double bg = Floor;
    if (!around.empty()) {
      std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
      bg = std::max(bg, around[around.size() / 2]);
    }
    const double a = Mod[static_cast<size_t>(c)];
    total += a / bg;
    error += bg > 2 * Tolerance ? Tolerance / bg * (1 + a / bg) / (1 - Tolerance / bg) : HUGE_VAL;
    ++used;
  }
  Error = used ? error / used : 0.0;
  return used ? total / used : 0.0;
}

double Max_Abs(const std::vector<double>& X) {
  double m = 0;
  for (double x : X) m = std::max(m, std::fabs(x));
  return m;
}

// Min_Max_Index of V that also answers the smallest gap between two values it compared: when
// every gap is wider than twice the error of V, any V within that error gives the same indexes.
double Min_Max_Index_Margin(const std::vector<double>& V, int32_t& MinPos, int32_t& MaxPos) {
  MinPos = MaxPos = 0;
  double margin = HUGE_VAL;
  for (size_t i = 1; i < V.size(); ++i) {
    margin = std::min(margin, std::fabs(V[i] - V[static_cast<size_t>(MaxPos)]));
    if (V[i] > V[static_cast<size_t>(MaxPos)]) {
      MaxPos = static_cast<int32_t>(i);
    } else {
      margin = std::min(margin, std::fabs(V[i] - V[static_cast<size_t>(MinPos)]));
      if (V[i] < V[static_cast<size_t>(MinPos)]) MinPos = static_cast<int32_t>(i);
    }
  }
  return margin;
}

// The component of bin F (frequency K of a real signal whose largest magnitude is XMax) folded
// onto its period P: removing the bin from the spectrum removes 2/N Re(F e^(2 pi i j/P)) from
// sample j, and the K samples of one residue class add up to 2/P Re(F e^(2 pi i r/P)). Answers
// V and its extremes, or False when two values that Min_Max_Index compares lie so close that the
// inverse transform's rounding could order them otherwise: its round trip stays far below
// 1e-11 XMax per sample, and adding up K samples of at most 2 XMax each adds at most K ulps of
// 2 K XMax. F itself may lie Tolerance off the reference transform's bin, which moves every
// value by at most 2/P Tolerance.
bool Peak_Component(std::complex<double> F, int32_t P, int64_t K, double XMax, double Tolerance,
                    std::vector<double>& V, int32_t& MinIdx, int32_t& MaxIdx) {
  V.resize(static_cast<size_t>(P));
  for (int32_t r = 0; r < P; ++r) {
    const double a = 2 * M_PI * r / P;
    V[static_cast<size_t>(r)] = 2.0 / P * (F.real() * std::cos(a) - F.imag() * std::sin(a));
  }
  const double k = static_cast<double>(K);
  const double error = k * std::max(XMax, 1e-300) * (1e-11 + 2 * k * DBL_EPSILON) + 2.0 / P * Tolerance;
  return Min_Max_Index_Margin(V, MinIdx, MaxIdx) > 2 * error;
}

// The strongest admissible frequency of a half spectrum's moduli Mod (signal length N) and the
// confidence in it. Answers 0 where no frequency is admissible, 1 with the choice, and -1 where
// each modulus may be Tolerance off the reference transform's and the choice could then come out
// otherwise: another candidate within reach of the strongest, or a runner-up that may be zero.
struct TPeakChoice {
  int64_t k = 0;
  double confidence = 0;
};
int Choose_Peak(const std::vector<double>& Mod, int64_t N, int32_t MinPeriod, double Tolerance, TPeakChoice& Peak) {
  const int64_t half = N / 2;
  double sum = 0;
  for (int64_t k = 0; k <= half; ++k) sum += Mod[static_cast<size_t>(k)];
  const double floor = std::max(sum / static_cast<double>(half + 1), 1e-300) * 1e-9;
  // The admissible frequencies (divisors k of N with N div k a valid period), ordered by how far
  // they and their harmonics stand out of the spectrum around them.
  struct TCand {
    double prominence, error;
    int64_t k;
  };
  std::vector<TCand> cand;
  for (int64_t k = 2; k <= half; ++k)
    if (N % k == 0 && N / k >= MinPeriod && Is_Valid_Period(N / k)) {
      double error = 0;
      const double prominence = Harmonic_Prominence(Mod, k, floor, Tolerance, error);
      cand.push_back({prominence, error, k});
    }
  if (cand.empty()) return 0;
  std::stable_sort(cand.begin(), cand.end(), [](const TCand& a, const TCand& b) { return a.prominence > b.prominence; });
  if (Tolerance > 0) {
    // The choice: the strongest stands clear of every other candidate whatever the rounding.
    for (size_t i = 1; i < cand.size(); ++i)
      if (!(cand[0].prominence - cand[i].prominence > cand[0].error + cand[i].error)) return -1;
    // The confidence: the strongest and every candidate that could be the runner-up are known to
    // a ten-millionth, so their ratio stays as close to the reference transform's (and a
    // runner-up is not zero there either).
    constexpr double kClose = 1e-7;
    if (!(cand[0].error <= kClose * cand[0].prominence)) return -1;
    for (size_t i = 1; i < cand.size(); ++i)
      if (cand[i].prominence + cand[i].error >= cand[1].prominence - cand[1].error &&
          !(cand[i].error <= kClose * cand[i].prominence))
        return -1;
  }
  Peak.k = cand[0].k;
  Peak.confidence = cand.size() < 2 || cand[1].prominence == 0 ? 1000.0 : cand[0].prominence / cand[1].prominence;
  return 1;
}

// Sectors of a window whose entropies are fetched at once.
constexpr int32_t kEntropyStep = 262144;

// The line of one period of the final table.
std::string Period_Line(int32_t Rank, int64_t Used, int32_t Period, const TFftValue& v) {
  const int32_t bs = v.BlkSz.MostOftenValue();
  int32_t i = 0;
  while (i < v.BlkSz.Count() && v.BlkSz[i] != bs) ++i;
  const double u = static_cast<double>(Used);
  return Format(
      "%d-ITER---#%d-Period=%d, BlockSize=%d, Amplitude=%5.0f(%5.2f), Count=%d(%5.2f), "
      "Confidence=%5.2f(%5.2f), MinIdx=%d, MaxIdx=%d, Jump=%d, Drop=%d",
      {Rank, Used, Period, bs, v.Amplitude, v.Amplitude / u, v.Count, v.Count / u, v.Confidence, v.Confidence / u,
       v.MinIdx.MostOftenValue(), v.MaxIdx.MostOftenValue(), v.Jump[i], v.Drop[i]});
}

}  // namespace

TFftValue::TFftValue(double AConfidence, double AAmplitude, int32_t AMinIdx, int32_t AMaxIdx, int32_t AJump,
                     int32_t ADrop, int32_t ABlkSz) {
  Add(AConfidence, AAmplitude, AMinIdx, AMaxIdx, AJump, ADrop, ABlkSz);
}

void TFftValue::Add(double AConfidence, double AAmplitude, int32_t AMinIdx, int32_t AMaxIdx, int32_t AJump,
                    int32_t ADrop, int32_t ABlkSz) {
  ++Count;
  Confidence += AConfidence;
  Amplitude += AAmplitude;
  MinIdx.Add(AMinIdx);
  MaxIdx.Add(AMaxIdx);
  Jump.Add(AJump);
  Drop.Add(ADrop);
  BlkSz.Add(ABlkSz);
}

void Set_Survey_Status_Proc(std::function<void(const std::string&)> Proc) { Status_Proc() = std::move(Proc); }

void Show_Survey_Status(const std::string& Text) {
  if (Status_Proc()) Status_Proc()(Text);
}

int64_t Survey_Draw_Below(int64_t n) {
  if (n <= 0) return 0;
  if (n <= int64_t{UINT32_MAX}) return Random_Below(static_cast<uint32_t>(n));
  const uint64_t hi = Random_Below(UINT32_MAX), lo = Random_Below(UINT32_MAX);
  return static_cast<int64_t>(((hi << 32) | lo) % static_cast<uint64_t>(n));
}

int64_t Next_Survey_Window(int64_t CurSector, int64_t FromSector, int64_t ToSector, int64_t Increment,
                           int32_t RandSeed, int32_t WindowLength) {
  if (Interval_Elapsed(1000)) {
    Show_Survey_Status("Please wait, current sector: " + std::to_string(CurSector));
    if (Esc_Pressed("", true)) Raise_Abort();
  }
  if (RandSeed < 0) return CurSector + Increment;
  return FromSector + Survey_Draw_Below(ToSector - FromSector - WindowLength + 1);
}

double Survey_Member_Entropy(int32_t p, int64_t s) {
  if (s >= CurRaidStart) return MemberSectorEntropy(p, s - CurRaidStart);
  double e = 0;
  if (!Drive_Sector_Entropy(CurEnts, p - 1, s, e, true)) return 0.5;
  return std::floor(e * 254.0) / 254.0;
}

void Survey_Member_Entropies(int32_t p, int64_t s, int64_t Count, double* Out) {
  int64_t i = 0;
  for (; i < Count && s + i < CurRaidStart; ++i) Out[i] = Survey_Member_Entropy(p, s + i);
  MemberSectorEntropies(p, s + i - CurRaidStart, Count - i, Out + i);
}

bool Is_Valid_Period(int64_t p) {
  const auto& v = Valid_Periods();
  return std::binary_search(v.begin(), v.end(), p);
}

bool Min_Max_Index(const std::vector<double>& V, int32_t& MinPos, int32_t& MaxPos) {
  MinPos = MaxPos = -1;
  if (V.empty()) return false;
  MinPos = MaxPos = 0;
  for (size_t i = 1; i < V.size(); ++i) {
    if (V[i] > V[static_cast<size_t>(MaxPos)])
      MaxPos = static_cast<int32_t>(i);
    else if (V[i] < V[static_cast<size_t>(MinPos)])
      MinPos = static_cast<int32_t>(i);
  }
  return true;
}

bool Find_Jump_Drop(const std::vector<double>& X, int32_t P, int32_t& Jump, int32_t& Drop, int32_t& BlockSize) {
  Jump = Drop = BlockSize = 0;
  if (P <= 0) return false;
  std::vector<double> S(static_cast<size_t>(P), 0.0);
  for (size_t i = 1; i < X.size(); ++i) S[i % static_cast<size_t>(P)] += X[i] - X[i - 1];
  Jump = static_cast<int32_t>(std::max_element(S.begin(), S.end()) - S.begin());
  Drop = static_cast<int32_t>(std::min_element(S.begin(), S.end()) - S.begin());
  BlockSize = (P + Drop - Jump) % P;
  return Is_Power_Of_Two(BlockSize) && P % BlockSize == 0 && P / BlockSize >= 3 && P / BlockSize <= 16;
}

bool Analyse_Vector_Fft(const std::vector<double>& X, double& Confidence, double& Amplitude, int32_t& Period,
                        int32_t& MinIdx, int32_t& MaxIdx, std::vector<double>& V, int32_t MinPeriod,
                        TFftTransform Transform) {
  Confidence = Amplitude = 0;
  Period = MinIdx = MaxIdx = 0;
  V.clear();
  const int64_t n = static_cast<int64_t>(X.size());
  if (n < 4) return false;
  const int64_t half = n / 2;
  // Kept per thread: fresh megabytes for every window cost more in page faults than the transform.
  // A rare longer window's are not kept.
  thread_local std::vector<double> mod;
  thread_local std::vector<std::complex<double>> spectrum;
  struct Trim {
    int64_t n;
    ~Trim() {
      if (n > static_cast<int64_t>(TRealFft::kKeptLength)) {
        std::vector<double>().swap(mod);
        std::vector<std::complex<double>>().swap(spectrum);
      }
    }
  } trim{n};
  mod.resize(static_cast<size_t>(half + 1));
  TPeakChoice peak;
  // Our own transform first; the library's where it cannot take the length, or where its rounding
  // could tip a choice the library's transform would make otherwise (a near tie, a peak component
  // peaking between two samples).
  const auto plan = Transform == TFftTransform::Own ? TRealFft::For(static_cast<size_t>(n)) : nullptr;
  double sum_abs = 0;
  if (plan)
    for (double x : X) sum_abs += std::fabs(x);
  // Magnitudes far from 1 (never entropies) go the library's way: the modulus below would
  // underflow or overflow there. Zeros give zeros either way.
  if (plan && plan->Supported() && (sum_abs == 0 || (sum_abs > 1e-100 && sum_abs < 1e100))) {
    // Ours and the library's transform each lie within the bound of the exact one.
    const double tolerance = 2 * plan->Error_Bound(sum_abs);
    auto& f = spectrum;
    f.resize(static_cast<size_t>(half + 1));
    plan->Forward(X.data(), f.data());
    // The modulus without hypot's care for overflow and underflow, which these magnitudes never
    // come near; it stays within an ulp, far inside the tolerance.
    for (int64_t k = 0; k <= half; ++k) {
      const auto& b = f[static_cast<size_t>(k)];
      mod[static_cast<size_t>(k)] = std::sqrt(b.real() * b.real() + b.imag() * b.imag());
    }
    const int chosen = Choose_Peak(mod, n, MinPeriod, tolerance, peak);
    if (chosen == 0) return false;
    if (chosen > 0) {
      const auto k1 = static_cast<size_t>(peak.k);
      Amplitude = mod[k1];
      Period = static_cast<int32_t>(n / peak.k);
      Confidence = peak.confidence;
      if (Peak_Component(f[k1], Period, peak.k, Max_Abs(X), tolerance, V, MinIdx, MaxIdx)) return true;
    }
  }
  alglib::real_1d_array x;
  x.setcontent(static_cast<alglib::ae_int_t>(n), X.data());
  alglib::complex_1d_array f;
  alglib::fftr1d(x, f);
  for (int64_t k = 0; k <= half; ++k) mod[static_cast<size_t>(k)] = alglib::abscomplex(f[k]);
  if (Choose_Peak(mod, n, MinPeriod, 0, peak) == 0) return false;
  const int64_t k1 = peak.k;
  Amplitude = mod[static_cast<size_t>(k1)];
  Period = static_cast<int32_t>(n / k1);
  Confidence = peak.confidence;
  // The peak component folded onto its period has a closed form; its extremes are taken from
  // it unless two values it compares lie within the rounding of the transform, where only the
  // residue of the inverse transform decides as it always has.
  if (Peak_Component({f[k1].x, f[k1].y}, Period, k1, Max_Abs(X), 0, V, MinIdx, MaxIdx)) return true;
  f[k1] = alglib::complex(0.0, 0.0);
  alglib::real_1d_array y;
  alglib::fftr1dinv(f, static_cast<alglib::ae_int_t>(n), y);
  V.assign(static_cast<size_t>(Period), 0.0);
  for (int64_t j = 0; j < n; ++j) V[static_cast<size_t>(j % Period)] += X[static_cast<size_t>(j)] - y[j];
  Min_Max_Index(V, MinIdx, MaxIdx);
  return true;
}

std::string Survey_Range_Error(int64_t FromSector, int64_t ToSector, int64_t Increment, int32_t SampleLength,
                               int64_t TotalSectors) {
  if (SampleLength < 1) return Format("Window length must be at least 1 sector (is %d)", {SampleLength});
  if (Increment == 0 || Increment < -1) return Format("Increment must be at least 1 sector (is %d)", {Increment});
  if (FromSector < 0) return Format("First sector must not be negative (is %d)", {FromSector});
  if (ToSector < FromSector) return Format("Sector range %d-%d is empty", {FromSector, ToSector});
  if (FromSector >= TotalSectors)
    return Format("First sector %d lies beyond the drive's end (%d sectors)", {FromSector, TotalSectors});
  return "";
}

bool Prepare_Survey_Run(const std::string& Name, TLowLevelDrive* Drive, int64_t FromSector, int64_t& ToSector,
                        int64_t& Increment, int64_t& CurSector, int32_t SampleLength, int64_t& NumIterations,
                        int32_t& RandSeed, int32_t& MemberPos, const LogMsgProc& LogProc) {
  MemberPos = -1;
  CurSector = FromSector;
  if (!Drive) return false;
  const std::string err = Survey_Range_Error(FromSector, ToSector, Increment, SampleLength, Drive->Total_Sectors());
  if (!err.empty()) throw EArgumentException(err);
  if (Increment == -1) Increment = SampleLength;
  if (NumIterations == -1) NumIterations = (ToSector - FromSector + 1) / (RandSeed >= 0 ? SampleLength : Increment);
  if (RandSeed >= 0) Rand_Seed() = static_cast<uint32_t>(RandSeed);
  if (LogProc)
    LogProc(Format("Creating %s for %s, sector %d-%d, inc=%d, smplen=%d, numitrns=%d, rndsd=%d",
                   {Name, Drive->Info_Drive_Letter_Without_Colon(), FromSector, ToSector, Increment, SampleLength, NumIterations,
                    RandSeed}));
  if (ToSector >= Drive->Total_Sectors()) ToSector = Drive->Total_Sectors() - 1;
  for (int32_t i = 0; i < CurNoDrives && i < kMaxRaidDrives; ++i)
    if (CurDrives[i + 1] == Drive) {
      MemberPos = i;
      return true;
    }
  return false;
}

bool Run_FFT_Analysis(TLowLevelDrive* Drive, int64_t FromSector, int64_t ToSector, int64_t Increment,
                      int64_t NumIterations, int32_t RandSeed, int32_t SampleLength, const LogMsgProc& LogProc,
                      const TSurveyCallback& OnIteration, const TSurveyCallback& OnProgress, TFftAnswer& Answer) {
  int64_t cur = 0;
  int32_t pos = -1;
  if (!Prepare_Survey_Run("FFT Analysis", Drive, FromSector, ToSector, Increment, cur, SampleLength, NumIterations,
                          RandSeed, pos, LogProc))
    return false;
  std::map<int32_t, TFftValue> table;  // freed on every way out, the abort included
  int64_t used = 0;
  const int64_t total = Drive->Total_Sectors();
  std::vector<double> x(static_cast<size_t>(SampleLength)), v;
  while (NumIterations > 0 && cur + SampleLength < total) {
    MSecs_Since_Last();
    if (OnIteration && OnIteration(Format("Iter#%d, entropies sec %d (%d)", {used, cur, SampleLength}))) return false;
    // In steps of some 50 milliseconds, between which the clock is read.
    for (int32_t k = 0; k < SampleLength; k += kEntropyStep) {
      const int32_t n = std::min(kEntropyStep, SampleLength - k);
      Survey_Member_Entropies(pos + 1, cur + k, n, x.data() + k);
      if (OnProgress && Interval_Elapsed(1000) && OnProgress(Format("Sector %d", {cur + k + n - 1}))) return false;
    }
    if (LogProc)
      LogProc(Format("Retrieval of %d entropy points: %s secs passed",
                     {SampleLength, std::to_string(MSecs_Since_Last() / 1000)}));
    double conf = 0, amp = 0;
    int32_t period = 0, minIdx = 0, maxIdx = 0, jump = 0, drop = 0, bs = 0;
    if (Analyse_Vector_Fft(x, conf, amp, period, minIdx, maxIdx, v, 3 * kMinFftBlockSize) && conf > 1.0) {
      if (OnProgress && OnProgress(Format("Found Period=%d, MinMaxIdxs=(%d/%d), with Amplitude=%5.1f and Conf=%5.2f",
                                          {period, minIdx, maxIdx, amp, conf})))
        return false;
      if (Find_Jump_Drop(x, period, jump, drop, bs) && bs >= kMinFftBlockSize) {
        ++used;
        auto it = table.find(period);
        if (it != table.end())
          it->second.Add(conf, amp, minIdx, maxIdx, jump, drop, bs);
        else
          table.emplace(period, TFftValue(conf, amp, minIdx, maxIdx, jump, drop, bs));
      }
    }
    if (LogProc) LogProc("FFT analysis: " + std::to_string(MSecs_Since_Last() / 1000) + " secs passed");
    cur = Next_Survey_Window(cur, FromSector, ToSector, Increment, RandSeed, SampleLength);
    --NumIterations;
  }
  if (used == 0) {
    if (LogProc) LogProc("NO ITERATION");
    return false;
  }
  std::vector<std::pair<int32_t, const TFftValue*>> order;
  for (const auto& [p, val] : table) order.emplace_back(p, &val);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second->Amplitude > b.second->Amplitude; });
  if (LogProc)
    for (size_t r = 0; r < order.size(); ++r)
      LogProc(Period_Line(static_cast<int32_t>(r + 1), used, order[r].first, *order[r].second));
  const TFftValue& best = *order[0].second;
  Answer.Period = order[0].first;
  Answer.MinIdx = best.MinIdx.Median();
  Answer.MaxIdx = best.MaxIdx.Median();
  Answer.BlockSize = best.BlkSz.MostOftenValue();
  int32_t i = 0;
  while (best.BlkSz[i] != Answer.BlockSize) ++i;
  Answer.Jump = best.Jump[i];
  Answer.Drop = best.Drop[i];
  return true;
}

}  // namespace rq
