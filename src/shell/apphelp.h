#pragma once
// The program's help: topics keyed by help context. A control carries its context in the
// property "HelpContext"; the help shows the topic of the nearest control that has one.
#include <functional>
#include <string>

class QWidget;

namespace rq {

inline constexpr int kMainHelpContext = 100;

// The help context of w or of its nearest parent with one; 0 when none has one.
int Help_Context_Of(const QWidget* w);

// Shows a topic (0: the table of contents). The default viewer shows the HTML page shipped in
// the "help" folder beside the program ("<context>.html", "index.html" for the contents) in a
// text browser of its own, which follows no link outside the folder and starts no other program;
// without the page it says that no help is installed for that topic.
using THelpViewer = std::function<void(int Context)>;
// Installs the viewer (tests record the topic); an empty function restores the default. Answers
// the previous one.
THelpViewer Set_Help_Viewer(THelpViewer viewer);
void Show_Help_Topic(int Context);
// Help_Context_Of(w) shown, or the contents when w has none.
void Show_Help_For(const QWidget* w);

// The page of a topic in Folder ("<context>.html", "index.html" for 0), or "" when missing.
std::string Help_Page(const std::string& Folder, int Context);

}  // namespace rq
