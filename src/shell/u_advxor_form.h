#pragma once
// The advanced parity test window: a thin form over analysis/u_advxor.
#include <QDialog>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace rq {

// Above this many combinations the search asks first; above kAdvXorMaxLines it is refused.
inline constexpr int64_t kAdvXorAskLines = 10000;
inline constexpr int64_t kAdvXorMaxLines = 1000000;

class Tf_advxor : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_advxor(QWidget* parent = nullptr);
  ~Tf_advxor() override;

  // Takes block size, start sector and the present members from the RAID model.
  void Load_From_Model();
  // Adds "<expression>...<result>" (or an error line) to the memo.
  void Button_CalculateClick();
  // Lists every combination of the XOR length among the first blocks; asks above kAdvXorAskLines,
  // refuses above kAdvXorMaxLines, stops on Esc or Cancel.
  void Button_SearchClick();
  // The block-size edit's exit: a number that is a power of two is taken, anything else beeps and
  // shows the previous size.
  void Edit_XORedBlocksExit();
  void Edit_StartSectorExit();

  int32_t fBlockSize = 1;
  int64_t fStartSector = 0;
  std::vector<int32_t> fAvailableDrives;

  QLabel* Label_ValidDriveReferences;
  QLineEdit *Edit_StartSector, *Edit_BlockSize, *Edit_XORedBlocks, *Edit_XorLength;
  QPushButton *Button_Calculate, *Button_Search, *Button_Cancel;
  QPlainTextEdit* Memo1;

 protected:
  void reject() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Add_Line(const std::string& line);
  // False (after a memo line) when no member is open.
  bool Members_Present();
  bool Searching = false;
  bool StopSearch = false;
};

// Creates the window on first use, loads the model's values and shows it modally.
void Show_Adv_Xor_Test(QWidget* parent = nullptr);
// The window once created (for tests), else nullptr.
Tf_advxor* Adv_Xor_Form();

}  // namespace rq
