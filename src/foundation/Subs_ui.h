#pragma once
// The user-interface routines of the toolbox: the Esc test and the cancel question that every
// long operation uses to stop, key tests, status text, text widths and a plain message.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace rq {

using TKeySet = std::bitset<256>;
// A key set of the given virtual keys.
TKeySet Key_Set(std::initializer_list<uint8_t> keys);
// Page Up, Page Down, End, Home, Left, Up, Right and Down (virtual keys 0x21 .. 0x28).
TKeySet Navigation_Keys();

// Asks text + "Do you want to cancel?" (Yes/No) until the answer is Yes or No; True for Yes.
bool Confirm_Cancel(const std::string& text);
// True when Esc was pressed in the program (held, or pressed since the last test): waits for its
// release while window events run, beeps, and with confirm asks Confirm_Cancel(text). False at
// once while another program is in front.
bool Esc_Pressed(const std::string& text = "", bool confirm = false);
// Returns once the Esc key is no longer held, letting window events run meanwhile.
void Wait_Esc_Released();
// True when one of the keys is held down (a key toggled on earlier does not count).
bool Any_Key_Down(const TKeySet& keys);
// Drops the key presses and releases that have not been delivered yet.
void Flush_Input_Messages();
// Shows text in the status panel of the given index (the panel takes the text's width).
void Set_Status_Panel(int index, const std::string& text);
// The width in pixels of text in the named font and point size.
int Text_Width(const std::string& text, const std::string& fontName, int fontSize);
// True when the screen has exactly 120 logical pixels per inch across.
bool Large_Fonts();
// A plain message box with the text and an OK button.
void Show_Msg(const std::string& text);

}  // namespace rq
