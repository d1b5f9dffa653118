/*
 * Implements the user-interface routines over the platform's key state, UI service, screen
 * information, text measurer and message dialog. Esc_Pressed ties them together: it takes the Esc
 * press from the key state, waits for release, lets pending events run, beeps and can then ask
 * Confirm_Cancel.
 */
#include "foundation/Subs_ui.h"

#include "foundation/MyDialogs.h"
#include "platform/keystate.h"
#include "platform/screeninfo.h"
#include "platform/textmeasure.h"
#include "platform/uiservice.h"

namespace rq {

TKeySet Key_Set(std::initializer_list<uint8_t> keys) {
  TKeySet s;
  for (uint8_t k : keys) s.set(k);
  return s;
}

TKeySet Navigation_Keys() { return Key_Set({VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}); }

bool Confirm_Cancel(const std::string& text) {
  for (;;) {
    // Any result other than Yes or No shows the question again.
    int r = Message_Dlg(text + "Do you want to cancel?", mtConfirmation, Btns(mbYes, mbNo), 0);
    if (r == mrYes) return true;
    if (r == mrNo) return false;
  }
}

bool Esc_Pressed(const std::string& text, bool confirm) {
  KeyState& keys = Current_Key_State();
  // When another program is in front, Take_Key_Press is not called at all, so the press stays
  // pending.
  if (!keys.App_In_Front() || !keys.Take_Key_Press(VK_ESCAPE)) return false;
  Wait_Esc_Released();
  // The wait for release has already run; pending messages are handled before the beep and the
  // optional question.
  Ui().Process_Messages();
  Ui().Beep();
  if (!confirm) return true;
  // The program is brought to the front before the question so that the dialog can be seen.
  keys.Bring_To_Front();
  return Confirm_Cancel(text);
}

void Wait_Esc_Released() {
  KeyState& keys = Current_Key_State();
  while (keys.Key_Down(VK_ESCAPE)) keys.Wait_Events();
}

bool Any_Key_Down(const TKeySet& keys) {
  const KeyState& state = Current_Key_State();
  // All 256 positions of the set are tested against the current key state, and the first key found
  // held down ends the search.
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys.test(k) && state.Key_Down(static_cast<uint8_t>(k))) return true;
  return false;
}

void Flush_Input_Messages() { Current_Key_State().Flush_Key_Events(); }

void Set_Status_Panel(int index, const std::string& text) { Ui().Set_Status_Text(index, text); }

int Text_Width(const std::string& text, const std::string& fontName, int fontSize) {
  return Current_Text_Measurer().Text_Width(text, fontName, fontSize);
}

// Only exactly 120 dpi counts, so a higher setting such as 144 returns false.
bool Large_Fonts() { return Current_Screen_Info().Logical_Dpi_X() == 120; }

void Show_Msg(const std::string& text) { Message_Dlg(text, mtCustom, Btn(mbOK), 0); }

}  // namespace rq
