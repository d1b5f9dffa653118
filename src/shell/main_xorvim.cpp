// The main window's "Create XOR VIM" action: the member rows in, the new file's row out.
#include <QLineEdit>

#include "shell/main.h"
#include "shell/vimwriter.h"

namespace rq {

namespace {

std::string Edit_Text(const QWidget& w, const QString& name) {
  const auto* e = w.findChild<QLineEdit*>(name);
  return e ? e->text().toStdString() : std::string();
}

}  // namespace

void TMainform::Action_CreateXORVIMExecute() {
  TXorVimRows rows;
  rows.NoDrives = Edit_Text(*this, "Edit_NoDrives");
  for (int i = 1; i <= 16; ++i) rows.Drives.push_back(Edit_Text(*this, "Edit_Drive" + QString::number(i)));
  rows.DestinationVImage = Edit_DestinationVImage->text().toStdString();
  const std::optional<TXorVimResult> r = Create_Xor_Vim(rows);
  if (!r || r->Row < 1) return;
  // Shown only: the name is stored with the others when the members are opened.
  if (auto* e = findChild<QLineEdit*>("Edit_Drive" + QString::number(r->Row)))
    e->setText(QString::fromStdString(r->FileName));
}

}  // namespace rq
