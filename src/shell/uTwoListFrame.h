#pragma once
// A reusable frame of two lists: six-line entries drawn on the left, the details of the selected
// entry on the right. Each entry owns its lines, its details and its own copies of the findings.
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "analysis/raid_from_ext_hits.h"

class QListWidget;
class QSplitter;

namespace rq {

struct TLeftItemData {
  std::array<std::string, 6> Lines;
  std::vector<std::string> RightItems;
  TSuperBlockSparseArray SbSArr;
};

class TTwoListFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TTwoListFrame(QWidget* parent = nullptr);
  ~TTwoListFrame() override;

  // Appends an entry; when nothing is selected yet, selects the first and shows its details.
  void AddItem(const std::array<std::string, 6>& lines, const std::vector<std::string>& rightItems,
               const TSuperBlockSparseArray& items);
  // Empties both lists and drops every entry.
  void Clear();
  // Selects the first entry when none is selected and shows the selected entry's details.
  void lbLeftClick();
  // The selected entry, or nullptr.
  const TLeftItemData* Selected() const;
  int Count() const { return static_cast<int>(FItems.size()); }

  QListWidget* lbLeft;
  QListWidget* lbRight;
  QSplitter* splMain;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  // 6 x the text height of "Wg" + 8.
  void Update_Item_Height();

  std::vector<std::unique_ptr<TLeftItemData>> FItems;
};

}  // namespace rq
