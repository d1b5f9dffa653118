#pragma once
// A small window that shows tag text in a scrolling label, with "Ok" and "Copy"/"Add" links that
// put the shown tag text on the clipboard.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace rq {

using THtmlLinkHandler = std::function<void(const std::string& address)>;

// The clipboard text of the box: "CAPTURE " + date-time, CRLF, caption, CRLF, the raw tag text.
std::string Html_Info_Capture_Text(const std::string& dateTime, const std::string& caption,
                                   const std::string& tagText);

class Tf_htmlinfo : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_htmlinfo(QWidget* parent = nullptr);

  // Size modes: 0 the label takes its text's size; 1 it wraps to the box's width; 2 as 1.
  void Setup(const std::string& caption, const std::string& tagText, int tag, int sizeMode, int width,
             int height, THtmlLinkHandler linkHandler, bool thumbFollow);
  // The tag text shown (as given, not as rendered).
  const std::string& Raw_Text() const { return raw_; }
  int Tag() const { return tag_; }
  // Acts on a footer link: "copy" or "add".
  void Clipboard_Link(const QString& address);
  // The current date and time as the capture text shows it; tests replace it.
  std::function<std::string()> Now_Text;

  QScrollArea* ScrollBox1;
  QLabel* HTMLabel_HtmlInfo;
  QWidget* Panel1;
  QPushButton* Button1;
  QLabel* HTMLabel1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string raw_;
  int tag_ = 0;
  THtmlLinkHandler handler_;
};

// Shows tag text in an info box. Modal: shows it, frees it and answers nullptr. Otherwise answers
// the box, not yet shown, for the caller to show and free. Without a link handler, a "help" link
// shows the help topic helpCtx (when 0, that of the window the box belongs to).
std::unique_ptr<Tf_htmlinfo> Show_Html_Info(const std::string& caption, const std::string& text, int helpCtx,
                                            int tag, bool modal, int sizeMode, int width, int height,
                                            THtmlLinkHandler linkHandler = nullptr, bool thumbFollow = false);

}  // namespace rq
