/*
 * Hosts the wizard that determines RAID parameters. Page 0 picks a pre-test, page 1 lists the
 * start sectors, block sizes and rotations to try, and page 3 (the stack's third widget) shows the
 * ranked candidates in a table. The work itself is done by Wizard, which reports back through the
 * OnLog, OnDrive and OnProgress callbacks; the TChkorderControls methods reach widgets by their
 * object names. Bind rebinds three buttons to actions on each page. Every action runs under
 * Run_Guarded, and the Running flag refuses new work while events are pumped. Show_Order_Check
 * runs the window modally and, on cancel, restores the main window's parameters.
 */
#include "shell/u_chkorder_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "analysis/process_bindings.h"
#include "analysis/process_entdiff.h"
#include "analysis/raidcontrols.h"
#include "analysis/process_entropy.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "platform/uiservice.h"
#include "shell/main.h"
#include "shell/named.h"

namespace rq {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Six columns. The sixth heading is empty because that column carries the tick and the red mark of
// the best rank.
const char* const kHeads[] = {"#", "Block size/Rotation", "Components", "Entropy", "Rank", ""};

// Indexed by column like kHeads. data returns these as tooltips for every column except the member
// column, whose cells give their own full path.
const char* const kColumnTips[] = {
    "The candidate's number in the list.",
    "The candidate's block size in sectors (and KB), the start sector on each member and, for a RAID-5, "
    "the parity rotation.",
    "The members in the order this candidate puts them (file name first; the full path shows when you point "
    "at it).",
    "The score: the mean entropy change across the block borders; lower is better.\n"
    "OS: the partition table read through this candidate: 10 for each partition it lists, plus 1 for each "
    "partition whose first sector carries a boot signature (0 is not shown).",
    "The candidate's rank by its score among those kept for its start sector (1 is the best).",
    "Ticked: the candidate Finish applies (click to pick another). Red: the best-ranked candidate."};

// A member as the table shows it: the file name first, then its folder in brackets, so that a long
// path is cut at the folder, never at the name. Drive names ("HD128:") stay as they are.
QString Member_Cell(const std::string& name) {
  // Example: "/mnt/a/disk1.img" becomes "disk1.img  (/mnt/a)" and "/disk1.img" becomes "disk1.img
  // (/)". A name without a slash, or one ending in a slash, comes back unchanged.
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos || slash + 1 >= name.size()) return Q(name);
  return Q(name.substr(slash + 1) + "  (" + (slash == 0 ? "/" : name.substr(0, slash)) + ")");
}

// A member cell in width pixels: whole when it fits, else its folder elided in the middle, so
// that the file name and both ends of the path stay readable (the tooltip has the whole path).
QString Fitted_Member_Cell(const QString& cell, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(cell) <= width) return cell;
  // The cell is split at the "  (" that Member_Cell writes. Any other text is simply elided in the
  // middle.
  const qsizetype open = cell.indexOf("  (");
  if (open < 0 || !cell.endsWith(')')) return fm.elidedText(cell, Qt::ElideMiddle, width);
  // For "disk1.img  (/mnt/a)", open is 9, head is "disk1.img  (" and folder is mid(12, 6) =
  // "/mnt/a"; the closing bracket is left out of both.
  const QString head = cell.left(open + 3), folder = cell.mid(open + 3, cell.size() - open - 4);
  const int room = width - fm.horizontalAdvance(head + ")");
  // If not even "/…/" fits beside the name, eliding only the folder gains nothing, so the whole
  // cell is elided instead.
  if (room < fm.horizontalAdvance("/…/")) return fm.elidedText(cell, Qt::ElideMiddle, width);
  return head + fm.elidedText(folder, Qt::ElideMiddle, room) + ")";
}

// Draws the member column's cells fitted to the column's width; their size hint stays that of
// the whole text.
class TMemberCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    // initStyleOption loads the cell's text for this index before it is refitted.
    initStyleOption(&o, index);
    const QWidget* view = o.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The text is fitted to the cell width minus the focus margin on both sides. sizeHint is not
    // overridden, so resizeColumnToContents still measures the whole text.
    o.text = Fitted_Member_Cell(o.text, o.fontMetrics, o.rect.width() - 2 * margin);
    // If the style still has to cut, it cuts in the middle.
    o.textElideMode = Qt::ElideMiddle;
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
  }
};

// The result table's view: it fits its columns again whenever the room for them changes (the
// window resized, a scroll bar shown or hidden).
class TResultTableView : public QTableView {
 public:
  using QTableView::QTableView;
  std::function<void()> On_Resize;

 protected:
  bool viewportEvent(QEvent* e) override {
    // The base class handles the event first, so the viewport already has its new size when
    // On_Resize (Fit_Columns) reads it.
    const bool done = QTableView::viewportEvent(e);
    if (e->type() == QEvent::Resize && On_Resize) On_Resize();
    return done;
  }
};

// The first row at or after Row that shows a candidate: never the hidden heading row nor a
// separator, which the view cannot scroll to or shows as nothing.
int Candidate_Row(const TOrderTableModel& Table, int Row) {
  // Row 0 is the heading. Each candidate then takes n+1 rows, the last of them a separator. With 3
  // drives, row 4 is candidate 0's separator and moves on to row 5.
  int r = std::max(Row, 1), i = 0, e = 0;
  if (Table.Item_Of(r, i, e) && e == std::max(CurNoDrives, 0)) ++r;
  // The result is clamped to the last row; an empty model gives 0.
  return std::clamp(r, 0, std::max(Table.rowCount() - 1, 0));
}

}  // namespace

// ---- The result table -------------------------------------------------------------------------

bool TOrderTableModel::Item_Of(int Row, int& Index, int& Element) const {
  const TOrderResultList* l = w_.Search().OrderResultList.get();
  // per is the number of rows per candidate: n member rows plus one separator.
  const int per = std::max(CurNoDrives, 0) + 1;
  if (Row < 1 || !l) return false;
  // Example with 3 drives: row 6 gives index 5/4 = 1 and element 5%4 = 1, which is the second row
  // of the second candidate.
  Index = (Row - 1) / per;
  Element = (Row - 1) % per;
  // False for the heading, for a missing list, and for rows past the last result.
  return Index < l->Count();
}

QVariant TOrderTableModel::data(const QModelIndex& index, int role) const {
  const int row = index.row(), col = index.column();
  // The column tooltips hold for every row, the heading included. Only the member column looks
  // further.
  if (role == Qt::ToolTipRole && col != 2) return kColumnTips[col];
  // Row 0 repeats the header's text and tooltip. It stays in the model even though the view hides
  // it.
  if (row == 0) return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(headerData(col, Qt::Horizontal, role)) : QVariant();
  int i = 0, e = 0;
  if (!Item_Of(row, i, e)) return {};
  const TOrderResultItem& it = *w_.Search().OrderResultList->GetItem(i);
  const int n = std::max(CurNoDrives, 0);
  if (role == Qt::ToolTipRole)  // the member's full path, or what the column means
    return col == 2 && static_cast<size_t>(e) < it.SL.size() ? Q(it.SL[static_cast<size_t>(e)]) : QVariant(kColumnTips[col]);
  // A separator row shows nothing except its light gray background.
  if (e == n) return role == Qt::BackgroundRole ? QVariant(QColor(Qt::lightGray)) : QVariant();
  if (role == Qt::BackgroundRole && col == 5 && it.Rank == 1) return QColor(Qt::red);
  // The tick sits on the middle row of the candidate's block: element 1 for 3 drives, element 2
  // for 4 drives. Each candidate gets exactly one tick.
  if (role == Qt::CheckStateRole && col == 5 && e == n / 2) return it.Selected ? Qt::Checked : Qt::Unchecked;
  if (role != Qt::DisplayRole) return {};
  switch (col) {
    case 0: return e == 0 ? QVariant(i + 1) : QVariant();
    case 1:
      // Column 1 spreads over the rows: block size, then start sector, then the rotation, which
      // only a RAID-5 has.
      if (e == 0) return Q(it.Info_BlockSize());
      if (e == 1) return Q(it.Info_StartSector());
      if (e == 2 && CurRaidType == kRaidType5) return Q(it.Info_Rotation());
      return {};
    case 2: return static_cast<size_t>(e) < it.SL.size() ? Member_Cell(it.SL[static_cast<size_t>(e)]) : QVariant();
    case 3:
      // Entropy is printed 5 wide with 2 decimals on the first row, and the OS level goes on the
      // second row when it is at least 1.
      if (e == 0) return QString::asprintf("%5.2f", it.Get_Entropy());
      if (e == 1 && it.CLevel >= 1) return QString("OS: %1").arg(it.CLevel);
      return {};
    // Rank 0 is left blank.
    case 4: return e == 0 && it.Rank != 0 ? QVariant(it.Rank) : QVariant();
    default: return {};
  }
}

QVariant TOrderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 6) return {};
  if (role == Qt::DisplayRole) return kHeads[section];
  if (role == Qt::ToolTipRole) return kColumnTips[section];
  return {};
}

Qt::ItemFlags TOrderTableModel::flags(const QModelIndex& index) const {
  // ItemIsUserCheckable is absent, so a click never toggles the tick by itself; Table_Clicked
  // selects the candidate through Wizard.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;  // never editable
}

void TOrderTableModel::Set_Rows(int Rows) {
  beginResetModel();
  // At least one row, so that the hidden heading row always exists. Set_Row_Count hides it again
  // after each reset.
  rows_ = std::max(Rows, 1);
  endResetModel();
}

void TOrderTableModel::Refresh() {
  // Repaints every cell without changing the rows. This is used after a selection or a search.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 5));
}

// ---- The window -------------------------------------------------------------------------------

Tf_chkorder_form::Tf_chkorder_form(const std::vector<std::string>& Names, int64_t Start, QWidget* parent)
    : QDialog(parent) {
  (void)Names;
  setObjectName("f_chkorder");
  setWindowTitle("Determine RAID parameters");
  setProperty("HelpContext", kChkorderHelpContext);
  resize(640, 560);
  Action_Goto1 = Named(new QAction("Next >>", this), "Action_Goto1");
  Action_Backto0 = Named(new QAction("<< Back", this), "Action_Backto0");
  Action_Goto3 = Named(new QAction("Next >>", this), "Action_Goto3");
  Action_Backto1 = Named(new QAction("<< Back", this), "Action_Backto1");
  Action_Finish = Named(new QAction("Finish", this), "Action_Finish");
  Action_Cancel = Named(new QAction("Cancel", this), "Action_Cancel");
  Action_AddCustomBlockSize = Named(new QAction("Add custom block size", this), "Action_AddCustomBlockSize");
  // An error of the work an action starts goes to the error handler; the window stays usable.
  connect(Action_Goto1, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Goto1Execute(); }); });
  connect(Action_Backto0, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Backto0Execute(); }); });
  connect(Action_Goto3, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Goto3Execute(); }); });
  connect(Action_Backto1, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Backto1Execute(); }); });
  connect(Action_Finish, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_FinishExecute(); }); });
  connect(Action_Cancel, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_CancelExecute(); }); });
  connect(Action_AddCustomBlockSize, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_AddCustomBlockSizeExecute(); }); });

  // The stack holds three pages; Page and Show_Page map stack index 2 to page 3.
  PageControl1 = Named(new QStackedWidget(this), "PageControl1");
  PageControl1->addWidget(Build_Page0());
  PageControl1->addWidget(Build_Page1());
  PageControl1->addWidget(Build_Page3());
  Button_Left = Named(new QPushButton(this), "Button_Left");
  Button_Right = Named(new QPushButton(this), "Button_Right");
  Button_Left2 = Named(new QPushButton(this), "Button_Left2");
  // One slot for each button: 0 is Button_Left, 1 is Button_Right, 2 is Button_Left2.
  bound_.assign(3, nullptr);
  for (int k = 0; k < 3; ++k) {
    QPushButton* b = k == 0 ? Button_Left : k == 1 ? Button_Right : Button_Left2;
    connect(b, &QPushButton::clicked, this, [this, k] {
      // A button runs its bound action only while that action is enabled, so a stale button state
      // cannot start refused work.
      if (bound_[static_cast<size_t>(k)] && bound_[static_cast<size_t>(k)]->isEnabled())
        bound_[static_cast<size_t>(k)]->trigger();
    });
  }
  // Placement: Left2 (Back) at the left, then Right (Next or Finish), then Left (Cancel) at the
  // far right.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_Left2);
  buttons->addStretch();
  buttons->addWidget(Button_Right);
  buttons->addWidget(Button_Left);
  auto* root = new QVBoxLayout(this);
  root->addWidget(PageControl1, 1);
  root->addLayout(buttons);

  // Opening: every block size ticked, the start sector the window was opened with, page 0
  // prepared for the RAID type.
  Edit_Pretest2020Starting->setText(QString::number(Start));
  // Page 1's start sectors begin with the same start as the 2020 pre-test.
  Edit_StartSectors->setText(QString::number(Start));
  Wizard.Take_Page_Edits();  // the plan the page opens with
  Wizard.Show_Plan();
  const bool raid5 = CurRaidType == kRaidType5;
  // Managed Auto (2020) is offered only for a RAID-5; every other type starts with Legacy
  // selected.
  RB_Pretest2020->setEnabled(raid5);
  (raid5 ? RB_Pretest2020 : RB_PretestLegacy)->setChecked(true);
  Label_Header->setText(raid5 ? "We will now analyze the RAID-5 array you specified and determine its characteristics:"
                              : "We will now analyze the RAID-0 array you specified and determine its characteristics:");
  Label_List->setText(
      QString(raid5 ? "&bull; Start sector, Block size, Drive order, and Parity rotation.<br>"
                    : "&bull; Start sector, Block size, and Drive order.<br>") +
      "Select an action below. Then click \"Next\"");
  // A RAID without parity has no rotation: its row goes, the label with the boxes.
  GroupBox_Rotations->setVisible(raid5);
  Label_Rotations->setVisible(raid5);
  // OnProgress passes on Pretest_Progress's answer, where true asks the pre-test to stop.
  Wizard.OnLog = [this] { Refresh_Log(); };
  Wizard.OnDrive = [this](const std::string& d) { Label_ProgressDrive->setText(Q(d)); };
  Wizard.OnProgress = [this](const std::string& t) { return Pretest_Progress(t); };
  // Binds the buttons and sets their enablement. It needs every page built, because Show_Page
  // touches HTMLabel3.
  Show_Page(0);
}

// Log updates from Wizard no longer reach this window once it is being destroyed.
Tf_chkorder_form::~Tf_chkorder_form() { Wizard.OnLog = nullptr; }

QWidget* Tf_chkorder_form::Build_Page0() {
  auto* p = Named(new QWidget, "TabSheet0");
  auto* v = new QVBoxLayout(p);
  v->addWidget(new QLabel("<b> Analyze</b>", p));
  Label_Header = Named(new QLabel(p), "Label_Header");
  Label_List = Named(new QLabel(p), "Label_List");
  v->addWidget(Label_Header);
  v->addWidget(Label_List);
  auto* box = new QGroupBox("Parameter selection:", p);
  auto* g = new QFormLayout(box);
  RB_Pretest2020 = Named(new QRadioButton("Managed Auto (2020)", box), "RB_Pretest2020");
  Edit_Pretest2020Sectors = Named(new QLineEdit("3000000", box), "Edit_Pretest2020Sectors");
  Edit_Pretest2020Starting = Named(new QLineEdit(box), "Edit_Pretest2020Starting");
  RB_PretestLegacy = Named(new QRadioButton("Managed Auto (Legacy)", box), "RB_PretestLegacy");
  Edit_PretestLegacySectors = Named(new QLineEdit("100000", box), "Edit_PretestLegacySectors");
  Edit_Threshold = Named(new QLineEdit("2.0", box), "Edit_Threshold");
  RB_ReviewOnly = Named(new QRadioButton("Manual", box), "RB_ReviewOnly");
  RB_JustGo = Named(new QRadioButton("Auto", box), "RB_JustGo");
  auto* row2020 = new QHBoxLayout;
  row2020->addWidget(new QLabel("#Sectors:", box));
  row2020->addWidget(Edit_Pretest2020Sectors);
  row2020->addWidget(new QLabel("starting @", box));
  row2020->addWidget(Edit_Pretest2020Starting);
  auto* rowLegacy = new QHBoxLayout;
  rowLegacy->addWidget(new QLabel("#Sectors:", box));
  rowLegacy->addWidget(Edit_PretestLegacySectors);
  rowLegacy->addWidget(new QLabel("Threshold:", box));
  rowLegacy->addWidget(Edit_Threshold);
  g->addRow(RB_Pretest2020, row2020);
  g->addRow(RB_PretestLegacy, rowLegacy);
  g->addRow(RB_ReviewOnly);
  g->addRow(RB_JustGo);
  // Switching the pre-test enables only the edits of the chosen row.
  for (QRadioButton* rb : {RB_Pretest2020, RB_PretestLegacy, RB_ReviewOnly, RB_JustGo})
    connect(rb, &QRadioButton::toggled, this, [this] { Update_Idle(); });
  v->addWidget(box);
  Label_ProgressDrive = Named(new QLabel(p), "Label_ProgressDrive");
  Label_Progress = Named(new QLabel(p), "Label_Progress");
  v->addWidget(Label_ProgressDrive);
  v->addWidget(Label_Progress);
  // The wizard's log, refilled as a whole by Refresh_Log.
  HTMLabel1 = Named(new QTextBrowser(p), "HTMLabel1");
  v->addWidget(HTMLabel1, 1);
  return p;
}

QWidget* Tf_chkorder_form::Build_Page1() {
  auto* p = Named(new QWidget, "TabSheet1");
  auto* v = new QVBoxLayout(p);
  v->addWidget(new QLabel("<b> Analyze&#10132;Values</b>", p));
  v->addWidget(new QLabel("The following parameters will be tested. Please review and click \"Next\".", p));
  auto* f = new QFormLayout;
  Edit_StartSectors = Named(new QLineEdit(p), "Edit_StartSectors");
  Edit_StartSectors->setToolTip("Start sectors, seperated by commas, e.g. 0,63,128");
  f->addRow("Start sectors:", Edit_StartSectors);
  CLB_Sectors = Named(new QListWidget(p), "CLB_Sectors");
  // Add_Item keeps each size in UserRole, where Item_Value reads it; all sizes start ticked.
  for (int32_t b : Wizard_Block_Sizes()) Add_Item("CLB_Sectors", b, true);
  // Ticking a block size can change whether Next may search, because Update_Idle asks Can_Search.
  connect(CLB_Sectors, &QListWidget::itemChanged, this, [this] { Update_Idle(); });
  f->addRow("Block sizes:", CLB_Sectors);
  auto* custom = new QHBoxLayout;
  Edit_AddCustomBlockSize = Named(new QLineEdit("8", p), "Edit_AddCustomBlockSize");
  auto* add = Named(new QPushButton("Add", p), "Button_AddCustomBlockSize");
  // The Add button triggers the action, so adding runs under Run_Guarded like the other actions.
  connect(add, &QPushButton::clicked, Action_AddCustomBlockSize, &QAction::trigger);
  auto* all = new QPushButton("Check all", p);
  auto* none = new QPushButton("Uncheck all", p);
  connect(all, &QPushButton::clicked, this, [this] { Wizard.Tick_All_Block_Sizes(true); });
  connect(none, &QPushButton::clicked, this, [this] { Wizard.Tick_All_Block_Sizes(false); });
  custom->addWidget(Edit_AddCustomBlockSize);
  custom->addWidget(add);
  custom->addWidget(all);
  custom->addWidget(none);
  f->addRow("Custom block size:", custom);
  // Shown only on page 1 and only after a pre-test has left projection results (see Show_Page).
  HTMLabel3 = Named(new QLabel("<a href=\"results\">Show pre-test results</a>", p), "HTMLabel3");
  connect(HTMLabel3, &QLabel::linkActivated, this, [this] { Show_Pretest_Results(); });
  f->addRow(HTMLabel3);
  GroupBox_Rotations = Named(new QWidget(p), "GroupBox_Rotations");
  auto* rot = new QHBoxLayout(GroupBox_Rotations);
  rot->setContentsMargins(0, 0, 0, 0);
  CB_Forward = Named(new QCheckBox("Forward (1-2-3)", GroupBox_Rotations), "CB_Forward");
  CB_Backward = Named(new QCheckBox("Backward (3-2-1)", GroupBox_Rotations), "CB_Backward");
  CB_Backdd = Named(new QCheckBox("Backward (Dynamic Disk)", GroupBox_Rotations), "CB_Backdd");
  // All three rotations start ticked; hidden for a RAID without parity.
  for (QCheckBox* c : {CB_Forward, CB_Backward, CB_Backdd}) {
    c->setChecked(true);
    rot->addWidget(c);
    connect(c, &QCheckBox::toggled, this, [this] { Update_Idle(); });
  }
  Label_Rotations = Named(new QLabel("Parity rotations:", p), "Label_Rotations");
  f->addRow(Label_Rotations, GroupBox_Rotations);
  Edit_SectorsToProbe = Named(new QLineEdit("100000", p), "Edit_SectorsToProbe");
  f->addRow("Number sectors:", Edit_SectorsToProbe);
  CB_Fliptest = Named(new QCheckBox("Known (test only given and reverse drive order)", p), "CB_Fliptest");
  f->addRow("Drive order:", CB_Fliptest);
  v->addLayout(f);
  return p;
}

QWidget* Tf_chkorder_form::Build_Page3() {
  auto* p = Named(new QWidget, "TabSheet3");
  auto* v = new QVBoxLayout(p);
  Label_Sector = Named(new QLabel(p), "Label_Sector");
  Label_Entropy = Named(new QLabel(p), "Label_Entropy");
  Gauge1 = Named(new QProgressBar(p), "Gauge1");
  Label7 = Named(new QLabel(p), "Label7");
  auto* h = new QHBoxLayout;
  h->addWidget(new QLabel("Sector:", p));
  h->addWidget(Label_Sector);
  h->addWidget(new QLabel("Entropy:", p));
  h->addWidget(Label_Entropy);
  v->addLayout(h);
  v->addWidget(Gauge1);
  v->addWidget(Label7);
  auto* view = Named(new TResultTableView(p), "oTable3");
  view->On_Resize = [this] { Fit_Columns(); };
  oTable3 = view;
  // The model reads Wizard's search results; its row count comes from Set_Row_Count.
  Table = new TOrderTableModel(this, Wizard);
  oTable3->setModel(Table);
  oTable3->setItemDelegateForColumn(2, new TMemberCellDelegate(oTable3));
  // The heading row stays in the table's rows; the view shows it as a header instead, where the
  // columns can be widened by hand. Otherwise each column takes the width of its content.
  QHeaderView* head = oTable3->horizontalHeader();
  head->setSectionResizeMode(QHeaderView::Interactive);
  head->setStretchLastSection(true);
  // A resize made by hand marks the column, so Fit_Columns leaves it alone. fitting_ tells
  // Fit_Columns' own resizes apart from the user's.
  connect(head, &QHeaderView::sectionResized, this, [this](int Column, int, int) {
    if (!fitting_ && Column >= 0 && Column < 6) hand_sized_[static_cast<size_t>(Column)] = true;
  });
  oTable3->setRowHidden(0, true);
  oTable3->setWordWrap(false);
  oTable3->verticalHeader()->hide();
  oTable3->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only clicks in the tick column on a candidate's rows select anything (Table_Clicked).
  connect(oTable3, &QTableView::clicked, this, [this](const QModelIndex& i) { Table_Clicked(i.row(), i.column()); });
  v->addWidget(oTable3, 1);
  // Clicking the status line explains a result that is not significant.
  Label7->installEventFilter(this);
  return p;
}

// There is no page 2: stack index 2 is page 3.
int Tf_chkorder_form::Page() const { return PageControl1->currentIndex() == 2 ? 3 : PageControl1->currentIndex(); }

void Tf_chkorder_form::Bind(QPushButton* Button, QAction* Action) {
  // Any button other than Left or Right takes slot 2.
  const size_t k = Button == Button_Left ? 0 : Button == Button_Right ? 1 : 2;
  bound_[k] = Action;
  // A button without an action is hidden, for example Back on page 0.
  Button->setVisible(Action != nullptr);
  if (Action) Button->setText(Action->text());
}

void Tf_chkorder_form::Show_Page(int Page) {
  PageControl1->setCurrentIndex(Page == 3 ? 2 : Page);
  Bind(Button_Left, Action_Cancel);
  Bind(Button_Right, Page == 0 ? Action_Goto1 : Page == 1 ? Action_Goto3 : Action_Finish);
  Bind(Button_Left2, Page == 0 ? nullptr : Page == 1 ? Action_Backto0 : Action_Backto1);
  HTMLabel3->setVisible(Page == 1 && !Wizard.ProjectionResults.empty());
  Update_Idle();
}

void Tf_chkorder_form::Update_Idle() {
  // Actions that start work are refused while work runs: events are pumped during it.
  for (QAction* a : {Action_Goto1, Action_Backto0, Action_Goto3, Action_Backto1}) a->setEnabled(!Running);
  // Finish also needs the searchDone property, which only the end of a search sets.
  Action_Finish->setEnabled(!Running && Action_Finish->property("searchDone").toBool());
  // Overrides the line above: Next on page 1 also needs something that Can_Search accepts.
  if (!Running) Action_Goto3->setEnabled(Wizard.Can_Search());
  Edit_Pretest2020Sectors->setEnabled(RB_Pretest2020->isChecked());
  Edit_Pretest2020Starting->setEnabled(RB_Pretest2020->isChecked());
  Edit_PretestLegacySectors->setEnabled(RB_PretestLegacy->isChecked());
  Edit_Threshold->setEnabled(RB_PretestLegacy->isChecked());
  // The buttons mirror the enabled state of their bound actions.
  for (size_t k = 0; k < bound_.size(); ++k) {
    QPushButton* b = k == 0 ? Button_Left : k == 1 ? Button_Right : Button_Left2;
    if (bound_[k]) b->setEnabled(bound_[k]->isEnabled());
  }
}

void Tf_chkorder_form::Refresh_Log() {
  HTMLabel1->setHtml(Q(Wizard.Log_Html()));
  // Scrolls to the newest line; Process_Messages lets the log paint while work runs.
  HTMLabel1->verticalScrollBar()->setValue(HTMLabel1->verticalScrollBar()->maximum());
  Ui().Process_Messages();
}

bool Tf_chkorder_form::Pretest_Progress(const std::string& Text) {
  Label_Progress->setText(Q(Text));
  Ui().Process_Messages();
  // True stops the pre-test: on Esc, or once Cancel has cleared Running.
  if (Esc_Pressed("", true)) return true;
  return !Running;
}

void Tf_chkorder_form::Action_Goto1Execute() {
  if (Running) return;
  // Waits until Esc is released, so that a key still held is not read by Pretest_Progress as a
  // request to stop.
  Wait_Esc_Released();
  const bool raid5 = CurRaidType == kRaidType5;
  // "Auto" runs the RAID-5 pre-test only on a RAID-5.
  const bool fft = RB_Pretest2020->isChecked() || (RB_JustGo->isChecked() && raid5);
  Running = true;
  Update_Idle();
  bool go_on = true;
  try {
    if (fft) {
      // Decides how Show_Pretest_Results presents the results later.
      PretestWasFft = true;
      go_on = Wizard.Fft_Pretest(Str_To_Int64_Def0(Edit_Pretest2020Starting->text().trimmed().toStdString()),
                                 Str_To_Int64_Def0(Edit_Pretest2020Sectors->text().trimmed().toStdString()));
      // Warnings are shown only when the pre-test ran to its end.
      if (go_on && Wizard.Warnings) Ui().Show_Html_Info("Review the warnings", Wizard.Log_Html(), 400, 300);
    } else if (RB_PretestLegacy->isChecked()) {
      PretestWasFft = false;
      double threshold = 2.0;
      // Unreadable threshold text falls back to 2.0. Manual, and Auto on a RAID that is not
      // RAID-5, run no pre-test, and go_on stays true.
      if (!Read_Entdiff_Threshold(Edit_Threshold->text().toStdString(), threshold)) threshold = 2.0;
      go_on = Wizard.Legacy_Pretest(Str_To_Int64_Def0(Edit_PretestLegacySectors->text().trimmed().toStdString()),
                                    threshold);
    }
  } catch (...) {
    // On an error the flags are reset before the exception goes on to Run_Guarded, so the window
    // does not stay locked.
    Running = false;
    Wizard.Indent = 0;
    Update_Idle();
    throw;
  }
  Running = false;
  Wizard.Indent = 0;
  // A stopped or failed pre-test returns to page 0.
  if (!go_on) {
    Show_Page(0);
    return;
  }
  // Auto goes straight on to the search after showing page 1.
  if (RB_JustGo->isChecked()) {
    Show_Page(1);
    Action_Goto3Execute();
    return;
  }
  Show_Page(1);
}

void Tf_chkorder_form::Action_Backto0Execute() {
  if (!Running) Show_Page(0);
}

void Tf_chkorder_form::Action_Goto3Execute() {
  if (Running || !Wizard.Can_Search()) return;
  Show_Page(3);
  Running = true;
  Update_Idle();
  // The main window's controls are disabled for the run (not the window itself: that would
  // disable this window, its child, and its Cancel with it).
  auto* mw = qobject_cast<QMainWindow*>(parentWidget());
  QWidget* main = mw ? mw->centralWidget() : nullptr;
  if (main) main->setEnabled(false);
  // Runs when the search returns or throws. It re-enables the main controls, clears Running and
  // makes Finish available either way.
  struct Restore {
    Tf_chkorder_form* f;
    QWidget* main;
    ~Restore() {
      if (main) main->setEnabled(true);
      f->Running = false;
      f->Action_Finish->setProperty("searchDone", true);
      f->Update_Idle();
    }
  } restore{this, main};
  Wizard.Run_Search();
  // The search has finished, so every cell is redrawn with the final results.
  Table->Refresh();
}

void Tf_chkorder_form::Action_Backto1Execute() {
  if (!Running) Show_Page(1);
}

void Tf_chkorder_form::Action_FinishExecute() {
  if (Running) return;
  // Finish fails when no candidate is ticked; the window stays open.
  if (!Wizard.Finish()) {
    Message_Dlg("No candidate is selected. Tick the one to apply, or press Cancel.", mtInformation, Btn(mbOK));
    return;
  }
  done(mrOk);
}

void Tf_chkorder_form::Action_CancelExecute() {
  // While work runs, Cancel only clears both run flags after confirmation. The running work
  // notices, and the window stays open.
  if (Running) {
    if (Confirm_Cancel("")) {
      Wizard.Search().Running = false;
      Running = false;  // the pre-test's progress answers stop
      Wizard.Log_Html_Line("Cancelling, please wait...");
    }
    return;
  }
  done(mrCancel);
}

void Tf_chkorder_form::Action_AddCustomBlockSizeExecute() {
  Wizard.Add_Custom_Block_Size(Edit_AddCustomBlockSize->text().toStdString());
  Update_Idle();
}

void Tf_chkorder_form::Table_Clicked(int Row, int Column) {
  int i = 0, e = 0;
  // Any row of a candidate counts, not just the row with the tick; clicks are ignored while a
  // search runs.
  if (Column != 5 || Running || !Table->Item_Of(Row, i, e)) return;
  Wizard.Select(i);
  Table->Refresh();
}

void Tf_chkorder_form::Show_Pretest_Results() {
  // After the FFT pre-test the log holds its results; after the legacy pre-test each projection
  // gives one line.
  if (PretestWasFft) {
    Ui().Show_Html_Info("FFT Results", Wizard.Log_Html(), 500, 400);
    return;
  }
  std::string text = "Drive: block size, start sector";
  for (size_t i = 0; i < Wizard.ProjectionResults.size(); ++i)
    text += "\n" + std::to_string(i + 1) + ": " + Wizard.ProjectionResults[i].Text();
  Message_Dlg(text, mtInformation, Btn(mbOK));
}

// Esc is routed through Cancel, so running work is stopped rather than left behind.
void Tf_chkorder_form::reject() { Action_CancelExecute(); }

bool Tf_chkorder_form::eventFilter(QObject* Watched, QEvent* Event) {
  // Only when the last result is not significant and the status line has text.
  if (Watched == Label7 && Event->type() == QEvent::MouseButtonRelease && !Wizard.Last.Significant &&
      !Label7->text().isEmpty())
    Show_Not_Significant();
  return QDialog::eventFilter(Watched, Event);
}

void Tf_chkorder_form::Show_Not_Significant() {
  Ui().Show_Html_Info(
      "This Result Is Not Significant",
      "<b>No candidate stands out.</b><br><br>Do not continue with the image creation while the result is not "
      "significant: an image made with wrong parameters looks complete but holds scrambled data.<br><br>"
      "The usual causes are:<br>&bull; a wrong start sector,<br>&bull; wrong drives, or a drive missing that is "
      "not marked as missing,<br>&bull; a &quot;Number sectors&quot; value that is too low for the data on the "
      "array.<br><br>Why this search recommends nothing, and the candidates that score within the noise of "
      "each other:<br>" +
          Wizard.Verdict_Html() +
          "<br>These lines also stand at the end of the wizard's log, on its first page (press &quot;&lt;&lt; "
          "Back&quot; twice). See the <a href=\"help\">help</a> for how to narrow the parameters and try again.",
      500, 400);
}

void Tf_chkorder_form::closeEvent(QCloseEvent* e) {
  // Closing while work runs cancels it instead, and the window stays open.
  if (Running) {
    e->ignore();
    Action_CancelExecute();
    return;
  }
  QDialog::closeEvent(e);
}

// ---- TChkorderControls ------------------------------------------------------------------------

QWidget* Tf_chkorder_form::Control(const std::string& Name) const { return findChild<QWidget*>(Q(Name)); }

// Only line edits and labels have text here; any other name gives "".
std::string Tf_chkorder_form::Get_Text(const std::string& Name) const {
  QWidget* w = Control(Name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  return "";
}

void Tf_chkorder_form::Set_Text(const std::string& Name, const std::string& Text) {
  QWidget* w = Control(Name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Q(Text));
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Q(Text));
}

bool Tf_chkorder_form::Get_Checked(const std::string& Name) const {
  // A missing name or a widget that is not a check box reads as unticked.
  auto* c = qobject_cast<QCheckBox*>(Control(Name));
  return c && c->isChecked();
}

void Tf_chkorder_form::Set_Checked(const std::string& Name, bool Checked) {
  if (auto* c = qobject_cast<QCheckBox*>(Control(Name))) c->setChecked(Checked);
}

void Tf_chkorder_form::Set_Enabled(const std::string& Name, bool Enabled) {
  // Action_Finish is an action, not a widget, so findChild cannot find it. Update_Idle then sets
  // it again from Running and the searchDone property.
  if (Name == "Action_Finish") {
    Action_Finish->setEnabled(Enabled && !Running);
    Update_Idle();
  } else if (QWidget* w = Control(Name)) {
    w->setEnabled(Enabled);
  }
}

// Only CLB_Sectors is a list here; any other name has no items, reads 0 or false, and ignores
// changes.
int Tf_chkorder_form::Item_Count(const std::string& List) const { return List == "CLB_Sectors" ? CLB_Sectors->count() : 0; }

int64_t Tf_chkorder_form::Item_Value(const std::string& List, int Index) const {
  // The value stored by Add_Item; an index out of range gives 0.
  return List == "CLB_Sectors" && CLB_Sectors->item(Index) ? CLB_Sectors->item(Index)->data(Qt::UserRole).toLongLong()
                                                            : 0;
}

bool Tf_chkorder_form::Item_Checked(const std::string& List, int Index) const {
  return List == "CLB_Sectors" && CLB_Sectors->item(Index) && CLB_Sectors->item(Index)->checkState() == Qt::Checked;
}

void Tf_chkorder_form::Set_Item_Checked(const std::string& List, int Index, bool Checked) {
  if (List == "CLB_Sectors" && CLB_Sectors->item(Index))
    CLB_Sectors->item(Index)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void Tf_chkorder_form::Add_Item(const std::string& List, int64_t Value, bool Checked) {
  if (List != "CLB_Sectors") return;
  // The item's text comes from Block_Size_Item, while the number itself is kept in UserRole.
  auto* it = new QListWidgetItem(Q(Block_Size_Item(Value)), CLB_Sectors);
  it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(Value));
  it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
  it->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void Tf_chkorder_form::Show_Progress(bool Visible) {
  for (QWidget* w : {static_cast<QWidget*>(Label_Sector), static_cast<QWidget*>(Label_Entropy),
                     static_cast<QWidget*>(Gauge1)})
    w->setVisible(Visible);
}

void Tf_chkorder_form::Set_Gauge(int Percent) { Gauge1->setValue(Percent); }

void Tf_chkorder_form::Set_Status_Alert(bool Alert, const std::string& Hint) {
  // Red text and a pointing cursor show that the status line can be clicked (see eventFilter).
  Label7->setStyleSheet(Alert ? "color: #FF0000" : "");
  Label7->setCursor(Alert ? Qt::PointingHandCursor : Qt::ArrowCursor);
  Label7->setToolTip(Q(Hint));
}

void Tf_chkorder_form::Set_Row_Count(int Rows) {
  Table->Set_Rows(Rows);
  // A model reset drops the hidden state of row 0, so it is hidden again here.
  oTable3->setRowHidden(0, true);
  Fit_Columns();
}

void Tf_chkorder_form::Fit_Columns() {
  // fitting_ stops the resizes made below from coming back in through sectionResized or viewport
  // resizes.
  if (!Table || fitting_) return;
  fitting_ = true;
  for (int c = 0; c + 1 < Table->columnCount(); ++c)  // the last one stretches
    if (!hand_sized_[static_cast<size_t>(c)]) oTable3->resizeColumnToContents(c);
  // The tick column stays in view: long member paths give up their middle instead.
  const int tick = Table->columnCount() - 1;
  // others starts at the tick column's need: the largest of its content hint, its header hint and
  // the minimum section size.
  int others = std::max({static_cast<QAbstractItemView*>(oTable3)->sizeHintForColumn(tick),
                         oTable3->horizontalHeader()->sectionSizeHint(tick),
                         oTable3->horizontalHeader()->minimumSectionSize()});
  // The stretching tick column keeps at least the width it last had: bring that down to its need.
  oTable3->horizontalHeader()->resizeSection(tick, others);
  // Adds the widths of every column except the member column, giving the room the others take.
  for (int c = 0; c < tick; ++c)
    if (c != 2) others += oTable3->columnWidth(c);
  // Room for the vertical scroll bar too, which the rows of a longer list bring.
  const int bar = oTable3->verticalScrollBar()->isVisible()
                      ? 0
                      : oTable3->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, oTable3);
  // Room left for the member column. Example: viewport 600, scroll bar already visible (bar 0),
  // others 420, which gives room 180.
  const int room = oTable3->viewport()->width() - bar - others;
  // Only shrinks, never widens. In the example, a 300-pixel member column drops to the larger of
  // 180 and the width of "disk.img  (/…/)".
  if (!hand_sized_[2] && oTable3->columnWidth(2) > room)
    oTable3->setColumnWidth(2, std::max(room, oTable3->fontMetrics().horizontalAdvance("disk.img  (/…/)")));
  fitting_ = false;
}

void Tf_chkorder_form::Set_Row_Height(int Row, int Height) { oTable3->setRowHeight(Row, Height); }

void Tf_chkorder_form::Set_Top_Row(int Row) {
  // The row is moved to a candidate row, because the hidden heading and the separators cannot be
  // scrolled to usefully.
  oTable3->scrollTo(Table->index(Candidate_Row(*Table, Row), 0), QAbstractItemView::PositionAtTop);
}

void Tf_chkorder_form::Set_Active_Row(int Row) { oTable3->setCurrentIndex(Table->index(Candidate_Row(*Table, Row), 0)); }

void Tf_chkorder_form::Redraw(const std::string& Name) {
  // For the table, the model's cells are refreshed before the repaint.
  if (Name == "oTable3") Table->Refresh();
  if (QWidget* w = Control(Name)) w->repaint();
}

void Tf_chkorder_form::Close(int ModalResult) { done(ModalResult); }

// ---- Opening ----------------------------------------------------------------------------------

bool Show_Order_Check(const std::vector<std::string>& Names, int64_t Start, QWidget* parent) {
  // The main window's parameters are kept before the wizard can change them, so that Cancel can
  // restore them.
  const int32_t block = CurBlockSize;
  const TRotation rotation = CurRotation;
  const std::vector<TMemberRow> rows = Raid_Params().Rows;  // each with the disk it stands for
  // The wizard plans its search from its own first sector, not from a start left in the main
  // window by an earlier case: what it finds must not depend on what came before. Its pre-test
  // looks for the data start from there.
  Tf_chkorder_form f(Names, kWizardFirstSector, parent);
  const int result = f.exec();
  // On OK the wizard's chosen parameters stay as applied.
  if (result == mrOk) return true;
  // Cancel: the main window shows what it showed before; nothing is stored.
  ApplyRaidParams(Names, block, rotation, Start, false);
  Set_Member_Rows(rows, false);
  Reset_Entropy_Caches();
  // Members are reopened with the kept rows only when any were open.
  if (CurOpenCount > 0) OpenRaidMembers(rows);
  return false;
}

}  // namespace rq
