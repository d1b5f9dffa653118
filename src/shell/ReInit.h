#pragma once
// What every window does when it is created, and two start-up facts: the classic file dialogs
// under Windows PE, and the user's documents folder.
#include <functional>
#include <string>

class QWidget;

namespace rq {

// The user's documents folder, found once at the unit's start-up; "" when it cannot be found.
std::string MyDocumentsFolder();

// The unit's start-up work, run once on first use of the unit: switches the file dialogs to the
// classic ones for the whole run when isWinPE answers true, then takes the documents folder from
// documents. An exception from either leaves the folder "". Raises nothing.
void ReInit_Startup(const std::function<bool()>& isWinPE, const std::function<std::string()>& documents);
// Forgets the start-up facts and restores the newest-style file dialogs; for tests.
void ReInit_Reset();

// Prepares every widget the form holds: a label with a buddy takes the buddy's tool tip as its
// own (an empty one too). Panels need nothing here: Qt frames never draw a caption.
void PrepareForm(QWidget* Form);
// Makes the panel's client height Extra + the largest bottom edge of its child widgets (0 when it
// has none), the edges measured from the top of its client area.
void FitFlowPanelHeight(QWidget* Panel, int Extra);

}  // namespace rq
