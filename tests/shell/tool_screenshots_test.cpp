// Not run by CI (disabled): scripts/screenshots runs it to save a picture of each tool window on
// an array cut from a real file-system image, so that a person can look at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/tool_members.h"
#include "shell/u_advxor_form.h"
#include "shell/u_entropy_form.h"
#include "shell/u_miniature_form.h"
#include "shell/u_xortest_form.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(ToolScreenshots, DISABLED_SaveEachWindow) {
  const char* out = std::getenv("RQ_SCREENSHOT_DIR");
  ASSERT_TRUE(out && *out) << "RQ_SCREENSHOT_DIR names the folder for the pictures";
  std::filesystem::create_directories(out);
  test::ScratchDir dir;
  const std::string fx = RQ_FIXTURES_DIR, img = dir / "fs.img";
  ASSERT_EQ(std::system(("bash '" + fx + "/mkfs-image.sh' '" + img + "' 4 ext4 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("python3 '" + fx + "/stripe.py' --image '" + img +
                         "' --members 3 --level 5 --block 16 --start 64 --rotation backward --out-prefix '" +
                         (dir / "m") + "'").c_str()),
            0);
  const std::vector<uint8_t> first = dir.Get("m1.img");
  test::Make_Tool_Members(3, static_cast<int64_t>(first.size() / 512));
  for (int m = 1; m <= 3; ++m) {
    const std::vector<uint8_t> bytes = dir.Get("m" + std::to_string(m) + ".img");
    std::memcpy(test::Tool_Member(m).Raw(0), bytes.data(), std::min(bytes.size(), first.size()));
    for (int64_t s = 0; s < 64; ++s) test::Noise_Sector(m, s, static_cast<uint32_t>(s * 7 + m));  // member metadata
  }
  CurBlockSize = 16;
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  auto save = [&](QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString(out) + "/" + name + ".png")) << name;
  };
  {
    Tf_xortest w;
    w.resize(1000, 650);
    w.show();
    w.Action_ZoomIn->trigger();
    w.Action_Start->trigger();
    save(w, "xortest");
  }
  {
    Tf_advxor w;
    w.Load_From_Model();
    w.Button_CalculateClick();
    w.Button_SearchClick();
    save(w, "advxor");
  }
  {
    Tf_entropy w;
    w.AdvEdit_FromSec->setText("0");
    w.AdvEdit_ToSec->setText("2000");
    w.Action_StartExecute();
    save(w, "entropy");
  }
  {
    Tf_miniature w;
    w.Build_Miniature_Frames();
    w.Button_StartClick();
    save(w, "miniature");
  }
  Reset_Raid_Model();
}

}  // namespace
}  // namespace rq
