#pragma once
// The superblock report window: scans chosen members for ext superblocks, shows the findings
// grouped by file system, and asks the layout solver about the selected group. A thin form over
// analysis/supersparse.h.
#include <QDialog>
#include <cstdint>
#include <string>

#include "analysis/supersparse.h"
#include "foundation/logmsg.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace rq {

class TTwoListFrame;

inline constexpr int kSuperSparseHelpContext = 111;

class Tf_supersparse : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_supersparse(QWidget* parent = nullptr);
  ~Tf_supersparse() override;

  // Rebuilds the drive list from the present members, all ticked.
  void Fill_Drive_List();
  // Appends a line to the memo (caret at its end) and hands it to the caller's log procedure.
  void Log(const std::string& text);
  // Scans the ticked members (see Scan_Superblocks); Esc with confirmation ends the scan, which
  // then shows nothing new. The frame is emptied first, so no entry outlives the scan that made it.
  void Button_StartClick();
  // The solver's answer for the selected entry, over as many members as were scanned; nothing
  // without a selected entry.
  void Button_Hits2RAIDClick();
  // Sorts, groups and shows the last scan's findings.
  void ShowSuperblockSparseList();

  LogMsgProc LogProc;
  TSuperBlockSparseList SbSList;  // the last scan's findings
  int32_t ScannedCount = 0;       // members the last scan looked at
  bool Running = false;

  QLabel* Label1;
  QTreeWidget* AdvListView1;
  QLineEdit *Edit_FromSector, *Edit_ToSector;
  QPlainTextEdit* Memo1;
  TTwoListFrame* TwoListFrame1;
  QPushButton *Button_Start, *Button_Hits2RAID, *Button_Close, *Button_Help;

 protected:
  void reject() override;
};

// Creates the window on first use (kept for the run), keeps log, refills the drive list and
// shows it without a modal loop. Answers the window.
Tf_supersparse* Show_Superblock_Sparse(const LogMsgProc& log);
// The window when it exists (for tests), else nullptr.
Tf_supersparse* Superblock_Sparse_Window();

}  // namespace rq
