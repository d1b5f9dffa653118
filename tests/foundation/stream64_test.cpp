#include "foundation/stream64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "support/fake_clock.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

constexpr int64_t S = 4096;  // a small segment size keeps the files tiny

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return v;
}

std::vector<uint8_t> Read_All(TStream64& s, int64_t from, int64_t count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  s.Seek64(from, soBeginning);
  out.resize(static_cast<size_t>(s.Read(out.data(), count)));
  return out;
}

TEST(BigFileStream, WritesAcrossBordersReadBackAndReopen) {
  test::ScratchDir dir;
  const std::vector<uint8_t> data = Pattern(3 * S + 1000, 1);
  {
    TBigFileStream s(dir / "disk.img", fmCreate, S, static_cast<int64_t>(data.size()));
    for (size_t at = 0; at < data.size(); at += 512)  // sector by sector, as image copies write
      s.WriteBuffer(data.data() + at, std::min<int64_t>(512, static_cast<int64_t>(data.size() - at)));
    EXPECT_EQ(Read_All(s, 0, static_cast<int64_t>(data.size())), data);  // no Flush needed before a read
    EXPECT_EQ(s.Size64(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  const std::vector<std::pair<const char*, size_t>> files = {
      {"disk.img", S}, {"disk.001", S}, {"disk.002", S}, {"disk.003", 1000}};
  for (const auto& [name, size] : files) EXPECT_EQ(dir.Get(name).size(), size) << name;

  TBigFileStream r(dir / "disk.img", fmOpenRead, S, 0);
  EXPECT_TRUE(r.ReadOnly());
  ASSERT_EQ(r.Segment_Count(), 4);
  EXPECT_EQ(r.Size64(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(r.GetSegmentName(3), dir / "disk.003");
  EXPECT_EQ(r.GetSegmentName(4), "");
  EXPECT_EQ(r.GetSegmentSize(1), S);
  EXPECT_EQ(r.GetSegmentSize(3), 1000);
  EXPECT_EQ(Read_All(r, 0, static_cast<int64_t>(data.size())), data);
  std::vector<uint8_t> tail = Read_All(r, S - 10, 20);  // one read over a border
  EXPECT_EQ(tail, std::vector<uint8_t>(data.begin() + S - 10, data.begin() + S + 10));
  EXPECT_EQ(Read_All(r, static_cast<int64_t>(data.size()) - 5, 100).size(), 5u);  // past the end: short
  r.Seek64(2 * S + 3, soBeginning);
  EXPECT_EQ(r.Current_Segment_Name(), dir / "disk.002");
  EXPECT_EQ(r.Info(), dir / "disk.img");
}

TEST(BigFileStream, ANewImageReplacesTheOldChainWhole) {
  test::ScratchDir dir;
  const std::vector<uint8_t> old_data = Pattern(3 * S + 100, 2);
  {
    TBigFileStream s(dir / "disk.img", fmCreate, S, static_cast<int64_t>(old_data.size()));
    s.WriteBuffer(old_data.data(), static_cast<int64_t>(old_data.size()));
    s.Close();
  }
  ASSERT_TRUE(dir.Exists("disk.003"));
  const std::vector<uint8_t> data = Pattern(S + 7, 3);
  {
    test::ScriptedUi ui;
    ui.Answer(mrYes);
    TBigFileStream s(dir / "disk.img", fmCreate, S, static_cast<int64_t>(data.size()));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "The older image '" + dir / "disk.img" + "' continues in these segment files:\r" +
                                      dir / "disk.001" + "\r" + dir / "disk.002" + "\r" + dir / "disk.003" +
                                      "\rDelete them, so that they are not read as part of the new image? "
                                      "(No keeps them and writes no image.)");
    EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  EXPECT_FALSE(dir.Exists("disk.002"));
  EXPECT_FALSE(dir.Exists("disk.003"));
  TBigFileStream r(dir / "disk.img", fmOpenRead, S, 0);
  EXPECT_EQ(r.Size64(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Read_All(r, 0, r.Size64()), data);
}

// An image written under its working name: every segment has a working name while it is
// written, the older image under the final name (with its follow-on files, agreed to) stands
// untouched until the new one is finished, the kept chain opens whole under its working names,
// and only the finished image takes the final names, the first segment last, replacing the older
// files; the older follow-on file the new image has no segment for goes after the rename.
TEST(BigFileStream, AWorkingImageTakesItsFinalNamesOnlyWhenFinished) {
  test::ScratchDir dir;
  const std::vector<uint8_t> older = Pattern(S, 5);
  for (const char* old : {"disk.img", "disk.001", "disk.002", "disk.003"}) dir.Put(old, older);
  const std::vector<uint8_t> data = Pattern(2 * S + 300, 6);
  std::vector<std::string> names;
  {
    test::ScriptedUi ui;
    ui.Answer(mrYes);  // the older image's follow-on files may go once the new one is complete
    TBigFileStream s(Working_Name(dir / "disk.img"), fmCreate, S, static_cast<int64_t>(data.size()));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "The older image '" + dir / "disk.img" + "' continues in these segment files:\r" +
                                      dir / "disk.001" + "\r" + dir / "disk.002" + "\r" + dir / "disk.003" +
                                      "\rOnce the new image is complete, they are replaced or deleted, so that they "
                                      "are not read as part of it. Go on?");
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
    for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
  }
  EXPECT_EQ(names, (std::vector<std::string>{dir / "disk.img.incomplete", dir / "disk.001.incomplete",
                                             dir / "disk.002.incomplete"}));
  for (const char* old : {"disk.img", "disk.001", "disk.002", "disk.003"}) EXPECT_EQ(dir.Get(old), older) << old;
  {
    TBigFileStream kept(dir / "disk.img.incomplete", fmOpenRead, S, 0);  // the chain is found by its working names
    EXPECT_EQ(Read_All(kept, 0, kept.Size64()), data);
  }
  {
    test::FaultyFs faulty;  // a rename that fails leaves the first segment under its working name
    faulty.Fail_Renames(5);
    EXPECT_THROW(Give_Final_Names(names), EInOutError);
  }
  EXPECT_TRUE(dir.Exists("disk.002.incomplete"));
  EXPECT_EQ(dir.Get("disk.img"), older);
  Give_Final_Names(names);
  for (const char* f : {"disk.img.incomplete", "disk.001.incomplete", "disk.002.incomplete", "disk.003"})
    EXPECT_FALSE(dir.Exists(f)) << f;
  TBigFileStream r(dir / "disk.img", fmOpenRead, S, 0);
  EXPECT_EQ(r.Segment_Count(), 3);
  EXPECT_EQ(Read_All(r, 0, r.Size64()), data);
}

// An unfinished image kept under the working name (a stopped run's, maybe the only copy of a
// failing disk) is replaced, with its follow-on files, only on the user's Yes; No keeps every
// byte, creates nothing and says so. Anything but a file there (a link, dangling or not, a
// folder) is refused and never written through; nothing appears where a link points.
TEST(BigFileStream, AKeptUnfinishedImageIsReplacedOnlyOnYesAndNothingIsWrittenThroughALink) {
  const std::vector<uint8_t> kept = Pattern(S, 7), outside = Pattern(100, 8), data = Pattern(S + 10, 9);
  struct Case {
    const char* name;
    const char* planted;  // "file", "link", "dangling", "folder"
    int answer;           // to the question (0: none asked)
    const char* raises;   // a text of the refusal, or nullptr when the image is made
  };
  const Case cases[] = {
      {"kept image, No", "file", mrNo, nullptr},
      {"kept image, Yes", "file", mrYes, nullptr},
      {"a link to another file", "link", 0, "a symbolic link, which is never followed, is in the way"},
      {"a dangling link", "dangling", 0, "a symbolic link, which is never followed, is in the way"},
      {"a folder", "folder", 0, "a folder is in the way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::string working = Working_Name(dir / "disk.img"), other = dir.Put("other.bin", outside);
    const std::string p = c.planted;
    if (p == "file") {
      dir.Put("disk.img.incomplete", kept);
      dir.Put("disk.001.incomplete", kept);
    } else if (p == "link") {
      std::filesystem::create_symlink(other, working);
    } else if (p == "dangling") {
      std::filesystem::create_symlink(dir / "nowhere", working);
    } else {
      std::filesystem::create_directory(working);
    }
    test::ScriptedUi ui;
    if (c.answer) ui.Answer(c.answer);
    try {
      TBigFileStream s(working, fmCreate, S, static_cast<int64_t>(data.size()));
      s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      s.Close();
      EXPECT_EQ(c.raises, nullptr);
      Give_Final_Names({working, Working_Name(dir / "disk.001")});
      EXPECT_EQ(dir.Get("disk.img"), std::vector<uint8_t>(data.begin(), data.begin() + S));
      EXPECT_EQ(dir.Get("disk.001"), std::vector<uint8_t>(data.begin() + S, data.end()));
    } catch (const EFCreateError& e) {
      ASSERT_NE(c.raises, nullptr) << e.Message();
      EXPECT_NE(e.Message().find(c.raises), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(working), std::string::npos) << e.Message();
    } catch (const ENotifyException& e) {  // No is the user's choice: the run ends quietly
      EXPECT_EQ(c.answer, mrNo);
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
    }
    ASSERT_EQ(ui.Calls().size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(ui.Calls()[0].Text, "An earlier run that did not finish kept '" + working +
                                        "'. It may be the only copy of what could be read then.\rReplace it with the "
                                        "new one?");
      EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
    }
    if (c.answer == mrNo) {
      EXPECT_EQ(dir.Get("disk.img.incomplete"), kept);
      EXPECT_EQ(dir.Get("disk.001.incomplete"), kept);
    }
    EXPECT_EQ(dir.Get("other.bin"), outside);
    EXPECT_FALSE(dir.Exists("nowhere"));
    if (c.raises) {
      EXPECT_FALSE(dir.Exists("disk.img"));
    }
  }
}

// Two runs to one destination: the second is refused while the first writes (whatever process
// runs it), and a run whose working file was replaced or whose free final name was taken
// meanwhile never renames: it fails, and what holds the names stays as it is.
TEST(BigFileStream, OnlyTheRunThatWroteAWorkingFileGivesItItsName) {
  test::ScratchDir dir;
  const std::string working = Working_Name(dir / "disk.img");
  const std::vector<uint8_t> first = Pattern(1000, 1), other = Pattern(700, 2);
  {
    test::ScriptedUi ui;  // nothing is asked of the second run
    TBigFileStream a(working, fmCreate, S, 1000);
    try {
      TBigFileStream b(working, fmCreate, S, 1000);
      ADD_FAILURE() << "a second run took the working file";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find("another run is writing to it right now"), std::string::npos) << e.Message();
    }
    a.WriteBuffer(first.data(), 1000);
    a.Close();
  }
  Give_Final_Names({working});
  EXPECT_EQ(dir.Get("disk.img"), first);
  // Another process replaced the working file: its content is not this run's array.
  {
    TBigFileStream a(Working_Name(dir / "e.img"), fmCreate, S, 1000);
    a.WriteBuffer(first.data(), 1000);
    a.Close();
  }
  // (put in place by a rename, so the freed inode number cannot come back for it)
  std::filesystem::rename(dir.Put("e.tmp", other), dir / "e.img.incomplete");
  EXPECT_THROW(Give_Final_Names({dir / "e.img.incomplete"}), EInOutError);
  EXPECT_FALSE(dir.Exists("e.img"));
  EXPECT_EQ(dir.Get("e.img.incomplete"), other);
  // The final name was free at the start, and a file appeared there meanwhile.
  {
    TBigFileStream a(Working_Name(dir / "f.img"), fmCreate, S, 1000);
    a.WriteBuffer(first.data(), 1000);
    a.Close();
  }
  dir.Put("f.img", other);
  try {
    Give_Final_Names({dir / "f.img.incomplete"});
    ADD_FAILURE() << "the file that appeared was replaced";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("A file of that name appeared meanwhile"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(dir.Get("f.img"), other);
  EXPECT_EQ(dir.Get("f.img.incomplete"), first);
}

// A clock whose wait runs what another run does to the files meanwhile.
class LookingClock : public test::FakeClock {
 public:
  std::function<void()> During;
  mutable int64_t Waited = 0;
  void Wait_Ms(int64_t Ms) const override {
    Waited += Ms;
    if (During) During();
    FakeClock::Wait_Ms(Ms);
  }
};

// A run writing the same destination through another mount holds a lock that is not seen here,
// but its working files change: it is refused as a second run is, and nothing of it is asked
// about or deleted. A kept file that stays still is asked about as before. Every output kind
// that writes under a working name goes through the same look.
TEST(WorkingFile, ARunWritingThroughAnotherMountIsRefusedWhileAStillOneIsAskedAbout) {
  const std::vector<uint8_t> kept = Pattern(S, 3), more = Pattern(512, 4);
  struct Kind {
    const char* ext;
    std::function<void(const std::string& final)> create;  // creates the output under its working name
    bool chain;                                           // a segment chain (with follow-on files)
  };
  const Kind kinds[] = {
      {"img", [](const std::string& f) { TBigFileStream s(Working_Name(f), fmCreate, S, 2 * S); }, true},
      {"imc", [](const std::string& f) { TSqueezedStream s(Working_Name(f), fmCreate, S, 2 * S, ceLZ4); }, true},
      {"imz", [](const std::string& f) { TLZ4Stream s(Working_Name(f), fmCreate, kLZ4ImageSegmentSize, 2 * S); }, true},
      {"vim", [](const std::string& f) { Fs().Close(Create_Working_File(f)); }, false},
  };
  const auto append = [&](const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(more.data()), 512);
  };
  struct Change {
    const char* name;
    std::function<void(const test::ScratchDir&, const std::string& working)> during;  // nullptr: stays still
    bool chainOnly;
  };
  const Change changes[] = {
      {"it grows", [&](const test::ScratchDir&, const std::string& w) { append(w); }, false},
      {"it is written in place",
       [](const test::ScratchDir&, const std::string& w) {
         const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, w.c_str(), later, 0), 0);
       },
       false},
      {"its last follow-on grows", [&](const test::ScratchDir& d, const std::string&) { append(d / "x.001.incomplete"); },
       true},
      {"its next follow-on appears",
       [&](const test::ScratchDir& d, const std::string&) { append(d / "x.002.incomplete"); }, true},
      {"it stays still", nullptr, false},
  };
  for (const Kind& k : kinds) {
    for (const Change& c : changes) {
      if (c.chainOnly && !k.chain) continue;
      SCOPED_TRACE(std::string(k.ext) + ": " + c.name);
      test::ScratchDir dir;
      const std::string final = dir / (std::string("x.") + k.ext), working = Working_Name(final);
      dir.Put(Path_Name_Part(working), kept);
      if (k.chain) dir.Put("x.001.incomplete", kept);
      LookingClock clock;
      if (c.during) clock.During = [&] { c.during(dir, working); };
      test::ScriptedUi ui;
      if (!c.during) ui.Answer(mrNo);
      try {
        k.create(final);
        ADD_FAILURE() << "the kept file was taken";
      } catch (const EFCreateError& e) {
        EXPECT_TRUE(c.during) << e.Message();
        EXPECT_NE(e.Message().find("another run is writing to it right now"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(working), std::string::npos) << e.Message();
      } catch (const ENotifyException& e) {  // No to the still one: the run ends quietly
        EXPECT_FALSE(c.during);
        EXPECT_EQ(e.Message(), kUserCancelNoShow);
      }
      EXPECT_GT(clock.Waited, 0);  // short: the user waits through it
      EXPECT_LE(clock.Waited, 2000);
      ASSERT_EQ(ui.Calls().size(), c.during ? 0u : 1u);
      if (!c.during) {
        EXPECT_EQ(ui.Calls()[0].Text.rfind("An earlier run that did not finish kept '" + working, 0), 0u);
      }
      const std::vector<uint8_t> now = dir.Get(Path_Name_Part(working));  // kept, never deleted
      ASSERT_GE(now.size(), kept.size());
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), now.begin()));
      if (k.chain) {
        EXPECT_TRUE(dir.Exists("x.001.incomplete"));
      }
      EXPECT_FALSE(dir.Exists(Path_Name_Part(final)));
    }
  }
}

// Members disk.001 to disk.003 and a new image disk.img: the follow-on files of a name are
// deleted only when they are an older image's segments, only on the user's word, and never when
// one of them is being read.
TEST(BigFileStream, FollowOnFilesGoOnlyWhenTheyAreTheOldImagesAndTheUserAgrees) {
  struct Case {
    const char* name;
    bool oldImage;  // disk.img exists before
    bool evidence;  // disk.002 is registered as a file being read
    int answer;     // to the question (0: none asked)
    bool created;   // the new disk.img is made
    bool deleted;   // the follow-on files are gone
  };
  const Case cases[] = {
      {"older image, Yes", true, false, mrYes, true, true},
      {"older image, No", true, false, mrNo, false, false},
      {"no older image: not its segments", false, false, 0, true, false},
      {"older image, a follow-on file being read", true, true, 0, false, false},
      {"no older image, a follow-on file being read", false, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::vector<uint8_t> old0 = Pattern(S, 9), member = Pattern(S, 4);
    if (c.oldImage) dir.Put("disk.img", old0);
    for (const char* m : {"disk.001", "disk.002", "disk.003"}) dir.Put(m, member);
    int owner = 0;
    if (c.evidence) Register_Evidence(&owner, dir / "disk.002", "an image file being read");
    test::ScriptedUi ui;
    if (c.answer) ui.Answer(c.answer);
    try {
      TBigFileStream s(dir / "disk.img", fmCreate, S, 100);
      s.WriteBuffer(member.data(), 100);
      s.Close();
      EXPECT_TRUE(c.created);
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
      EXPECT_FALSE(c.created);
    } catch (const EFCreateError& e) {
      EXPECT_FALSE(c.created);
      EXPECT_TRUE(c.evidence) << e.Message();
      EXPECT_NE(e.Message().find(dir / "disk.002"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("never written or deleted"), std::string::npos) << e.Message();
    }
    Unregister_Evidence(&owner);
    EXPECT_EQ(ui.Calls().size(), c.answer ? 1u : 0u);
    for (const char* m : {"disk.001", "disk.002", "disk.003"})
      EXPECT_EQ(dir.Exists(m) ? dir.Get(m) : std::vector<uint8_t>{}, c.deleted ? std::vector<uint8_t>{} : member) << m;
    if (c.created) {
      EXPECT_EQ(dir.Get("disk.img").size(), 100u);
    } else if (c.oldImage) {
      EXPECT_EQ(dir.Get("disk.img"), old0) << "not even truncated";
    } else {
      EXPECT_FALSE(dir.Exists("disk.img"));
    }
  }
}

// A new image whose next segment name is taken by a file it did not write fails there rather
// than overwrite the file; a segment-0 name that is being read is never created.
TEST(BigFileStream, ANewImageNeverReplacesAFileItDidNotWrite) {
  test::ScratchDir dir;
  const std::vector<uint8_t> foreign = Pattern(S, 5);
  dir.Put("n.001", foreign);
  {
    TBigFileStream s(dir / "n.img", fmCreate, S, S);  // no older n.img: n.001 is not its segment
    std::vector<uint8_t> data = Pattern(2 * S, 6);
    try {
      s.WriteBuffer(data.data(), 2 * S);
      s.Close();
      ADD_FAILURE() << "the file in the way was overwritten";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find("is in the way"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(dir.Get("n.001"), foreign);
  const std::string member = dir.Put("m.img", foreign);
  int owner = 0;
  Register_Evidence(&owner, member, "an image file being read");
  EXPECT_THROW(TBigFileStream(dir / "./m.img", fmCreate, S, S), EFCreateError);
  Unregister_Evidence(&owner);
  EXPECT_EQ(dir.Get("m.img"), foreign);
}

TEST(BigFileStream, BigWritesSplitAtCacheAndSegmentBorders) {
  test::ScratchDir dir;
  const std::vector<uint8_t> data = Pattern(100000, 2);  // several cache loads, 25 segments
  {
    TBigFileStream s(dir / "big", fmCreate, S, 0);
    s.Seek64(100, soBeginning);
    EXPECT_EQ(s.Write(data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.Position64(), 100 + static_cast<int64_t>(data.size()));
    s.Close();
  }
  TBigFileStream r(dir / "big", fmOpenReadWrite, S, 0);
  EXPECT_EQ(r.Segment_Count(), (100 + 100000 + S - 1) / S);
  EXPECT_EQ(r.GetSegmentName(1), dir / "big.001");
  EXPECT_EQ(Read_All(r, 100, static_cast<int64_t>(data.size())), data);
  EXPECT_EQ(Read_All(r, 0, 100), std::vector<uint8_t>(100, 0));
}

// The segments' reader takes scattered reads over segment borders, a piece cut where it crosses.
TEST(BigFileStream, ScatteredReadsOverSegmentBordersLandWhereOneReadWould) {
  test::ScratchDir dir;
  const std::vector<uint8_t> data = Pattern(6 * S + 300, 6);
  TBigFileStream s(dir / "p.img", fmCreate, S, 0);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s.Flush();
  std::unique_ptr<TPositionalReader> r = s.Concurrent_Reader();
  ASSERT_TRUE(r);
  std::vector<uint8_t> out(data.size(), 0xEE);
  // 1,000-byte pieces from offset 100 on, then one that spans two whole segments, then an empty one.
  std::vector<TPositionalReader::TPiece> pieces;
  int64_t at = 100;
  for (; at < 3 * S; at += 1000) pieces.push_back({out.data() + at, 1000});
  pieces.push_back({out.data() + at, 2 * S + 1});
  at += 2 * S + 1;
  pieces.push_back({out.data() + at, 0});
  ASSERT_LE(at, static_cast<int64_t>(data.size()));
  EXPECT_TRUE(r->Read_Pieces_At(pieces.data(), static_cast<int>(pieces.size()), 100));
  EXPECT_TRUE(std::equal(out.begin() + 100, out.begin() + at, data.begin() + 100));
  EXPECT_EQ(out[99], 0xEE);
  TPositionalReader::TPiece past{out.data(), 400};
  EXPECT_FALSE(r->Read_Pieces_At(&past, 1, static_cast<int64_t>(data.size()) - 100));
}

// Bytes of the device a file holds.
int64_t Held_Bytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

// True when the file system of the folder sets room aside.
bool Claims_Room(const test::ScratchDir& dir) {
  const int h = Fs().Create(dir / "probe");
  const bool ok = h >= 0 && Fs().Claim(h, 0, 1 << 20);
  if (h >= 0) Fs().Close(h);
  return ok;
}

// Room is set aside ahead of a raw image's writes (where the file system can) and given back
// when the image is closed, cut or grown past what was written: the files hold no more of the
// device than the bytes written need, and read back as written (zeros past them).
TEST(BigFileStream, RoomSetAsideAheadOfTheWritesIsGivenBack) {
  struct Case {
    const char* name;
    int64_t segment, bytes, resize;  // resize: the size set before closing; -1 none
  };
  constexpr int64_t M = int64_t{1} << 20;
  const Case cases[] = {{"one file", kSingleFileSegmentSize, 3 * M + 5000, -1},
                        {"segments of 1 MiB", M, 3 * M + 5000, -1},
                        {"cut after writing", kSingleFileSegmentSize, 3 * M, M + 512},
                        {"grown past the room after writing", kSingleFileSegmentSize, 3 * M, 80 * M}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.bytes), 7);
    const std::string first = dir / "r.img";
    TBigFileStream s(first, fmCreate, c.segment, c.bytes);
    for (int64_t at = 0; at < c.bytes; at += 128 << 10)
      s.WriteBuffer(data.data() + at, std::min<int64_t>(128 << 10, c.bytes - at));
    s.Flush();
    const std::string last = s.GetSegmentName(s.Segment_Count() - 1);
    const bool claimed = Held_Bytes(last) - static_cast<int64_t>(std::filesystem::file_size(last)) > M / 2;
    EXPECT_EQ(claimed, Claims_Room(dir));
    if (c.resize >= 0) s.SetSize64(c.resize);
    s.Close();
    const int64_t size = c.resize >= 0 ? c.resize : c.bytes, written = std::min(size, c.bytes);
    int64_t total = 0, held = 0;
    for (int64_t k = 0; k < s.Segment_Count(); ++k) {
      const std::string f = s.GetSegmentName(k);
      held += Held_Bytes(f);
      total += static_cast<int64_t>(std::filesystem::file_size(f));
    }
    EXPECT_EQ(total, size);
    EXPECT_LE(held, written + 128 * 1024);  // a few blocks of slack at most, not the room
    TBigFileStream r(first, fmOpenRead, c.segment, 0);
    EXPECT_EQ(Read_All(r, 0, written), std::vector<uint8_t>(data.begin(), data.begin() + written));
    EXPECT_EQ(Read_All(r, written, std::min<int64_t>(size - written, 8192)),
              std::vector<uint8_t>(static_cast<size_t>(std::min<int64_t>(size - written, 8192)), 0));
  }
}

// A write into an existing sparse image sets no room aside for its holes.
TEST(BigFileStream, WritesIntoASparseImageLeaveItsHoles) {
  test::ScratchDir dir;
  const std::string path = dir / "sparse.img";
  std::filesystem::resize_file(dir.Put("sparse.img", {}), int64_t{256} << 20);
  const std::vector<uint8_t> data = Pattern(4096, 8);
  {
    TBigFileStream s(path, fmOpenReadWrite, kSingleFileSegmentSize, 0);
    s.Seek64(int64_t{1} << 20, soBeginning);
    s.WriteBuffer(data.data(), 4096);
    s.Close();
  }
  EXPECT_LE(Held_Bytes(path), 1 << 20);
  EXPECT_EQ(std::filesystem::file_size(path), uint64_t{256} << 20);
  TBigFileStream r(path, fmOpenRead, kSingleFileSegmentSize, 0);
  EXPECT_EQ(Read_All(r, int64_t{1} << 20, 4096), data);
}

struct OpenCase {
  const char* title;
  std::vector<std::pair<const char*, int64_t>> files;  // name and size, the first is opened
  std::vector<std::optional<const char*>> picks;       // answers of the segment picker
  int64_t segments;
  int64_t size;
  int64_t segmentSize;
};

TEST(BigFileStream, OpeningRules) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const OpenCase cases[] = {
      {"follow-on present", {{"d.img", S}, {"d.001", 100}}, {}, 2, S + 100, S},
      {"whole segments, nothing asked", {{"d.img", S}, {"d.001", S}}, {}, 2, 2 * S, S},
      {"follow-on missing, Cancel", {{"d.img", S}, {"d.002", 9}}, {std::nullopt}, 1, S, S},
      {"two full segments, .002 missing", {{"d.img", S}, {"d.001", S}, {"d.003", 9}}, {std::nullopt}, 2, 2 * S, S},
      {"follow-on missing, picked", {{"d.img", S}, {"d.002", 9}, {"p.raw", S}, {"p.002", 7}}, {"p.raw"}, 3,
       2 * S + 7, S},
      {"longer than S: one file", {{"d.img", S + 1}, {"d.001", S}}, {}, 1, S + 1, kMax},
      {"shorter than S", {{"d.img", 10}, {"d.001", S}}, {}, 1, 10, S},
      {"short follow-on ends", {{"d.img", S}, {"d.001", 10}, {"d.002", S}}, {}, 2, S + 10, S},
      {"empty follow-on ends", {{"d.img", S}, {"d.001", S}, {"d.002", 0}, {"d.003", S}}, {}, 3, 2 * S, S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    for (const auto& [name, size] : c.files) dir.Put(name, std::vector<uint8_t>(static_cast<size_t>(size), 1));
    test::ScriptedUi ui;
    for (const auto& p : c.picks) ui.Answer_Path(p ? std::optional<std::string>(dir / *p) : std::nullopt);
    TBigFileStream s(dir / c.files[0].first, fmOpenRead, S, 0);
    EXPECT_EQ(s.Segment_Count(), c.segments);
    EXPECT_EQ(s.Size64(), c.size);
    EXPECT_EQ(s.Segment_Size_Setting(), c.segmentSize);
    EXPECT_EQ(s.GetSegmentSize(c.segments - 1) + (c.segments - 1) * (c.segments > 1 ? S : 0), c.size);
  }
}

TEST(BigFileStream, WritingFarBeyondTheEndPadsEarlierSegments) {
  test::ScratchDir dir;
  {
    TBigFileStream s(dir / "g.img", fmCreate, S, 0);
    const uint8_t head[3] = {7, 8, 9};
    s.WriteBuffer(head, 3);
    s.Seek64(3 * S + 5, soBeginning);
    s.WriteBuffer(head, 3);
    EXPECT_EQ(s.Size64(), 3 * S + 8);
    s.Close();
  }
  for (const char* name : {"g.img", "g.001", "g.002"}) EXPECT_EQ(dir.Get(name).size(), static_cast<size_t>(S)) << name;
  EXPECT_EQ(dir.Get("g.003").size(), 8u);
  TBigFileStream r(dir / "g.img", fmOpenRead, S, 0);
  std::vector<uint8_t> all = Read_All(r, 0, 3 * S + 8);
  ASSERT_EQ(all.size(), static_cast<size_t>(3 * S + 8));
  std::vector<uint8_t> expected(all.size(), 0);
  expected[0] = 7, expected[1] = 8, expected[2] = 9;
  expected[3 * S + 5] = 7, expected[3 * S + 6] = 8, expected[3 * S + 7] = 9;
  EXPECT_EQ(all, expected);
}

TEST(BigFileStream, SetSizeAndSeek) {
  test::ScratchDir dir;
  TBigFileStream s(dir / "z.img", fmCreate, S, 0);
  s.SetSize64(3 * S + 10);  // grow: all four segments exist
  EXPECT_EQ(s.Size64(), 3 * S + 10);
  EXPECT_EQ(s.Position64(), 3 * S + 10);
  EXPECT_EQ(s.Segment_Count(), 4);
  s.Flush();
  EXPECT_EQ(dir.Get("z.003").size(), 10u);
  s.SetSize64(S + 5);  // shrink: cut segment 1, delete the later open ones
  EXPECT_EQ(s.Size64(), S + 5);
  EXPECT_EQ(s.Position64(), S + 5);
  EXPECT_EQ(s.Segment_Count(), 2);
  EXPECT_EQ(dir.Get("z.001").size(), 5u);
  EXPECT_FALSE(dir.Exists("z.002"));
  EXPECT_FALSE(dir.Exists("z.003"));
  EXPECT_THROW(s.SetSize64(-1), EStreamError);
  EXPECT_EQ(s.Size64(), S + 5);

  const struct { int64_t from, offset; int origin; int64_t result, position; } seeks[] = {
      {10, 5, soBeginning, 5, 5},   {10, 5, soCurrent, 15, 15}, {10, -5, soEnd, S, S},
      {10, -11, soCurrent, -1, 0},  {10, 1, 3, -1, 10},          {10, 100 * S, soBeginning, 100 * S, 100 * S},
  };
  for (const auto& k : seeks) {
    s.Seek64(k.from, soBeginning);
    EXPECT_EQ(s.Seek64(k.offset, k.origin), k.result) << k.offset << " " << k.origin;
    EXPECT_EQ(s.Position64(), k.position) << k.offset << " " << k.origin;
  }
  s.Close();
}

TEST(BigFileStream, ShrinkDropsCachedBytesBeyondTheEnd) {
  test::ScratchDir dir;
  TBigFileStream s(dir / "c.img", fmCreate, S, 0);
  std::vector<uint8_t> data = Pattern(2 * S + 100, 3);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));  // the last 100 bytes stay cached
  s.SetSize64(S + 1);
  s.Close();
  EXPECT_EQ(dir.Get("c.001").size(), 1u);  // the cache did not lengthen a cut or deleted file
  EXPECT_FALSE(dir.Exists("c.002"));
}

TEST(BigFileStream, ReadOnlyFollowsAccessBitsAndNeverCreates) {
  test::ScratchDir dir;
  dir.Put("r.img", std::vector<uint8_t>(S, 5));
  test::FaultyFs fs;
  test::ScriptedUi ui;
  // One full segment and nothing after it: a whole image, nothing asked for.
  TBigFileStream s(dir / "r.img", fmOpenRead | fmShareDenyNone, S, 0);
  EXPECT_TRUE(s.ReadOnly());
  uint8_t b = 1;
  s.Seek64(2 * S, soBeginning);
  EXPECT_EQ(s.Write(&b, 1), 0);
  EXPECT_THROW(s.SetSize64(3 * S), EStreamError);
  try {
    s.SetSize64(1);
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Cannot change size of read-only stream " + dir / "r.img");
  }
  s.Close();
  EXPECT_TRUE(fs.Created().empty());
  EXPECT_EQ(fs.Writes(), 0);
  EXPECT_FALSE(dir.Exists("r.001"));
  EXPECT_EQ(dir.Get("r.img"), std::vector<uint8_t>(S, 5));
}

TEST(BigFileStream, InvalidSegmentSizeRefused) {
  test::ScratchDir dir;
  for (int64_t size : {int64_t{0}, int64_t{-4096}})
    EXPECT_THROW(TBigFileStream(dir / "x.img", fmCreate, size, 0), EArgumentOutOfRangeException) << size;
  EXPECT_FALSE(dir.Exists("x.img"));
}

TEST(BigFileStream, OpenAndCreateFailures) {
  test::ScratchDir dir;
  try {
    TBigFileStream s(dir / "none.img", fmOpenRead, S, 0);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file " + dir / "none.img" + ". ", 0), 0u) << e.Message();
  }
  test::FaultyFs fs;
  TBigFileStream s(dir / "n.img", fmCreate, S, 0);
  fs.Fail_Creates(5);
  s.Seek64(S, soBeginning);
  uint8_t b = 1;
  try {
    s.Write(&b, 1);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + dir / "n.001");
  }
  EXPECT_EQ(s.Segment_Count(), 1);
  fs.Fail_Creates(0);
  s.Close();
}

TEST(BigFileStream, SegmentsOfAFailedGrowthHoldNothing) {
  test::ScratchDir dir;
  test::FaultyFs fs;
  TBigFileStream s(dir / "e.img", fmCreate, S, 0);
  const uint8_t b[3] = {1, 2, 3};
  s.WriteBuffer(b, 3);
  s.Seek64(3 * S, soBeginning);
  fs.Fail_Writes(112);  // the earlier segments cannot be brought to full size
  try {
    s.Write(b, 3);
    FAIL() << "grew without room";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Could not enlarge " + dir / "e.img");
  }
  fs.Fail_Writes(0);
  EXPECT_EQ(s.Segment_Count(), 4);  // the files were created before the failure
  EXPECT_EQ(s.Size64(), 3);
  EXPECT_EQ(s.GetSegmentSize(3), 0);
  s.Close();
  EXPECT_EQ(dir.Get("e.img"), std::vector<uint8_t>({1, 2, 3}));
}

TEST(BigFileStream, CreationQuestions) {
  test::ScratchDir dir;
  test::FaultyFs fs;
  fs.Set_Free_Space(100);
  {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    try {
      TBigFileStream s(dir / "f.img", fmCreate, S, 1000);
      FAIL() << "created without room";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
    }
    EXPECT_FALSE(dir.Exists("f.img"));
  }
  {
    test::ScriptedUi ui;  // Yes, pick another name, then Ignore the same question for it
    ui.Answer(mrYes).Answer_Path(dir / "picked.bin").Answer(mrIgnore);
    TBigFileStream s(dir / "f.img", fmCreate, S, 1000);
    const uint8_t b[2] = {1, 2};
    s.WriteBuffer(b, 2);
    s.Close();
    EXPECT_EQ(s.GetSegmentName(0), dir / "picked.bin");
    EXPECT_EQ(dir.Get("picked.bin"), std::vector<uint8_t>({1, 2}));
    EXPECT_FALSE(dir.Exists("f.img"));
    EXPECT_EQ(ui.Calls()[2].Text.rfind("File '" + dir / "picked.bin" + "' is too large", 0), 0u);
  }
  {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    EXPECT_THROW(TBigFileStream(dir / "no/such/f.img", fmCreate, S, 0), ENotifyException);
    EXPECT_EQ(ui.Calls()[0].Text, "Path '" + dir / "no/such" + "' does not exist. Create?");
  }
}

TEST(BigFileStream, FailedFlushWriteShowsBoxAndCancels) {
  test::ScratchDir dir;
  test::FaultyFs fs;
  test::ScriptedUi ui;
  ui.Answer(mrCancel);
  TBigFileStream s(dir / "w.img", fmCreate, S, 0);
  const std::vector<uint8_t> data = Pattern(600, 4);
  s.WriteBuffer(data.data(), 600);  // cached only
  fs.Fail_Writes(112);
  try {
    s.Close();
    FAIL() << "the lost bytes went unreported";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), kUserCancelNoShow);
  }
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text,
            "Could not flush write buffer for '" + dir / "w.img" + "'. injected failure 112. (VQ#600)");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbCancel));
  fs.Fail_Writes(0);
  s.Close();  // the bytes are gone; closing again is harmless
  EXPECT_TRUE(dir.Get("w.img").empty());
}

TEST(BigFileStream, SilentFlushFailuresReachTheCaller) {
  for (bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "dropped by a read, reported at Close" : "reported at Close");
    test::ScratchDir dir;
    test::FaultyFs fs;
    TBigFileStream s(dir / "s.img", fmCreate, S, 0);
    const std::vector<uint8_t> data = Pattern(600, 5);
    s.WriteBuffer(data.data(), 600);
    fs.Limit_Writes(100);  // a short write: no box, but the image would be short
    uint8_t b[4];
    if (readFirst) {
      EXPECT_EQ(s.Read(b, 4), 0);
    }
    try {
      s.Close();
      FAIL() << "a short image was closed as complete";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Could not flush write buffer for '" + dir / "s.img" +
                                 "'. Only 100 of 600 bytes were written. (VQ#600)");
      EXPECT_EQ(e.ErrorCode(), 29);
    }
    fs.Limit_Writes(-1);
  }
}

}  // namespace
}  // namespace rq
