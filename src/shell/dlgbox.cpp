/*
 * Builds the program's modal message, task and error boxes on one QDialog subclass. TDialogBox
 * lays out an icon, a bold title, the text, a column of command links, an expandable details
 * label, a verification check box, a row of push buttons and a footer, and hides each part until a
 * setter fills it. The three Create_ functions turn a request into such a box and decide which
 * button Return presses and what Esc answers. Every link in a label goes through Follow_Link, and
 * a 200 ms timer drives an optional countdown that can change the footer and click the default
 * button.
 */
#include "shell/dlgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "platform/clock.h"
#include "shell/apphelp.h"
#include "shell/helpers_ui.h"
#include "shell/tagrich.h"

namespace rq {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The answer of a box's cancel-like button: Cancel's, else Close's, else No's, else OK's; mrNone
// when the box has none of them.
int Cancel_Like_Result(const std::vector<TDlgButton>& buttons) {
  // The outer list sets the preference, not the order of the buttons: for OK followed by No the
  // answer is No.
  for (const int result : {mrCancel, mrClose, mrNo, mrOk})
    for (const TDlgButton& b : buttons)
      if (b.Result == result) return result;
  return mrNone;
}

// What Return answers where the caller named no default: OK, else the cancel-like answer, so
// that a keystroke never picks the bolder choice.
int Quiet_Result(const std::vector<TDlgButton>& buttons) {
  // Example: Yes/No/Cancel has no OK, so the answer is Cancel's; OK/Cancel answers OK.
  for (const TDlgButton& b : buttons)
    if (b.Result == mrOk) return mrOk;
  return Cancel_Like_Result(buttons);
}

bool Names_A_Default(const std::vector<TDlgButton>& buttons) {
  return std::any_of(buttons.begin(), buttons.end(), [](const TDlgButton& b) { return b.Default; });
}
}  // namespace

// Every part is built here and hidden while empty, so the setters only fill and show it. The
// layout order is the order on screen, and Set_Expanded relies on expanded_ already being in the
// root layout to place its toggle just above it.
TDialogBox::TDialogBox(QWidget* parent) : QDialog(parent) {
  setObjectName("DialogBox");
  setModal(true);
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  icon_ = new QLabel(this);
  icon_->setObjectName("Icon");
  icon_->setAlignment(Qt::AlignTop);
  icon_->hide();
  auto* texts = new QVBoxLayout;
  title_ = Make_Label(false);
  title_->setObjectName("Title");
  QFont f = title_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  title_->setFont(f);
  title_->hide();
  text_ = Make_Label(false);
  text_->setObjectName("Text");
  texts->addWidget(title_);
  texts->addWidget(text_);
  top->addWidget(icon_);
  top->addLayout(texts, 1);
  root->addLayout(top);
  commandLinks_ = new QVBoxLayout;
  root->addLayout(commandLinks_);
  expanded_ = Make_Label(false);
  expanded_->setObjectName("Expanded");
  expanded_->hide();
  root->addWidget(expanded_);
  verification_ = new QCheckBox(this);
  verification_->setObjectName("Verification");
  verification_->hide();
  root->addWidget(verification_);
  buttonRow_ = new QHBoxLayout;
  buttonRow_->addStretch(1);
  root->addLayout(buttonRow_);
  footerLabel_ = Make_Label(true);
  footerLabel_->setObjectName("Footer");
  footerLabel_->hide();
  root->addWidget(footerLabel_);
  // The interval only sets how often Countdown_Tick looks; the elapsed time comes from the
  // monotonic clock, so a late tick does not stretch the countdown.
  timer_.setInterval(200);
  connect(&timer_, &QTimer::timeout, this, &TDialogBox::Countdown_Tick);
}

// The format given here is only the first one, since Show_Rich sets it again for each text. Every
// label's link signal goes to Follow_Link, and external links stay off so that no address opens
// without its checks.
QLabel* TDialogBox::Make_Label(bool rich) {
  auto* l = new QLabel(this);
  l->setWordWrap(true);
  l->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
  l->setOpenExternalLinks(false);
  connect(l, &QLabel::linkActivated, this, &TDialogBox::Follow_Link);
  return l;
}

void TDialogBox::Show_Rich(QLabel* l, const std::string& text, bool rich) {
  l->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
  l->setText(rich ? Q(Tag_Text_To_Rich(text, links_)) : Q(text));
  // Links are clickable only in rich text with links enabled; otherwise the text stays selectable
  // for copying.
  l->setTextInteractionFlags(rich && links_ ? Qt::TextBrowserInteraction : Qt::TextSelectableByMouse);
  // A word-wrapped label picks a narrow width by itself and breaks a path anywhere: widen it so
  // that each line of the text fits whole, up to the width of the screen.
  QTextDocument doc;
  doc.setDefaultFont(l->font());
  QTextOption noWrap;
  noWrap.setWrapMode(QTextOption::NoWrap);
  doc.setDefaultTextOption(noWrap);
  if (rich) doc.setHtml(l->text());
  else doc.setPlainText(l->text());
  // The ideal width of the unwrapped document is the width of its longest line.
  const int natural = static_cast<int>(std::ceil(doc.idealWidth()));
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Example: a 1920-pixel screen with a 32-pixel icon leaves 1920 - (32 + 80) = 1808. A 2400-pixel
  // line is capped there and wraps, while a 600-pixel line gets 600. Without any screen the
  // natural width stands.
  const int room = screen ? screen->availableGeometry().width() - Text_Width_Reserve() : natural;
  l->setMinimumWidth(std::max(0, std::min(natural, room)));
}

int TDialogBox::Text_Width_Reserve() const {
  // The icon, the box's margins and its frame stay beside the text on the screen.
  const int icon = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  // The 80 pixels are the allowance for margins and frame, and the icon's size counts even when no
  // icon is shown.
  return icon + 80;
}

void TDialogBox::Set_Icon(int iconKind) {
  static constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                      QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
  // Kinds 0 to 3 pick warning, critical, information and question in that order; any other value
  // hides the icon.
  if (iconKind < 0 || iconKind > 3) {
    icon_->hide();
    return;
  }
  int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_->setPixmap(style()->standardIcon(kIcons[iconKind], nullptr, this).pixmap(size, size));
  icon_->show();
}

void TDialogBox::Set_Title(const std::string& text, bool rich) {
  Show_Rich(title_, text, rich);
  title_->setVisible(!text.empty());
}

void TDialogBox::Set_Text(const std::string& text, bool rich) { Show_Rich(text_, text, rich); }

void TDialogBox::Add_Button(const TDlgButton& b, bool commandLink) {
  QPushButton* btn = commandLink ? new QCommandLinkButton(Q(b.Caption), Q(b.Hint), this)
                                 : new QPushButton(Q(b.Caption), this);
  // Without auto-default a button does not take Return just by getting focus; only the one set
  // with setDefault answers it.
  btn->setAutoDefault(false);
  if (commandLink) commandLinks_->addWidget(btn);
  else buttonRow_->addWidget(btn);
  if (b.Default) {
    btn->setDefault(true);
    btn->setFocus();
    default_ = btn;
  }
  int result = b.Result;
  // The answer is stored on the button so that Set_Return_Answer finds it by answer, not by
  // caption; the lambda holds its own copy of result.
  btn->setProperty("answer", result);
  connect(btn, &QPushButton::clicked, this, [this, result] { On_Button(result); });
  buttons_.push_back(btn);
}

void TDialogBox::Set_Return_Answer(int result) {
  for (QAbstractButton* b : buttons_) {
    auto* push = qobject_cast<QPushButton*>(b);
    // Only the first button with that answer becomes the default, and with none the defaults stay
    // as they were. default_ is left alone, so a countdown never clicks a button chosen here.
    if (!push || push->property("answer").toInt() != result) continue;
    for (QAbstractButton* other : buttons_)
      if (auto* o = qobject_cast<QPushButton*>(other)) o->setDefault(false);
    push->setDefault(true);
    push->setFocus();  // a focused link in the text would otherwise take Return for itself
    return;
  }
}

// A button answering mrNone is Help: it shows the box's help context and keeps the box open.
void TDialogBox::On_Button(int result) {
  if (result != mrNone) done(result);
  else Show_Help_Topic(helpContext_);  // Help (0) does not close the box
}

void TDialogBox::Set_Verification(const std::string& text, bool checked) {
  verification_->setText(Q(text));
  verification_->setChecked(checked);
  verification_->setVisible(!text.empty());
}

bool TDialogBox::Verification_Checked() const { return verification_->isChecked(); }

void TDialogBox::Set_Footer(const std::string& tagText) {
  footer_ = tagText;
  Show_Rich(footerLabel_, tagText, true);
  footerLabel_->setVisible(!tagText.empty());
}

void TDialogBox::Set_Expanded(const std::string& caption, const std::string& tagText) {
  // An empty text makes no toggle and leaves an earlier one as it was.
  if (tagText.empty()) return;
  Show_Rich(expanded_, tagText, true);
  if (!expander_) {
    expander_ = new QToolButton(this);
    expander_->setObjectName("Expander");
    expander_->setCheckable(true);
    expander_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expander_->setArrowType(Qt::RightArrow);
    connect(expander_, &QToolButton::toggled, this, [this](bool on) {
      expanded_->setVisible(on);
      expander_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    // The toggle is made once, on the first non-empty call, and put just above the details label;
    // later calls change only its caption and text. The label starts hidden and the toggle
    // unchecked, so details show only after a click.
    static_cast<QBoxLayout*>(layout())->insertWidget(layout()->indexOf(expanded_), expander_);
  }
  expander_->setText(Q(caption));
}

void TDialogBox::Set_Links(bool enabled) { links_ = enabled; }

void TDialogBox::Set_Allow_Cancel(bool allow, int escResult) {
  allowCancel_ = allow;
  escResult_ = escResult;
}

// Esc and the title bar's close button arrive here; while cancel is not allowed they do nothing,
// and only a button can end the box.
void TDialogBox::reject() {
  if (allowCancel_) done(escResult_);
}

void TDialogBox::Set_Report(std::string caption, std::string title, std::string text,
                            const std::vector<std::string>* stack) {
  repCaption_ = std::move(caption);
  repTitle_ = std::move(title);
  repText_ = std::move(text);
  // Only the pointer is kept, so the stack must outlive the box; Create_Error_Box passes the
  // request's own vector.
  stack_ = stack;
}

void TDialogBox::Follow_Link(const QString& address) {
  const std::string a = address.toStdString();
  QClipboard* clip = QGuiApplication::clipboard();
  // The report is built for every link, including links that do not use it.
  const std::string report = Dialog_Report_Text(repCaption_, repTitle_, repText_, stack_);
  switch (Classify_Link(a)) {
    case TDlgLink::Copy: clip->setText(Q(report)); break;
    case TDlgLink::Add: clip->setText(Q(Clipboard_Added(clip->text().toStdString(), report))); break;
    case TDlgLink::More:
      if (stack_) Ui().Show_Html_Info("Stack", Stack_Info_Text(*stack_), 500, 400);
      break;
    case TDlgLink::Url:
      // A refused address is only logged; the user sees nothing.
      if (Url_Allowed(Link_Url(a))) Url_Opener()(Link_Url(a));
      else LogMessage("Link refused (only http, https and mailto open): " + Link_Url(a));
      break;
    case TDlgLink::None: break;
  }
}

// One opener serves the whole run and is returned by reference so that another function can
// replace it. StrictMode parsing leaves a malformed address as an invalid QUrl rather than a
// corrected one.
std::function<bool(const std::string&)>& TDialogBox::Url_Opener() {
  static std::function<bool(const std::string&)> opener = [](const std::string& url) {
    return Open_Url_For_User(QUrl(Q(url), QUrl::StrictMode));
  };
  return opener;
}

QAbstractButton* TDialogBox::Find_Button(const std::string& caption) const {
  for (auto* b : buttons_)
    if (b->text() == Q(caption)) return b;
  return nullptr;
}

void TDialogBox::Start_Countdown(uint32_t timeoutMs, const std::string& timerText) {
  // A new TCountdown replaces any earlier one, and a timeout of 0 keeps the timer off.
  countdown_ = TCountdown(timeoutMs, timerText);
  countdownStart_ = Monotonic_Ms();
  if (timeoutMs > 0) timer_.start();
}

void TDialogBox::Countdown_Tick() {
  auto elapsed = static_cast<uint32_t>(Monotonic_Ms() - countdownStart_);
  TCountdown::Step step;
  try {
    // On_Tick gets the elapsed time, whether a navigation key is held and whether a named default
    // exists. When it raises, step stays default-constructed and the countdown is replaced by one
    // with timeout 0.
    step = countdown_.On_Tick(elapsed, Any_Key_Down(Navigation_Keys()), default_ != nullptr);
  } catch (const Exception& e) {  // a timer text that does not take one number: stop counting
    LogMessage("Countdown stopped: " + e.Message());
    countdown_ = TCountdown(0, "");
  }
  // Checked after the tick so that the timer stops on the tick that ends the countdown, also after
  // an exception.
  if (!Countdown_Running()) timer_.stop();
  if (step.Footer) Set_Footer(*step.Footer);
  // The click goes only to the default the caller named; with none, nothing is clicked.
  if (step.Click && default_) default_->click();
}

// ---- The boxes of the service ----------------------------------------------------------------

std::unique_ptr<TDialogBox> Create_Message_Box(const MessageDlgRequest& r, QWidget* parent) {
  auto box = std::make_unique<TDialogBox>(parent);
  std::string caption = Message_Dlg_Caption(r.DlgType);
  box->setWindowTitle(caption.empty() ? QApplication::applicationName() : Q(caption));
  box->Set_Icon(r.DlgType);  // message kinds and icon kinds share their numbers; custom has none
  box->Set_Title(r.Title, false);
  box->Set_Text(r.Msg, false);
  std::vector<TDlgButton> buttons = Message_Dlg_Buttons(r.Buttons, r.DefaultButton, r.AllCaption);
  // Return answers too: without a named default, OK, else the answer Esc gives (never the bolder one).
  if (!Names_A_Default(buttons)) {
    const int quiet = Has_Btn(r.Buttons, mbOK) ? mrOk : Message_Escape_Result(r.Buttons);
    for (TDlgButton& b : buttons)
      if (b.Result == quiet) {
        b.Default = true;
        break;
      }
  }
  for (const auto& b : buttons) box->Add_Button(b, false);
  box->Set_Allow_Cancel(true, Message_Escape_Result(r.Buttons));
  box->Set_Help_Context(r.HelpCtx);
  return box;
}

std::unique_ptr<TDialogBox> Create_Task_Box(const TaskDlgRequest& r, QWidget* parent) {
  auto box = std::make_unique<TDialogBox>(parent);
  box->setWindowTitle(Q(r.Caption));
  box->Set_Links(r.EnableHyperlinks);
  box->Set_Icon(r.IconKind);
  box->Set_Title(r.Title, true);
  box->Set_Text(r.Text, true);
  const auto buttons = Task_Dlg_Buttons(r);
  // Only the first r.Captions.size() buttons of Task_Dlg_Buttons' list can become command links;
  // the rest go to the push-button row.
  for (size_t i = 0; i < buttons.size(); ++i) box->Add_Button(buttons[i], r.CommandLinks && i < r.Captions.size());
  // Every box answers Return and, as a box with a Cancel button does on Windows, Esc: where the
  // caller named no default, Return presses OK or the cancel-like button; Esc gives the
  // cancel-like answer. A countdown still presses only a default the caller named.
  if (!Names_A_Default(buttons)) box->Set_Return_Answer(Quiet_Result(buttons));
  box->Set_Verification(r.VerificationText, r.VerificationChecked);
  box->Set_Footer(TCountdown::Initial_Footer(r));
  const int cancelLike = Cancel_Like_Result(buttons);
  // Example: with no AllowCancel but a Close button, Esc answers mrClose. AllowCancel makes Esc
  // answer mrCancel even without a Cancel button, and with neither Esc does nothing.
  box->Set_Allow_Cancel(r.AllowCancel || cancelLike != mrNone, r.AllowCancel ? mrCancel : cancelLike);
  // With no stack given, the More link shows nothing in a task box.
  box->Set_Report(r.Caption, r.Title, r.Text, nullptr);
  if (r.TimeoutMs > 0) box->Start_Countdown(r.TimeoutMs, r.TimerText);
  return box;
}

std::unique_ptr<TDialogBox> Create_Error_Box(const ErrorStackDlgRequest& r, QWidget* parent) {
  auto box = std::make_unique<TDialogBox>(parent);
  box->setWindowTitle(Q(r.Caption));
  box->Set_Links(true);
  box->Set_Icon(1);
  box->Set_Title(r.Title, true);
  box->Set_Text(r.Text, true);
  // An empty ExpandedText adds no toggle, so the box shows no details.
  box->Set_Expanded(kErrorStackExpander, r.ExpandedText);
  box->Set_Footer(kClipboardFooter);
  const std::vector<TDlgButton> buttons = Error_Stack_Buttons(r.Buttons);
  for (const auto& b : buttons) box->Add_Button(b, false);
  box->Set_Return_Answer(Quiet_Result(buttons));  // none is the default; Return still answers
  box->Set_Allow_Cancel(true, mrCancel);
  box->Set_Report(r.Caption, r.Title, r.Text, &r.Stack);
  return box;
}

}  // namespace rq
