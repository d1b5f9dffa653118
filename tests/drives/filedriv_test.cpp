/*
 * Tests TImgFileDrive over plain, segmented and registered container image files. They cover how
 * the file extension picks a stream kind, sector bounds and the error codes of _Read and _Write,
 * and when follow-on segment files join an image. They also cover read-only opening with write
 * access taken on demand, the detail table, path identity, a failed flush, size tracking and
 * creation through the drive factory. ProbeDrive exposes the protected transfers. FailingStream
 * and DenyWriteFs inject stream and file-system faults, and ScriptedUi answers each dialog,
 * failing on any it was not told to expect. The ImageDrive fixture resets the image and drive
 * globals after each test, because tests change the fragment size, multi default, write mode and
 * registered kinds.
 */
#include "drives/filedriv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "drives/drivefactory.h"
#include "foundation/errdef.h"
#include "support/faulty_fs.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// The seed shifts every byte, so files written with different seeds can be told apart when a read
// crosses from one into the next.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
  return v;
}

// The sector transfers of the drive, reachable from tests.
struct ProbeDrive : TImgFileDrive {
  using TImgFileDrive::TImgFileDrive;
  using TImgFileDrive::_Read;
  using TImgFileDrive::_Write;
};

// The value of the first row labelled label, or nothing.
std::optional<std::string> Row(const std::vector<std::string>& A, const std::string& label) {
  for (size_t i = 0; i + 1 < A.size(); i += 2)
    if (A[i] == label) return A[i + 1];
  return std::nullopt;
}

// Refuses every open with write access as the kernel does for a read-only file (access denied).
class DenyWriteFs : public test::FaultyFs {
 public:
  // Records on every open whether write access was asked for. Last_Error and Last_Error_Text
  // report the denial only for that last open and otherwise pass through to FaultyFs.
  int Open(const std::string& path, uint16_t mode) override {
    denied_ = !Mode_Is_Read_Only(mode);
    return denied_ ? -1 : test::FaultyFs::Open(path, mode);
  }
  // The 5 returned here is the code the write in AnImageOpensReadOnlyAndAWriteTakesTheWriteHandle
  // expects from a denied write.
  uint32_t Last_Error() const override { return denied_ ? 5 : test::FaultyFs::Last_Error(); }
  std::string Last_Error_Text() const override { return denied_ ? "Access denied" : test::FaultyFs::Last_Error_Text(); }

 private:
  bool denied_ = false;
};

class ImageDrive : public ::testing::Test {
 protected:
  void TearDown() override {
    Reset_Image_Drive_Globals();
    Reset_Drive_Globals();
  }
  test::ScratchDir dir;
};

TEST_F(ImageDrive, ExtensionChoosesTheStream) {
  std::string opened;  // the registered kind that opened the last image, "" for the raw one
  // Builds a kind whose opener records its tag and then opens a plain big-file stream. The test
  // can then see which registered kind was chosen while the bytes still read raw.
  auto kind = [&opened](const std::string& tag, bool compressed) {
    return TImageStreamKind{[&opened, tag](const std::string& n, uint16_t m, int64_t s) {
                              opened = tag;
                              return Open_Stream_Of<TBigFileStream>()(n, m, s);
                            },
                            compressed, Lz4_Detail_Rows};
  };
  // The extensions are registered as ".imc" and ".IMZ". The cases b.IMZ/c.imz and d.imc/e.IMC show
  // that matching ignores case in both directions, while the compressed flag alone decides IMC
  // against IMG.
  Register_Image_Stream_Kind(".imc", kind("imc", true));
  Register_Image_Stream_Kind(".IMZ", kind("imz", false));
  std::filesystem::create_directory(dir / "dir.x");
  struct Case { const char* name; const char* kind; const char* ext; };
  // A raw name, an unknown or missing extension, and a file under a dotted directory
  // ("dir.x/disk") all fall back to the raw stream and report IMG.
  for (Case c : {Case{"a.img", "", "IMG"}, Case{"b.IMZ", "imz", "IMG"}, Case{"c.imz", "imz", "IMG"},
                 Case{"d.imc", "imc", "IMC"}, Case{"e.IMC", "imc", "IMC"}, Case{"f.raw", "", "IMG"},
                 Case{"noext", "", "IMG"}, Case{"dir.x/disk", "", "IMG"}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    const std::string path = dir.Put(c.name, Bytes(1024));
    TImgFileDrive d(path, nullptr);
    ASSERT_TRUE(d.Is_Open());
    EXPECT_EQ(d.No, 256);
    EXPECT_EQ(opened, c.kind);
    EXPECT_EQ(d.Inherent_Extension(), c.ext);
    std::vector<std::string> rows;
    d.Info_Details_SalvoraX_Table(rows);
    EXPECT_EQ(Row(rows, "Compressed:"), std::string(c.ext) == "IMC" ? "True" : "False");
    // The LZ4Info row appears only when a registered kind opened the file, that is, when the
    // recorded tag is not empty.
    EXPECT_EQ(Row(rows, "LZ4Info:").has_value(), *c.kind != 0);
    d.Close_Stream();
    EXPECT_EQ(d.Inherent_Extension(), "IMG") << "a closed drive has no container";
  }
}

TEST_F(ImageDrive, ContainerWithoutItsReaderIsNotReadAsRawSectors) {
  for (const char* name : {"x.imc", "y.IMZ"}) {
    SCOPED_TRACE(name);
    // With its reader unregistered, a container name must not be read as raw sectors. The drive
    // stays closed with no stream and 0 sectors, and it shows one Cancel-only message.
    Unregister_Image_Stream_Kind(Image_File_Ext(name));
    const std::string path = dir.Put(name, Bytes(2048));
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    TImgFileDrive d(path, nullptr);
    EXPECT_FALSE(d.Is_Open());
    EXPECT_EQ(d.Total_Sectors(), 0);
    EXPECT_EQ(d.Stream, nullptr);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("Cannot open file " + path + ". This build cannot read the"), std::string::npos);
    EXPECT_TRUE(ui.Calls()[0].Text.ends_with(" (VQ#444)"));
    EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbCancel));
  }
}

TEST_F(ImageDrive, WholeSectorsAndTheirLimits) {
  Set_Drive_Write_Mode(dwm_Direct);
  // The 1000 bytes hold one whole 512-byte sector. Geo.Secs and Info count only whole sectors,
  // while TotalBytes keeps the file's full length.
  ProbeDrive d(dir.Put("k.img", Bytes(1000)), nullptr);  // 488 bytes past the only sector
  ASSERT_TRUE(d.Is_Open());
  EXPECT_EQ(d.Geo.Secs, 1);
  EXPECT_EQ(d.TotalBytes, 1000);
  EXPECT_EQ(d.Info(), "Image file (" + dir / "k.img" + "), 1 sectors, 512 B");
  std::vector<uint8_t> buf(1024);
  uint16_t err = 0;
  ASSERT_TRUE(d._Read(0, 1, buf.data(), err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, Bytes(1000).begin()));
  // A transfer that starts inside the image but runs past its end fails with code 30 and does not
  // throw. A start sector outside the image throws instead, as the cases below show.
  EXPECT_FALSE(d._Read(0, 2, buf.data(), err));
  EXPECT_EQ(err, 30);
  struct Case { int64_t sector; bool write; const char* tag; };
  // A start of 1 or -1 is outside a one-sector image. Reads and writes throw ENotifyException with
  // the same text except for the verb and their own tag.
  for (Case c : {Case{1, false, "(VQ#520)"}, Case{-1, false, "(VQ#520)"}, Case{1, true, "(VQ#563)"},
                 Case{-1, true, "(VQ#563)"}}) {
    try {
      c.write ? d._Write(c.sector, 1, buf.data(), err) : d._Read(c.sector, 1, buf.data(), err);
      ADD_FAILURE() << "sector " << c.sector << " is outside the image";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), Format("Trying to %s non existing sector %d on drive image '%s' %s",
                                    c.write ? "write" : "read", c.sector, dir / "k.img", c.tag));
    }
  }
  // None of the rejected writes changed the file.
  EXPECT_EQ(dir.Get("k.img"), Bytes(1000)) << "nothing was written";
}

// A stream that fails the way it is told to.
class FailingStream : public TStream64 {
 public:
  enum class Fault { None, Seek, Short, IoError, Other };
  // The stream is a fixed 4096 bytes, which the drive sees as 8 sectors.
  explicit FailingStream(Fault f) : fault_(f) { fSize64 = 4096; }
  int64_t Read(void*, int64_t n) override { return Move(n); }
  int64_t Write(const void*, int64_t n) override { return Move(n); }
  // Only absolute seeks to a positive offset land one byte short. The others pass through, so the
  // drive still opens with its 8 sectors.
  int64_t Seek64(int64_t o, int origin) override {
    // Only a transfer's positioning misses; the size query works.
    return fault_ == Fault::Seek && origin == soBeginning && o > 0 ? o - 1 : TStream64::Seek64(o, origin);
  }
  std::string GetSegmentName(int64_t i) override { return i == 0 ? "fake" : ""; }
  int64_t GetSegmentSize(int64_t) override { return fSize64; }

 private:
  // Read and Write share one fault. IoError throws EInOutError carrying 0x10017, Other throws a
  // plain EStreamError, and Short moves one byte fewer than asked.
  int64_t Move(int64_t n) {
    if (fault_ == Fault::IoError) throw EInOutError("device gone", 0x10017);
    if (fault_ == Fault::Other) throw EStreamError("broken");
    return fault_ == Fault::Short ? n - 1 : n;
  }
  Fault fault_;
};

TEST_F(ImageDrive, TransferFailuresBecomeCodes) {
  using F = FailingStream::Fault;
  F fault = F::None;
  // The opener captures fault by reference, so each drive made in the loop gets a stream with that
  // iteration's fault.
  Register_Image_Stream_Kind(".fake", {[&fault](const std::string&, uint16_t, int64_t) -> std::unique_ptr<TStream64> {
                                         return std::make_unique<FailingStream>(fault);
                                       },
                                       false, nullptr});
  const std::string path = dir.Put("f.fake", {});
  struct Case { F fault; uint16_t read, write; };
  // Expected codes per fault: success gives 0; a missed seek gives 25 both ways; a short transfer
  // gives 30 on read and 29 on write. EInOutError gives 0x17, the low 16 bits of the thrown
  // 0x10017, and any other exception gives 0xFFFF.
  for (Case c : {Case{F::None, 0, 0}, Case{F::Seek, 25, 25}, Case{F::Short, 30, 29}, Case{F::IoError, 0x17, 0x17},
                 Case{F::Other, 0xFFFF, 0xFFFF}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    fault = c.fault;
    ProbeDrive d(path, nullptr);
    ASSERT_EQ(d.Total_Sectors(), 8);
    std::vector<uint8_t> buf(1024);
    // err starts at 1, so the success case proves the transfer writes 0 rather than leaving err
    // untouched.
    uint16_t err = 1;
    // Sectors 6 and 7 end exactly at the stream's 4096 bytes, so the range check passes and only
    // the fault decides the outcome.
    EXPECT_EQ(d._Read(6, 2, buf.data(), err), c.read == 0);
    EXPECT_EQ(err, c.read);
    err = 1;
    EXPECT_EQ(d._Write(6, 2, buf.data(), err), c.write == 0);
    EXPECT_EQ(err, c.write);
  }
}

TEST_F(ImageDrive, SegmentFlagDecidesWhetherFollowOnFilesBelong) {
  dir.Put("a.img", Bytes(4096, 1));
  dir.Put("a.001", Bytes(1000, 2));
  struct Case { bool multiDefault; int64_t fragment; bool multi; int64_t segments, sectors; };
  // a.img is 4096 bytes and a.001 is 1000. With 4096-byte fragments and multi on, the image is
  // 5096 bytes, which is 9 whole sectors. With multi off only a.img counts, giving 8. With
  // 8192-byte fragments a.img is shorter than one fragment and so is the whole image.
  for (Case c : {Case{true, 4096, true, 2, 9}, Case{false, 4096, false, 1, 8},
                 Case{true, 8192, false, 1, 8}}) {  // a short first file is the whole image
    SCOPED_TRACE(testing::Message() << c.multiDefault << " " << c.fragment);
    Set_Image_Fragment_Size(c.fragment);
    Set_Image_Multi_Default(c.multiDefault);
    ProbeDrive d(dir / "a.img", nullptr);
    ASSERT_TRUE(d.Is_Open());
    EXPECT_EQ(d.Multi, c.multi);
    EXPECT_EQ(d.Stream->Segment_Count(), c.segments);
    EXPECT_EQ(d.Total_Sectors(), c.sectors);
    std::vector<std::string> rows;
    d.Info_Details_SalvoraX_Table(rows);
    EXPECT_EQ(Row(rows, "Segments:").has_value(), c.multi);
    if (!c.multi) continue;
    std::vector<uint8_t> buf(1024);
    uint16_t err = 0;
    // Sector 7 is bytes 3584 to 4095 of a.img, and sector 8 is the first 512 bytes of a.001.
    ASSERT_TRUE(d._Read(7, 2, buf.data(), err)) << "a read across the segment border";
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, Bytes(4096, 1).begin() + 3584));
    EXPECT_TRUE(std::equal(buf.begin() + 512, buf.end(), Bytes(1000, 2).begin()));
  }
}

// A follow-on segment of a raw set opened on its own opens as itself, saying which image it is
// part of: counted from 1, its follow-on names would lead back to the segments before it and
// read them after it. Numbered files with no image before them open alone without a word, and an
// upper-case first segment ("X.IMG", which reads as a base-36 segment number) still opens its set,
// and so does a file numbered by year beside the year before it. Past segment 999 the names go
// on in base 36 ("x.A00").
TEST_F(ImageDrive, AFollowOnSegmentOpensAloneAndNeverWrapsAround) {
  Set_Image_Fragment_Size(4096);
  // The long set runs x.img, x.001 to x.999, then x.A00 as segment 1000.
  std::vector<std::string> long_set{"x.img"};
  for (int k = 1; k <= 999; ++k) long_set.push_back(Format("x.%3.3d", k));
  long_set.push_back("x.A00");
  struct Case {
    std::vector<std::string> files;  // each a full segment of its own bytes
    const char* opened;
    int64_t segments;
    const char* first;  // the image named in the warning, nullptr for none
    int64_t number;     // its segment number in the warning
  };
  // Opening a member of the x set gives that one file and a warning naming x.img and the member's
  // number. x.img opens all four. The m files have no image before them and open alone silently.
  // Upper-case X.IMG still opens its set of three.
  const Case cases[] = {
      {{"x.img", "x.001", "x.002", "x.003"}, "x.002", 1, "x.img", 2},
      {{"x.img", "x.001", "x.002", "x.003"}, "x.003", 1, "x.img", 3},
      {{"x.img", "x.001", "x.002", "x.003"}, "x.001", 1, "x.img", 1},
      {{"x.img", "x.001", "x.002", "x.003"}, "x.img", 4, nullptr, 0},
      {{"m.001", "m.002", "m.003"}, "m.002", 1, nullptr, 0},  // members so named: no set
      {{"X.IMG", "X.001", "X.002"}, "X.IMG", 3, nullptr, 0},
      {long_set, "x.A00", 1, "x.img", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    test::ScratchDir d;
    for (size_t k = 0; k < c.files.size(); ++k) d.Put(c.files[k], Bytes(4096, static_cast<uint8_t>(k + 1)));
    test::ScriptedUi ui;
    // Only the warning cases script an OK. Any other dialog fails the test.
    if (c.first) ui.Answer(mrOk);
    ProbeDrive drive(d / c.opened, nullptr);
    ASSERT_TRUE(drive.Is_Open());
    EXPECT_EQ(drive.Stream->Segment_Count(), c.segments);
    EXPECT_EQ(drive.Total_Sectors(), c.segments * 8);
    std::vector<uint8_t> buf(512);
    uint16_t err = 0;
    ASSERT_TRUE(drive._Read(0, 1, buf.data(), err));
    // The first sector matches the opened file's own bytes, not those of the image it belongs to.
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), d.Get(c.opened).begin())) << "it reads as itself";
    ASSERT_EQ(ui.Calls().size(), c.first ? 1u : 0u);
    if (!c.first) continue;
    EXPECT_EQ(ui.Calls()[0].Text, "'" + (d / c.opened) + "' is segment " + std::to_string(c.number) +
                                      " of the image '" + (d / c.first) +
                                      "'. It opens alone, as its own 8 sectors from the middle of that image; open '" +
                                      (d / c.first) + "' for the whole image.");
  }
  test::ScratchDir d;
  d.Put("backup.2022", Bytes(1024, 1));
  d.Put("backup.2023", Bytes(1024, 2));
  test::ScriptedUi ui;  // asks nothing, says nothing
  // backup.2023 beside backup.2022 opens as its own 1024 bytes, 2 sectors, with no dialog at all.
  ProbeDrive drive(d / "backup.2023", nullptr);
  ASSERT_TRUE(drive.Is_Open());
  EXPECT_EQ(drive.Total_Sectors(), 2);
  EXPECT_TRUE(ui.Calls().empty());
}

// A segmented image whose size is a whole number of segments ends with a full segment and has
// nothing after it: opened by its name it is whole, and no segment is asked for. Only a later
// segment of the set beside it shows one missing in between, which is then asked for.
TEST_F(ImageDrive, AWholeSegmentedImageOpensWithoutAskingForASegmentThatIsNotThere) {
  Set_Image_Fragment_Size(4096);
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each a full segment
    bool asked;                      // for the missing "A.002", answered with Cancel
    int64_t segments;
  };
  // When every file is a full segment, nothing follows the last one, and no next segment name
  // (A.006, or A.001 for the single file) may be asked for. Only A.003 existing beside a missing
  // A.002 shows a gap. The question is cancelled, and the image stops at the two segments before
  // it.
  const Case cases[] = {
      {"six whole segments", {"A.img", "A.001", "A.002", "A.003", "A.004", "A.005"}, false, 6},
      {"one whole segment", {"A.img"}, false, 1},
      {"a gap before A.003", {"A.img", "A.001", "A.003"}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir d;
    for (size_t k = 0; k < c.files.size(); ++k) d.Put(c.files[k], Bytes(4096, static_cast<uint8_t>(k + 1)));
    test::ScriptedUi ui;  // strict: a question nobody scripted fails the test
    // A path answer of nullopt cancels the file selection.
    if (c.asked) ui.Answer_Path(std::nullopt);
    ProbeDrive drive(d / "A.img", nullptr);
    ASSERT_TRUE(drive.Is_Open());
    EXPECT_EQ(drive.Stream->Segment_Count(), c.segments);
    EXPECT_EQ(drive.Total_Sectors(), c.segments * 8);
    ASSERT_EQ(ui.Calls().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(ui.Calls()[0].Title, "Select multiple image file segment 'A.002'");
    }
  }
}

TEST_F(ImageDrive, AnImageOpensReadOnlyAndAWriteTakesTheWriteHandle) {
  const std::string path = dir.Put("ro.img", Bytes(2048));
  std::vector<uint8_t> buf(512, 0xEE);
  uint16_t err = 0;
  {
    SCOPED_TRACE("a file that may only be read");
    DenyWriteFs fs;
    // Only read access is asked for on open, so the denial of write access is never met here.
    ProbeDrive d(path, nullptr);  // no question: reading needs no write access
    ASSERT_TRUE(d.Is_Open());
    EXPECT_EQ(d.FM, fmOpenRead);
    std::vector<std::string> rows;
    d.Info_Details_SalvoraX_Table(rows);
    EXPECT_EQ(Row(rows, "Open mode:"), "read-only");
    // The write asks for write access, which is denied. It fails with code 5 and leaves FM at
    // fmOpenRead. Force_Size fails the same way, and the file is unchanged.
    EXPECT_FALSE(d._Write(0, 1, buf.data(), err));
    EXPECT_EQ(err, 5) << "access denied, told by the write";
    EXPECT_FALSE(d.Force_Size());
    EXPECT_EQ(d.FM, fmOpenRead);
    EXPECT_EQ(dir.Get("ro.img"), Bytes(2048));
  }
  // Without the fault the drive still opens read-only, and its first write reopens the file for
  // reading and writing.
  ProbeDrive d(path, nullptr);
  EXPECT_TRUE(d.Stream->ReadOnly());
  ASSERT_TRUE(d._Write(0, 1, buf.data(), err)) << "a write asked for by the user reopens for writing";
  EXPECT_EQ(d.FM, fmOpenReadWrite);
  EXPECT_FALSE(d.Stream->ReadOnly());
  d.Close_Stream();
  const std::vector<uint8_t> written = dir.Get("ro.img");
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 512), buf);
  const std::string question = "Access to '" + path + "' was denied.\rDo you want to try opening it as read-only? (VQ#436)";
  {
    SCOPED_TRACE("denied later, Yes");
    DenyWriteFs fs;
    test::ScriptedUi ui;
    ui.Answer(mrYes);
    // d was closed while in read-write mode, so this read's open asks for write access. The denial
    // brings the question, and Yes continues read-only.
    ASSERT_TRUE(d._Read(3, 1, buf.data(), err));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, question);
    EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
    EXPECT_EQ(d.FM, fmOpenRead);
  }
  // e writes first so that its mode is read-write when its stream is closed.
  ProbeDrive e(path, nullptr);
  ASSERT_TRUE(e._Write(1, 1, buf.data(), err));
  e.Close_Stream();
  {
    SCOPED_TRACE("denied later, No");
    DenyWriteFs fs;
    test::ScriptedUi ui;
    ui.Answer(mrNo);
    // No fails the read after the single question and leaves the mode as read-write.
    EXPECT_FALSE(e._Read(3, 1, buf.data(), err));
    EXPECT_EQ(ui.Calls().size(), 1u) << "No ends the open without an error box";
    EXPECT_EQ(e.FM, fmOpenReadWrite);
  }
}

TEST_F(ImageDrive, MissingFileShowsTheErrorOnce) {
  test::ScriptedUi ui;
  ui.Answer(mrCancel);
  TImgFileDrive d(dir / "gone.img", nullptr);
  // The missing file leaves No at -1 after a single Cancel-answered message.
  EXPECT_EQ(d.No, -1);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_TRUE(ui.Calls()[0].Text.starts_with("Cannot open file " + dir / "gone.img"));
  EXPECT_TRUE(ui.Calls()[0].Text.ends_with(" (VQ#444)"));
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  EXPECT_FALSE(d.Read(0, 1, buf.data(), err)) << "a drive without sectors is not reopened per read";
  EXPECT_EQ(err, errOutOfRange);
  std::vector<std::string> rows;
  d.Info_Details_SalvoraX_Table(rows);
  // A closed drive's table ends on its own rows, with a last value of "True" and no stream or
  // segment rows.
  EXPECT_EQ(rows.back(), "True") << "a closed drive lists no stream rows";
  EXPECT_FALSE(Row(rows, "Segments:").has_value());
  EXPECT_FALSE(d.Force_Size());
}

TEST_F(ImageDrive, UsersCancelInsideTheStreamNeedsNoBox) {
  // The opener throws the no-show user cancel. The drive ends closed, and the strict UI proves no
  // box was shown.
  Register_Image_Stream_Kind(".fake", {[](const std::string&, uint16_t, int64_t) -> std::unique_ptr<TStream64> {
                                         throw ENotifyException(kUserCancelNoShow);
                                       },
                                       false, nullptr});
  TImgFileDrive d(dir.Put("c.fake", Bytes(512)), nullptr);  // the strict UI fails on any question
  EXPECT_EQ(d.No, -1);
  EXPECT_EQ(d.Stream, nullptr);
}

TEST_F(ImageDrive, DetailTableElidesTheMiddleSegments) {
  // With 512-byte fragments the image is m.img plus m.001 to m.011. The last holds only 100 bytes
  // and so has 0 whole sectors. Each name is derived from the previous one.
  Set_Image_Fragment_Size(512);
  std::string name = dir.Put("m.img", Bytes(512));
  for (int k = 1; k < 12; ++k) name = dir.Put(Path_Name_Part(Segment_File_Name(name, k)), Bytes(k == 11 ? 100 : 512));
  TImgFileDrive d(dir / "m.img", nullptr);
  ASSERT_EQ(d.Stream->Segment_Count(), 12);
  std::vector<std::string> rows;
  d.Info_Details_SalvoraX_Table(rows);
  auto at = std::find(rows.begin(), rows.end(), "Multi:");
  ASSERT_NE(at, rows.end());
  const std::vector<std::string> tail(at, rows.end());
  std::vector<std::string> want = {"Multi:", "True", "Open mode:", "read-only", "Compressed:", "False",
                                   "Segments:", "12"};
  // The expected table lists segments 0 to 4, a "..." row, then 7 to 11, leaving out 5 and 6.
  // Segment 0 opens a <tab> block and the last segment closes it.
  for (int k : {0, 1, 2, 3, 4, -1, 7, 8, 9, 10, 11}) {
    if (k < 0) {
      want.insert(want.end(), {"...", ""});
      continue;
    }
    want.push_back((k == 0 ? "<tab>Segment " : "Segment ") + std::to_string(k) + ":");
    want.push_back(dir / (k == 0 ? "m.img" : Format("m.%.3d", k)) + (k == 11 ? ", 0 sectors</tab>" : ", 1 sectors"));
  }
  EXPECT_EQ(tail, want);
  // The text form starts with an <isep> header of the path and Info_XX, and it still reaches the
  // last segment.
  const std::string text = d.Info_Details_SalvoraX(false);
  EXPECT_TRUE(text.starts_with("<isep>" + dir / "m.img (" + d.Info_XX() + ")\r\n")) << text;
  EXPECT_NE(text.find("Segment 11:"), std::string::npos);
}

TEST_F(ImageDrive, IdentityIsTheCanonicalPathCaseSensitive) {
  std::filesystem::create_directory(dir / "sub");
  TImgFileDrive d(dir.Put("a.img", Bytes(512)), nullptr);
  dir.Put("A.img", Bytes(512));
  struct Case { std::string name; bool same; };
  // Identity is by canonical path: "." and ".." resolve to the same file. A different case in the
  // name or the extension is another file, and A.img exists beside a.img to prove it.
  for (const Case& c : {Case{dir / "a.img", true}, Case{dir / "sub/../a.img", true}, Case{dir / "./a.img", true},
                        Case{dir / "A.img", false}, Case{dir / "a.IMG", false}, Case{dir / "b.img", false}}) {
    EXPECT_EQ(d.IsEqualTo(c.name, Class_Of<TImgFileDrive>()), c.same) << c.name;
    EXPECT_EQ(d.IsEqualTo(c.name, Class_Of<TCustomImageDrive>()), c.same) << c.name;
  }
  // A class other than the image classes returns false without looking at the value. A number
  // given with the image class throws the VQ#204 error.
  EXPECT_FALSE(d.IsEqualTo(int64_t{3}, Class_Of<test::MemDrive>())) << "another class is not examined";
  try {
    d.IsEqualTo(int64_t{3}, Class_Of<TImgFileDrive>());
    ADD_FAILURE() << "a number does not name a file";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Unknown type in TCustomImageDrive.IsEqualTo (VQ#204)");
  }
  // The drive letter is the full path plus a colon, and the shortened form is the file name alone.
  EXPECT_EQ(d.Info_Drive_Letter(), dir / "a.img:");
  EXPECT_EQ(d.Info_Drive_Letter_Shortened(), "a.img");
}

TEST_F(ImageDrive, FlushFailureReachesTheOwner) {
  Set_Drive_Write_Mode(dwm_Direct);
  TImgFileDrive d(dir.Put("w.img", Bytes(4096)), nullptr);
  std::vector<uint8_t> buf(512, 0x77);
  uint16_t err = 0;
  ASSERT_TRUE(d.Write(2, 1, buf.data(), err));  // held in the stream's write cache
  test::FaultyFs fs;
  // Every write to the file now fails with 112, so the cached sector can only be lost at the flush
  // in Close.
  fs.Fail_Writes(112);
  test::ScriptedUi ui;
  ui.Answer(mrCancel);
  EXPECT_THROW(d.Close(), ENotifyException) << "a lost write is never reported as a clean close";
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_TRUE(ui.Calls()[0].Text.ends_with("(VQ#600)"));
}

TEST_F(ImageDrive, SizeFollowsTheFile) {
  // 1600 bytes are 3 whole sectors plus 64 bytes, and Force_Size cuts the file to 1536.
  ProbeDrive d(dir.Put("g.img", Bytes(1600)), nullptr);
  ASSERT_EQ(d.Total_Sectors(), 3);
  EXPECT_TRUE(d.Force_Size());
  EXPECT_EQ(dir.Get("g.img").size(), 1536u) << "the partial sector is cut off";
  d.Close_Stream();
  dir.Put("g.img", Bytes(5120));
  // The file now holds 5120 bytes. Update on the closed drive re-reads the size as 10 sectors and
  // leaves the stream closed.
  d.Update();
  EXPECT_EQ(d.Total_Sectors(), 10);
  EXPECT_EQ(d.Stream, nullptr) << "Update of a closed drive closes again";
}

TEST_F(ImageDrive, FactoryMakesImageDrives) {
  Register_Image_Drive_Kind();
  const std::string path = dir.Put("r.img", Bytes(1024));
  // The factory builds the drive by its registered name. The 1024-byte file opens as 2 sectors.
  auto d = Create_Drive("TImgFileDrive", path, nullptr);
  ASSERT_TRUE(d->Is_Open());
  EXPECT_EQ(d->DriveKind(), 2);
  EXPECT_EQ(d->Total_Sectors(), 2);
  EXPECT_TRUE(d->IsEqualTo(path, Find_Drive_Kind("TImgFileDrive")->Class));
  // The duplicate counts as the same drive and reports the same error texts.
  auto twin = d->Duplicate_Instance();
  EXPECT_TRUE(twin->IsSameDrive(d.get()));
  EXPECT_EQ(twin->Info_Error_Code(30), "Device read error (30)");
  EXPECT_EQ(twin->Info_Error_Code(errOutOfRange), "Sector out of range (65284)");
  Unregister_Drive_Kind("TImgFileDrive");
}

}  // namespace
}  // namespace rq
