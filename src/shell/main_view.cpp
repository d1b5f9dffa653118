// The main window's View step (the programs the copy's destination can be opened in) and the
// reasons its disabled buttons give.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "analysis/process.h"
#include "platform/filesys.h"
#include "shell/main.h"
#include "shell/tagrich.h"

namespace rq {

// Image and virtual-image pages take the name from their edit and report whether the file exists,
// with offset and skip 0. The physical-disk page adds CurTargetOffset and CurTargetSkip. Any other
// page yields a default TDestination.
TDestination TMainform::Current_Destination() const {
  QWidget* page = PC_Destination->currentWidget();
  if (page == TS_VirtualImage || page == TS_Image) {
    const std::string name = (page == TS_Image ? Edit_DestinationFile : Edit_DestinationVImage)->text().toStdString();
    return {page == TS_Image ? dt_Image : dt_Virtual, name, 0, 0, Fs().File_Exists(name)};
  }
  if (page == TS_PhysicalDisk)
    return {dt_Physical, CB_DestinationDisk->currentText().toStdString(), CurTargetOffset, CurTargetSkip};
  return {};
}

void TMainform::Update_Open_Options() {
  // The second column starts at half the label's width, and never over the first column's names
  // (before the window is first laid out the label is still narrow).
  const int firstColumn = HTMLabel_OpenOptions->fontMetrics().horizontalAdvance("Sectorium for NTFS") + 24;
  // Example: firstColumn 150 and a label 200 wide give 300, so the second column starts at 150,
  // clear of the names.
  const int width = std::max(HTMLabel_OpenOptions->width(), 2 * firstColumn);
  // When OpenOptions reports no update, the Last* fields and both labels keep their previous
  // values.
  if (!OpenOptions.Update_Open_Options(Current_Destination(), width)) return;
  const TDestination& d = OpenOptions.Last();
  LastDestinationType = d.Type;
  LastDestinationName = d.Name;
  LastDestinationOffset = d.Offset;
  LastDestinationSkip = d.Skip;
  Label_OpenOptions->setText(QString::fromStdString(OpenOptions.Label_Text()));
  // The HTML text passes through Tag_Text_To_Rich before the label shows it.
  HTMLabel_OpenOptions->setText(QString::fromStdString(Tag_Text_To_Rich(OpenOptions.Html_Text())));
}

void TMainform::HTMLabel_OpenOptionsAnchorClick(const std::string& Anchor) {
  OpenOptions.HTMLabel_OpenOptionsAnchorClick(Anchor);
}

void TMainform::Explain_Disabled_Controls() {
  // An enabled control shows its action's usual tip, a disabled one the reason; a tip is written
  // only when it changes.
  auto say = [](QWidget* w, const QString& enabledTip, const QString& why) {
    const QString tip = w->isEnabled() ? enabledTip : why;
    if (w->toolTip() != tip) w->setToolTip(tip);
  };
  say(Button_Open, Action_OpenDrives->toolTip(), "The drives are open. Close them first to open others.");
  say(Button_Close, Action_CloseDrives->toolTip(), "No drive is open.");
  say(Button_Copy, Action_Copy->toolTip(), "Copy is not possible now: " + Label_CopyReason->text());
  // No drive open points back to step 3; otherwise Analyze is off for lack of open members.
  const QString analyzeWhy = CurOpenCount == 0
                                 ? "Open the drives first (step 3)."
                                 : "Too few of the array's members are open to analyze it: open the missing drives, or lower the number of drives.";
  say(Button_Analyze, "Start the analysis now", analyzeWhy);
  // The guide label is looked up by name, and the step is skipped when it is absent.
  if (auto* guide = findChild<QLabel*>("Label_Guide4")) {
    const QString text = Button_Analyze->isEnabled() ? "Click \"Analyze\" to find the RAID parameters." : analyzeWhy;
    if (guide->text() != text) guide->setText(text);
  }
}

}  // namespace rq
