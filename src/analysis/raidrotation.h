#pragma once
// The calculator's rotation codes at its edge: 0 none, 1 backward, 2 backward dynamic,
// 3 forward, 4 forward dynamic (0 and any unknown code count as backward). The member view of a
// drive reads the same numbers. Each converts to the one parity layout of TRaidGeometry; these
// functions only translate between the codes and the model's TRotation through it.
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
