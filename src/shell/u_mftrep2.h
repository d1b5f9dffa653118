#pragma once
// The file-system report window: chosen members scanned for file-system structures, one text
// report per member written to a folder. A thin form over analysis/fsreport.h.
#include <array>
#include <functional>
#include <string>

#include "analysis/fsreport.h"
#include "foundation/logmsg.h"
#include "shell/memberscanform.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace rq {

inline constexpr int kFsReportHelpContext = 111;

class Tf_mftrep2 : public TMemberScanForm {
  Q_OBJECT
 public:
  explicit Tf_mftrep2(QWidget* parent = nullptr);
  ~Tf_mftrep2() override;

  // One unticked entry per present member, with its unique report file name.
  void Fill_Drive_List();
  // Writes the ticked members' reports (see Run_FS_Reports); Esc with confirmation stops.
  void Button_StartClick();
  // The captures as ticked.
  TFsCaptures Captures() const;

  // How a finished report is opened; tests replace it. Never a command line. Answers whether a
  // viewer took the file.
  static std::function<bool(const std::string& path)>& Report_Opener();

  // Label1, AdvListView1, Edit_FromSector, Edit_ToSector, Memo1, Button_Start, Button_Close,
  // Button_Help, Log, LogProc and Running come from TMemberScanForm.
  QLineEdit* JvDirectoryEdit1;
  QPushButton* Button_Browse;
  std::array<QCheckBox*, cap_Count> CB_Cap{};
  QCheckBox *CB_Cap_MFT, *CB_Cap_MBR, *CB_Cap_NTBoot, *CB_Cap_INDX, *CB_Cap_Super, *CB_Cap_XfsSuper, *CB_Cap_XfsInode;
  QCheckBox* CB_Open;
};

// Creates the window on first use (kept for the run), keeps log, refills the drive list, sets
// the destination folder (the first image or virtual-image member's folder, else the temporary
// folder) and shows it without a modal loop.
Tf_mftrep2* Show_FS_Report(const LogMsgProc& log);
// The window when it exists (for tests), else nullptr.
Tf_mftrep2* FS_Report_Window();

}  // namespace rq
