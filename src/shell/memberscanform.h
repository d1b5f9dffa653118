#pragma once
// What the report windows that scan a sector range of chosen members share: the explanatory
// label, the drive list of present members, the sector range, the log memo, the Start / Close /
// Help buttons and a run that Esc cancels. The windows add their own options and results.
#include <QDialog>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logmsg.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace rq {

class TLowLevelDrive;

class TMemberScanForm : public QDialog {
  Q_OBJECT
 public:
  // Appends a line to the memo (caret at its end) and hands it to the caller's log procedure.
  void Log(const std::string& text);

  LogMsgProc LogProc;
  bool Running = false;  // a run is going on: Esc is its cancel key, the window stays open

  QLabel* Label1 = nullptr;
  QTreeWidget* AdvListView1 = nullptr;
  QLineEdit *Edit_FromSector = nullptr, *Edit_ToSector = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton *Button_Start = nullptr, *Button_Close = nullptr, *Button_Help = nullptr;

 protected:
  // A modeless window named name, captioned caption, with help context helpContext.
  TMemberScanForm(QWidget* parent, const char* name, const char* caption, int helpContext);

  // Makes Label1 with text, the drive list with the column captions headers, and the range
  // edits ("0" to toSector), in that order.
  void Make_Source_Controls(const QString& text, const QStringList& headers, const char* toSector);
  // Makes the read-only log memo.
  void Make_Memo();
  // Makes "&Start", then each extra button (caption, name), then "&Close" and "&Help" (disabled:
  // there is no help file on this platform). Answers the extra buttons in order.
  std::vector<QPushButton*> Make_Buttons(const std::vector<std::pair<const char*, const char*>>& extras = {});
  // The window's column, begun with the label, the drive list and the sector range row.
  QVBoxLayout* Begin_Column();
  // The button row: Start and the extra buttons on the left, Close and Help on the right.
  QHBoxLayout* Button_Row() const;

  // Appends a drive-list entry for present member i: "<drive> (<type> <size>)", ticked or not.
  QTreeWidgetItem* Add_Member_Item(int i, bool ticked);
  // The member an entry of the drive list stands for (nullptr when it is gone).
  static TLowLevelDrive* Member_Of(const QTreeWidgetItem* item);

  // Starts a run: sets Running, and Close no longer answers Enter as the default button.
  void Begin_Run();

  // Esc and Close do not close the window while a run goes on: Esc is the run's cancel key.
  void reject() override;

 private:
  std::vector<QPushButton*> extraButtons_;
};

}  // namespace rq
