#include "analysis/raidrotation.h"

namespace rq {

int32_t Calc_Code_Of_Rotation(TRotation r) {
  switch (r) {
    case rot_forward: return rcForward;
    case rot_backdd: return rcBackDyn;
    case rot_backward: break;
  }
  return rcBackward;
}

std::optional<TRotation> Rotation_Of_Calc_Code(int32_t c) {
  switch (c) {
    case rcForward: return rot_forward;
    case rcBackDyn: return rot_backdd;
    case rcForDyn: return std::nullopt;
    default: return rot_backward;
  }
}

int32_t Member_View_Code_Of_Calc_Code(int32_t c) {
  // The member view reads 2, 3 and 4 as the calculator does and every other code as backward.
  return (c == rcBackDyn || c == rcForward || c == rcForDyn) ? c : rcBackward;
}

int32_t Member_View_Code_Of_Rotation(TRotation r) { return Member_View_Code_Of_Calc_Code(Calc_Code_Of_Rotation(r)); }

}  // namespace rq
