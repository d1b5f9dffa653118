#pragma once
// The reusable destination frame of the imaging windows: the image file name (an editable box
// with the names used before), "Compressed", "Multi file" and the compression level. The name's
// extension decides which options show: ".imz" is LZ4 and has neither, ".imc" is compressed and
// shows the levels.
#include <QFrame>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QToolButton;

namespace rq {

class Tff_cto : public QFrame {
  Q_OBJECT
 public:
  explicit Tff_cto(QWidget* parent = nullptr);

  // The edit's text trimmed at both ends and expanded to a full path ("" for an empty edit).
  std::string Get_FileName() const;
  // The edit := AFileName expanded to a full path.
  void Set_FileName(const std::string& AFileName);
  bool Get_Compressed() const;
  void Set_Compressed(bool Compress);
  bool Get_Multifile() const;
  void Set_Multifile(bool Multi);
  // 2 for "Good", 3 for "Best", 1 otherwise ("Fast").
  uint8_t Get_CompressionEngine() const;
  // 2 selects "Good", 3 "Best", anything else "Fast".
  void Set_CompressionEngine(uint8_t ce);
  // The save dialog; True when a name was chosen (it goes into the edit).
  bool Lookup_File();
  // Shows the options the name's extension allows and ticks "Compressed" for ".imc".
  void ActionList1Update();
  // The user ticked or unticked "Compressed": the extension follows (".imc" / ".img"), except
  // that an LZ4 name keeps its ".imz".
  void CB_CompressedClick();

  QComboBox* Edit_Dest;
  QToolButton* Button1;
  QCheckBox* CB_Compressed;
  QCheckBox* CB_Multi;
  QRadioButton* RB_Fast;
  QRadioButton* RB_Good;
  QRadioButton* RB_Best;
};

}  // namespace rq
