/*
 * Keeps the wizard's controls in maps and one list keyed by control name, so the search reads and
 * writes them as it would the real window. Only the list CLB_Sectors exists; other list names
 * answer 0, false or nothing.
 */
#include "support/fake_chkorder_controls.h"

#include "analysis/u_chkorder_wizard.h"

namespace rq::test {

FakeChkorderControls::FakeChkorderControls() {
  Texts["Edit_StartSectors"] = "0";
  Texts["Edit_SectorsToProbe"] = "100000";
  for (const char* cb : {"CB_Forward", "CB_Backward", "CB_Backdd"}) Checked[cb] = true;
  Checked["CB_Fliptest"] = false;
  // Every offered size starts ticked, in the wizard's order, with Block_Size_Item's text.
  for (int32_t b : Wizard_Block_Sizes()) BlockSizes.emplace_back(Block_Size_Item(b), true);
}

void FakeChkorderControls::Tick_Only(const std::vector<int>& Sizes) {
  // Unticking everything first leaves only Sizes ticked.
  for (auto& item : BlockSizes) item.second = false;
  for (int b : Sizes) {
    // 64 gives "64 sectors (32 KB)"; an item whose text differs is not found, so a second item is
    // added.
    const std::string text = std::to_string(b) + " sectors (" + std::to_string(b / 2) + " KB)";
    bool found = false;
    for (auto& item : BlockSizes)
      if (item.first == text) found = item.second = true;
    if (!found) BlockSizes.emplace_back(text, true);
  }
}

std::string FakeChkorderControls::Get_Text(const std::string& Control) const {
  auto it = Texts.find(Control);
  return it == Texts.end() ? "" : it->second;
}

void FakeChkorderControls::Set_Text(const std::string& Control, const std::string& Text) {
  Texts[Control] = Text;
  // The Label7 text reaches StatusTexts before OnText runs, so OnText already sees it there.
  if (Control == "Label7") StatusTexts.push_back(Text);
  if (OnText) OnText(Control, Text);
}

bool FakeChkorderControls::Get_Checked(const std::string& Control) const {
  auto it = Checked.find(Control);
  return it != Checked.end() && it->second;
}

int FakeChkorderControls::Item_Count(const std::string& List) const {
  return List == "CLB_Sectors" ? static_cast<int>(BlockSizes.size()) : 0;
}

int64_t FakeChkorderControls::Item_Value(const std::string& List, int Index) const {
  // The stand-in keeps each item as the text the window shows; its leading number is the size.
  return List == "CLB_Sectors" ? std::stoll(BlockSizes.at(static_cast<size_t>(Index)).first) : 0;
}

void FakeChkorderControls::Add_Item(const std::string& List, int64_t Value, bool On) {
  if (List == "CLB_Sectors") BlockSizes.emplace_back(Block_Size_Item(Value), On);
}

bool FakeChkorderControls::Item_Checked(const std::string& List, int Index) const {
  return List == "CLB_Sectors" && BlockSizes.at(static_cast<size_t>(Index)).second;
}

}  // namespace rq::test
