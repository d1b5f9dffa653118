/*
 * Converts between calculator codes, member-view codes and the model's TRotation by passing each
 * through the single parity layout of TRaidGeometry.
 */
#include "analysis/raidrotation.h"

namespace rq {

int32_t Calc_Code_Of_Rotation(TRotation r) { return Code_Of_Parity_Layout(Parity_Layout_Of(r)); }

std::optional<TRotation> Rotation_Of_Calc_Code(int32_t c) { return Rotation_Of(Parity_Layout_Of_Code(c)); }

int32_t Member_View_Code_Of_Calc_Code(int32_t c) { return Code_Of_Parity_Layout(Parity_Layout_Of_Code(c)); }

int32_t Member_View_Code_Of_Rotation(TRotation r) { return Code_Of_Parity_Layout(Parity_Layout_Of(r)); }

}  // namespace rq
