/*
 * Keeps each control's state in a map keyed by the lower-cased control name, so every getter,
 * setter and handler lookup goes through Key and matches names without regard to case.
 * Construction installs this object as the model's controls and registers a parameter watch;
 * destruction removes the watch before putting the previous controls back. Set_Text marks the
 * control modified, then runs that control's change handler, if any, with the new text.
 */
#include "support/fake_raid_controls.h"

#include <algorithm>
#include <cctype>

#include "analysis/process_bindings.h"

namespace rq::test {

FakeRaidControls::FakeRaidControls()
    : previous_(Set_Raid_Controls(this)),
      watch_(Watch_Raid_Params([this](const TRaidParams& P, const TRaidParamsChange& Change) {
        // The watch fires while any controls are installed, so it shows a change only while this
        // object is the current one, not while another has been installed over it.
        if (Raid_Controls() == this) Show_Raid_Params(*this, P, Change);
      })) {}
FakeRaidControls::~FakeRaidControls() {
  // Unwatching first means no later parameter change can reach the lambda, which captures this
  // object.
  Unwatch_Raid_Params(watch_);
  Set_Raid_Controls(previous_);
}

std::vector<std::string> FakeRaidControls::Names() const {
  std::vector<std::string> names;
  // A control never set reads as an empty string, so the vector always holds kMaxRaidDrives
  // entries.
  for (int i = 1; i <= kMaxRaidDrives; ++i) names.push_back(Get_Text("Edit_Drive" + std::to_string(i)));
  return names;
}

std::string FakeRaidControls::Key(const std::string& Control) {
  std::string k = Control;
  // Taking unsigned char keeps tolower defined for bytes above 127; "EDIT_Drive1" and
  // "edit_drive1" both become "edit_drive1".
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  return k;
}

// The map's operator[] creates a default control (enabled, visible, window colours, height 0) on
// first use of a name.
FakeControl& FakeRaidControls::operator[](const std::string& Control) { return controls_[Key(Control)]; }

void FakeRaidControls::On_Change(const std::string& Control, std::function<void(const std::string&)> f) {
  handlers_[Key(Control)] = std::move(f);
}

std::string FakeRaidControls::Get_Text(const std::string& Control) const {
  // Unlike operator[], a lookup here creates no entry; an unknown control reads as empty text.
  auto it = controls_.find(Key(Control));
  return it == controls_.end() ? std::string() : it->second.Text;
}

void FakeRaidControls::Set_Text(const std::string& Control, const std::string& Text) {
  FakeControl& c = (*this)[Control];
  c.Text = Text;
  c.Modified = true;
  // The handler runs after the new text is stored, so Get_Text inside it already sees that text.
  auto h = handlers_.find(Key(Control));
  if (h != handlers_.end()) h->second(Text);
}

void FakeRaidControls::Set_Modified(const std::string& Control, bool Modified) { (*this)[Control].Modified = Modified; }
void FakeRaidControls::Set_Enabled(const std::string& Control, bool Enabled) { (*this)[Control].Enabled = Enabled; }
void FakeRaidControls::Set_Visible(const std::string& Control, bool Visible) { (*this)[Control].Visible = Visible; }
void FakeRaidControls::Set_Read_Only(const std::string& Control, bool ReadOnly) { (*this)[Control].ReadOnly = ReadOnly; }
void FakeRaidControls::Set_Back_Color(const std::string& Control, TControlColor Color) { (*this)[Control].Back = Color; }
void FakeRaidControls::Set_Font_Color(const std::string& Control, TControlColor Color) { (*this)[Control].Font = Color; }

int FakeRaidControls::Get_Height(const std::string& Control) const {
  auto it = controls_.find(Key(Control));
  return it == controls_.end() ? 0 : it->second.Height;
}
void FakeRaidControls::Set_Height(const std::string& Control, int Height) { (*this)[Control].Height = Height; }

}  // namespace rq::test
