#pragma once
// FFT period analysis of a RAID member: the member's entropy curve (one value per sector) is cut
// into windows; each window's strongest admissible period is found by a real FFT, the jump and
// drop of the high-entropy block inside the period give the block size, and the statistics over
// all windows answer the period with the largest summed amplitude.
//
// Sectors here are absolute member sectors (sector 0 is the member's first sector, whatever
// CurRaidStart is), so a caller that starts at the array's data offset passes that offset once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/lists_generic.h"
#include "foundation/logmsg.h"

namespace rq {

class TLowLevelDrive;

// A text callback of a long run; True asks the run to stop.
using TSurveyCallback = std::function<bool(const std::string&)>;

// The statistics of one period over all windows that produced it. The five lists run in
// parallel: entry i of each belongs to the i-th window that produced the period.
class TFftValue {
 public:
  TFftValue() = default;
  // The entry of a period's first window: Count 1 and each list holding the window's value.
  TFftValue(double AConfidence, double AAmplitude, int32_t AMinIdx, int32_t AMaxIdx, int32_t AJump, int32_t ADrop,
            int32_t ABlkSz);
  // Adds one more window of the period.
  void Add(double AConfidence, double AAmplitude, int32_t AMinIdx, int32_t AMaxIdx, int32_t AJump, int32_t ADrop,
           int32_t ABlkSz);

  double Confidence = 0;  // sum of the windows' confidences
  double Amplitude = 0;   // sum of the windows' peak amplitudes
  int32_t Count = 0;      // windows that produced this period
  TGenList2<int32_t> Jump, Drop, BlkSz, MinIdx, MaxIdx;
};

// True when p is one of the 102 valid periods n * 2^e (3 <= n <= 16, 1 <= e <= 12).
bool Is_Valid_Period(int64_t p);

// The first maximum (MaxPos) and, among the elements that did not raise the maximum, the first
// minimum (MinPos) of V. False with both -1 for an empty V.
bool Min_Max_Index(const std::vector<double>& V, int32_t& MinPos, int32_t& MaxPos);

// Folds the first differences of X onto period P: Jump is the first maximum, Drop the first
// minimum, BlockSize = (P + Drop - Jump) mod P. True when BlockSize is a power of two dividing
// P into 3 to 16 blocks; False for P <= 0 (outputs then 0).
bool Find_Jump_Drop(const std::vector<double>& X, int32_t P, int32_t& Jump, int32_t& Drop, int32_t& BlockSize);

// Finds the most prominent admissible period of X (frequency k > 1 dividing N with N div k a
// valid period): the one whose bin and first harmonics stand out furthest from the spectrum
// around them, so that the slow changes of a member's content do not pass for a period.
// Amplitude is its FFT modulus, Confidence the ratio of its prominence to the next admissible
// one's (1000 when there is none or it is 0), V the peak component folded onto the period and
// MinIdx/MaxIdx its extremes. False, with the outputs zeroed and V empty, when no frequency is admissible: such
// a window has no period and must not be counted.
// Periods below MinPeriod are not admitted.
// The spectrum comes from our own transform, or from the library's where ours cannot take the
// length or its rounding could tip a choice: the answers are the library's transform's either
// way, Amplitude and V within its rounding and Confidence within a millionth. Library takes the
// library's alone.
enum class TFftTransform { Own, Library };
bool Analyse_Vector_Fft(const std::vector<double>& X, double& Confidence, double& Amplitude, int32_t& Period,
                        int32_t& MinIdx, int32_t& MaxIdx, std::vector<double>& V, int32_t MinPeriod = 0,
                        TFftTransform Transform = TFftTransform::Own);

// The smallest block size a RAID member's period is taken for (4 KiB): below it lie the rhythms
// of a file system's own blocks and pages, and no RAID software makes smaller chunks.
constexpr int32_t kMinFftBlockSize = 8;

// The reason a survey range cannot run on a drive of TotalSectors sectors, or "" when it can:
// a window length below 1, an increment of 0 or below -1, a negative first sector, a last sector
// before the first, or a first sector at or past the drive's end.
std::string Survey_Range_Error(int64_t FromSector, int64_t ToSector, int64_t Increment, int32_t SampleLength,
                               int64_t TotalSectors);

// The prologue of a survey run. Increment -1 becomes SampleLength; NumIterations -1 is derived
// from the unclipped range (by SampleLength for random windows, else by Increment); RandSeed >= 0
// seeds the process-wide generator; LogProc gets the "Creating ..." line; then ToSector is clipped
// to the drive's last sector and CurSector set to FromSector. MemberPos is the 0-based position
// of Drive among CurDrives. True when Drive is an open member. Raises EArgumentException with
// Survey_Range_Error's text for a range that cannot run.
bool Prepare_Survey_Run(const std::string& Name, TLowLevelDrive* Drive, int64_t FromSector, int64_t& ToSector,
                        int64_t& Increment, int64_t& CurSector, int32_t SampleLength, int64_t& NumIterations,
                        int32_t& RandSeed, int32_t& MemberPos, const LogMsgProc& LogProc);

// The answer of an FFT run.
struct TFftAnswer {
  int32_t Period = 0, MinIdx = 0, MaxIdx = 0, Jump = 0, Drop = 0, BlockSize = 0;
};

// Runs the FFT period analysis over member sectors FromSector..ToSector of Drive (an open
// member). Increment -1 means SampleLength; NumIterations -1 derives the count from the range;
// RandSeed < 0 makes sequential windows, else random windows from the seeded process-wide
// generator. Only windows whose structure has a block size of at least kMinFftBlockSize in a
// period of 3 or more blocks count. True with Answer when at least one window yielded such a structure; a stop by a
// callback answers False with Answer unchanged. Raises EAbort (the silent abort) when Esc is
// pressed and confirmed, EArgumentException for a range that cannot run.
bool Run_FFT_Analysis(TLowLevelDrive* Drive, int64_t FromSector, int64_t ToSector, int64_t Increment,
                      int64_t NumIterations, int32_t RandSeed, int32_t SampleLength, const LogMsgProc& LogProc,
                      const TSurveyCallback& OnIteration, const TSurveyCallback& OnProgress, TFftAnswer& Answer);

// Where "Please wait, current sector: " goes while a survey window exists; nullptr (the default)
// shows it nowhere.
void Set_Survey_Status_Proc(std::function<void(const std::string&)> Proc);
// Shows Text where Set_Survey_Status_Proc said; nowhere without a procedure.
void Show_Survey_Status(const std::string& Text);

// A draw below n (0 for n <= 0) from the process-wide generator; ranges of 2^32 and more take
// two draws.
int64_t Survey_Draw_Below(int64_t n);

// The end of one survey window, shared by the FFT analysis and the topology retrieval. At most
// once a second it shows "Please wait, current sector: " with CurSector and checks Esc (a
// confirmed stop raises the silent abort, EAbort). It answers the next window's start:
// CurSector + Increment for sequential windows (RandSeed < 0), else a random start from
// FromSector to ToSector - WindowLength, so that a random window ends before ToSector (a range
// shorter than one window gives FromSector).
int64_t Next_Survey_Window(int64_t CurSector, int64_t FromSector, int64_t ToSector, int64_t Increment,
                           int32_t RandSeed, int32_t WindowLength);

// The entropy (0..1) of absolute member sector s of member position p (1..16): through the
// member cache from the array's data start on, read uncached before it (0.5 when unreadable).
double Survey_Member_Entropy(int32_t p, int64_t s);
// Survey_Member_Entropy of Count sectors from s on, into Out (the batch of MemberSectorEntropies
// from the data start on).
void Survey_Member_Entropies(int32_t p, int64_t s, int64_t Count, double* Out);

}  // namespace rq
