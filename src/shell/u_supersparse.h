#pragma once
// The superblock report window: scans chosen members for ext superblocks, shows the findings
// grouped by file system, and asks the layout solver about the selected group. A thin form over
// analysis/supersparse.h.
#include <cstdint>
#include <string>

#include "analysis/supersparse.h"
#include "foundation/logmsg.h"
#include "shell/memberscanform.h"

class QPushButton;

namespace rq {

class TTwoListFrame;

inline constexpr int kSuperSparseHelpContext = 111;

class Tf_supersparse : public TMemberScanForm {
  Q_OBJECT
 public:
  explicit Tf_supersparse(QWidget* parent = nullptr);
  ~Tf_supersparse() override;

  // Rebuilds the drive list from the present members, all ticked.
  void Fill_Drive_List();
  // Scans the ticked members (see Scan_Superblocks); Esc with confirmation ends the scan, which
  // then shows nothing new. The frame is emptied first, so no entry outlives the scan that made it.
  void Button_StartClick();
  // The solver's answer for the selected entry, over as many members as were scanned; nothing
  // without a selected entry.
  void Button_Hits2RAIDClick();
  // Sorts, groups and shows the last scan's findings.
  void ShowSuperblockSparseList();

  TSuperBlockSparseList SbSList;  // the last scan's findings
  int32_t ScannedCount = 0;       // members the last scan looked at

  // Label1, AdvListView1, Edit_FromSector, Edit_ToSector, Memo1, Button_Start, Button_Close,
  // Button_Help, Log, LogProc and Running come from TMemberScanForm.
  TTwoListFrame* TwoListFrame1;
  QPushButton* Button_Hits2RAID;
};

// Creates the window on first use (kept for the run), keeps log, refills the drive list and
// shows it without a modal loop. Answers the window.
Tf_supersparse* Show_Superblock_Sparse(const LogMsgProc& log);
// The window when it exists (for tests), else nullptr.
Tf_supersparse* Superblock_Sparse_Window();

}  // namespace rq
