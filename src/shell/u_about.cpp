/*
 * Builds the modal About dialog and the texts it shows. The free functions make the product,
 * comments and info texts and the hover hints without any widget. The constructor lays out a top
 * panel with the image and product label, a client panel with the comments and info labels, and a
 * fixed-height bottom panel with the OK button; FormCreate then sets fonts, palette and texts.
 * Rich-text labels pass clicked links to Open_Url_For_User and hovered links to
 * HTMLabel_AnchorHint.
 */
#include "shell/u_about.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "foundation/Subs_ui.h"
#include "shell/helpers_ui.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

// Holds the one dialog that f_about and Show_About share.
TOneWindow<Tf_about> Window;

constexpr const char* kMakerLine = "Quorvex Data Recovery Labs";
constexpr const char* kWebsite = "https://www.quorvex.example/";
constexpr const char* kProductPage = "https://www.quorvex.example/raid-quorvex/";
constexpr const char* kSupportPage = "https://www.quorvex.example/support/";
constexpr const char* kPurchasePage = "https://www.quorvex.example/purchase/";
constexpr const char* kSupportMail = "support@quorvex.example";

bool Starts_With(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One line of the info label: the caption, then the link from 120 pixels on.
std::string Info_Row(const std::string& caption, const std::string& href, const std::string& shown) {
  return "<tr><td width=\"120\">" + caption + "</td><td><a href=\"" + href + "\">" + shown + "</a></td></tr>";
}

}  // namespace

std::string About_Anchor_Hint(const std::string& link, const std::string& hint) {
  if (Starts_With(link, "http")) return "Go to " + link;
  // A bare "mailto" has no address after its seven characters "mailto:"; the hint is then empty.
  if (Starts_With(link, "mailto")) return "Send email to " + (link.size() > 7 ? link.substr(7) : std::string());
  // Any other link keeps the previous hint unchanged, including the empty one reported when the
  // pointer leaves a link.
  return hint;
}

std::string About_Product_Text(int titleSize) {
  return "<p><span style=\"font-size:" + std::to_string(titleSize) + "pt\"><b>Raid Quorvex</b></span><br>" +
         std::string("Version 5.19") + " 64-Bit" + "<br>" + kMakerLine + "</p>";
}

std::string About_Comments_Text() {
  return "RAID Quorvex analyzes an unknown broken RAID-0 or RAID-5, and creates a Virtual Image of it. "
         "You can mount this image with Mountwell or perform a data recovery with Salvora on it.";
}

std::string About_Info_Text() {
  // A table stands in for the tab stop at 120 pixels: rich-text labels know no tab positions.
  return "<table cellspacing=\"0\" cellpadding=\"0\">" + Info_Row("Website:", kWebsite, kWebsite) +
         Info_Row("Product page:", kProductPage, kProductPage) +
         Info_Row("Support page:", kSupportPage, kSupportPage) +
         Info_Row("Purchase page:", kPurchasePage, kPurchasePage) +
         Info_Row("Support email:", std::string("mailto:") + kSupportMail, kSupportMail) + "</table>";
}

Tf_about::Tf_about(QWidget* mainWindow) : QDialog(mainWindow), main_(mainWindow) {
  setObjectName("f_about");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* root = new QVBoxLayout(this);
  Panel_Top = new QWidget(this);
  Panel_Top->setObjectName("Panel_Top");
  auto* top = new QHBoxLayout(Panel_Top);
  Image1 = new QLabel(Panel_Top);
  Image1->setObjectName("Image1");
  top->addWidget(Image1, 0, Qt::AlignTop);
  HTMLabel_Product = New_Html_Label(Panel_Top, "HTMLabel_Product");
  top->addWidget(HTMLabel_Product, 1);
  root->addWidget(Panel_Top);
  Panel_Client = new QWidget(this);
  Panel_Client->setObjectName("Panel_Client");
  auto* client = new QVBoxLayout(Panel_Client);
  HTMLabel_Comments = New_Html_Label(Panel_Client, "HTMLabel_Comments");
  HTMLabel_Comments->setWordWrap(true);
  HTMLabel_Info = New_Html_Label(Panel_Client, "HTMLabel_Info");
  client->addWidget(HTMLabel_Comments);
  client->addWidget(HTMLabel_Info);
  root->addWidget(Panel_Client, 1);
  Panel_Bottom = new QWidget(this);
  Panel_Bottom->setObjectName("Panel_Bottom");
  Panel_Bottom->setFixedHeight(44);
  // The filter turns the panel's resize events into Panel_BottomResize, which keeps the OK button
  // centred.
  Panel_Bottom->installEventFilter(this);
  Button_Ok = new QPushButton("&Ok", Panel_Bottom);  // default button; Esc rejects the dialog
  Button_Ok->setObjectName("Button_Ok");
  Button_Ok->setDefault(true);
  connect(Button_Ok, &QPushButton::clicked, this, &QDialog::accept);
  root->addWidget(Panel_Bottom);
  // Runs last because it sets fonts and texts on the widgets created above.
  FormCreate();
}

QLabel* Tf_about::New_Html_Label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::RichText);
  l->setOpenExternalLinks(false);  // opened as the user who asked for root, never as root
  connect(l, &QLabel::linkActivated, this, [](const QString& link) { Open_Url_For_User(QUrl(link)); });
  // Lets the user select the text and reach its links by mouse and keyboard.
  l->setTextInteractionFlags(Qt::TextBrowserInteraction);
  connect(l, &QLabel::linkHovered, this, &Tf_about::HTMLabel_AnchorHint);
  return l;
}

void Tf_about::FormCreate() {
  // Large fonts pick the smaller point sizes: 8, 11 and 13 instead of 10, 14 and 16 for the body,
  // the bottom panel and the title.
  const bool large = Large_Fonts();
  QFont f = font();
  f.setPointSize(large ? 8 : 10);
  setFont(f);
  QFont bottom = f;
  bottom.setPointSize(large ? 11 : 14);
  Panel_Bottom->setFont(bottom);
  QPalette links = palette();
  links.setColor(QPalette::Link, Qt::blue);
  setPalette(links);
  Load_Png_Resource(Image1, "raid");
  HTMLabel_Comments->setText(QString::fromStdString(About_Comments_Text()));
  HTMLabel_Product->setText(QString::fromStdString(About_Product_Text(large ? 13 : 16)));
  HTMLabel_Info->setText(QString::fromStdString(About_Info_Text()));
  setProperty("HelpContext", kAboutHelpContext);
  // Sizes the dialog to the texts just set.
  adjustSize();
}

bool Tf_about::FormCanResize(int& NewWidth, int& NewHeight) const {
  // The frame's extra height is added, so the least height is that of the whole window holding the
  // four parts stacked. The width stays at least 120, and the answer is always true because only
  // the requested size is raised.
  const int frame = frameGeometry().height() - height();
  const int least = frame + Panel_Top->height() + Panel_Bottom->height() + HTMLabel_Comments->height() +
                    HTMLabel_Info->height();
  NewWidth = std::max(NewWidth, 120);
  NewHeight = std::max(NewHeight, least);
  return true;
}

void Tf_about::FormResize() {
  if (!main_) return;
  const QRect m = main_->frameGeometry();
  // Keeps x and centres the dialog vertically on the main window: a main window from 100 to 700
  // and a 300-pixel dialog put the dialog's top at 100 + (600 - 300) / 2 = 250.
  move(x(), m.top() + (m.height() - frameGeometry().height()) / 2);
}

void Tf_about::Panel_BottomResize() {
  Button_Ok->adjustSize();
  // Centres the button both ways in the 44-pixel panel after fitting it to its caption.
  Button_Ok->move((Panel_Bottom->width() - Button_Ok->width()) / 2,
                  (Panel_Bottom->height() - Button_Ok->height()) / 2);
}

void Tf_about::HTMLabel_AnchorHint(const QString& link) {
  hint_ = About_Anchor_Hint(link.toStdString(), hint_);
  // Leaving a link reports an empty link, which hides the tooltip.
  if (link.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(QCursor::pos(), QString::fromStdString(hint_), this);
}

bool Tf_about::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel_Bottom && event->type() == QEvent::Resize) Panel_BottomResize();
  return QDialog::eventFilter(watched, event);
}

void Tf_about::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Re-centres the dialog vertically after every resize.
  FormResize();
}

Tf_about* f_about() { return Window.Existing(); }

void Show_About(bool FreeAfter, QWidget* mainWindow) {
  // exec blocks until the dialog closes; only after that, and only with FreeAfter, is the instance
  // freed.
  Window.Get(mainWindow).exec();
  if (FreeAfter) Window.Free();
}

}  // namespace rq
