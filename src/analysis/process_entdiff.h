#pragma once
// Entropy-difference analysis of one RAID member: where a block ends on a member, the next
// member sector belongs to an unrelated block, so the entropy of consecutive sectors jumps, and
// these jumps repeat with the block size. The absolute differences are summed into buckets by
// sector number modulo a period; the buckets that stand well above the average are explained by
// the power of two whose residues fit them best, giving a block size and the data start.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/u_drivesurvey.h"

namespace rq {

// True when x is a power of two (1, 2, 4, ...); False for 0 and negatives.
bool Is_Power_Of_2(int64_t x);

// Chooses, for the ascending list L of selected bucket numbers, the exponent i in [a..b] whose
// block size 2^i explains L best (most consecutive quotients at the most common residue, scaled
// by the number of blocks expected in 2^b; ties to the lower exponent). True with BlockSize = 2^i
// and StartSector = that residue; False (0, -1) for an empty L or an empty or unusable exponent
// range. Info receives the reasoning, line by line.
bool DetectBlockSize(const std::vector<int32_t>& L, int32_t a, int32_t b, int32_t& BlockSize, int32_t& StartSector,
                     std::string& Info);

// Analyses absolute sectors F..T of member position Pos (1..16) with the period P (the largest
// block size, a power of two up to 65536) and the smallest block size MinBS (a power of two up to
// P); buckets at or above Factor times the average are selected. The callback gets
// "Sector %d (%d%% done)" at every thousandth sector and stops the run by answering True.
// The member is read from its sector 0 whatever the model's start sector; CurDriveIndex and the
// emptied entropy caches are put back whatever happens. True with Projection "bs,start" (and, when
// given, BlockSize and Start) when a block size was projected. Report holds the text ("\r\n" line
// ends) unless Quiet. Raises EArgumentException for an input that cannot run.
bool EntropyDifferenceAnalysis(int32_t Pos, int32_t MinBS, int32_t P, int64_t F, int64_t T, double Factor,
                               const TSurveyCallback& Callback, bool Quiet, std::string& Projection,
                               std::string& Report, int32_t* BlockSize = nullptr, int64_t* Start = nullptr);

// ---- The window's logic, free of widgets --------------------------------------------------

// Reads a threshold as typed (a decimal comma read as a point, independent of the locale). True
// with Value when the text is a number from 1 to 10.
bool Read_Entdiff_Threshold(const std::string& Text, double& Value);

// The error text of the window's inputs, or "" when they can run: the member position against
// 1..NoDrives, both block sizes powers of two with From <= To, the threshold text, and the sector
// range (From <= To, From not negative).
std::string Entdiff_Input_Error(int32_t Pos, int32_t NoDrives, int64_t FromBS, int64_t ToBS, int64_t FromSector,
                                int64_t ToSector, const std::string& Threshold);

// The result line of the window: the projection "bs,start" with five start candidates, or the
// inconclusive text when Projection is empty; both link to "details".
std::string Entdiff_Result_Html(const std::string& Projection);

// Saves Report into a new private temporary file and answers its path; "" when none could be made
// or written.
std::string Save_Entdiff_Details(const std::string& Report);

}  // namespace rq
