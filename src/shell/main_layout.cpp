// The main window's panels of steps 1 to 4 and 6 and the sixteen member rows.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "shell/elidedlabel.h"
#include "shell/main.h"
#include "shell/named.h"

namespace rq {

namespace {

// Joins the lines with '\n' into one tooltip text, e.g. {"a", "b"} gives "a\nb". Any trailing
// space in a line is kept as written.
QString Hint(std::initializer_list<const char*> lines) {
  QStringList l;
  for (const char* s : lines) l << s;
  return l.join('\n');
}

// Word wrap lets a long guide break across lines inside its panel instead of widening the column
// that holds it.
QLabel* Guide(const char* text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

// A step panel: its step label on top, the guide caption below it.
QFrame* Step_Panel(QLabel*& stepLabel, int step, const char* caption, const char* guide, const QString& hint) {
  // Child names carry the step number. Step 4 gives "Panel_Step4", "Label_Step4" and
  // "Label_Guide4", and Build_Analyze_Panel looks up "Label_Guide4" by name, so a change to this
  // naming breaks that lookup.
  auto* panel = Named(new QFrame, "Panel_Step" + std::to_string(step));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(6, 4, 6, 6);
  col->setSpacing(4);
  // stepLabel is a reference to the caller's slot (Label_Step[step]), so the form keeps the label.
  // Auto-fill makes the label paint its palette background, so a background colour set on it
  // shows.
  stepLabel = Named(new QLabel(caption, panel), "Label_Step" + std::to_string(step));
  stepLabel->setAutoFillBackground(true);
  QFont f = stepLabel->font();
  f.setBold(true);
  stepLabel->setFont(f);
  stepLabel->setToolTip(hint);
  col->addWidget(stepLabel);
  col->addWidget(Named(Guide(guide), "Label_Guide" + std::to_string(step)));
  return panel;
}

// The columns of the row grid and of its header: label, name, button, size.
void Set_Row_Columns(QGridLayout* g) {
  // The header grid and the row grid both call this, so their columns line up. Column 1 alone
  // stretches. Column 2's minimum of 23 holds the 21-pixel "..." button.
  g->setColumnMinimumWidth(0, 60);
  g->setColumnStretch(1, 1);
  g->setColumnMinimumWidth(2, 23);
  g->setColumnMinimumWidth(3, 110);
  g->setContentsMargins(0, 0, 0, 0);
  g->setVerticalSpacing(0);
}

// At this minimum row height, the fixed height of 400 set at the end of Build_Member_Rows holds
// 400 / 25 = 16 rows.
constexpr int kRowHeight = 25;

}  // namespace

// Both columns get stretch 1, so each takes half the width.
QWidget* TMainform::Build_Step_Panels() {
  auto* w = new QWidget;
  auto* cols = new QHBoxLayout(w);
  cols->setContentsMargins(0, 0, 0, 0);
  // Every control keeps its readable size down to a window of 800x560: the member rows scroll, so
  // the left column gives way; the right column's panels keep their places (the stretch at its
  // foot takes what is left), so a click aimed at Copy lands on it whatever the texts say.
  auto* left = new QVBoxLayout;
  left->addWidget(Build_Define_Panel());
  // Stretch 1 makes the list panel alone take the left column's spare height. It is also the panel
  // that shrinks first when the window gets smaller.
  left->addWidget(Build_List_Panel(), 1);
  left->addWidget(Build_Open_Panel());
  left->addWidget(Build_View_Panel());
  auto* right = new QVBoxLayout;
  right->addWidget(Build_Analyze_Panel());
  right->addWidget(Build_Destination_Panel());
  right->addStretch(1);
  cols->addLayout(left, 1);
  cols->addLayout(right, 1);
  return w;
}

QWidget* TMainform::Build_Define_Panel() {
  QFrame* p = Step_Panel(Label_Step[1], 1, " 1. Define",
                         "Select the RAID type and the number of its drives, including parity.",
                         Hint({"Define the RAID. ", "Select RAID-0 for a striped set without parity.",
                               "Select RAID-5 for a redundant array with one parity drive.",
                               "Set the number of drives to the total number of individual",
                               "drives in the array. For a RAID-5, the total number includes",
                               "the parity drive, even if one drive out of the array is missing."}));
  auto* row = new QHBoxLayout;
  // The item order sets the indices: 0 is RAID-5 and 1 is RAID-0.
  CB_RaidType = Named(new QComboBox(p), "CB_RaidType");
  CB_RaidType->addItems({"RAID-5", "RAID-0 (Striping)"});
  CB_RaidType->setToolTip(Hint({"Select RAID-0 for a striped set without parity.",
                                "Select RAID-5 for a redundant array with one parity drive."}));
  auto* typeLabel = new QLabel("RAID type:", p);
  typeLabel->setBuddy(CB_RaidType);
  // Starts at "3", and the width is capped at 50 pixels because only a short count is typed here.
  Edit_NoDrives = Named(new QLineEdit("3", p), "Edit_NoDrives");
  Edit_NoDrives->setMaximumWidth(50);
  Edit_NoDrives->setToolTip(Hint({"Set to total number of drives in RAID,", "including parity. For a RAID-5, this",
                                  "includes the parity drive, even if", "one drive is missing."}));
  auto* countLabel = Named(new QLabel("# Drives:", p), "Label_NoDrives");
  countLabel->setToolTip("Total number of drives in RAID");
  row->addWidget(typeLabel);
  row->addWidget(CB_RaidType);
  row->addSpacing(20);
  row->addWidget(countLabel);
  row->addWidget(Edit_NoDrives);
  row->addStretch(1);
  // The cast relies on Step_Panel having set a QVBoxLayout on the panel, so p->layout() is that
  // column.
  static_cast<QVBoxLayout*>(p->layout())->addLayout(row);
  return p;
}

QWidget* TMainform::Build_List_Panel() {
  QFrame* p = Step_Panel(Label_Step[2], 2, " 2. List", "Name the drives or images that constitute the RAID.",
                         Hint({"List the individual drives that constitute the RAID. ",
                               "If you have images of the drives, you can use those, ", "or a mix, as well. ",
                               "For a RAID-5, if one drive is missing, just leave ", "one field empty."}));
  // The header sits outside the scroll area, so it stays in place while the member rows scroll
  // beneath it. No header is placed in column 2, the button column.
  GridPanel_Client_Top2 = Named(new QWidget(p), "GridPanel_Client_Top2");
  auto* head = new QGridLayout(GridPanel_Client_Top2);
  Set_Row_Columns(head);
  head->addWidget(new QLabel("Drive #"), 0, 0);
  head->addWidget(new QLabel("Name"), 0, 1);
  head->addWidget(new QLabel("# Sectors"), 0, 3, Qt::AlignRight);
  // A resizable widget makes the row grid follow the viewport's width, so column 1's stretch fills
  // it.
  ScrollBox_Drives = Named(new QScrollArea(p), "ScrollBox_Drives");
  ScrollBox_Drives->setWidgetResizable(true);
  ScrollBox_Drives->setFrameShape(QFrame::NoFrame);
  GridPanel_Drives = Named(new QWidget, "GridPanel_Drives");
  // Build_Member_Rows must run after GridPanel_Drives is created, because it puts its grid layout
  // on that widget.
  Build_Member_Rows();
  ScrollBox_Drives->setWidget(GridPanel_Drives);
  ScrollBox_Drives->viewport()->installEventFilter(this);  // the wheel moves one row a notch
  auto* col = static_cast<QVBoxLayout*>(p->layout());
  col->addWidget(GridPanel_Client_Top2);
  col->addWidget(ScrollBox_Drives, 1);
  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  return p;
}

void TMainform::Build_Member_Rows() {
  // The arrays are indexed from 1 to kMaxRaidDrives, while grid rows start at 0. Drive i therefore
  // sits in grid row i - 1, e.g. "Drive3:" in row 2.
  auto* g = new QGridLayout(GridPanel_Drives);
  Set_Row_Columns(g);  // the rows line up with the header
  for (int i = 1; i <= kMaxRaidDrives; ++i) {
    const std::string n = std::to_string(i);
    auto* label = Named(new QLabel(QString::fromStdString("Drive" + n + ":")), "Label_Drive" + n);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Edit_Drive[i] = Named(new QLineEdit, "Edit_Drive" + n);
    Edit_Drive[i]->setContentsMargins(0, 1, 0, 1);
    // A row the user types names whatever disk its number names now: the disk picked for it
    // earlier is forgotten, and the one the next open finds is remembered.
    connect(Edit_Drive[i], &QLineEdit::textEdited, this, [i] { Remember_Member_Disk(i, "", ""); });
    SpeedButton_Drive[i] = Named(new QToolButton, "SpeedButton_Drive" + n);
    SpeedButton_Drive[i]->setText("...");
    SpeedButton_Drive[i]->setFixedSize(21, 21);
    // Each row reads "(closed)" until something sets its size text.
    Label_Size[i] = Named(new QLabel("(closed)"), "Label_Size" + n);
    Label_Size[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(label, i - 1, 0);
    g->addWidget(Edit_Drive[i], i - 1, 1);
    g->addWidget(SpeedButton_Drive[i], i - 1, 2);
    g->addWidget(Label_Size[i], i - 1, 3);
    g->setRowMinimumHeight(i - 1, kRowHeight);
  }
  // The fixed height keeps the grid from shrinking to the viewport, so the scroll area scrolls
  // through the rows instead of squeezing them.
  GridPanel_Drives->setFixedHeight(400);
}

QWidget* TMainform::Build_Open_Panel() {
  QFrame* p = Step_Panel(Label_Step[3], 3, " 3. Open", "Click on \"Open drives\" to access the RAID.",
                         "Open the drives to allow access to the listed drives and images.");
  // The actions and the buttons are separate objects. The buttons only copy the actions' tooltips,
  // and none of their signals is connected in this function.
  Action_OpenDrives = Named(new QAction("&Open drives", this), "Action_OpenDrives");
  Action_OpenDrives->setToolTip("Open above listed drives for access");
  Action_CloseDrives = Named(new QAction("&Close drives", this), "Action_CloseDrives");
  Action_CloseDrives->setToolTip("Close all open drives");
  Button_Open = Named(new QPushButton("&Open drives", p), "Button_Open");
  Button_Open->setToolTip(Action_OpenDrives->toolTip());
  Button_Close = Named(new QPushButton("&Close drives", p), "Button_Close");
  Button_Close->setToolTip(Action_CloseDrives->toolTip());
  // The label gets the row's stretch at 517, so a long total is elided rather than widening the
  // panel.
  Label_TotalSectors = Named(new TElidedLabel("n/a", p), "Label_TotalSectors");
  auto* row = new QHBoxLayout;
  row->addWidget(Button_Open);
  row->addWidget(Button_Close);
  row->addStretch(1);
  auto* total = new QHBoxLayout;
  total->addWidget(new QLabel("Total sectors available in RAID:", p));
  total->addWidget(Label_TotalSectors, 1);
  auto* col = static_cast<QVBoxLayout*>(p->layout());
  col->addLayout(row);
  col->addLayout(total);
  return p;
}

QWidget* TMainform::Build_Analyze_Panel() {
  QFrame* p = Step_Panel(Label_Step[4], 4, " 4. Analyze", "Click \"Analyze\" to find the RAID parameters.",
                         Hint({"Analyze the chosen drives for the RAID parameters, ",
                               "such as drive order, start sector, parity rotation, ", "and block size."}));
  // The guide says why Analyze is disabled; its two lines of room stay whatever it says.
  if (auto* guide = p->findChild<QLabel*>("Label_Guide4")) {
    // With the Ignored horizontal policy, the guide's text never sets the column's width. The
    // height is fixed at two line spacings plus 2 pixels, e.g. 2 * 16 + 2 = 34 for a 16-pixel line
    // spacing.
    guide->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    guide->setFixedHeight(2 * guide->fontMetrics().lineSpacing() + 2);
  }
  Button_Analyze = Named(new QPushButton("&Analyze", p), "Button_Analyze");
  Button_Analyze->setToolTip("Start the analysis now");
  // Both the button and the action start disabled, and nothing in this function enables them.
  Button_Analyze->setEnabled(false);
  Action_Analyze = Named(new QAction("&Analyze", this), "Action_Analyze");
  Action_Analyze->setEnabled(false);
  Edit_RaidStart = Named(new QLineEdit("0", p), "Edit_RaidStart");
  // The width fits eleven digits plus 16 pixels for the edit's frame and margins. The same rule
  // sizes the block-size edit at 551 for "13107200".
  Edit_RaidStart->setMinimumWidth(Edit_RaidStart->fontMetrics().horizontalAdvance("99999999999") + 16);
  Edit_RaidStart->setToolTip(Hint({"Start sector, 0 for most hardware RAIDs, ", "63 for Windows software RAIDs,",
                                   "partition start for other software RAIDs."}));
  Label_ParityRotation = Named(new QLabel("Parity rotation:", p), "Label_ParityRotation");
  CB_ParityRotation = Named(new QComboBox(p), "CB_ParityRotation");
  // The item order sets the indices: 0 is Forward, 1 is Backward and 2 is Backward (dyn. disk).
  // The tooltip also names a Forward (dyn. disk) choice that is not among the items.
  CB_ParityRotation->addItems({"Forward (1-2-3)", "Backward (3-2-1)", "Backward (dyn. disk)"});
  CB_ParityRotation->setToolTip(
      Hint({"Parity rotation for RAID-0 is None.", "Parity rotation for RAID-5 can be",
            "- Backward, a.k.a. left-asymmetric, (3-2-1)", "- Backward (dyn. disk), a.k.a. left-symmetric",
            "- Forward, a.k.a. right-asymmetric", "- Forward (dyn. disk), a.k.a. right-symmetric"}));
  Edit_BlockSize = Named(new QLineEdit("16", p), "Edit_BlockSize");
  Edit_BlockSize->setToolTip("Size of a contiguous data block");
  Edit_BlockSize->setMinimumWidth(Edit_BlockSize->fontMetrics().horizontalAdvance("13107200") + 16);
  Label_BlockSize = Named(new QLabel("sectors", p), "Label_BlockSize");
  auto* grid = new QGridLayout;
  // The button spans all three columns but stays left-aligned, so it keeps its natural width.
  grid->addWidget(Button_Analyze, 0, 0, 1, 3, Qt::AlignLeft);
  auto* startLabel = new QLabel("Start sector on individual drives:", p);
  startLabel->setBuddy(Edit_RaidStart);
  grid->addWidget(startLabel, 1, 0);
  grid->addWidget(Edit_RaidStart, 1, 1);
  Label_ParityRotation->setBuddy(CB_ParityRotation);
  grid->addWidget(Label_ParityRotation, 2, 0);
  grid->addWidget(CB_ParityRotation, 2, 1, 1, 2);  // beside the unit column too: the window stays narrow
  auto* blockLabel = new QLabel("Block size:", p);
  blockLabel->setBuddy(Edit_BlockSize);
  grid->addWidget(blockLabel, 3, 0);
  grid->addWidget(Edit_BlockSize, 3, 1);
  grid->addWidget(Label_BlockSize, 3, 2);
  static_cast<QVBoxLayout*>(p->layout())->addLayout(grid);
  return p;
}

QWidget* TMainform::Build_View_Panel() {
  QFrame* p = Step_Panel(Label_Step[6], 6, " 6. View", "View files on the reconstructed RAID image.",
                         "View or access the above created RAID with the applications below");
  auto* col = static_cast<QVBoxLayout*>(p->layout());
  Label_OpenOptions = Named(new TElidedLabel(p), "Label_OpenOptions");
  Label_OpenOptions->setTextFormat(Qt::PlainText);  // a file name is shown as it is
  HTMLabel_OpenOptions = Named(new QLabel(p), "HTMLabel_OpenOptions");
  // Rich text with link interaction makes a clicked anchor emit linkActivated with the link's
  // target.
  HTMLabel_OpenOptions->setTextFormat(Qt::RichText);
  HTMLabel_OpenOptions->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(HTMLabel_OpenOptions, &QLabel::linkActivated, this, [this](const QString& anchor) {
    // The anchor is captured by value, so the inner lambda holds its own copy of the target text,
    // converted to std::string for HTMLabel_OpenOptionsAnchorClick.
    Run_Guarded([this, anchor] { HTMLabel_OpenOptionsAnchorClick(anchor.toStdString()); });
  });
  col->addWidget(Label_OpenOptions);
  col->addWidget(HTMLabel_OpenOptions);
  return p;
}

}  // namespace rq
