#pragma once
// The three encodings of a RAID-5 parity rotation, and the one place that converts between them:
//   - TRotation (the array model, process.h): 0 forward, 1 backward, 2 backward dynamic;
//   - the calculator's code (u_raidcalc.h): 0 none, 1 backward, 2 backward dynamic, 3 forward,
//     4 forward dynamic; 0 and any unknown code count as backward;
//   - the member view's code (drives/lldrive_raid.h): 2 backward dynamic, 3 forward,
//     4 forward dynamic, any other backward.
// The calculator's and the member view's codes name the same layouts by the same numbers.
#include <cstdint>
#include <optional>

#include "analysis/process.h"

namespace rq {

// Calculator rotation codes.
enum : int32_t { rcNone = 0, rcBackward = 1, rcBackDyn = 2, rcForward = 3, rcForDyn = 4 };

// Answers the calculator code of the model's rotation r (forward 3, backward 1, backward
// dynamic 2). Never raises.
int32_t Calc_Code_Of_Rotation(TRotation r);

// Answers the model's rotation of calculator code c, or none for forward dynamic (4), a layout
// the array model cannot read. 0 and unknown codes answer rot_backward. Never raises.
std::optional<TRotation> Rotation_Of_Calc_Code(int32_t c);

// Answers the member view's code of calculator code c (the same layout). Never raises.
int32_t Member_View_Code_Of_Calc_Code(int32_t c);

// Answers the member view's code of the model's rotation r. Never raises.
int32_t Member_View_Code_Of_Rotation(TRotation r);

}  // namespace rq
