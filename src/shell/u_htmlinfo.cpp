/*
 * Shows tag text as rich text in a scrolling box with a footer of clipboard links and an Ok
 * button, and builds the text those links copy. The constructor makes the widgets once. Setup
 * fills them for each use: it stores the raw text and tag, picks the sizing and scroll-bar
 * tracking, and connects the caller's link handler. Footer links go to Clipboard_Link, which
 * builds the capture text and copies or appends it. A viewport event filter replaces wheel
 * scrolling with fixed steps. Show_Html_Info creates and sets up a box, and either hands it back
 * or runs it modally and frees it.
 */
#include "shell/u_htmlinfo.h"

#include "foundation/datetime.h"
#include "foundation/helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "foundation/MyDialogs.h"
#include "foundation/Subs_ui.h"
#include "shell/apphelp.h"
#include "shell/tagrich.h"

namespace rq {

std::string Html_Info_Capture_Text(const std::string& dateTime, const std::string& caption,
                                   const std::string& tagText) {
  // Html_Info_Capture_Text("T", "Cap", "body") gives "CAPTURE T\r\nCap\r\nbody".
  return "CAPTURE " + dateTime + "\r\n" + caption + "\r\n" + tagText;
}

namespace {

std::string Local_Now_Text() { return DateTime_To_Str(Now_DateTime()); }

}  // namespace

// Now_Text starts as the local clock text and can be swapped for a fixed function.
Tf_htmlinfo::Tf_htmlinfo(QWidget* parent) : QDialog(parent), Now_Text(Local_Now_Text) {
  setObjectName("f_htmlinfo");
  QFont f = font();
  f.setPointSize(Large_Fonts() ? 8 : 10);
  setFont(f);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // Filtering the viewport lets eventFilter see wheel events before the scroll area scrolls by its
  // own step.
  ScrollBox1->viewport()->installEventFilter(this);
  // Created without a parent; setWidget hands it to the scroll area, which then owns it.
  HTMLabel_HtmlInfo = new QLabel;
  HTMLabel_HtmlInfo->setObjectName("HTMLabel_HtmlInfo");
  HTMLabel_HtmlInfo->setTextFormat(Qt::RichText);
  HTMLabel_HtmlInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  HTMLabel_HtmlInfo->setTextInteractionFlags(Qt::TextBrowserInteraction);
  ScrollBox1->setWidget(HTMLabel_HtmlInfo);
  root->addWidget(ScrollBox1, 1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* row = new QHBoxLayout(Panel1);
  // The footer is the clipboard link text converted to rich text; its links go to Clipboard_Link.
  HTMLabel1 = new QLabel(QString::fromStdString(Tag_Text_To_Rich(kClipboardFooter)), Panel1);
  HTMLabel1->setObjectName("HTMLabel1");
  HTMLabel1->setTextFormat(Qt::RichText);
  connect(HTMLabel1, &QLabel::linkActivated, this, [this](const QString& a) {
    Button1->setFocus();  // as after a link of the text
    Clipboard_Link(a);
  });
  Button1 = new QPushButton("Ok", Panel1);  // default and cancel button: Enter and Esc close
  Button1->setObjectName("Button1");
  // The default button takes Enter, and Esc reaches QDialog's reject, so both close the box.
  Button1->setDefault(true);
  QFont bf = Button1->font();
  bf.setPointSize(Large_Fonts() ? 11 : 14);
  Button1->setFont(bf);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(HTMLabel1);
  row->addStretch(1);
  row->addWidget(Button1);  // centred: equal stretch on both sides
  row->addStretch(1);
  root->addWidget(Panel1);
}

void Tf_htmlinfo::Setup(const std::string& caption, const std::string& tagText, int tag, int sizeMode, int width,
                        int height, THtmlLinkHandler linkHandler, bool thumbFollow) {
  setWindowTitle(QString::fromStdString(caption));
  raw_ = tagText;
  tag_ = tag;
  HTMLabel_HtmlInfo->setText(QString::fromStdString(Tag_Text_To_Rich(tagText)));
  handler_ = std::move(linkHandler);
  // Links in the shown text reach handler_ only when a handler was given; otherwise nothing in
  // this class acts on them.
  if (handler_)
    connect(HTMLabel_HtmlInfo, &QLabel::linkActivated, this, [this](const QString& a) {
      // The link keeps the focus after its click, and Return would follow it again: Return
      // presses Ok, as before the click.
      Button1->setFocus();
      handler_(a.toStdString());
    });
  // In size mode 0 the label keeps its text's natural size and the scroll area scrolls both ways.
  // Any other mode wraps the text to the viewport width.
  HTMLabel_HtmlInfo->setWordWrap(sizeMode != 0);
  ScrollBox1->setWidgetResizable(sizeMode != 0);
  if (sizeMode == 0) HTMLabel_HtmlInfo->adjustSize();
  resize(width, height);
  // With tracking off, dragging a thumb moves the content only when the thumb is released.
  ScrollBox1->verticalScrollBar()->setTracking(thumbFollow);
  ScrollBox1->horizontalScrollBar()->setTracking(thumbFollow);
  ScrollBox1->verticalScrollBar()->setValue(0);
}

void Tf_htmlinfo::Clipboard_Link(const QString& address) {
  QClipboard* clip = QGuiApplication::clipboard();
  // The capture is built from the window title and the raw tag text, not from the rendered label.
  const std::string capture = Html_Info_Capture_Text(Now_Text(), windowTitle().toStdString(), raw_);
  TDlgLink kind = Classify_Link(address.toStdString());
  if (kind == TDlgLink::Copy) clip->setText(QString::fromStdString(capture));
  else if (kind == TDlgLink::Add) clip->setText(QString::fromStdString(Clipboard_Added(clip->text().toStdString(), capture)));
}

bool Tf_htmlinfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
    auto* w = static_cast<QWheelEvent*>(event);
    // 120 units make one notch, and integer division drops the rest: -240 gives -2 notches, so the
    // value rises by 40. A delta under 120 does not scroll at all.
    int notches = w->angleDelta().y() / 120;
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    bar->setValue(bar->value() - notches * 20);  // 20 pixels a notch, down for a negative delta
    // The event is consumed so the scroll area does not scroll it a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

std::unique_ptr<Tf_htmlinfo> Show_Html_Info(const std::string& caption, const std::string& text, int helpCtx,
                                            int tag, bool modal, int sizeMode, int width, int height,
                                            THtmlLinkHandler linkHandler, bool thumbFollow) {
  // The box is parented to the active window, if there is one.
  auto box = std::make_unique<Tf_htmlinfo>(QApplication::activeWindow());
  if (!linkHandler) {
    // A "help" link shows the box's topic, or the topic of the window it was opened from.
    Tf_htmlinfo* b = box.get();
    // The lambda keeps a raw pointer to the box, which the box's own handler_ holds, so it is
    // never used after the box is gone.
    linkHandler = [b, helpCtx](const std::string& address) {
      if (address == "help") Show_Help_Topic(helpCtx > 0 ? helpCtx : Help_Context_Of(b));
    };
  }
  box->Setup(caption, text, tag, sizeMode, width, height, std::move(linkHandler), thumbFollow);
  if (!modal) return box;
  // The unique_ptr frees the box when exec returns and this function answers nullptr.
  box->exec();
  return nullptr;
}

}  // namespace rq
