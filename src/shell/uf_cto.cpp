/*
 * Builds the destination frame of an imaging window: an editable name box with a lookup button,
 * "Compressed" and "Multi file" check boxes, and three radio buttons for the compression level.
 * Each edit of the name runs ActionList1Update, which shows or hides the options by the name's
 * extension. A user click on "Compressed" rewrites the extension, and that edit runs
 * ActionList1Update again, so the tick and the name stay in step. The lookup runs from the button
 * or from a right click on the box, and the name getters and setters pass through Full_Path.
 */
#include "shell/uf_cto.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>

#include "analysis/process_bindings.h"
#include "foundation/strutils.h"
#include "platform/uiservice.h"
#include "shell/main_names.h"
#include "shell/named.h"
#include "shell/outputfolder.h"

namespace rq {

namespace {

// An empty name stays empty. Otherwise the name is made absolute against the current directory and
// normalised, so "a/../b.img" becomes "<cwd>/b.img". If absolute() fails, the name comes back as
// given.
std::string Full_Path(const std::string& name) {
  if (name.empty()) return "";
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(name, ec);
  return ec ? name : p.lexically_normal().string();
}

}  // namespace

Tff_cto::Tff_cto(QWidget* parent) : QFrame(parent) {
  setObjectName("ff_cto1");
  Edit_Dest = Named(new QComboBox(this), "Edit_Dest");
  Edit_Dest->setEditable(true);
  Edit_Dest->setInsertPolicy(QComboBox::InsertAtTop);
  Edit_Dest->setContextMenuPolicy(Qt::CustomContextMenu);  // a right click looks the file up
  Button1 = Named(new QToolButton(this), "Button1");
  Button1->setText("...");
  Button1->setToolTip("Lookup");
  CB_Compressed = Named(new QCheckBox("Compressed", this), "CB_Compressed");
  CB_Multi = Named(new QCheckBox("Multi file", this), "CB_Multi");
  CB_Multi->setToolTip("Split large files into multiple segments");
  RB_Fast = Named(new QRadioButton("&Fast", this), "RB_Fast");
  RB_Good = Named(new QRadioButton("&Good (slow!)", this), "RB_Good");
  RB_Best = Named(new QRadioButton("&Best (fast && good)", this), "RB_Best");
  // With no radio button ticked, Get_CompressionEngine would still answer 1; this makes the screen
  // agree with that answer.
  RB_Fast->setChecked(true);

  auto* g = new QGridLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(Edit_Dest, 1);
  row->addWidget(Button1);
  g->addLayout(row, 0, 0, 1, 4);
  g->addWidget(CB_Compressed, 1, 0);
  g->addWidget(CB_Multi, 1, 1);
  auto* levels = new QHBoxLayout;
  levels->addWidget(RB_Fast);
  levels->addWidget(RB_Good);
  levels->addWidget(RB_Best);
  g->addLayout(levels, 2, 0, 1, 4);

  connect(Button1, &QToolButton::clicked, this, [this] { Lookup_File(); });
  connect(Edit_Dest, &QWidget::customContextMenuRequested, this, [this] { Lookup_File(); });
  connect(CB_Compressed, &QCheckBox::clicked, this, [this] { CB_CompressedClick(); });
  connect(Edit_Dest, &QComboBox::editTextChanged, this, [this] { ActionList1Update(); });
  // Runs once for the initial empty name. It has no ".imc", so "Compressed" starts unticked and
  // the levels start hidden.
  ActionList1Update();
}

std::string Tff_cto::Get_FileName() const {
  // The text is trimmed before it is expanded, so blanks around the name never end up inside the
  // path.
  return Full_Path(Trim(Edit_Dest->currentText().toStdString(), kBlanksTabs));
}

void Tff_cto::Set_FileName(const std::string& AFileName) {
  Edit_Dest->setEditText(QString::fromStdString(Full_Path(AFileName)));
}

bool Tff_cto::Get_Compressed() const { return CB_Compressed->isChecked(); }
void Tff_cto::Set_Compressed(bool Compress) { CB_Compressed->setChecked(Compress); }
bool Tff_cto::Get_Multifile() const { return CB_Multi->isChecked(); }
void Tff_cto::Set_Multifile(bool Multi) { CB_Multi->setChecked(Multi); }

uint8_t Tff_cto::Get_CompressionEngine() const {
  if (RB_Good->isChecked()) return 2;
  if (RB_Best->isChecked()) return 3;
  return 1;
}

void Tff_cto::Set_CompressionEngine(uint8_t ce) {
  (ce == 2 ? RB_Good : ce == 3 ? RB_Best : RB_Fast)->setChecked(true);
}

// ".imz" hides both check boxes. ".imc" ticks "Compressed" and shows the levels. Any other name
// unticks "Compressed" and hides the levels.
void Tff_cto::ActionList1Update() {
  const std::string name = Edit_Dest->currentText().toStdString();
  const bool lz4 = Has_Ext(name, ".imz"), squeezed = Has_Ext(name, ".imc");
  CB_Compressed->setVisible(!lz4);
  CB_Multi->setVisible(!lz4);
  // setChecked emits toggled, not clicked, so this never re-enters CB_CompressedClick.
  if (CB_Compressed->isChecked() != squeezed) CB_Compressed->setChecked(squeezed);
  RB_Fast->setVisible(squeezed);
  RB_Good->setVisible(squeezed);
  RB_Best->setVisible(squeezed);
}

// Example: "disk.img" ticked becomes "disk.imc". "disk.imc" unticked becomes "disk.img". An ".imz"
// name is left as it is.
void Tff_cto::CB_CompressedClick() {
  const std::string name = Edit_Dest->currentText().toStdString();
  std::string changed;
  if (CB_Compressed->isChecked()) changed = Change_File_Ext(name, ".imc");
  else if (!Has_Ext(name, ".imz")) changed = Change_File_Ext(name, ".img");
  else return;
  // The edit is written only on a real change, because each write fires editTextChanged and a new
  // ActionList1Update.
  if (changed != name) Edit_Dest->setEditText(QString::fromStdString(changed));
}

bool Tff_cto::Lookup_File() {
  FileDlgRequest r;
  r.Title = "Select a name for this image file";
  r.Filter = "Images (*.img);;Compressed images (*.imc);;LZ-compressed images (*.imz);;All files (*)";
  r.DefaultExt = "img";
  const std::string current = Trim(Edit_Dest->currentText().toStdString(), kBlanksTabs);
  r.InitialPath = Output_Proposal(Raid_Params().Names(), current, "Untitled.img");
  const std::optional<std::string> chosen = Ui().Save_File_Dlg(r);
  // A cancelled dialog leaves the edit untouched.
  if (!chosen) return false;
  Edit_Dest->setEditText(QString::fromStdString(*chosen));
  return true;
}

}  // namespace rq
