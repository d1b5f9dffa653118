#pragma once
// What a user does in the main window, as the window tests do it.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "shell/main.h"
#include "shell/named.h"

namespace rq::test {

// The user types text into the edit and leaves it.
inline void Type_And_Leave(TMainform& f, QLineEdit* e, const std::string& text) {
  e->setText(QString::fromStdString(text));
  e->setModified(true);
  f.Edit_Validator(e);
}

// The user selects what the edit holds, types text over it key by key (so that the edit says it
// was edited) and leaves it.
inline void Type_Over(TMainform& f, QLineEdit* e, const std::string& text) {
  e->selectAll();
  QTest::keyClicks(e, QString::fromStdString(text));
  f.Edit_Validator(e);
}

// The user opens a row's member menu and picks the entry whose text starts with item.
inline void Pick_Member(TMainform& f, int row, const std::string& item) {
  Named_Child<QToolButton>(f, "SpeedButton_Drive" + std::to_string(row))->click();
  QAction* pick = nullptr;
  for (QAction* a : Named_Child<QMenu>(f, "PopupMenu1")->actions())
    if (a->text().startsWith(QString::fromStdString(item))) pick = a;
  ASSERT_NE(pick, nullptr) << item;
  pick->trigger();
  Named_Child<QMenu>(f, "PopupMenu1")->hide();
}

// The user types the member count and picks each row's disk from its menu: Items[r] for row r + 1.
inline void Pick_Rows(TMainform& f, const std::vector<std::string>& Items) {
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), std::to_string(Items.size()));
  for (size_t r = 0; r < Items.size(); ++r) Pick_Member(f, static_cast<int>(r) + 1, Items[r]);
}

// The names of Count disks from "HD<First>:" on, as the member menu lists them.
inline std::vector<std::string> Disk_Names(int First, int Count) {
  std::vector<std::string> out;
  for (int k = 0; k < Count; ++k) out.push_back("HD" + std::to_string(First + k) + ":");
  return out;
}

}  // namespace rq::test
