#pragma once
// The text viewer: shows a text file (the log, a report, a virtual image description) read-only
// in a window that does not block the program, with the caret's line and column.
#include <QDialog>
#include <cstdint>
#include <string>

#include "shell/textload.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace rq {

// At most this many bytes of a file are loaded; a larger file shows its beginning only and the
// window says so, so a huge file can neither hang the program nor exhaust its memory.
inline constexpr int64_t kViewTextMaxBytes = 8 * 1024 * 1024;

// The position label's text: "line/column (length bytes in count lines)".
std::string View_Position_Text(int line, int column, int64_t length, int64_t lines);

class Tf_viewtext : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_viewtext(QWidget* parent = nullptr);

  // Loads the file's text into the memo (plain text, never markup) and takes its name as the
  // caption. Text that is not valid UTF-8 is read as Latin-1 so that no byte is lost. At most
  // maxBytes are loaded; then the caption tells how much of the file is shown.
  // Raises EFOpenError when the file is not a regular file or cannot be read.
  void Load_File(const std::string& FileName, int64_t maxBytes = kViewTextMaxBytes);
  // True when the last load stopped at the byte limit.
  bool Truncated() const { return truncated_; }

  // Refreshes Label_Line from the caret position and the memo's text.
  void ApplicationEvents1Idle();
  // Both close the viewer (it is hidden and kept for the next call).
  void BitBtn1Click();
  void Button1Click();
  // Switches the memo's word wrap to the box's state.
  void CheckBox1Click();
  // Keeps the close button centred in the bottom panel.
  void Panel1Resize();

  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QPushButton* Button1;
  QLabel* Label_Line;
  QCheckBox* CheckBox1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  bool truncated_ = false;
};

// The viewer of this run: nullptr until the first View_Text_File.
Tf_viewtext* f_viewtext();
// Shows the file in the viewer without a modal loop; a second call replaces the content. When
// the file does not exist, offers the open dialog ("Open log file for viewing") on the folder of
// the given name; a cancel, or a choice that does not exist either, ends without showing.
// Raises EFOpenError (from Load_File) when the file cannot be read.
void View_Text_File(const std::string& FileName);
// Frees the viewer; the next View_Text_File creates a new one. For shutdown and tests.
void Free_Viewtext();

}  // namespace rq
