#pragma once
// "Create an Image File": the Tools menu's image of one drive (or of the sector window it
// reports) into a raw, compressed or LZ4 image file, with the drive copy window showing the
// progress and an end status that tells what really happened.
#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace rq {

class TDriveList;
class TLowLevelDrive;
class Tff_cto;
class Tf_fcopy;

class Tf_creimg2 : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_creimg2(QWidget* parent = nullptr);

  // The Tools entry: the window (created when there is none) lists the drives of DriveList,
  // Source preselected, runs modally and, with FreeAfter, is freed afterwards so that the next
  // call shows a fresh one. Answers True.
  static bool Show_Create_Image(TDriveList* ADriveList, TLowLevelDrive* ASource, bool FreeAfter,
                                QWidget* parent = nullptr);
  // The window Show_Create_Image has open, or nullptr (tests).
  static Tf_creimg2* Current();

  // Lists the drives of ADriveList in Combo_Source and selects ASource.
  void Fill_Sources(TDriveList* ADriveList, TLowLevelDrive* ASource);
  // Source := the selected drive; the range labels follow.
  void Combo_SourceChange();
  // "Start": a destination whose files (the image and its segment files) are anything the
  // source reads (by any path, or as the file behind the loop device the source is) or other
  // evidence is refused, saying why, before anything is asked or written. Otherwise asks
  // before overwriting, images the source's window through the drive copy window and reports
  // the end status. Without a source it only says what to do (No_Source_Text).
  void Action_CopyExecute();
  // Before every action: the source's I/O error handler forgets earlier "ignore" answers.
  void ActionList1Execute();

  TLowLevelDrive* Source = nullptr;  // borrowed; may be nil
  TDriveList* DriveList = nullptr;   // borrowed from the caller
  // The copy window used by Start (the program's one unless a test sets another).
  Tf_fcopy* CopyWindow = nullptr;

  QComboBox* Combo_Source;
  QLabel* Label_Range;
  QLabel* Label_TotalSectors;
  Tff_cto* ff_cto1;
  QWidget* Panel_Options;
  QPushButton* Button_Start;
  QPushButton* Button_Cancel;

 private:
  void Show_Source_Info();
};

// What Start says without a source: choose one of those listed (AnyListed), or why the
// machine's disks are not listed (each refusal in the system's words) and what to try.
std::string No_Source_Text(bool AnyListed);

// The summary title of an imaging run: aborted, completed, or completed over unreadable sectors.
std::string Imaging_End_Title(bool ok, int64_t unreadableSectors);

}  // namespace rq
