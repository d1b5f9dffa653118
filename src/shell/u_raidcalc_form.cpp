/*
 * Converts between a global sector of a RAID array and a member drive plus local sector, for
 * RAID-0, RAID-5, RAID-6 and HP RAID-5 with a parity rotation, in the direction that GlobalToLocal
 * picks. Every edit, rotation toggle and type click leads to Update_View. Update_View makes the
 * rotation buttons fit the type, remembers the drive count for each type and the last RAID-5/6
 * rotation, and then Show_Result runs the calculation functions on Params(). The link label flips
 * the direction, closes the dialog or starts Run_Mapping_Report. Run_Mapping_Report asks
 * Tf_getmapname for a file name and a sector range, then writes the mapping.
 */
#include "shell/u_raidcalc_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "foundation/errdef.h"
#include "shell/helpers_ui.h"

namespace rq {

namespace {

// Line edits always take the given text, so an empty text clears them. Other widgets keep their
// text when none is given.
template <typename W>
W* Named(W* w, const char* name, const QString& text = {}) {
  w->setObjectName(name);
  if constexpr (std::is_same_v<W, QLineEdit>) {
    w->setText(text);
  } else {
    if (!text.isEmpty()) w->setText(text);
  }
  return w;
}

// Surrounding spaces are ignored. Text that is not a number reads as 0, and ok is set to false.
int64_t Number(const QLineEdit* e, bool* ok = nullptr) { return e->text().trimmed().toLongLong(ok); }

// Writing only on a change leaves the edit alone when it already shows t, because
// QLineEdit::setText resets the cursor, the selection and the undo history.
void Set_Text(QLineEdit* e, const QString& t) {
  if (e->text() != t) e->setText(t);
}

}  // namespace

Tf_raidcalc::Tf_raidcalc(QWidget* parent) : QDialog(parent) {
  setObjectName("f_raidcalc");
  setWindowTitle("RAID Calculator - Convert Between Global And Local Sectors");
  Radio_RAID0 = Named(new QRadioButton(this), "Radio_RAID0", "RAID-0");
  Radio_RAID5 = Named(new QRadioButton(this), "Radio_RAID5", "RAID-5");
  Radio_RAID6 = Named(new QRadioButton(this), "Radio_RAID6", "RAID-6");
  Radio_RAID5HP = Named(new QRadioButton(this), "Radio_RAID5HP", "RAID-5 (HP)");
  Radio_RAID0->setToolTip("RAID-0 (Striping)");
  Radio_RAID5->setToolTip("RAID-5 (Striping with distributed parity)");
  Radio_RAID6->setToolTip("RAID-6 (Striping with 2 distributed parities)");
  Radio_RAID5HP->setToolTip("HP/Compaq Smartarray RAID-5 (Striping with delayed parity rotation)");
  Radio_RotNone = Named(new QRadioButton(this), "Radio_RotNone", "None");
  Radio_RotBackward = Named(new QRadioButton(this), "Radio_RotBackward", "Backward (aka left-asymmetric)");
  Radio_RotBackDyn = Named(new QRadioButton(this), "Radio_RotBackDyn", "Backw. dyn (aka left-symmetric)");
  Radio_RotForward = Named(new QRadioButton(this), "Radio_RotForward", "Forward (aka right-asymmetric)");
  Radio_RotForDyn = Named(new QRadioButton(this), "Radio_RotForDyn", "Forw. dyn (aka right-symmetric)");
  Edit_NoDrives = Named(new QLineEdit(this), "Edit_NoDrives", "3");
  Edit_StartSector = Named(new QLineEdit(this), "Edit_StartSector", "0");
  Edit_BlockSize = Named(new QLineEdit(this), "Edit_BlockSize", "128");
  Edit_NoDrives->setToolTip("Number of drives in array");
  Edit_StartSector->setToolTip("Start sector on individual drives");
  Edit_BlockSize->setToolTip("Block size");
  ASEdit_GlobalSector = Named(new QLineEdit(this), "ASEdit_GlobalSector", "0");
  ASEdit_LocalDrive = Named(new QLineEdit(this), "ASEdit_LocalDrive", "0");
  ASEdit_LocalSector = Named(new QLineEdit(this), "ASEdit_LocalSector", "0");
  ASEdit_LocalDrive->setToolTip("Drive number (1-based)");
  ASEdit_LocalSector->setToolTip("Local sector on individual drive");
  Button_Direction = Named(new QPushButton(this), "Button_Direction", ">>");
  HTMLabel_Info = Named(new QLabel(this), "HTMLabel_Info");
  HTMLabel_Position = Named(new QLabel(this), "HTMLabel_Position");
  HTMLabel1 = Named(new QLabel(this), "HTMLabel1",
                    "<a href=\"help\">Help</a> | Change <a href=\"dir\">direction</a> of calculator | Output "
                    "<a href=\"map\">mapping</a> to a text file | <a href=\"close\">Close</a> calculator");
  for (QLabel* l : {HTMLabel_Info, HTMLabel_Position, HTMLabel1}) l->setTextFormat(Qt::RichText);
  // The type and the rotation are two separate choices.
  auto* types = new QButtonGroup(this);
  for (QRadioButton* r : {Radio_RAID0, Radio_RAID5, Radio_RAID6, Radio_RAID5HP}) types->addButton(r);
  auto* rotations = new QButtonGroup(this);
  for (QRadioButton* r : {Radio_RotNone, Radio_RotBackward, Radio_RotBackDyn, Radio_RotForward, Radio_RotForDyn})
    rotations->addButton(r);
  Radio_RAID5->setChecked(true);
  Radio_RotBackward->setChecked(true);

  auto* grid = new QGridLayout(this);
  int row = 0;
  for (QRadioButton* w : {Radio_RAID0, Radio_RAID5, Radio_RAID6, Radio_RAID5HP}) grid->addWidget(w, row++, 0);
  // The rotation column has five rows against four for the types, so the captioned edits start at
  // row 5, below both columns.
  row = 0;
  for (QRadioButton* w : {Radio_RotNone, Radio_RotBackward, Radio_RotBackDyn, Radio_RotForward,
                     Radio_RotForDyn})
    grid->addWidget(w, row++, 1);
  const std::pair<const char*, QLineEdit*> edits[] = {
      {"#Drives:", Edit_NoDrives},         {"Start sector:", Edit_StartSector}, {"Block size in sectors:", Edit_BlockSize},
      {"Global sector on RAID:", ASEdit_GlobalSector}, {"Drive:", ASEdit_LocalDrive}, {"Sector:", ASEdit_LocalSector}};
  for (const auto& [caption, edit] : edits) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(edit, row++, 1);
  }
  grid->addWidget(Button_Direction, row++, 1);
  grid->addWidget(HTMLabel_Info, row++, 0, 1, 2);
  grid->addWidget(HTMLabel_Position, row++, 0, 1, 2);
  grid->addWidget(HTMLabel1, row++, 0, 1, 2);

  // Type buttons use clicked, which setChecked does not emit, so Select_Type runs only on a user's
  // choice. Rotation buttons use toggled, which also fires on programmatic changes and fires for
  // both the old and the new button. The updating_ guard absorbs those calls.
  for (QRadioButton* r : {Radio_RAID0, Radio_RAID5, Radio_RAID6, Radio_RAID5HP})
    connect(r, &QRadioButton::clicked, this, [this, r] { Select_Type(r); });
  for (QRadioButton* r : {Radio_RotNone, Radio_RotBackward, Radio_RotBackDyn, Radio_RotForward, Radio_RotForDyn})
    connect(r, &QRadioButton::toggled, this, [this] { Update_View(); });
  for (QLineEdit* e : {Edit_NoDrives, Edit_StartSector, Edit_BlockSize, ASEdit_GlobalSector, ASEdit_LocalDrive,
                       ASEdit_LocalSector})
    connect(e, &QLineEdit::textChanged, this, [this] { Update_View(); });
  connect(Button_Direction, &QPushButton::clicked, this, [this] { Flip_Direction(); });
  connect(HTMLabel1, &QLabel::linkActivated, this, [this](const QString& a) { Link(a); });
  Update_View();
}

TRaidCalcParams Tf_raidcalc::Params() const {
  TRaidCalcParams p;
  // HP RAID-5 is computed as RAID-5 with the HP flag set.
  p.RaidType = Radio_RAID0->isChecked() ? kCalcRaid0 : Radio_RAID6->isChecked() ? kCalcRaid6 : kCalcRaid5;
  p.HP = Radio_RAID5HP->isChecked();
  // Negative counts become 0, and counts too large for int32 become INT32_MAX.
  p.NoDrives = static_cast<int32_t>(std::clamp<int64_t>(Number(Edit_NoDrives), 0, INT32_MAX));
  p.BlockSize = static_cast<int32_t>(std::clamp<int64_t>(Number(Edit_BlockSize), 0, INT32_MAX));
  p.StartSector = Number(Edit_StartSector);
  // Each rotation code is looked up through Rotation_Button, and the checked button's code is
  // taken. If none is checked, Backward stays.
  p.Rotation = rcBackward;
  for (int32_t c = rcNone; c <= rcForDyn; ++c)
    if (Rotation_Button(c)->isChecked()) p.Rotation = c;
  return p;
}

QRadioButton* Tf_raidcalc::Rotation_Button(int32_t code) const {
  QRadioButton* const b[] = {Radio_RotNone, Radio_RotBackward, Radio_RotBackDyn, Radio_RotForward, Radio_RotForDyn};
  // Codes outside 0..4 are clamped to the nearest end, so the lookup never leaves the array.
  return b[std::clamp(code, 0, 4)];
}

// Returns a reference, so that Update_View can store into the slot and Select_Type can read from
// it. Any button other than RAID-0, RAID-6 and HP maps to the RAID-5 slot.
int32_t& Tf_raidcalc::Last_Count(QRadioButton* type) {
  if (type == Radio_RAID0) return LastRAID0NumDrives;
  if (type == Radio_RAID6) return LastRAID6NumDrives;
  if (type == Radio_RAID5HP) return LastRAID5HPNumDrives;
  return LastRAID5NumDrives;
}

void Tf_raidcalc::Select_Type(QRadioButton* button) {
  button->setChecked(true);
  // The remembered count is raised to the type's minimum: 2 for RAID-0, 4 for RAID-6 and 3
  // otherwise. For example, a remembered 3 becomes 4 for RAID-6. Type buttons have no toggled
  // handler, so the old count is never stored under the new type before this.
  const int32_t least = button == Radio_RAID0 ? 2 : button == Radio_RAID6 ? 4 : 3;
  Edit_NoDrives->setText(QString::number(std::max(Last_Count(button), least)));
  if (button == Radio_RAID5 || button == Radio_RAID6) Rotation_Button(LastRAID56Rotation)->setChecked(true);
  // A block size below 512, including a non-numeric one that reads as 0, is set to 512 for HP.
  if (button == Radio_RAID5HP && Number(Edit_BlockSize) < 512) Edit_BlockSize->setText("512");
  Update_View();
}

void Tf_raidcalc::Flip_Direction() {
  GlobalToLocal = !GlobalToLocal;
  Update_View();
}

void Tf_raidcalc::Link(const QString& address) {
  if (address == "dir") Flip_Direction();
  if (address == "close") close();
  if (address == "map") {
    try {
      Run_Mapping_Report(this, Params());
    } catch (const std::exception& e) {  // a slot must not throw: the central handler shows it
      Handle_Error(e, "", Btn(mbOK));
    }
  }
  // "help": there is no help file on this platform.
}

void Tf_raidcalc::Update_View() {
  // The setChecked and Set_Text calls below emit signals that would re-enter this method. The
  // guard makes those nested calls return at once.
  if (updating_) return;
  updating_ = true;
  Button_Direction->setText(GlobalToLocal ? ">>" : "<<");
  // Only the input side of the current direction is editable.
  ASEdit_GlobalSector->setReadOnly(!GlobalToLocal);
  ASEdit_LocalDrive->setReadOnly(GlobalToLocal);
  ASEdit_LocalSector->setReadOnly(GlobalToLocal);
  const bool raid0 = Radio_RAID0->isChecked(), hp = Radio_RAID5HP->isChecked();
  // RAID-0 allows only None, HP allows only Backward, and RAID-5/6 allow every rotation except
  // None.
  Radio_RotNone->setEnabled(raid0);
  for (QRadioButton* r : {Radio_RotBackward, Radio_RotBackDyn, Radio_RotForward, Radio_RotForDyn}) r->setEnabled(!raid0 && (!hp || r == Radio_RotBackward));
  if (raid0) Radio_RotNone->setChecked(true);
  if (hp) Radio_RotBackward->setChecked(true);
  // When leaving RAID-0, the None choice is replaced by the rotation last used with RAID-5/6.
  if (!raid0 && !hp && Radio_RotNone->isChecked()) Rotation_Button(LastRAID56Rotation)->setChecked(true);
  TRaidCalcParams p = Params();
  // The rotation is remembered only for RAID-5/6, so RAID-0's forced None and HP's forced Backward
  // never overwrite it.
  if (!raid0 && !hp) LastRAID56Rotation = p.Rotation;
  for (QRadioButton* r : {Radio_RAID0, Radio_RAID5, Radio_RAID6, Radio_RAID5HP})
    if (r->isChecked()) Last_Count(r) = p.NoDrives;
  Show_Result(p);
  updating_ = false;
}

void Tf_raidcalc::Show_Result(const TRaidCalcParams& p) {
  // C is the number of stripes per rotation cycle, and D is the number of data drives, that is the
  // drives minus the parity count. The stripe info is shown only for valid parameters.
  const bool valid = Calc_Params_Valid(p.RaidType, p.HP, p.NoDrives, p.BlockSize);
  const int64_t C = Calc_Stripes_Per_Cycle(p.RaidType, p.NoDrives);
  const int64_t D = p.NoDrives - Calc_Parity_Count(p.RaidType);
  const QString info = valid ? QString::fromStdString(Stripe_Info(C, p.NoDrives, D, p.BlockSize)) : QString();
  // LastInfo and LastPosition cache the shown rich text, so the labels are set only when it
  // changes.
  if (info != LastInfo) HTMLabel_Info->setText(LastInfo = info);
  // A global sector of -1 means no position line is shown.
  int64_t global = -1;
  if (GlobalToLocal) {
    global = Number(ASEdit_GlobalSector);
    int32_t member = -1;
    int64_t local = -1;
    if (Global_To_Local(p.RaidType, p.HP, p.NoDrives, global, p.BlockSize, p.Rotation, member, local)) {
      // The member is 0-based but shown 1-based, and the local offset is shifted by StartSector.
      // For example, member 0 with local 100 and start 2048 shows drive 1 and sector 2148.
      Set_Text(ASEdit_LocalDrive, QString::number(member + 1));
      Set_Text(ASEdit_LocalSector, QString::number(p.StartSector + local));
    } else {
      // On failure, the drive box shows kCalcInvalidParams and the sector box is cleared.
      Set_Text(ASEdit_LocalDrive, kCalcInvalidParams);
      Set_Text(ASEdit_LocalSector, QString());
    }
  } else {
    std::string status;
    // The drive box is 1-based. Its value minus 1 is clamped to at least -1, so 0, an empty box or
    // text that is not a number all give -1. The sector is made relative to StartSector, so 2148
    // with start 2048 gives 100.
    const int32_t member = static_cast<int32_t>(std::clamp<int64_t>(Number(ASEdit_LocalDrive) - 1, -1, INT32_MAX));
    if (Local_To_Global(p.RaidType, p.HP, p.NoDrives, member, Number(ASEdit_LocalSector) - p.StartSector,
                        p.BlockSize, p.Rotation, global, status)) {
      Set_Text(ASEdit_GlobalSector, QString::number(global));
    } else {
      // On failure, the status text from Local_To_Global takes the place of the number.
      Set_Text(ASEdit_GlobalSector, QString::fromStdString(status));
    }
  }
  // The position is shown only for valid parameters and a non-negative global sector. A negative
  // number typed into the global box therefore hides it.
  const QString pos = valid && global >= 0 ? QString::fromStdString(Position_Info(global, D, C, p.BlockSize)) : QString();
  if (pos != LastPosition) HTMLabel_Position->setText(LastPosition = pos);
}

Tf_getmapname::Tf_getmapname(QWidget* parent) : QDialog(parent) {
  setObjectName("f_getmapname");
  setWindowTitle("Output Mapping To A Text File");
  // Defaults: the file raid-mapping.txt, global sectors 0 to 10000, and open the file afterwards.
  AdvFileNameEdit1 = Named(new QLineEdit(this), "AdvFileNameEdit1", "raid-mapping.txt");
  Edit_FromSector = Named(new QLineEdit(this), "Edit_FromSector", "0");
  Edit_ToSector = Named(new QLineEdit(this), "Edit_ToSector", "10000");
  CB_Open = Named(new QCheckBox(this), "CB_Open", "Open mapping files when completed");
  CB_Open->setChecked(true);
  auto* ok = Named(new QPushButton(this), "Button_Ok", "&Ok");
  auto* cancel = Named(new QPushButton(this), "Button_Cancel", "&Cancel");
  auto* v = new QVBoxLayout(this);
  v->addWidget(AdvFileNameEdit1);
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel("Map global sectors", this));
  range->addWidget(Edit_FromSector);
  range->addWidget(new QLabel("to", this));
  range->addWidget(Edit_ToSector);
  v->addLayout(range);
  v->addWidget(CB_Open);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Run_Mapping_Report(QWidget* parent, const TRaidCalcParams& p) {
  Tf_getmapname dlg(parent);
  // Cancel returns without writing anything.
  if (dlg.exec() != QDialog::Accepted) return;
  bool okF = false, okT = false;
  const int64_t first = Number(dlg.Edit_FromSector, &okF), last = Number(dlg.Edit_ToSector, &okT);
  // Both range ends must parse as numbers. The EConvertError goes to Link's handler.
  if (!okF || !okT) throw EConvertError("Invalid sector number");
  const std::string name = dlg.AdvFileNameEdit1->text().trimmed().toStdString();
  Write_Mapping_Report(p, name, first, last);
  // The file is opened through a local-file URL only after Write_Mapping_Report returns.
  if (dlg.CB_Open->isChecked()) Open_Url_For_User(QUrl::fromLocalFile(QString::fromStdString(name)));
}

}  // namespace rq
