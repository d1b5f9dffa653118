/*
 * Builds the advanced XOR test dialog and drives it. Show_Adv_Xor_Test gets the single window
 * through a holder, loads block size, start sector and the open members from the RAID model, then
 * runs it modally. Calculate, or Return in the expression edit, evaluates one expression with
 * Calculate_XOR and appends the result to a read-only memo. Search walks every k-subset of d*d
 * slots, where d is the number of open members, and appends one line for each subset. Both first
 * refresh the member list and stop with a memo line when none is open. During a search, reject
 * only sets StopSearch, which the loop checks after each line.
 */
#include "shell/u_advxor_form.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "analysis/member_guard.h"
#include "analysis/process.h"
#include "analysis/u_advxor.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/main_names.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

// The window that Show_Adv_Xor_Test reuses on every call; Adv_Xor_Form reads it without creating
// it.
TOneWindow<Tf_advxor> Window;

}  // namespace

Tf_advxor::Tf_advxor(QWidget* parent) : QDialog(parent) {
  setObjectName("f_advxor");
  setWindowTitle("Advanced XOR Tests");
  auto* col = new QVBoxLayout(this);
  col->addWidget(new QLabel("Test any combination of blocks if they are in an XOR relation with each other,", this));
  col->addWidget(new QLabel("All drives of a RAID-5 must be present for this test to work.", this));
  Label_ValidDriveReferences = Named(new QLabel(this), "Label_ValidDriveReferences");
  Edit_StartSector = Named(new QLineEdit("0", this), "Edit_StartSector");
  Edit_BlockSize = Named(new QLineEdit("1", this), "Edit_BlockSize");
  // Only digits can be typed here, so the exit handlers never see a sign. An empty edit is still
  // possible; the handlers settle it and write back the value they keep.
  for (QLineEdit* e : {Edit_StartSector, Edit_BlockSize})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  auto* form = new QFormLayout;
  form->addRow("Valid drive references:", Label_ValidDriveReferences);
  form->addRow("Start sector:", Edit_StartSector);
  form->addRow("Blocksize (sectors):", Edit_BlockSize);
  col->addLayout(form);
  col->addWidget(new QLabel("XOR-ed blocks, e.g. 1:0,2:0,3:0 for block 0 of drives 1,2,3:", this));
  Edit_XORedBlocks = Named(new QLineEdit("1:0,2:0,3:0", this), "Edit_XORedBlocks");
  Button_Calculate = Named(new QPushButton("Calculate", this), "Button_Calculate");
  // Not auto-default, so Return in an edit presses no button. Return in the expression edit is
  // passed to Calculate by the event filter instead.
  Button_Calculate->setAutoDefault(false);
  auto* calc = new QHBoxLayout;
  calc->addWidget(Edit_XORedBlocks, 1);
  calc->addWidget(Button_Calculate);
  col->addLayout(calc);
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  col->addWidget(Memo1, 1);
  Edit_XorLength = Named(new QLineEdit(this), "Edit_XorLength");
  Button_Search = Named(new QPushButton("&Search", this), "Button_Search");
  Button_Cancel = Named(new QPushButton("&Cancel", this), "Button_Cancel");
  for (QPushButton* b : {Button_Search, Button_Cancel}) b->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("XOR length:", this));
  bottom->addWidget(Edit_XorLength);
  bottom->addStretch(1);
  bottom->addWidget(Button_Search);
  bottom->addWidget(Button_Cancel);
  col->addLayout(bottom);

  connect(Button_Calculate, &QPushButton::clicked, this, [this] { Button_CalculateClick(); });
  connect(Button_Search, &QPushButton::clicked, this, [this] { Button_SearchClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  // editingFinished comes on Return or on focus loss. The block-size edit is wired to
  // Edit_XORedBlocksExit, which is the handler that checks the block size.
  connect(Edit_BlockSize, &QLineEdit::editingFinished, this, [this] { Edit_XORedBlocksExit(); });
  connect(Edit_StartSector, &QLineEdit::editingFinished, this, [this] { Edit_StartSectorExit(); });
  // The filter is installed on the expression edit only.
  Edit_XORedBlocks->installEventFilter(this);
  PrepareForm(this);
  Memo1->clear();
}

Tf_advxor::~Tf_advxor() {
  // An edit that has the focus reports "editing finished" while the widgets are torn down, after
  // this part of the window is gone.
  for (QLineEdit* e : {Edit_BlockSize, Edit_StartSector}) e->disconnect(this);
}

bool Tf_advxor::eventFilter(QObject* o, QEvent* e) {
  // Return or Enter in the expression edit clicks Calculate and is consumed by returning true, so
  // the dialog's default-button handling never sees it.
  if (o == Edit_XORedBlocks && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Button_Calculate->click();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// The members fetched here fill the label of valid references. Their count becomes the default XOR
// length, for example 3 when three drives are open.
void Tf_advxor::Load_From_Model() {
  fBlockSize = CurBlockSize;
  fStartSector = CurRaidStart;
  Edit_BlockSize->setText(QString::number(fBlockSize));
  Edit_StartSector->setText(QString::number(fStartSector));
  fAvailableDrives = Available_Drives();
  Label_ValidDriveReferences->setText(QString::fromStdString(Drive_References(fAvailableDrives)));
  Edit_XorLength->setText(QString::number(fAvailableDrives.size()));
}

void Tf_advxor::Add_Line(const std::string& line) { Memo1->appendPlainText(QString::fromStdString(line)); }

bool Tf_advxor::Members_Present() {
  fAvailableDrives = Available_Drives();  // the members may have changed since the window opened
  if (!fAvailableDrives.empty()) return true;
  Ui().Beep();
  Add_Line("No drive is open.");
  return false;
}

void Tf_advxor::Edit_XORedBlocksExit() {
  const std::string t = Edit_BlockSize->text().trimmed().toStdString();
  // The value must be positive, fit in int32 and be a power of two. 8 is taken; 12, or 0 from
  // empty text, beeps. Either way the edit is rewritten from fBlockSize, so a rejected entry shows
  // the previous size again.
  const int64_t v = Str_To_Int64_Def0(t);
  if (v > 0 && v <= INT32_MAX && Is_Power_Of_Two(v)) {
    fBlockSize = static_cast<int32_t>(v);
  } else {
    Ui().Beep();
  }
  Edit_BlockSize->setText(QString::number(fBlockSize));
}

void Tf_advxor::Edit_StartSectorExit() {
  // A negative number clamps to 0, and the edit is rewritten so that it shows the value that will
  // be used.
  fStartSector = std::max<int64_t>(0, Str_To_Int64_Def0(Edit_StartSector->text().trimmed().toStdString()));
  Edit_StartSector->setText(QString::number(fStartSector));
}

void Tf_advxor::Button_CalculateClick() {
  if (!Members_Present()) return;
  const std::string expr = Edit_XORedBlocks->text().toStdString();
  // Errors from Calculate_XOR end up as a memo line with the expression, so one bad expression
  // does not stop the window.
  try {
    const TXorState r = Calculate_XOR(expr, {fBlockSize, fStartSector, fAvailableDrives});
    Add_Line(expr + "..." + Adv_Xor_Result_Text(r));
  } catch (const std::exception& e) {
    Add_Line(expr + "...Error: " + e.what());
  }
}

void Tf_advxor::Button_SearchClick() {
  // Searching blocks a second run from a click handled by processEvents inside the loop.
  if (Searching || !Members_Present()) return;
  const int64_t k = Str_To_Int64_Def0(Edit_XorLength->text().trimmed().toStdString());
  const int64_t d = static_cast<int64_t>(fAvailableDrives.size());
  // There are d*d slots, so with 3 drives the valid lengths are 1 to 9.
  if (k < 1 || k > d * d) {
    Ui().Beep();
    Add_Line(Format("The XOR length must lie between 1 and %d.", d * d));
    return;
  }
  // count is C(d*d, k). With 3 drives and k = 3 it is C(9,3) = 84, which runs without asking. With
  // 5 drives and k = 5 it is C(25,5) = 53130, which is above kAdvXorAskLines and below
  // kAdvXorMaxLines, so the user is asked first.
  const int64_t count = Binomial(d * d, k);
  if (count > kAdvXorMaxLines) {
    Message_Dlg(Format("The search would list %.0n combinations; at most %.0n can be listed.",
                       static_cast<double>(count), static_cast<double>(kAdvXorMaxLines)),
                mtWarning, Btn(mbOK));
    return;
  }
  if (count > kAdvXorAskLines &&
      Message_Dlg(Format("The search lists %.0n combinations. Continue?", static_cast<double>(count)), mtConfirmation,
                  Btns(mbYes, mbNo)) != mrYes)
    return;
  Searching = true;
  StopSearch = false;
  const TMemberScanGuard guard;
  // The parameters are taken once, so edits made while events are pumped do not change a running
  // search.
  const TAdvXorParams p{fBlockSize, fStartSector, fAvailableDrives};
  TSubsetWalker w(static_cast<int32_t>(d * d), static_cast<int32_t>(k));
  for (bool ok = w.First(); ok; ok = w.Next()) {
    std::string expr;
    // Subset_Line fills expr with the expression for the current subset; the returned line is the
    // text the memo shows for it.
    const std::string line = Subset_Line(w.Slots(), fAvailableDrives, expr);
    Add_Line(line + "   " + Adv_Xor_Result_Text(Calculate_XOR(expr, p)));
    // Esc is polled and events are pumped only when Interval_Elapsed reports. That pumping is what
    // lets Cancel reach reject and set StopSearch.
    if (Interval_Elapsed(100)) {
      if (Esc_Pressed()) StopSearch = true;
      QApplication::processEvents();
    }
    // The search also ends when the guard reports that the members changed during the walk.
    if (StopSearch || guard.Members_Changed()) {
      Add_Line("Search stopped.");
      break;
    }
  }
  Searching = false;
}

// reject is the path for both the Cancel button and Esc.
void Tf_advxor::reject() {
  if (Searching) {
    StopSearch = true;  // the search loop leaves first; the window stays
    return;
  }
  QDialog::reject();
}

void Show_Adv_Xor_Test(QWidget* parent) {
  // Get creates the window on the first call only. Later calls reload the model values, but the
  // memo keeps earlier lines, because it is cleared only in the constructor.
  Tf_advxor& w = Window.Get(parent);
  w.Load_From_Model();
  w.exec();
}

Tf_advxor* Adv_Xor_Form() { return Window.Existing(); }

}  // namespace rq
