// The calculator window: both directions, the type rules and invalid input shown in place.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "shell/u_raidcalc_form.h"

namespace rq {
namespace {

// With the default parameters, global sector 256 maps to drive 1, local sector 128. The start
// sector then adds 1000 to the local sector.
TEST(RaidCalcWindow, ConvertsBothWays) {
  Tf_raidcalc w;
  w.ASEdit_GlobalSector->setText("256");
  EXPECT_EQ(w.ASEdit_LocalDrive->text(), "1");
  EXPECT_EQ(w.ASEdit_LocalSector->text(), "128");
  EXPECT_EQ(w.HTMLabel_Position->text(), "Cycle 0, stripe 1, pos 0, sec 0");
  w.Edit_StartSector->setText("1000");
  EXPECT_EQ(w.ASEdit_LocalSector->text(), "1128");

  // Link("dir") flips the direction: the global field becomes read-only and is computed from the
  // local drive and sector.
  w.Link("dir");
  EXPECT_FALSE(w.Global_To_Local_Direction());
  EXPECT_TRUE(w.ASEdit_GlobalSector->isReadOnly());
  struct Case { const char* drive; const char* sector; const char* global; };
  // Drives count from 1 to 3 here, so 0 and 4 are invalid. Drive 3 holds that row's parity, and
  // the last case reverses the first conversion.
  const Case cases[] = {{"2", "1000", "128"}, {"3", "1000", "PARITY DRIVE"}, {"0", "1000", "INVALID DRIVE"},
                        {"4", "1000", "INVALID DRIVE"}, {"1", "1128", "256"}};
  for (const Case& c : cases) {
    w.ASEdit_LocalDrive->setText(c.drive);
    w.ASEdit_LocalSector->setText(c.sector);
    EXPECT_EQ(w.ASEdit_GlobalSector->text(), c.global) << c.drive << " " << c.sector;
  }
}

// Picking a type resets the rotation and drive count to that type's rules. RAID-0 forces no
// rotation and 2 drives, RAID-5HP forces backward rotation and a 512 block size, and a count of 5
// typed in stays when RAID-6 is picked again.
TEST(RaidCalcWindow, TypeRulesAndInvalidInput) {
  Tf_raidcalc w;
  w.Radio_RotBackDyn->setChecked(true);
  w.Select_Type(w.Radio_RAID0);
  EXPECT_TRUE(w.Radio_RotNone->isChecked());
  EXPECT_FALSE(w.Radio_RotForward->isEnabled());
  EXPECT_EQ(w.Edit_NoDrives->text(), "2");
  w.Select_Type(w.Radio_RAID6);
  EXPECT_EQ(w.Edit_NoDrives->text(), "4");
  EXPECT_TRUE(w.Radio_RotBackDyn->isChecked());
  w.Edit_NoDrives->setText("5");
  w.Select_Type(w.Radio_RAID5HP);
  EXPECT_EQ(w.Edit_BlockSize->text(), "512");
  EXPECT_TRUE(w.Radio_RotBackward->isChecked());
  EXPECT_FALSE(w.Radio_RotForward->isEnabled());
  w.Select_Type(w.Radio_RAID6);
  EXPECT_EQ(w.Edit_NoDrives->text(), "5");

  w.Edit_BlockSize->setText("0");  // no division, no box: shown in place
  EXPECT_EQ(w.ASEdit_LocalDrive->text(), "INVALID PARAMETERS");
  EXPECT_EQ(w.HTMLabel_Info->text(), "");
}

}  // namespace
}  // namespace rq
