#include "shell/u_supersparse.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "shell/uTwoListFrame.h"

namespace rq {

namespace {

constexpr int kMemberRole = Qt::UserRole + 1;
Tf_supersparse* g_window = nullptr;

template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

Tf_supersparse::Tf_supersparse(QWidget* parent) : QDialog(parent) {
  setObjectName("f_supersparse");
  setWindowTitle("Superblock Sparse Report");
  setProperty("HelpContext", kSuperSparseHelpContext);
  setModal(false);
  Label1 = Named(new QLabel("Create a list of EXT superblock findings on individual RAID members. ", this), "Label1");
  AdvListView1 = Named(new QTreeWidget(this), "AdvListView1");
  AdvListView1->setHeaderLabels({"Select the source drives:"});
  AdvListView1->setRootIsDecorated(false);
  Edit_FromSector = Named(new QLineEdit("0", this), "Edit_FromSector");
  Edit_ToSector = Named(new QLineEdit("100000", this), "Edit_ToSector");
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  TwoListFrame1 = new TTwoListFrame(this);
  Button_Start = Named(new QPushButton("&Start", this), "Button_Start");
  Button_Hits2RAID = Named(new QPushButton("Hits to RAID", this), "Button_Hits2RAID");
  Button_Close = Named(new QPushButton("&Close", this), "Button_Close");
  Button_Help = Named(new QPushButton("&Help", this), "Button_Help");
  Button_Help->setEnabled(false);  // no help file on this platform

  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel("Look in sectors:", this));
  range->addWidget(Edit_FromSector);
  range->addWidget(new QLabel("to", this));
  range->addWidget(Edit_ToSector);
  range->addStretch(1);
  auto* buttons = new QHBoxLayout;
  for (auto* b : {Button_Start, Button_Hits2RAID}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (auto* b : {Button_Close, Button_Help}) buttons->addWidget(b);
  auto* col = new QVBoxLayout(this);
  col->addWidget(Label1);
  col->addWidget(AdvListView1, 1);
  col->addLayout(range);
  col->addWidget(Memo1, 1);
  col->addWidget(TwoListFrame1, 2);
  col->addLayout(buttons);
  resize(640, 620);

  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(Button_Hits2RAID, &QPushButton::clicked, this, [this] { Button_Hits2RAIDClick(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
}

Tf_supersparse::~Tf_supersparse() {
  if (g_window == this) g_window = nullptr;
}

void Tf_supersparse::reject() {
  // Esc and Close do not close the window while a scan runs: Esc is the scan's cancel key.
  if (!Running) QDialog::reject();
}

void Tf_supersparse::Fill_Drive_List() {
  AdvListView1->clear();
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i) {
    TLowLevelDrive* d = CurDrives[i];
    if (d == nullptr) continue;
    auto* it = new QTreeWidgetItem(AdvListView1);
    it->setText(0, QString::fromStdString(
                       Format("%s (%s %s)", {d->Info_Drive_Letter(), d->Info_Drive_Typ(), d->Info_GB()})));
    it->setData(0, kMemberRole, i);
    it->setCheckState(0, Qt::Checked);
  }
}

void Tf_supersparse::Log(const std::string& text) {
  Memo1->appendPlainText(QString::fromStdString(text));
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
  if (LogProc) LogProc(text);
}

void Tf_supersparse::Button_StartClick() {
  if (Running) return;
  Running = true;
  Button_Close->setAutoDefault(false);
  Log("Creating superblock sparse reports for the drives:");
  // Nothing shown may outlive the findings it came from.
  TwoListFrame1->Clear();
  SbSList.clear();
  const int64_t from = Str_To_Int64_Def0(Edit_FromSector->text().toStdString());
  const int64_t to = Str_To_Int64_Def0(Edit_ToSector->text().toStdString());
  Log("Creating superblock sparse report");
  std::vector<TLowLevelDrive*> drives;
  for (int k = 0; k < AdvListView1->topLevelItemCount(); ++k) {
    QTreeWidgetItem* it = AdvListView1->topLevelItem(k);
    if (it->checkState(0) != Qt::Checked) continue;
    if (TLowLevelDrive* d = CurDrives[it->data(0, kMemberRole).toInt()]) drives.push_back(d);
  }
  ScannedCount = static_cast<int32_t>(drives.size());
  // The members may be closed or replaced while events run; the scan stops then.
  const uint64_t generation = CurDrives.Generation();
  bool changed = false;
  bool cancelled = false;
  auto stop = [&](int64_t j) {
    if (!Interval_Elapsed(1000)) return false;
    Log("Current sector: " + std::to_string(j));
    bool esc = Esc_Pressed("", true);
    changed = CurDrives.Generation() != generation;
    return esc || changed;
  };
  TSuperBlockSparseList found =
      Scan_Superblocks(drives, from, to, [this](const std::string& s) { Log(s); }, stop, cancelled);
  if (changed) Log("The members changed during the scan; nothing is shown.");
  if (!cancelled) {
    SbSList = std::move(found);
    ShowSuperblockSparseList();
  }
  Log("SuperblockSparseList has " + std::to_string(SbSList.size()) + " entries");
  Running = false;
}

void Tf_supersparse::ShowSuperblockSparseList() {
  Sort_Superblock_Items(SbSList);
  TwoListFrame1->Clear();
  for (const auto& g : Group_Superblock_Items(SbSList)) TwoListFrame1->AddItem(g.Lines, g.RightItems, g.Items);
}

void Tf_supersparse::Button_Hits2RAIDClick() {
  const TLeftItemData* d = TwoListFrame1->Selected();
  if (d == nullptr) return;
  Show_Msg(Hits_To_Raid_Text(d->SbSArr, ScannedCount));
}

Tf_supersparse* Show_Superblock_Sparse(const LogMsgProc& log) {
  if (g_window == nullptr) g_window = new Tf_supersparse;
  g_window->LogProc = log;
  g_window->Fill_Drive_List();
  g_window->show();
  g_window->raise();
  return g_window;
}

Tf_supersparse* Superblock_Sparse_Window() { return g_window; }

}  // namespace rq
