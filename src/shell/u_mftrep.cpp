/*
 * Implements the MFT report window over the current members in CurDrives. The constructor builds
 * the fields, the search and cycle buttons, the grid with its colour delegate and copy menu, the
 * cell-choice list and the colouring fields, then resets them with Button1Click. Search reads the
 * fields into TMftSearchParams and runs Mft_Search with a polling callback. It writes one grid row
 * per sector found and keeps ContinueSector and LastProcessMode so Continue can resume. The
 * colouring fields feed the delegate, the cycle-width label and the two cycle buttons. Running
 * blocks a second search and stops Esc from closing the window while events run.
 */
#include "shell/u_mftrep.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/mftrep.h"
#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/stacks.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

// The single report window for the program.
TOneWindow<Tf_mftrep> Window;

// Parses the whole text as a 64-bit integer; "12a" or empty text gives nullopt.
std::optional<int64_t> Number_Of(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  return ok ? std::optional<int64_t>(v) : std::nullopt;
}

// Paints each cell's background by the cycle colouring of its row's sector.
class TMftColourDelegate : public QStyledItemDelegate {
 public:
  explicit TMftColourDelegate(Tf_mftrep* form) : QStyledItemDelegate(form), form_(form) {}

 protected:
  // Column 0 of the row holds the sector, and a missing or non-numeric one counts as 0. The row
  // passed is 1-based, matching Grid_Numbers, where index 0 stands for the header. When
  // Mft_Cell_Colour gives no colour, the default background stays.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const int64_t v = Number_Of(index.sibling(index.row(), 0).data().toString()).value_or(0);
    const auto colour = Mft_Cell_Colour(v, form_->Coloring_Start(), form_->Coloring_Width(), CurNoDrives,
                                        index.column(), index.row() + 1);
    if (colour) option->backgroundBrush = QColor(QRgb(*colour));
  }

 private:
  Tf_mftrep* form_;
};

}  // namespace

Tf_mftrep::Tf_mftrep(QWidget* parent) : QDialog(parent) {
  setObjectName("f_mftrep");
  setWindowTitle("MFT Report");
  setProperty("HelpContext", kMftReportHelpContext);
  setModal(false);
  Edit_FromSector = Named(new QLineEdit(this), "Edit_FromSector");
  Edit_NumSectors = Named(new QLineEdit(this), "Edit_NumSectors");
  Edit_MftWanted = Named(new QLineEdit(this), "Edit_MftWanted");
  Button_Start = Named(new QPushButton("&Search", this), "Button_Start");
  Button_Search = Named(new QPushButton("Search &until", this), "Button_Search");
  Button_Continue = Named(new QPushButton("&Continue", this), "Button_Continue");
  SpeedButton1 = Named(new QToolButton(this), "SpeedButton1");
  SpeedButton1->setText("Cycle >");
  SpeedButton1->setToolTip("Next cycle boundary");
  SpeedButton2 = Named(new QToolButton(this), "SpeedButton2");
  SpeedButton2->setText("< Cycle");
  SpeedButton2->setToolTip("Previous cycle boundary");
  Grid = Named(new QTableWidget(this), "Grid");
  // Read-only cells and a contiguous selection, so Copyselectedcells1Click only has to handle a
  // single rectangle.
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  Grid->horizontalHeader()->setSectionsMovable(true);
  Grid->verticalHeader()->hide();
  Grid->setItemDelegate(new TMftColourDelegate(this));
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  clb = Named(new QListWidget(this), "clb");
  // Three checkable choices whose states become p.Cells in this order.
  for (const char* t : {"1st cluster", "Name", "Creation Date"}) {
    auto* it = new QListWidgetItem(t, clb);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
  }
  clb->setMaximumHeight(70);
  Edit_ColoringStartSector = Named(new QLineEdit(this), "Edit_ColoringStartSector");
  Edit_ColoringWidth = Named(new QLineEdit(this), "Edit_ColoringWidth");
  Label_CycleWidth = Named(new QLabel(this), "Label_CycleWidth");
  Button1 = Named(new QPushButton("&Reset", this), "Button1");
  Button_Close = Named(new QPushButton("&Close", this), "Button_Close");
  Button_Help = Named(new QPushButton("Help", this), "Button_Help");
  Button_Help->setEnabled(false);  // no help file on this platform
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  QAction* copy1 = PopupMenu1->addAction("Copy clicked cell");
  copy1->setObjectName("Copy1");
  QAction* copySel = PopupMenu1->addAction("Copy selected cell(s)");
  copySel->setObjectName("Copyselectedcells1");

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("From sector:", this));
  top->addWidget(Edit_FromSector);
  top->addWidget(Edit_NumSectors);
  top->addWidget(new QLabel("sectors", this));
  top->addWidget(Button_Start);
  top->addWidget(Button_Search);
  top->addWidget(Edit_MftWanted);
  top->addWidget(new QLabel("Mft records have been found", this));
  top->addWidget(Button_Continue);
  top->addStretch(1);
  top->addWidget(SpeedButton2);
  top->addWidget(SpeedButton1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(clb);
  auto* colouring = new QGridLayout;
  colouring->addWidget(new QLabel("Coloring start sector:", this), 0, 0);
  colouring->addWidget(Edit_ColoringStartSector, 0, 1);
  colouring->addWidget(new QLabel("Coloring width:", this), 1, 0);
  colouring->addWidget(Edit_ColoringWidth, 1, 1);
  colouring->addWidget(Label_CycleWidth, 2, 0, 1, 2);
  bottom->addLayout(colouring);
  bottom->addStretch(1);
  for (auto* b : {Button1, Button_Close, Button_Help}) bottom->addWidget(b, 0, Qt::AlignBottom);
  auto* col = new QVBoxLayout(this);
  col->addLayout(top);
  col->addWidget(Grid, 1);
  col->addLayout(bottom);
  col->addWidget(StatusBar1);
  resize(900, 600);

  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(Button_Search, &QPushButton::clicked, this, [this] { Button_SearchClick(); });
  connect(Button_Continue, &QPushButton::clicked, this, [this] { Button_ContinueClick(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { reject(); });
  connect(copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(copySel, &QAction::triggered, this, [this] { Copyselectedcells1Click(); });
  connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex ix = Grid->indexAt(pos);
    // Remembers the clicked cell for Copy1Click; a click outside any cell falls back to row 0,
    // column 0.
    LastRowClicked = ix.isValid() ? ix.row() : 0;
    LastColClicked = ix.isValid() ? ix.column() : 0;
    PopupMenu1->popup(Grid->viewport()->mapToGlobal(pos));
  });
  // Editing either colouring field refreshes the cycle-width label and repaints the grid so the
  // delegate recolours it.
  for (QLineEdit* e : {Edit_ColoringStartSector, Edit_ColoringWidth})
    connect(e, &QLineEdit::textChanged, this, [this] {
      Update_Cycle_Width();
      Grid->viewport()->update();
    });
  // Fills in the defaults; the colouring signals are already connected, so the label is set here
  // too.
  Button1Click();
  setMinimumWidth(Button_Continue->sizeHint().width() * 6 + SpeedButton1->sizeHint().width() + 30);
}

Tf_mftrep::~Tf_mftrep() = default;

void Tf_mftrep::reject() {
  // While a search runs, Esc is its cancel key and Close is no cancel button.
  if (!Running) QDialog::reject();
}

void Tf_mftrep::showEvent(QShowEvent* e) {
  // CurNoDrives may differ from when the label was last set, so it is refreshed on each show.
  Update_Cycle_Width();
  QDialog::showEvent(e);
}

// Both read the trimmed field text; anything that is not a number gives 0.
int64_t Tf_mftrep::Coloring_Start() const { return Number_Of(Edit_ColoringStartSector->text().trimmed()).value_or(0); }

int64_t Tf_mftrep::Coloring_Width() const { return Number_Of(Edit_ColoringWidth->text().trimmed()).value_or(0); }

void Tf_mftrep::Update_Cycle_Width() {
  // Cycle width is the colouring width times the member count: 128 with 4 members gives 512.
  Label_CycleWidth->setText("Cycle width: " + QString::number(Coloring_Width() * CurNoDrives));
}

void Tf_mftrep::Button1Click() {
  Edit_FromSector->setText("0");
  Edit_NumSectors->setText("50000");
  Edit_MftWanted->setText("100000");
  clb->item(0)->setCheckState(Qt::Checked);
  clb->item(1)->setCheckState(Qt::Checked);
  clb->item(2)->setCheckState(Qt::Unchecked);
  Edit_ColoringStartSector->setText("0");
  Edit_ColoringWidth->setText("128");
  ContinueSector = 0;
  Grid->clear();
  // One empty row remains after clearing.
  Grid->setRowCount(1);
  LastRowClicked = LastColClicked = 0;
  LastProcessMode = 0;
}

void Tf_mftrep::Set_Status(const std::string& text) { StatusBar1->showMessage(QString::fromStdString(text)); }

void Tf_mftrep::Search(int32_t mode) {
  // Events run during the search's polls, so a second click here must not start a nested search.
  if (Running) return;
  LastProcessMode = mode;
  const TCursorGuard cursor(TCursor::crHourGlass);
  // Column 0 holds sectors and there is one column per member, with the count clamped to
  // 0..kMaxRaidDrives.
  const int32_t n = std::clamp<int32_t>(CurNoDrives, 0, kMaxRaidDrives);
  Grid->clear();
  Grid->setColumnCount(n + 1);
  QStringList headers{""};
  std::vector<TLowLevelDrive*> members;
  for (int i = 1; i <= n; ++i) {
    TLowLevelDrive* d = CurDrives[i];
    members.push_back(d);
    // Members are taken from CurDrives[1..n]; an absent one is still passed as nullptr and headed
    // "missing".
    headers << (d ? QString::fromStdString(d->Info_Drive_Letter_Shortened()) : QString("missing"));
  }
  Grid->setHorizontalHeaderLabels(headers);
  Grid->setRowCount(0);
  TMftSearchParams p;
  p.Mode = mode;
  p.From = Str_To_Int64_Def0(Edit_FromSector->text().trimmed().toStdString());
  p.Count = Str_To_Int64_Def0(Edit_NumSectors->text().trimmed().toStdString());
  p.Wanted = Str_To_Int64_Def0(Edit_MftWanted->text().trimmed().toStdString());
  p.Cells = {clb->item(0)->checkState() == Qt::Checked, clb->item(1)->checkState() == Qt::Checked,
             clb->item(2)->checkState() == Qt::Checked};
  Wait_Esc_Released();
  Running = true;
  Button_Close->setAutoDefault(false);
  // The members may be closed or replaced while events run: the search then stops.
  const uint64_t generation = CurDrives.Generation();
  auto poll = [&](int64_t k, int64_t found) {
    // Returning true stops the search. A changed generation stops it at once; otherwise status and
    // Esc are checked only when Interval_Elapsed(1000) says so, and the generation is checked
    // again afterwards.
    if (CurDrives.Generation() != generation) return true;
    if (!Interval_Elapsed(1000)) return false;
    Set_Status(Mft_Progress_Text(p, k, found));
    return Esc_Pressed("", true) || CurDrives.Generation() != generation;
  };
  const TMftSearchResult r = Mft_Search(members, p, poll);
  const bool changed = CurDrives.Generation() != generation;
  // At least one row is kept even when nothing was found.
  Grid->setRowCount(std::max<int>(1, static_cast<int>(r.Rows.size())));
  for (int row = 0; row < static_cast<int>(r.Rows.size()); ++row) {
    const TMftRow& mr = r.Rows[size_t(row)];
    Grid->setItem(row, 0, new QTableWidgetItem(QString::number(mr.Sector)));
    for (size_t i = 0; i < mr.Cells.size(); ++i)
      if (!mr.Cells[i].empty()) Grid->setItem(row, int(i) + 1, new QTableWidgetItem(QString::fromStdString(mr.Cells[i])));
  }
  // Member columns share the viewport width equally, e.g. 800 pixels and 3 members give 200 each;
  // column 0 is then set to 76.
  const int width = std::max(1, Grid->viewport()->width() / (n + 1));
  for (int c = 1; c <= n; ++c) Grid->setColumnWidth(c, width);
  Grid->setColumnWidth(0, 76);
  // The last argument is the row count plus 1, at least 2: 10 rows pass 11 and 0 rows pass 2.
  std::string status = Mft_Finished_Text(p, r, std::max<int64_t>(int64_t(r.Rows.size()) + 1, 2));
  if (changed) status += " The members changed during the search; it was stopped.";
  Set_Status(status);
  // Continue starts from here.
  ContinueSector = r.Next;
  Running = false;
}

void Tf_mftrep::Button_ContinueClick() {
  // Only the From field is changed; the other fields are used as they stand.
  Edit_FromSector->setText(QString::number(ContinueSector));
  Search(LastProcessMode);
}

std::vector<std::optional<int64_t>> Tf_mftrep::Grid_Numbers() const {
  // Index i holds grid row i-1; a missing or non-numeric cell gives nullopt.
  std::vector<std::optional<int64_t>> nums{std::nullopt};  // the header row
  for (int r = 0; r < Grid->rowCount(); ++r) {
    const QTableWidgetItem* it = Grid->item(r, 0);
    nums.push_back(it ? Number_Of(it->text()) : std::nullopt);
  }
  return nums;
}

void Tf_mftrep::Select_Grid_Row(int32_t gridRow) {
  // Turns the 1-based row back into a grid row; 0 or less selects row 0.
  const int row = std::max(0, gridRow - 1);
  Grid->setCurrentCell(row, 0);
  Grid->scrollToItem(Grid->item(row, 0), QAbstractItemView::PositionAtCenter);
}

void Tf_mftrep::SpeedButton1Click() {
  // With no current row, currentRow() is -1, so selected is 0. The cycle is the same width the
  // label shows.
  const int32_t selected = Grid->currentRow() + 1;
  if (auto r = Mft_Cycle_Forward(Grid_Numbers(), selected, Coloring_Start(), Coloring_Width() * CurNoDrives))
    Select_Grid_Row(*r);
}

void Tf_mftrep::SpeedButton2Click() {
  const int32_t selected = Grid->currentRow() + 1;
  if (auto r = Mft_Cycle_Backward(Grid_Numbers(), selected, Coloring_Start(), Coloring_Width() * CurNoDrives))
    Select_Grid_Row(*r);
}

void Tf_mftrep::Copy1Click() {
  const QTableWidgetItem* it = Grid->item(LastRowClicked, LastColClicked);
  // A clicked cell without an item copies empty text.
  QApplication::clipboard()->setText(it ? it->text() : QString());
}

void Tf_mftrep::Copyselectedcells1Click() {
  const auto ranges = Grid->selectedRanges();
  if (ranges.isEmpty()) return;
  // Only the first range is copied, with cells joined by tabs and rows by newlines; missing items
  // give empty cells.
  const QTableWidgetSelectionRange& s = ranges.front();
  QStringList lines;
  for (int r = s.topRow(); r <= s.bottomRow(); ++r) {
    QStringList cells;
    for (int c = s.leftColumn(); c <= s.rightColumn(); ++c) {
      const QTableWidgetItem* it = Grid->item(r, c);
      cells << (it ? it->text() : QString());
    }
    lines << cells.join('\t');
  }
  QApplication::clipboard()->setText(lines.join('\n'));
}

// Returns the single window after passing it to To_Front.
Tf_mftrep* Show_Mft_Report() { return &To_Front(Window.Get()); }

Tf_mftrep* Mft_Report_Window() { return Window.Existing(); }

}  // namespace rq
