#pragma once
// The about box: the product, its version and the maker's web addresses.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace rq {

inline constexpr int kAboutHelpContext = 100;

// The hint shown over a link: "Go to " + link for a link beginning with "http", "Send email to "
// + the address for one beginning with "mailto"; any other link keeps hint.
std::string About_Anchor_Hint(const std::string& link, const std::string& hint);
// The rich texts of the three labels; titleSize is the product title's point size.
std::string About_Product_Text(int titleSize);
std::string About_Comments_Text();
std::string About_Info_Text();

class Tf_about : public QDialog {
  Q_OBJECT
 public:
  // mainWindow is the window the box centres on (none: the screen's centre, as Qt places it).
  explicit Tf_about(QWidget* mainWindow = nullptr);

  // Clamps a proposed size to the smallest that shows every panel and label; answers true.
  bool FormCanResize(int& NewWidth, int& NewHeight) const;
  // Keeps the box vertically centred on the main window.
  void FormResize();
  // Centres the OK button in the bottom panel.
  void Panel_BottomResize();
  // Shows the window's help topic; there is no help file on this platform, so nothing happens.
  void BitBtn2Click() {}
  // Shows the hint for the link under the mouse (an empty link hides it).
  void HTMLabel_AnchorHint(const QString& link);
  // Links open through the labels themselves; the click needs no handling.
  void Label_HttpClick() {}
  // The hint last shown over a link.
  const std::string& Anchor_Hint() const { return hint_; }

  QWidget* Panel_Top;
  QLabel* Image1;
  QLabel* HTMLabel_Product;
  QWidget* Panel_Client;
  QLabel* HTMLabel_Comments;
  QLabel* HTMLabel_Info;
  QWidget* Panel_Bottom;
  QPushButton* Button_Ok;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  QLabel* New_Html_Label(QWidget* parent, const char* name);
  QWidget* main_;
  std::string hint_;
};

// The about box of this run while it is kept (after Show_About(false)); nullptr otherwise.
Tf_about* f_about();
// Shows the about box modally over mainWindow; FreeAfter frees it afterwards, otherwise it is
// kept for the next call.
void Show_About(bool FreeAfter, QWidget* mainWindow = nullptr);

}  // namespace rq
