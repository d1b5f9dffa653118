/*
 * A base dialog for scans over the open members, which each form assembles piece by piece.
 * Make_Source_Controls creates the caption, the member list and the sector-range edits, Make_Memo
 * creates the log pane, and Make_Buttons creates the buttons. Begin_Column and Button_Row then lay
 * out those widgets, so the creators must run first. Each list entry stores its index into
 * CurDrives, and Member_Of reads that index back. Once Begin_Run sets Running, reject ignores
 * close requests.
 */
#include "shell/memberscanform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/format.h"
#include "shell/named.h"

namespace rq {

namespace {

// Stored in column 0 of each list entry by Add_Member_Item; Member_Of converts it back into the
// CurDrives index.
constexpr int kMemberRole = Qt::UserRole + 1;  // an entry's member number in CurDrives

}  // namespace

TMemberScanForm::TMemberScanForm(QWidget* parent, const char* name, const char* caption, int helpContext)
    : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setProperty("HelpContext", helpContext);
  // Non-modal, so the main window stays usable while the scan dialog is open.
  setModal(false);
}

void TMemberScanForm::Make_Source_Controls(const QString& text, const QStringList& headers, const char* toSector) {
  Label1 = Named(new QLabel(text, this), "Label1");
  AdvListView1 = Named(new QTreeWidget(this), "AdvListView1");
  AdvListView1->setHeaderLabels(headers);
  AdvListView1->setRootIsDecorated(false);
  Edit_FromSector = Named(new QLineEdit("0", this), "Edit_FromSector");
  // The range starts at sector 0 and ends at the default text the calling form passes in toSector.
  Edit_ToSector = Named(new QLineEdit(toSector, this), "Edit_ToSector");
}

void TMemberScanForm::Make_Memo() {
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
}

// Buttons come in row order: Start, then the extras in the order given, then Close and Help; the
// returned vector holds only the extras.
std::vector<QPushButton*> TMemberScanForm::Make_Buttons(const std::vector<std::pair<const char*, const char*>>& extras) {
  Button_Start = Named(new QPushButton("&Start", this), "Button_Start");
  for (const auto& [caption, name] : extras) extraButtons_.push_back(Named(new QPushButton(caption, this), name));
  Button_Close = Named(new QPushButton("&Close", this), "Button_Close");
  Button_Help = Named(new QPushButton("&Help", this), "Button_Help");
  Button_Help->setEnabled(false);  // no help file on this platform
  return extraButtons_;
}

QVBoxLayout* TMemberScanForm::Begin_Column() {
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel("Look in sectors:", this));
  range->addWidget(Edit_FromSector);
  range->addWidget(new QLabel("to", this));
  range->addWidget(Edit_ToSector);
  range->addStretch(1);
  // Constructing with this installs the column as the dialog's layout; the caller appends the memo
  // and Button_Row afterwards.
  auto* col = new QVBoxLayout(this);
  col->addWidget(Label1);
  col->addWidget(AdvListView1, 1);
  col->addLayout(range);
  return col;
}

QHBoxLayout* TMemberScanForm::Button_Row() const {
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_Start);
  for (auto* b : extraButtons_) buttons->addWidget(b);
  buttons->addStretch(1);
  // The stretch above pushes Close and Help to the right edge.
  for (auto* b : {Button_Close, Button_Help}) buttons->addWidget(b);
  return buttons;
}

QTreeWidgetItem* TMemberScanForm::Add_Member_Item(int i, bool ticked) {
  TLowLevelDrive* d = CurDrives[i];
  auto* it = new QTreeWidgetItem(AdvListView1);
  it->setText(0, QString::fromStdString(
                     Format("%s (%s %s)", {d->Info_Drive_Letter(), d->Info_Drive_Typ(), d->Info_GB()})));
  // i must be a valid index into CurDrives, since Member_Of later indexes CurDrives with it
  // unchecked.
  it->setData(0, kMemberRole, i);
  it->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
  return it;
}

TLowLevelDrive* TMemberScanForm::Member_Of(const QTreeWidgetItem* item) {
  return CurDrives[item->data(0, kMemberRole).toInt()];
}

void TMemberScanForm::Log(const std::string& text) {
  Memo1->appendPlainText(QString::fromStdString(text));
  // Keeps the newest line in view after each append.
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
  if (LogProc) LogProc(text);
}

void TMemberScanForm::Begin_Run() {
  Running = true;
  // Without auto-default, a focused Close button is not pressed by Enter while a scan runs.
  Button_Close->setAutoDefault(false);
}

void TMemberScanForm::reject() {
  // While Running, Escape and the window's close button do nothing.
  if (!Running) QDialog::reject();
}

}  // namespace rq
