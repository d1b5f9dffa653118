// The about box: its texts, link hints, smallest size, and that a freed box is built anew.
#include "shell/u_about.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace rq {
namespace {

TEST(About, AnchorHints) {
  // Links starting with http give "Go to" plus the link; mailto links give "Send email to" plus
  // what follows the colon. Any other link keeps the hint passed in.
  const struct { const char* link; const char* hint; } cases[] = {
      {"https://www.quorvex.example/", "Go to https://www.quorvex.example/"},
      {"http", "Go to http"},
      {"mailto:support@quorvex.example", "Send email to support@quorvex.example"},
      {"mailto", "Send email to "},  // too short for an address: no read past its end
      {"ftp://x", "old hint"},
  };
  for (const auto& c : cases) EXPECT_EQ(About_Anchor_Hint(c.link, "old hint"), c.hint) << c.link;
}

TEST(About, TextsCaptionAndControls) {
  Tf_about box;
  EXPECT_EQ(box.windowTitle(), "About");
  EXPECT_EQ(box.Button_Ok->text(), "&Ok");
  EXPECT_TRUE(box.Button_Ok->isDefault());
  EXPECT_FALSE(box.Image1->pixmap().isNull());
  EXPECT_EQ(box.HTMLabel_Comments->text().toStdString(),
            "RAID Quorvex analyzes an unknown broken RAID-0 or RAID-5, and creates a Virtual Image of it. "
            "You can mount this image with Mountwell or perform a data recovery with Salvora on it.");
  const std::string product = box.HTMLabel_Product->text().toStdString();
  EXPECT_NE(product.find("Raid Quorvex"), std::string::npos);
  EXPECT_NE(product.find("Version 5.19 64-Bit<br>"), std::string::npos);
  const std::string info = box.HTMLabel_Info->text().toStdString();
  size_t at = 0;
  // The captions must appear in this order: each search starts where the previous caption was
  // found. A missing caption leaves the start unchanged, so the later ones are still checked.
  for (const char* caption : {"Website:", "Product page:", "Support page:", "Purchase page:", "Support email:"}) {
    const size_t next = info.find(caption, at);
    EXPECT_NE(next, std::string::npos) << caption;  // in this order
    at = next == std::string::npos ? at : next;
  }
  EXPECT_NE(info.find("href=\"mailto:"), std::string::npos);
  EXPECT_EQ(box.property("HelpContext").toInt(), kAboutHelpContext);
}

TEST(About, CanResizeKeepsTheSmallestUsefulSize) {
  Tf_about box;
  int w = 10, h = 10;
  // A too small size is raised and the call returns true: width to 120, height to at least the two
  // panels plus the info label.
  EXPECT_TRUE(box.FormCanResize(w, h));
  EXPECT_EQ(w, 120);
  EXPECT_GE(h, box.Panel_Top->height() + box.Panel_Bottom->height() + box.HTMLabel_Info->height());
  int w2 = 900, h2 = 5000;
  // A size above the minimum comes back unchanged.
  box.FormCanResize(w2, h2);
  EXPECT_EQ(w2, 900);
  EXPECT_EQ(h2, 5000);
}

TEST(About, ShownTwiceWithFreeAfterBuildsItTwice) {
  std::vector<const void*> seen;
  for (int i = 0; i < 2; ++i) {
    // Show_About(true) runs the box modally, so a zero timer queues this code to run inside its
    // event loop, where it records the box and presses Ok.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<Tf_about*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen.push_back(box);
      box->Button_Ok->click();
    });
    Show_About(true);
    // With free-after set, the global box pointer is null once the box closes, so the second pass
    // builds a new box.
    EXPECT_EQ(f_about(), nullptr);
  }
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace rq
