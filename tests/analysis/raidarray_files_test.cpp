// The array read by windows from member image files, the way the copy reads it: the windows laid
// out whole from the members' own readers (on this thread, or fetched ahead by one thread per
// member when the members answer slowly) and, where there are none, Read_Window. Cut by the
// independent striper from a real file system, with a member missing, data after a start
// sector, members named in another order, a short member and a member that lost its end after
// it was opened (its sectors there unreadable), every pass must give the bytes, log lines, tally and questions of the read one
// sector at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/raidarray.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/faulty_fs.h"
#include "support/random_members.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/striped_array.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

// Readers that take a while for every transfer, as a disk would: the array then sets one thread
// per member on the spans ahead.
class SlowReaders : public test::FaultyFs {
 public:
  std::unique_ptr<TPositionalReader> Positional_Reader(int h) override {
    struct Slow : TPositionalReader {
      std::unique_ptr<TPositionalReader> real;
      bool Read_At(void* b, int64_t n, int64_t o) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return real->Read_At(b, n, o);
      }
    };
    auto r = std::make_unique<Slow>();
    r->real = Real_Fs().Positional_Reader(h);
    return r->real ? std::move(r) : nullptr;
  }
};

struct Pass : test::ArrayPass {
  int64_t laid = 0;  // sectors that came laid out whole
};

struct Case {
  test::StripedArray array;
  std::vector<int> rows;  // the striper's member in each row, in the order named
  std::function<void(const std::vector<std::string>&)> before_open, after_open;  // given the rows' files
  // Whole windows must carry a quarter of the array at least: the span that holds each member's
  // first sector goes the drives' way, and these arrays are only a few spans long.
  bool laid_out = true;
};

class RaidArrayFiles : public test::RaidReadTest {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<test::ScratchDir>();
    const std::string full = *scratch_ / "full.img";
    image_ = *scratch_ / "fs.img";
    std::vector<uint8_t> data;
    if (test::Make_Fs_Image(full, 4, "ext4", true)) {
      std::ifstream f(full, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      data.erase(data.begin(), data.begin() + (1 << 20));  // from the file system's start on
      data.resize(1536 << 10);
    } else {  // without the file-system tools a deterministic mix of text and noise stands in
      uint32_t x = 12345;
      for (int i = 0; i < 1536 << 10; ++i)
        data.push_back(static_cast<uint8_t>(i % 3000 < 1500 ? 'a' + i % 26 : (x = x * 1103515245 + 12345) >> 24));
    }
    std::ofstream(image_, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    test::RaidReadTest::SetUp();
    Register_Image_Drive_Kind();
    setenv("RAIDQ_SETTINGS", (*scratch_ / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    CloseRaidMembers();
    Unregister_Drive_Kind("TImgFileDrive");
    Reset_Image_Drive_Globals();
    unsetenv("RAIDQ_SETTINGS");
    test::RaidReadTest::TearDown();
  }

  // Cuts the case's array afresh, opens it and reads it (and a few sectors past its end).
  // Case k's members are cut to the same files for every pass, so that questions and log lines
  // name the same files.
  Pass Run(size_t k, const Case& c, const std::function<void(int64_t end, Pass&)>& read) {
    const std::string prefix = *scratch_ / ("m" + std::to_string(k) + "_");
    test::Stripe_Into_Rows(image_, prefix, c.array, ui_);
    std::vector<std::string> files;
    for (size_t k = 0; k < c.rows.size(); ++k) {
      const std::string f = prefix + std::to_string(c.rows[k]) + ".img";
      ui_["Edit_Drive" + std::to_string(k + 1)].Text = c.rows[k] == c.array.Missing ? "" : f;
      files.push_back(f);
    }
    if (c.before_open) c.before_open(files);
    test::Set_Array_Parameters(c.array);
    {
      test::ScriptedUi ui;
      ui.Set_Strict(false);
      EXPECT_TRUE(OpenRaidMembers(ui_.Names()));
      for (const auto& call : ui.Calls()) ADD_FAILURE() << call.Text;
    }
    if (c.after_open) c.after_open(files);
    return Read_Pass(Raid_Data_Sectors() + 3, read);
  }

  // Reads the open array's sectors 0..end - 1 through read, answering Ignore to every I/O error
  // question, and closes the members: the bytes, log lines, questions and tally it gave.
  Pass Read_Pass(int64_t end, const std::function<void(int64_t end, Pass&)>& read) {
    log.clear();
    Reset_Raid_Read_Tally();
    test::ScriptedUi ui;
    ui.Set_Strict(false);  // the same questions, as many as the member's bad sectors
    for (int k = 0; k < 64; ++k) ui.Answer(mrIgnore);
    Pass p;
    read(end, p);
    Close_Raid_Read_Tally();
    p.log = log;
    for (const auto& call : ui.Calls()) p.asked.push_back(call.Text);
    p.rebuilt = Raid_Read_Tally().Rebuilt;
    p.unrecoverable = Raid_Read_Tally().Unrecoverable;
    CloseRaidMembers();
    return p;
  }

  static void One_Sector_At_A_Time(int64_t end, Pass& p) {
    for (int64_t s = 0; s < end; ++s) {
      const uint8_t* q = ReadRaidSector(s, false);
      p.has.push_back(q != nullptr);
      p.bytes.insert(p.bytes.end(), q ? q : kZeros, (q ? q : kZeros) + 512);
    }
  }

  // As the copy reads: the windows laid out whole where there are, else 8 sectors.
  static void As_The_Copy(int64_t end, Pass& p) {
    TRaidArray array(Current_Geometry());
    p.bytes.resize(static_cast<size_t>(end) * 512);
    for (int64_t s = 0; s < end;) {
      int32_t n = static_cast<int32_t>(end - s);
      if (const uint8_t* q = array.Assembled(s, n)) {
        ASSERT_GE(n, 1);
        std::memcpy(p.bytes.data() + s * 512, q, static_cast<size_t>(n) * 512);
        p.has.insert(p.has.end(), static_cast<size_t>(n), true);
        p.laid += n;
      } else {
        bool h[8];
        n = array.Read_Window(s, static_cast<int32_t>(std::min<int64_t>(8, end - s)), false, p.bytes.data() + s * 512, h);
        p.has.insert(p.has.end(), h, h + n);
      }
      s += n;
    }
  }

  // 24 MiB of text and noise, made once: arrays of many megabyte spans.
  static std::string Big_Image() {
    const std::string image = *scratch_ / "big.img";
    if (fs::exists(image)) return image;
    std::vector<uint8_t> data(24 << 20);
    uint32_t x = 99;
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>(i % 5000 < 900 ? 'A' + i / 512 % 26 : (x = x * 1103515245 + 12345) >> 24);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return image;
  }

  // Cuts c's array afresh from image to prefix + "<member>.img" and opens the rows' members as the
  // machine's disks (RAIDQ_DEVICE_MAP, set in guard while the members are read).
  void Open_As_Disks(const std::string& image, const std::string& prefix, const Case& c,
                     std::optional<test::DeviceMapGuard>& guard) {
    test::Stripe_Into_Rows(image, prefix, c.array, ui_);
    std::string map;
    for (size_t r = 0; r < c.rows.size(); ++r)
      map += "PHYSICALDRIVE" + std::to_string(r) + "=" + prefix + std::to_string(c.rows[r]) + ".img;";
    guard.reset();
    guard.emplace(map);
    test::Set_Array_Parameters(c.array);
    for (size_t r = 0; r < c.rows.size(); ++r)
      if (c.rows[r] != c.array.Missing)
        CurDrives.Set(static_cast<int32_t>(r + 1), std::make_unique<TBiosDrive>(TDriveId{int64_t(128 + r)}, nullptr));
    CurOpenCount = static_cast<int32_t>(c.rows.size()) - (c.array.Missing ? 1 : 0);
  }

  static inline const uint8_t kZeros[512] = {};
  static inline std::unique_ptr<test::ScratchDir> scratch_;
  static inline std::string image_;
  test::FakeRaidControls ui_;
};

void Cut_Sectors(const std::string& file, int64_t sectors) {
  fs::resize_file(file, fs::file_size(file) - static_cast<uintmax_t>(sectors) * 512);
}

std::vector<Case> Cases() {
  return {
      {{kRaidType5, 4, 16, rot_forward, 0, 2}, {1, 2, 3, 4}, nullptr, nullptr},
      {{kRaidType5, 5, 32, rot_backdd, 100, 3}, {1, 2, 3, 4, 5}, nullptr, nullptr},
      {{kRaidType5, 3, 8, rot_backward, 0, 0}, {1, 2, 3}, nullptr, nullptr},
      {{kRaidType0, 3, 16, rot_forward, 0, 0}, {1, 2, 3}, nullptr, nullptr},
      {{kRaidType5, 4, 16, rot_backdd, 0, 0}, {3, 1, 4, 2}, nullptr, nullptr},  // named in another order
      // Blocks larger than a span (512 KiB, as md makes by default): read by windows, in pieces.
      {{kRaidType5, 3, 1024, rot_forward, 100, 2}, {2, 3, 1}, nullptr, nullptr, false},
      // Member 3 is short: counted as missing past its end.
      {{kRaidType5, 3, 16, rot_forward, 0, 0}, {1, 2, 3}, nullptr, [](const auto& f) {
         Cut_Sectors(f[2], 40);
         CurShortMembers = 1u << 2;
       },
       false},  // read the drives' way, as a short member must be
      // Member 1 loses its last 300 sectors after it was opened: those read as errors, asked
      // about and rebuilt from parity.
      {{kRaidType5, 3, 16, rot_forward, 0, 0}, {1, 2, 3}, nullptr, [](const auto& f) { Cut_Sectors(f[0], 300); }},
  };
}

TEST_F(RaidArrayFiles, WindowsLaidOutWholeGiveWhatTheSingleSectorReadGives) {
  const std::vector<Case> cases = Cases();
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(test::Describe(c.array));
    const Pass want = Run(k, c, One_Sector_At_A_Time);
    for (bool slow : {false, true}) {
      SCOPED_TRACE(slow ? "members answering slowly: fetched ahead by their threads" : "members at hand");
      std::unique_ptr<SlowReaders> readers = slow ? std::make_unique<SlowReaders>() : nullptr;
      const Pass got = Run(k, c, As_The_Copy);
      test::Expect_Same_Pass(want, got);
      if (c.laid_out) {
        EXPECT_GT(got.laid, static_cast<int64_t>(got.has.size() / 4));
      }
    }
  }
}

// Members that are disks (their images named as the machine's disks, in another order than the
// array's): the member threads fetch megabyte spans several ahead, straight to their places in
// the array where blocks are large, laid out from whole spans where they are small, a missing
// member rebuilt there. Read in the copy's order and in one that jumps back, ahead past what is
// fetched and back again, every sector is the one the single-sector read gives, and nothing is
// asked.
TEST_F(RaidArrayFiles, DiskMembersFetchedAheadGiveWhatTheSingleSectorReadGivesWhereverTheReadsGo) {
  const std::string image = Big_Image();
  const std::vector<Case> cases = {
      // As RAID software leaves it: 512 KiB blocks, the data a megabyte in, a member missing.
      {{kRaidType5, 4, 1024, rot_backdd, 2048, 2}, {3, 1, 4, 2}, nullptr, nullptr},
      {{kRaidType5, 5, 64, rot_backward, 100, 0}, {2, 5, 1, 4, 3}, nullptr, nullptr},
      {{kRaidType0, 3, 128, rot_forward, 0, 0}, {3, 2, 1}, nullptr, nullptr},
      {{kRaidType5, 3, 8, rot_forward, 0, 3}, {1, 2, 3}, nullptr, nullptr},  // small blocks: laid out from whole spans
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(test::Describe(c.array));
    std::optional<test::DeviceMapGuard> guard;
    Open_As_Disks(image, *scratch_ / ("d" + std::to_string(k) + "_"), c, guard);
    test::ScriptedUi ui;
    const int64_t end = Raid_Data_Sectors();
    ASSERT_GT(end, 8 * 2048);  // more spans than are fetched ahead
    std::vector<uint8_t> want(static_cast<size_t>(end) * 512);
    for (int64_t s = 0; s < end; ++s) {
      const uint8_t* q = ReadRaidSector(s, false);
      std::memcpy(want.data() + s * 512, q ? q : kZeros, 512);
    }
    // Runs of sectors from each start, read as the copy reads them.
    const int64_t span = end / 8;
    const std::vector<std::pair<int64_t, int64_t>> order = {
        {0, end}, {3 * span + 5, 300}, {span, 2 * span}, {7 * span, 600}, {2 * span + 1, 40}, {5 * span, end - 5 * span}};
    TRaidArray array(Current_Geometry());
    int64_t laid = 0;
    for (const auto& [from, count] : order) {
      for (int64_t s = from; s < from + count && s < end;) {
        int32_t n = static_cast<int32_t>(std::min(from + count, end) - s);
        std::vector<uint8_t> got;
        if (const uint8_t* q = array.Assembled(s, n)) {
          got.assign(q, q + static_cast<size_t>(n) * 512);
          laid += n;
        } else {
          bool h[8];
          got.resize(8 * 512);
          n = array.Read_Window(s, static_cast<int32_t>(std::min<int64_t>(8, end - s)), false, got.data(), h);
          got.resize(static_cast<size_t>(n) * 512);
        }
        ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin() + s * 512)) << "sectors " << s << ".." << s + n - 1;
        s += n;
      }
    }
    EXPECT_GT(laid, end);  // most of every run came laid out whole
    EXPECT_TRUE(ui.Calls().empty());
    // Reads by windows alone (as the copy onto a disk reads) and reads that verify parity (where
    // every member is there) take whole member spans: what the threads fetched serves, and no
    // member span is read twice.
    for (bool verify : {false, true}) {
      if (verify && (c.array.Type != kRaidType5 || c.array.Missing)) continue;
      SCOPED_TRACE(verify ? "verifying parity" : "by windows");
      int64_t before = 0;
      for (int32_t m = 1; m <= CurNoDrives; ++m) before += CurDrives[m] ? CurDrives[m]->Total_Read() : 0;
      {
        TRaidArray windows(Current_Geometry());
        std::vector<uint8_t> got(256 * 512);
        bool h[256];
        for (int64_t s = 0; s < end;) {
          const int32_t n = windows.Read_Window(s, static_cast<int32_t>(std::min<int64_t>(256, end - s)), verify, got.data(), h);
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + n * 512, want.begin() + s * 512)) << "sector " << s;
          s += n;
        }
      }
      int64_t read = -before;
      for (int32_t m = 1; m <= CurNoDrives; ++m) read += CurDrives[m] ? CurDrives[m]->Total_Read() : 0;
      const int64_t once = end / Current_Geometry().Data_Members() * CurOpenCount;
      EXPECT_LT(read, once + once / 4) << "member sectors read for " << once << " wanted";
    }
    EXPECT_TRUE(ui.Calls().empty());
    CloseRaidMembers();
  }
}

// A disk member whose end becomes unreadable while the member threads fetch spans ahead (its
// file cut after it was opened): the spans they could not bring are read the drive's way, with
// the same questions, rebuilt sectors and bytes as the read one sector at a time.
TEST_F(RaidArrayFiles, ADiskMemberThatLosesItsEndWhileSpansAreFetchedAheadIsReadAsEver) {
  const Case c{{kRaidType5, 4, 128, rot_backdd, 0, 0}, {2, 4, 1, 3}, nullptr, nullptr};
  const std::string prefix = *scratch_ / "cut_";
  const auto pass = [&](const std::function<void(int64_t, Pass&)>& read) {
    std::optional<test::DeviceMapGuard> guard;
    Open_As_Disks(Big_Image(), prefix, c, guard);
    Cut_Sectors(prefix + std::to_string(c.rows[0]) + ".img", 5000);  // member 1's last 2.5 MB
    return Read_Pass(Raid_Data_Sectors(), read);
  };
  const Pass want = pass(One_Sector_At_A_Time);
  ASSERT_FALSE(want.asked.empty());
  EXPECT_EQ(want.asked[0].rfind("I/O Error 'The device is now shorter than when it was opened (38)' reading sector ", 0), 0u)
      << want.asked[0];
  EXPECT_GE(want.rebuilt, 3000);  // member 1's data sectors among the 5,000 it lost
  const Pass got = pass(As_The_Copy);
  test::Expect_Same_Pass(want, got);
  // The spans before the cut came laid out whole: four of the eight (the first goes the drive's way).
  EXPECT_GE(got.laid, static_cast<int64_t>(got.has.size() / 2));
}

}  // namespace
}  // namespace rq
