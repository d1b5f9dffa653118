// Compressed images left behind by a writer that never finished (a stopped copy, a killed
// program, a full disk) or cut short afterwards open as incomplete, with what they hold still
// readable; images closed cleanly, and those written before the writer kept any state, open as
// complete.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "support/killed_writer.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using test::In_Killed_Writer;
constexpr int64_t kOne = kSingleFileSegmentSize;
constexpr int64_t S = 65536;  // the segment size of the small ".imz" chains below

// Text-like bytes: they compress, but not to nothing, so the files have a body to cut.
Bytes Data(size_t n, uint32_t seed = 7) {
  Bytes v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>('a' + rng() % 8);
  return v;
}

Bytes Read_All(TStream64& s, int64_t n) {
  Bytes out(static_cast<size_t>(n), 0xEE);
  s.Seek64(0, soBeginning);
  out.resize(static_cast<size_t>(std::max<int64_t>(0, s.Read(out.data(), n))));
  return out;
}

void Cut(const std::string& path, int64_t length) { fs::resize_file(path, static_cast<uintmax_t>(length)); }

std::string Tag_Of(const Bytes& container) {
  return std::string(container.begin() + kWriterStateAt, container.begin() + kWriterStateAt + 8);
}

// ---- ".imc" ----

// A closed container of 5 chunks of text and its bytes.
Bytes Write_Imc(const std::string& path, const Bytes& data) {
  TSqueezedStream s(path, fmCreate, kOne, 0, ceLZ4);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s.Close();
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PartialImc, ClosedContainerIsStampedAndOpensComplete) {
  test::ScratchDir dir;
  const Bytes data = Data(5 * kChunkSize);
  const Bytes file = Write_Imc(dir / "a.imc", data);
  EXPECT_EQ(Tag_Of(file), "RQ-CLOSE");
  int64_t stamped = 0;
  std::memcpy(&stamped, file.data() + kClosedLengthAt, 8);
  EXPECT_EQ(stamped, static_cast<int64_t>(file.size()));
  TSqueezedStream r(dir / "a.imc", fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(r.Incomplete_Reason(), "");
  EXPECT_EQ(Read_All(r, r.Size64()), data);
}

TEST(PartialImc, ContainerWithoutWriterStateOpensComplete) {
  // What a writer that kept no state left: the bytes of the state are zero.
  test::ScratchDir dir;
  const Bytes data = Data(3 * kChunkSize);
  Bytes file = Write_Imc(dir / "a.imc", data);
  std::fill(file.begin() + kWriterStateAt, file.begin() + kClosedLengthAt + 8, 0);
  dir.Put("old.imc", file);
  TSqueezedStream r(dir / "old.imc", fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(r.Incomplete_Reason(), "");
  EXPECT_EQ(Read_All(r, r.Size64()), data);
}

struct ImcCut {
  const char* name;
  int64_t at;            // the length the file is cut to; negative: that many bytes off its end
  const char* raises;    // the refusal at opening, or nullptr when it opens incomplete
  const char* reason;    // a part of Incomplete_Reason
};

TEST(PartialImc, TruncatedContainersAreRefusedOrOpenIncomplete) {
  test::ScratchDir dir;
  const Bytes data = Data(5 * kChunkSize);
  const Bytes file = Write_Imc(dir / "a.imc", data);
  ASSERT_GT(file.size(), 4000u);
  const ImcCut cuts[] = {
      {"empty", 0, "Not a compressed image", nullptr},
      {"inside the root", 300, "Not a compressed image", nullptr},
      {"root only", 512, "is incomplete: its file holds 512 of", nullptr},
      {"inside the index", 700, "is incomplete: its file holds 700 of", nullptr},
      {"index, no data", 1024, nullptr, "its file holds 1,024 of"},
      {"inside the data", 2000, nullptr, "its file holds 2,000 of"},
      {"last byte missing", -1, nullptr, "bytes it was written with"},
  };
  for (const ImcCut& c : cuts) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Put("cut.imc", file);
    Cut(path, c.at >= 0 ? c.at : static_cast<int64_t>(file.size()) + c.at);
    if (c.raises) {
      try {
        TSqueezedStream r(path, fmOpenRead, kOne, 0, ceLZ4);
        ADD_FAILURE() << "opened";
      } catch (const ESqueezedStreamError& e) {
        EXPECT_NE(e.Message().find(c.raises), std::string::npos) << e.Message();
      }
      continue;
    }
    test::ScriptedUi ui;
    ui.Set_Strict(false);  // chunks past the end are damaged: their questions answer Cancel
    TSqueezedStream r(path, fmOpenRead, kOne, 0, ceLZ4);
    EXPECT_NE(r.Incomplete_Reason().find(c.reason), std::string::npos) << r.Incomplete_Reason();
  }
}

TEST(PartialImc, KilledWriterLeavesAContainerThatOpensIncompleteWithWhatWasFlushed) {
  test::ScratchDir dir;
  const Bytes data = Data(4 * kChunkSize);
  In_Killed_Writer([&] {
    auto* s = new TSqueezedStream(dir / "k.imc", fmCreate, kOne, 0, ceLZ4);  // never closed
    s->WriteBuffer(data.data(), 2 * kChunkSize);
    s->Flush();
    s->WriteBuffer(data.data() + 2 * kChunkSize, 2 * kChunkSize);  // still in memory when it dies
  });
  TSqueezedStream r(dir / "k.imc", fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(r.Incomplete_Reason(), "its writer did not finish it");
  ASSERT_EQ(r.Size64(), 2 * kChunkSize);
  EXPECT_EQ(Read_All(r, 2 * kChunkSize), Bytes(data.begin(), data.begin() + 2 * kChunkSize));
}

TEST(PartialImc, ACopyTakenWhileTheWriterRunsIsIncomplete) {
  test::ScratchDir dir;
  const Bytes data = Data(3 * kChunkSize);
  TSqueezedStream s(dir / "w.imc", fmCreate, kOne, 0, ceDeflateSparse);
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s.Flush();
  fs::copy_file(dir / "w.imc", dir / "snap.imc");
  s.Close();
  TSqueezedStream snap(dir / "snap.imc", fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(snap.Incomplete_Reason(), "its writer did not finish it");
  EXPECT_EQ(Read_All(snap, snap.Size64()), data);
  TSqueezedStream done(dir / "w.imc", fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(done.Incomplete_Reason(), "");
}

TEST(PartialImc, RewritingMarksBusyUntilCloseAndAnIncompleteOneStaysIncomplete) {
  test::ScratchDir dir;
  const Bytes data = Data(3 * kChunkSize);
  const Bytes file = Write_Imc(dir / "a.imc", data);
  {
    TSqueezedStream s(dir / "a.imc", fmOpenReadWrite, kOne, 0, ceLZ4);
    s.Close();  // opened and closed without a change: not a byte differs
  }
  EXPECT_EQ(dir.Get("a.imc"), file);
  {
    TSqueezedStream s(dir / "a.imc", fmOpenReadWrite, kOne, 0, ceLZ4);
    s.Seek64(kChunkSize, soBeginning);
    s.WriteBuffer(data.data(), 100);
    s.Flush();  // the change reaches the file, and the busy mark with it
    EXPECT_EQ(Tag_Of(dir.Get("a.imc")), "RQ-WRITE");
    s.Close();
  }
  EXPECT_EQ(Tag_Of(dir.Get("a.imc")), "RQ-CLOSE");
  // A cut container written into and closed again is still incomplete.
  const std::string cut = dir.Put("cut.imc", dir.Get("a.imc"));
  Cut(cut, static_cast<int64_t>(dir.Get("a.imc").size()) - 10);
  {
    test::ScriptedUi ui;
    ui.Set_Strict(false);
    TSqueezedStream s(cut, fmOpenReadWrite, kOne, 0, ceLZ4);
    ASSERT_NE(s.Incomplete_Reason(), "");
    s.Seek64(0, soBeginning);
    s.WriteBuffer(data.data(), 512);
    s.Close();
  }
  TSqueezedStream r(cut, fmOpenRead, kOne, 0, ceLZ4);
  EXPECT_EQ(r.Incomplete_Reason(), "its writer did not finish it");
}

// ---- ".imz" ----

Bytes File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Magic_Of(const std::string& path) {
  const Bytes b = File(path);
  return b.size() < 4 ? "" : std::string(b.begin(), b.begin() + 4);
}

TEST(PartialImz, ClosedChainOpensCompleteWithTheUsualMagic) {
  test::ScratchDir dir;
  const Bytes data = Data(2 * S + S / 2);
  {
    TLZ4Stream s(dir / "c.imz", fmCreate, S, 0);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(Magic_Of(dir / "c.imz"), "IMZ~");  // segment 0 went out while the writer was busy
    s.Close();
  }
  for (const char* f : {"c.imz", "c.001", "c.002"}) EXPECT_EQ(Magic_Of(dir / f), "IMZ ") << f;
  TLZ4Stream r(dir / "c.imz", fmOpenRead, 0, 0);
  EXPECT_EQ(r.Incomplete_Reason(), "");
  EXPECT_EQ(Read_All(r, r.Size64()), data);
}

TEST(PartialImz, KilledWriterLeavesAChainThatOpensIncompleteWithItsWrittenSegments) {
  test::ScratchDir dir;
  const Bytes data = Data(2 * S + 100);
  In_Killed_Writer([&] {
    auto* s = new TLZ4Stream(dir / "k.imz", fmCreate, S, 0);  // never closed
    s->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  });
  ASSERT_EQ(File(dir / "k.002").size(), 0u);  // begun, never written
  TLZ4Stream r(dir / "k.imz", fmOpenRead, 0, 0);
  EXPECT_EQ(r.Incomplete_Reason(), "its writer did not finish it");
  ASSERT_EQ(r.Size64(), 2 * S);
  EXPECT_EQ(Read_All(r, 2 * S), Bytes(data.begin(), data.begin() + 2 * S));
}

struct ImzCut {
  const char* name;
  bool busy;             // the chain's writer had not finished
  const char* file;      // the segment file cut
  int64_t at;            // its new length; -1: the file is deleted
  const char* raises;    // the refusal at opening, or nullptr
  int64_t size;          // the size it opens with
};

TEST(PartialImz, CutSegmentsOfFinishedAndUnfinishedChains) {
  test::ScratchDir src;
  const Bytes data = Data(3 * S);
  {
    TLZ4Stream s(src / "c.imz", fmCreate, S, 0);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  const ImzCut cuts[] = {
      {"finished, first segment empty", false, "c.imz", 0, "Size is less than 8", 0},
      {"finished, first header cut", false, "c.imz", 5, "Size is less than 8", 0},
      {"finished, first block gone", false, "c.imz", 8, "does not fit a block of 0 bytes", 0},
      {"finished, last segment empty", false, "c.002", 0, "Size is less than 8", 0},
      {"unfinished, last segment empty", true, "c.002", 0, nullptr, 2 * S},
      {"unfinished, last segment missing", true, "c.002", -1, nullptr, 2 * S},
      {"unfinished, middle segment empty", true, "c.001", 0, nullptr, S},
      {"unfinished, first segment empty", true, "c.imz", 0, "Size is less than 8", 0},
  };
  for (const ImzCut& c : cuts) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    for (const char* f : {"c.imz", "c.001", "c.002"}) fs::copy_file(src / f, dir / f);
    if (c.busy) {
      Bytes first = File(dir / "c.imz");
      first[3] = '~';
      dir.Put("c.imz", first);
    }
    if (c.at < 0) fs::remove(dir / c.file);
    else Cut(dir / c.file, c.at);
    test::ScriptedUi ui;  // nothing is asked
    if (c.raises) {
      try {
        TLZ4Stream r(dir / "c.imz", fmOpenRead, 0, 0);
        ADD_FAILURE() << "opened";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(c.raises), std::string::npos) << e.Message();
      }
      continue;
    }
    TLZ4Stream r(dir / "c.imz", fmOpenRead, 0, 0);
    EXPECT_EQ(r.Incomplete_Reason(), "its writer did not finish it");
    ASSERT_EQ(r.Size64(), c.size);
    EXPECT_EQ(Read_All(r, c.size), Bytes(data.begin(), data.begin() + c.size));
  }
}

TEST(PartialImz, RewritingMarksBusyUntilCloseAndAnIncompleteOneStaysIncomplete) {
  test::ScratchDir dir;
  const Bytes data = Data(S + 10);
  {
    TLZ4Stream s(dir / "c.imz", fmCreate, S, 0);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  const Bytes first = File(dir / "c.imz");
  {
    TLZ4Stream s(dir / "c.imz", fmOpenReadWrite, 0, 0);
    s.Close();
  }
  EXPECT_EQ(File(dir / "c.imz"), first);  // opening for writing alone changes nothing
  {
    TLZ4Stream s(dir / "c.imz", fmOpenReadWrite, 0, 0);
    s.Seek64(S, soBeginning);
    s.WriteBuffer(data.data(), 5);
    EXPECT_EQ(Magic_Of(dir / "c.imz"), "IMZ~");
    s.Close();
  }
  EXPECT_EQ(Magic_Of(dir / "c.imz"), "IMZ ");
  // Unfinished, then written into and closed: still unfinished.
  Bytes busy = File(dir / "c.imz");
  busy[3] = '~';
  dir.Put("c.imz", busy);
  {
    TLZ4Stream s(dir / "c.imz", fmOpenReadWrite, 0, 0);
    s.Seek64(0, soBeginning);
    s.WriteBuffer(data.data(), 5);
    s.Close();
  }
  EXPECT_EQ(Magic_Of(dir / "c.imz"), "IMZ~");
}

}  // namespace
}  // namespace rq
