#pragma once
// Turns the program's tag text into Qt rich text for labels and dialogs.
#include <string>

namespace rq {

// The Qt rich text of tag text: "<br>" and line ends break lines, "<HR>" draws a rule, runs of
// lines holding "<ind x=\"n\">" become a table whose cells start at those pixel positions,
// "<z>" sections are shown, "<isep>" and "<tab>" marks vanish, b/i/u/s/sub/sup/p/ul/ol/li/font
// and (with links) "<a href>" stay, every other tag is dropped. Text outside tags is escaped
// unless it is already an entity, so a stray "<" or "&" shows as itself.
std::string Tag_Text_To_Rich(const std::string& tagText, bool links = true);

}  // namespace rq
