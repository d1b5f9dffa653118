#pragma once
// The RAID calculator window: a thin form over analysis/u_raidcalc.h. Every change of a control
// recomputes the other side; input that cannot be mapped is shown as invalid, never as an error
// box.
#include <QDialog>
#include <string>

#include "analysis/u_raidcalc.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;

namespace rq {

class Tf_raidcalc : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_raidcalc(QWidget* parent = nullptr);

  // Answers the parameters as the controls hold them (unparsable numbers read as 0).
  TRaidCalcParams Params() const;
  // Recomputes the shown side, the summary and the position from the controls.
  void Update_View();
  // Flips the conversion direction.
  void Flip_Direction();
  // Selects a RAID type by its button, restoring the member count and rotation used with it.
  void Select_Type(QRadioButton* button);
  // Acts on a link of HTMLabel1: "help", "dir", "map" or "close".
  void Link(const QString& address);
  bool Global_To_Local_Direction() const { return GlobalToLocal; }

  QRadioButton *Radio_RAID0, *Radio_RAID5, *Radio_RAID6, *Radio_RAID5HP;
  QRadioButton *Radio_RotNone, *Radio_RotBackward, *Radio_RotBackDyn, *Radio_RotForward, *Radio_RotForDyn;
  QLineEdit *Edit_NoDrives, *Edit_StartSector, *Edit_BlockSize;
  QLineEdit *ASEdit_GlobalSector, *ASEdit_LocalDrive, *ASEdit_LocalSector;
  QPushButton* Button_Direction;
  QLabel *HTMLabel_Info, *HTMLabel_Position, *HTMLabel1;

 private:
  int32_t& Last_Count(QRadioButton* type);
  QRadioButton* Rotation_Button(int32_t code) const;
  void Show_Result(const TRaidCalcParams& p);

  bool GlobalToLocal = true;  // True: the global edit is the input
  int32_t LastRAID0NumDrives = 2, LastRAID5NumDrives = 3, LastRAID6NumDrives = 4, LastRAID5HPNumDrives = 3;
  int32_t LastRAID56Rotation = rcBackward;  // a code 1..4, last chosen with RAID-5 or RAID-6
  QString LastInfo, LastPosition;           // the label texts shown, rewritten only on change
  bool updating_ = false;                   // True while Update_View writes into the controls
};

// The "Output Mapping To A Text File" window.
class Tf_getmapname : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_getmapname(QWidget* parent = nullptr);
  QLineEdit *AdvFileNameEdit1, *Edit_FromSector, *Edit_ToSector;
  QCheckBox* CB_Open;
};

// Shows Tf_getmapname modally and, on Ok, writes the report of p (opening it when asked).
// Raises as Write_Mapping_Report, and EConvertError for a sector that is not a number.
void Run_Mapping_Report(QWidget* parent, const TRaidCalcParams& p);

}  // namespace rq
