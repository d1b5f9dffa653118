/*
 * Runs the superblock sparse report window on top of TMemberScanForm. Show_Superblock_Sparse
 * refills the drive list from CurDrives each time the window is raised. Button_StartClick collects
 * the ticked members, runs Scan_Superblocks over the sector range and, unless the scan was
 * cancelled, keeps the findings in SbSList and shows them sorted and grouped in TwoListFrame1.
 * Button_Hits2RAIDClick reads the selected group back from the frame and passes it to the solver
 * text with ScannedCount, so both depend on the last scan's state.
 */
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
#include "shell/named.h"
#include "shell/onewindow.h"
#include "shell/uTwoListFrame.h"

namespace rq {

namespace {

// The single report window of the run: Get creates it on first use, Existing answers it without
// creating it.
TOneWindow<Tf_supersparse> Window;

}  // namespace

Tf_supersparse::Tf_supersparse(QWidget* parent)
    : TMemberScanForm(parent, "f_supersparse", "Superblock Sparse Report", kSuperSparseHelpContext) {
  Make_Source_Controls("Create a list of EXT superblock findings on individual RAID members. ",
                       {"Select the source drives:"}, "100000");
  Make_Memo();
  TwoListFrame1 = new TTwoListFrame(this);
  Button_Hits2RAID = Make_Buttons({{"Hits to RAID", "Button_Hits2RAID"}})[0];

  auto* col = Begin_Column();
  col->addWidget(Memo1, 1);
  col->addWidget(TwoListFrame1, 2);
  col->addLayout(Button_Row());
  resize(640, 620);

  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(Button_Hits2RAID, &QPushButton::clicked, this, [this] { Button_Hits2RAIDClick(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
}

Tf_supersparse::~Tf_supersparse() = default;

void Tf_supersparse::Fill_Drive_List() {
  AdvListView1->clear();
  // Member slots are counted from 1 and never past kMaxRaidDrives, even when CurNoDrives is
  // larger; empty slots are skipped and each present member is added ticked.
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (CurDrives[i] != nullptr) Add_Member_Item(i, true);
}

void Tf_supersparse::Button_StartClick() {
  // A click while a scan is already running is ignored.
  if (Running) return;
  Begin_Run();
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
    if (TLowLevelDrive* d = Member_Of(it)) drives.push_back(d);
  }
  ScannedCount = static_cast<int32_t>(drives.size());
  // The members may be closed or replaced while events run; the scan stops then.
  const uint64_t generation = CurDrives.Generation();
  bool changed = false;
  bool cancelled = false;
  // The scan calls this with its current sector; it does work at most once per
  // Interval_Elapsed(1000) period, so logging and the Esc check stay rare, and it records a member
  // change in changed as well as asking the scan to stop.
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
  // A cancelled scan leaves SbSList as the clear above left it, so the log then reports 0 entries.
  if (!cancelled) {
    SbSList = std::move(found);
    ShowSuperblockSparseList();
  }
  Log("SuperblockSparseList has " + std::to_string(SbSList.size()) + " entries");
  Running = false;
}

void Tf_supersparse::ShowSuperblockSparseList() {
  // Sorts SbSList in place, so the grouping and any later use see the sorted order.
  Sort_Superblock_Items(SbSList);
  TwoListFrame1->Clear();
  for (const auto& g : Group_Superblock_Items(SbSList)) TwoListFrame1->AddItem(g.Lines, g.RightItems, g.Items);
}

void Tf_supersparse::Button_Hits2RAIDClick() {
  // nullptr when no entry is selected, and then nothing is shown.
  const TLeftItemData* d = TwoListFrame1->Selected();
  if (d == nullptr) return;
  Show_Msg(Hits_To_Raid_Text(d->SbSArr, ScannedCount));
}

// Each call replaces LogProc and rebuilds the drive list, so ticks from an earlier visit are reset
// to all ticked.
Tf_supersparse* Show_Superblock_Sparse(const LogMsgProc& log) {
  Tf_supersparse& w = Window.Get();
  w.LogProc = log;
  w.Fill_Drive_List();
  return &To_Front(w);
}

Tf_supersparse* Superblock_Sparse_Window() { return Window.Existing(); }

}  // namespace rq
