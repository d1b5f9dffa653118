#pragma once
// Arrays that the independent striper cuts from a logical image and the model opens the way a
// user names them: one table row per array, cut into the main window's member rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "support/fake_raid_controls.h"
#include "support/stripe.h"

namespace rq::test {

// One array of a table of cases.
struct StripedArray {
  uint8_t Type = kRaidType5;          // kRaidType5 or kRaidType0
  int Members = 3;
  int Block = 16;                     // sectors per block
  TRotation Rotation = rot_forward;   // ignored for RAID-0
  int64_t Start = 0;                  // member sector at which the data begins
  int Missing = 0;                    // 1-based member the striper does not write; 0 writes all
};

// The striper's name of a rotation: "forward", "backward" or "dynamic".
inline std::string Striper_Rotation(TRotation r) {
  switch (r) {
    case rot_backward: return "backward";
    case rot_backdd: return "dynamic";
    case rot_forward: break;
  }
  return "forward";
}

// The array in a few words for a failure's trace: "type 0 n 3 b 16 forward start 0 missing 0".
inline std::string Describe(const StripedArray& a) {
  return "type " + std::to_string(a.Type) + " n " + std::to_string(a.Members) + " b " + std::to_string(a.Block) + " " +
         Striper_Rotation(a.Rotation) + " start " + std::to_string(a.Start) + " missing " + std::to_string(a.Missing);
}

// Cuts Image into the members of a, written to Prefix + "1.img" .. Prefix + n + ".img", and names
// them in the rows Edit_Drive1..n of Ui (a missing member too, though its file is not written).
// A fatal failure naming the command line when the striper fails.
inline void Stripe_Into_Rows(const std::string& Image, const std::string& Prefix, const StripedArray& a,
                             FakeRaidControls& Ui) {
  const StripeArgs args{Image, Prefix, a.Type == kRaidType0 ? 0 : 5, a.Members, a.Block, a.Start,
                        Striper_Rotation(a.Rotation), a.Missing};
  ASSERT_FALSE(Stripe(args).empty()) << Stripe_Command(args);
  for (int i = 1; i <= a.Members; ++i) Ui["Edit_Drive" + std::to_string(i)].Text = Prefix + std::to_string(i) + ".img";
}

// Gives the model a's RAID type, member count, block size, rotation and data start, through the
// setters the main window's controls call.
inline void Set_Array_Parameters(const StripedArray& a) {
  CurRaidType = a.Type;
  Set_No_Drives(a.Members);
  Set_Block_Size(a.Block);
  Set_Parity_Rotation(a.Rotation);
  Set_Raid_Start(a.Start);
}

}  // namespace rq::test
