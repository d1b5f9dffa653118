#include "analysis/raidarray.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "drives/lldrive.h"

namespace rq {

namespace {
// Member sectors per span: 256 KiB, whole rows where a block is smaller. A window of the array
// then stays in the processor's second-level cache from the members' reads to the image's write;
// half of it measured slower (more transfers per byte), twice as much no faster.
constexpr int64_t kWindowSectors = 512;
// Member sectors per span where a member is a disk: 1 MiB, the transfer a disk streams at full
// speed; a quarter of it waits for the device four times as often.
constexpr int64_t kDiskWindowSectors = 2048;
// Spans the member threads fetch ahead of the one being read: enough that a device always has
// the next transfer asked for while the image is written, and that a span rebuilt late does not
// hold the others up.
constexpr uint64_t kDepth = 4;
// Rows of a span that a member's transfer reads straight to their places at the most: a few
// transfers of scattered blocks each (the readers take 64 pieces a call).
constexpr int64_t kMostPlacedRows = 64;

// Copies the single-sector read of s into Out; answers 1.
int32_t One_Sector(const TRaidGeometry& g, int64_t s, bool Verify, uint8_t* Out, bool* Has) {
  const uint8_t* p = Read_Raid_Sector_Of(g, s, Verify);
  *Has = p != nullptr;
  if (p)
    std::memcpy(Out, p, kRaidSectorSize);
  else
    std::memset(Out, 0, kRaidSectorSize);
  return 1;
}

// Member reads slower than this wait for a device (a disk): the members' threads fetch ahead
// then. Reads from memory come far faster; there threads of their own measured slower (their
// bytes reach the copy through another core's cache, and a busy machine delays every hand-over),
// and a busy machine can make a span of such reads look slow: hence the run of spans.
constexpr double kDeviceBytesPerSecond = 200e6;
constexpr int kSlowSpans = 3;  // spans read slowly in a row before the threads fetch ahead

// True when Bytes read in Took came slower than kDeviceBytesPerSecond. The steady clock itself,
// not the program's: this only chooses how to read, and must not move the progress throttles.
bool Slow(std::chrono::steady_clock::duration Took, double Bytes) {
  const double s = std::chrono::duration<double>(Took).count();
  return Bytes < s * kDeviceBytesPerSecond;
}

}  // namespace

// One thread per member slot, working through the jobs in the order they were set, each job
// one span of every member. The user-interface thread sets a job into a free slot of jobs under
// mu (at most kDepth jobs are out: set and not yet taken); a thread reads its member's span of
// the job without the lock, straight into the job's array where the job reads into place, else
// into the job's members[j], then counts itself done under mu. Every thread counts itself done
// in every job, also where its member is not fetched, so that a done job is one no thread
// touches any more; the last one rebuilds the absent member (every other member's span is
// complete by then) and marks the job done. The user-interface thread touches a job's buffers
// and readers_ only after it saw the job done under mu.
struct TRaidArray::TJob {
  int64_t first = 0, end = 0;  // the job's member sectors [first, end)
  int64_t offset = 0;          // the job's byte offset in every member
  std::array<bool, kMaxRaidDrives> fetch{}, ok{};
  int32_t rebuild = -1;  // the absent member to rebuild from all others; -1 none
  // The job lays the members' blocks out in array order in array (every member brought or
  // rebuilt); into_place: each member's span is read straight to its blocks' places there
  // (and its parity blocks to parity), not through members[j].
  bool assemble = false, into_place = false;
  int pending = 0;   // threads that have not finished the job
  bool done = true;  // the job finished (its rebuild too)
  bool waited = false;  // a member's read of the job came slower than kDeviceBytesPerSecond
  bool rebuilt = false, assembled = false;
  std::array<TPageBuffer, kMaxRaidDrives> members;
  TPageBuffer array, parity;  // parity: a block per row of the span
};

struct TRaidArray::TCrew {
  std::mutex mu;
  std::condition_variable work, finished;
  bool stop = false;
  uint64_t issued = 0;  // jobs set so far: job n stands in jobs[n % kDepth]
  uint64_t taken = 0;   // jobs the user-interface thread took or dropped: taken..issued - 1 are out
  std::array<TJob, kDepth> jobs;
  std::vector<std::thread> threads;

  TJob& Job(uint64_t n) { return jobs[static_cast<size_t>(n % kDepth)]; }
  uint64_t Out() const { return issued - taken; }

  void Run(TRaidArray& a, int32_t j) {
    std::vector<TPositionalReader::TPiece> pieces;
    for (uint64_t next = 0;; ++next) {
      std::unique_lock lk(mu);
      work.wait(lk, [&] { return stop || issued > next; });
      if (stop) return;
      TJob& job = Job(next);
      const size_t k = static_cast<size_t>(j);
      if (job.fetch[k]) {
        const size_t bytes = static_cast<size_t>(job.end - job.first) * kRaidSectorSize;
        lk.unlock();
        const auto t0 = std::chrono::steady_clock::now();
        bool got = false;
        try {
          if (job.into_place) {
            got = a.Member_Pieces(j, job.first, job.end, job.array.data(), job.parity.data(), pieces) &&
                  a.readers_[k]->Read_Pieces_At(pieces.data(), static_cast<int>(pieces.size()), job.offset);
          } else {
            got = a.readers_[k]->Read_At(job.members[k].data(), static_cast<int64_t>(bytes), job.offset);
            if (got && job.assemble) a.Lay_Blocks(j, job.first, job.end, job.members[k].data(), job.array.data());
          }
        } catch (...) {  // no memory for the transfer: the span is read here, as ever
          got = false;
        }
        const bool slow = Slow(std::chrono::steady_clock::now() - t0, static_cast<double>(bytes));
        lk.lock();
        job.ok[k] = got;
        job.waited = job.waited || slow;
      }
      if (--job.pending > 0) continue;
      const int32_t r = job.rebuild;
      bool others = true;  // every member but r brought its span
      for (int32_t m = 0; m < a.geometry_.Members; ++m) others = others && (m == r || job.ok[static_cast<size_t>(m)]);
      lk.unlock();
      if (others && r >= 0) a.Rebuild(job);
      lk.lock();
      job.rebuilt = others && r >= 0;
      job.assembled = others && job.assemble;
      job.done = true;
      finished.notify_all();
    }
  }
  // Waits until job n is done.
  void Wait(uint64_t n) {
    std::unique_lock lk(mu);
    finished.wait(lk, [&] { return Job(n).done; });
  }
  // Waits for every job out and drops them.
  void Drop_All() {
    for (; taken < issued; ++taken) Wait(taken);
  }
};

TRaidArray::TRaidArray(const TRaidGeometry& Geometry) : geometry_(Geometry) {}

TRaidArray::~TRaidArray() { Stop_Crew(); }

void TRaidArray::Stop_Crew() {
  if (!crew_) return;
  {
    std::lock_guard lk(crew_->mu);
    crew_->stop = true;
  }
  crew_->work.notify_all();
  for (std::thread& t : crew_->threads) t.join();
  crew_.reset();
}

int64_t TRaidArray::Window() const { return disks_ ? kDiskWindowSectors : kWindowSectors; }

int32_t TRaidArray::Chunk() const {
  const int64_t b = geometry_.BlockSize;
  const int64_t w = Window();
  return static_cast<int32_t>(b <= w ? w / b * b : w);
}

void TRaidArray::Cover(int64_t ms, int64_t Min) {
  if (generation_ != CurDrives.Generation() || short_ != CurShortMembers || readers_made_ == false) {
    if (crew_) crew_->Drop_All();  // nothing fetched counts
    generation_ = CurDrives.Generation();
    short_ = CurShortMembers;
    end_ = first_;  // nothing kept
    Make_Readers();
  }
  if (ms >= first_ && ms < end_) return;
  first_ = ms / Chunk() * Chunk();
  end_ = std::min<int64_t>(first_ + Chunk(), Min);
  state_.fill(TSpan::Unloaded);
  rebuilt_ = -1;
  array_count_ = 0;
  tried_ = false;
  Adopt();
  if (end_ == first_ + Chunk()) Launch(Min);
}

void TRaidArray::Make_Readers() {
  readers_made_ = true;
  disks_ = false;
  for (int32_t j = 0; j < kMaxRaidDrives; ++j) {
    std::unique_ptr<TPositionalReader>& r = readers_[static_cast<size_t>(j)];
    r.reset();
    TLowLevelDrive* d = j < geometry_.Members ? CurDrives[j + 1] : nullptr;
    if (!d || (CurShortMembers >> j & 1u) != 0) continue;
    try {
      r = d->Concurrent_Reader();
    } catch (...) {  // the member is read here, as ever
    }
    disks_ = disks_ || (r && d->DriveKind() == 0);
  }
}

void TRaidArray::Adopt() {
  if (!crew_) return;
  TCrew& c = *crew_;
  // Jobs are taken in the order they were set; one for other sectors (the reads went elsewhere)
  // is dropped.
  while (c.taken < c.issued) {
    c.Wait(c.taken);  // done: the job's fields and buffers are ours until its slot is set again
    TJob& job = c.Job(c.taken++);
    if (job.first == first_ && job.end == end_) {
      Take(job);
      return;
    }
  }
}

void TRaidArray::Take(TJob& c) {
  waited_ = c.waited;  // members that answer as fast as memory are read here again
  if (!waited_) slow_spans_ = 0;
  // A span read into place is of use only laid out whole; else it is read here, as ever.
  if (c.into_place && !c.assembled) return;
  const int32_t count = static_cast<int32_t>(end_ - first_);
  bool all = true;
  for (int32_t j = 0; j < geometry_.Members; ++j) {
    const size_t k = static_cast<size_t>(j);
    if (!c.fetch[k] || !c.ok[k]) {
      all = all && j == c.rebuild;
      continue;
    }
    TLowLevelDrive* d = CurDrives[j + 1];
    if (!d || !d->Take_Concurrent_Read(geometry_.Start + first_, count, c.into_place ? nullptr : c.members[k].data())) {
      all = false;
      continue;
    }
    if (c.into_place) continue;  // the member's span stands in the array only
    std::swap(buffers_[k], c.members[k]);
    state_[k] = TSpan::Loaded;
  }
  if (c.rebuilt && all && !c.into_place) {
    std::swap(buffers_[static_cast<size_t>(c.rebuild)], c.members[static_cast<size_t>(c.rebuild)]);
    rebuilt_ = c.rebuild;
  }
  if (c.assembled && all) {
    std::swap(array_, c.array);
    array_first_ = first_ / geometry_.BlockSize * Row_Sectors();
    array_count_ = (end_ - first_) / geometry_.BlockSize * Row_Sectors();
  }
}

int64_t TRaidArray::Row_Sectors() const { return int64_t{geometry_.Data_Members()} * geometry_.BlockSize; }

bool TRaidArray::Assembles() const {
  const TRaidGeometry& g = geometry_;
  return (g.Level == TGeometryLevel::Parity || g.Level == TGeometryLevel::Stripe) && g.Mappable() &&
         !g.Uses_Sub_Blocks() && g.BlockSize <= Window() && g.Members <= kMaxRaidDrives;
}

void TRaidArray::Lay_Blocks(int32_t j, int64_t First, int64_t End, const uint8_t* From, uint8_t* To) const {
  const int64_t b = geometry_.BlockSize, s0 = First / b * Row_Sectors(), s1 = End / b * Row_Sectors();
  const size_t bytes = static_cast<size_t>(b) * kRaidSectorSize;
  for (int64_t s = s0; s < s1; s += b) {
    TRaidPlace place;
    if (!geometry_.Locate(s, place) || place.Member != j) continue;
    std::memcpy(To + static_cast<size_t>(s - s0) * kRaidSectorSize,
                From + static_cast<size_t>(place.MemberSector - First) * kRaidSectorSize, bytes);
  }
}

bool TRaidArray::Member_Pieces(int32_t j, int64_t First, int64_t End, uint8_t* Array, uint8_t* Parity,
                               std::vector<TPositionalReader::TPiece>& Pieces) const {
  const int64_t b = geometry_.BlockSize, rows = (End - First) / b, row = Row_Sectors();
  const int64_t s0 = First / b * row, s1 = End / b * row;
  const auto bytes = static_cast<int64_t>(b) * kRaidSectorSize;
  Pieces.assign(static_cast<size_t>(rows), {nullptr, 0});
  for (int64_t s = s0; s < s1; s += b) {
    TRaidPlace place;
    if (!geometry_.Locate(s, place)) return false;
    const int64_t r = (place.MemberSector - First) / b;
    if (r < 0 || r >= rows || (place.MemberSector - First) % b != 0) return false;
    TPositionalReader::TPiece& p = Pieces[static_cast<size_t>(r)];
    // Two blocks in one place: not a layout this reads.
    if (place.Member == j) {
      if (p.Buffer) return false;
      p = {Array + (s - s0) * kRaidSectorSize, bytes};
    }
    if (place.Parity == j && (s - s0) % row == 0) {  // the row's parity block, once per row
      if (p.Buffer) return false;
      p = {Parity + r * bytes, bytes};
    }
  }
  // Every block of the member's span has its place: one transfer reads them all.
  return std::all_of(Pieces.begin(), Pieces.end(), [](const TPositionalReader::TPiece& p) { return p.Buffer; });
}

bool TRaidArray::Placeable(uint8_t* Array, uint8_t* Parity) {
  if (placeable_ < 0) {
    std::vector<TPositionalReader::TPiece> pieces;
    placeable_ = 1;
    for (int32_t j = 0; j < geometry_.Members && placeable_; ++j)
      placeable_ = Member_Pieces(j, Chunk(), 2 * Chunk(), Array, Parity, pieces);
  }
  return placeable_ > 0;
}

void TRaidArray::Rebuild(TJob& c) const {
  const int32_t r = c.rebuild;
  const size_t span = static_cast<size_t>(c.end - c.first) * kRaidSectorSize;
  if (!c.into_place) {
    const uint8_t* src[kMaxRaidDrives];
    int count = 0;
    for (int32_t k = 0; k < geometry_.Members; ++k)
      if (k != r) src[count++] = c.members[static_cast<size_t>(k)].data();
    Xor_Buffers(c.members[static_cast<size_t>(r)].data(), src, count, span / kRaidSectorSize);
    if (c.assemble) Lay_Blocks(r, c.first, c.end, c.members[static_cast<size_t>(r)].data(), c.array.data());
    return;
  }
  Rebuild_In_Place(r, c.first, c.end, c.array.data(), c.parity.data());
}

void TRaidArray::Rebuild_In_Place(int32_t Absent, int64_t First, int64_t End, uint8_t* Array,
                                  const uint8_t* Parity) const {
  // A block of the absent member: the row's parity xor the row's other data blocks.
  const int64_t b = geometry_.BlockSize, row = Row_Sectors(), s0 = First / b * row, s1 = End / b * row;
  const size_t bytes = static_cast<size_t>(b) * kRaidSectorSize;
  auto at = [&](int64_t s) { return Array + static_cast<size_t>(s - s0) * kRaidSectorSize; };
  for (int64_t s = s0; s < s1; s += b) {
    TRaidPlace place;
    if (!geometry_.Locate(s, place) || place.Member != Absent) continue;
    const uint8_t* src[kMaxRaidDrives];
    int count = 0;
    src[count++] = Parity + static_cast<size_t>((place.MemberSector - First) / b) * bytes;
    const int64_t r0 = s / row * row;
    for (int64_t t = r0; t < r0 + row; t += b)
      if (t != s) src[count++] = at(t);
    Xor_Buffers(at(s), src, count, bytes / kRaidSectorSize);
  }
}

void TRaidArray::Assemble_Here() {
  const TRaidGeometry& g = geometry_;
  // The span that holds a member's first sector goes the drive's way: Read keeps that sector.
  if (!Assembles() || end_ - first_ != Chunk() || g.Start + first_ <= 0) return;
  int32_t absent = -1;
  for (int32_t j = 0; j < g.Members; ++j) {
    if (CurDrives[j + 1] && readers_[static_cast<size_t>(j)]) continue;
    if (CurDrives[j + 1] || absent >= 0 || g.Level != TGeometryLevel::Parity) return;
    absent = j;
  }
  const int64_t b = g.BlockSize, row = Row_Sectors(), s0 = first_ / b * row, s1 = end_ / b * row;
  const int64_t rows = (end_ - first_) / b;
  const size_t bytes = static_cast<size_t>(b) * kRaidSectorSize;
  try {
    array_.resize(static_cast<size_t>(s1 - s0) * kRaidSectorSize);
    if (absent >= 0) parity_.resize(static_cast<size_t>(rows) * bytes);
    slots_.assign(static_cast<size_t>(g.Members * rows), nullptr);
  } catch (...) {  // no memory: read as ever
    return;
  }
  auto at = [&](int64_t s) { return array_.data() + static_cast<size_t>(s - s0) * kRaidSectorSize; };
  // Where each member's block in row r of the span goes: slots_[j * rows + r], nullptr where it
  // is not needed. A row's parity is needed only where the absent member's block is data.
  TRaidPlace place;
  for (int64_t s = s0; s < s1; s += b) {
    if (!g.Locate(s, place)) return;
    const int64_t r = (place.MemberSector - first_) / b;
    const int32_t m = place.Member != absent ? place.Member : place.Parity;
    if (r < 0 || r >= rows || (place.MemberSector - first_) % b != 0 || m < 0 || m >= g.Members || m == absent)
      return;
    uint8_t*& slot = slots_[static_cast<size_t>(m * rows + r)];
    if (slot) return;  // two blocks in one place: not a layout this reads
    slot = place.Member != absent ? at(s) : parity_.data() + static_cast<size_t>(r) * bytes;
  }
  // Each member's needed blocks that follow one another on it come in one transfer.
  std::chrono::steady_clock::duration reading{};
  TPositionalReader::TPiece pieces[kDiskWindowSectors];  // a row a piece at the most
  for (int32_t j = 0; j < g.Members; ++j) {
    if (j == absent) continue;
    uint8_t* const* slot = slots_.data() + static_cast<size_t>(j * rows);
    for (int64_t r = 0; r < rows;) {
      if (!slot[r]) {
        ++r;
        continue;
      }
      int n = 0;
      const int64_t r0 = r;
      while (r < rows && slot[r]) pieces[n++] = {slot[r++], static_cast<int64_t>(bytes)};
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = readers_[static_cast<size_t>(j)]->Read_Pieces_At(pieces, n, (g.Start + first_ + r0 * b) * kRaidSectorSize);
      reading += std::chrono::steady_clock::now() - t0;
      if (!ok) return;
    }
  }
  if (absent >= 0) Rebuild_In_Place(absent, first_, end_, array_.data(), parity_.data());
  // Only spans read slowly one after another tell of a device: a busy machine delays a few.
  slow_spans_ = Slow(reading, static_cast<double>(s1 - s0) * kRaidSectorSize) ? slow_spans_ + 1 : 0;
  waited_ = slow_spans_ >= kSlowSpans;
  for (int32_t j = 0; j < g.Members; ++j)
    if (j != absent && !CurDrives[j + 1]->Take_Concurrent_Read(g.Start + first_, static_cast<int32_t>(end_ - first_), nullptr))
      return;
  array_first_ = s0;
  array_count_ = s1 - s0;
}

const uint8_t* TRaidArray::Assembled(int64_t First, int32_t& Count) {
  whole_spans_ = false;
  if (Count <= 0 || First < 0 || !Assembles()) return nullptr;
  TRaidPlace place;
  if (!geometry_.Locate(First, place)) return nullptr;
  const int64_t min = Min_Member_Sectors_Of(geometry_);
  if (place.MemberSector >= min) return nullptr;
  Cover(place.MemberSector, min);
  if (array_count_ == 0 && !tried_) {
    tried_ = true;
    Assemble_Here();
  }
  if (First < array_first_ || First >= array_first_ + array_count_) return nullptr;
  Count = static_cast<int32_t>(std::min<int64_t>(Count, array_first_ + array_count_ - First));
  return array_.data() + static_cast<size_t>(First - array_first_) * kRaidSectorSize;
}

void TRaidArray::Launch(int64_t Min) {
  if (no_crew_ || !(waited_ || disks_)) return;
  std::array<bool, kMaxRaidDrives> fetch{};
  int32_t absent = -1, absents = 0, count = 0;
  for (int32_t j = 0; j < geometry_.Members; ++j) {
    const size_t k = static_cast<size_t>(j);
    if (!CurDrives[j + 1]) {
      absent = j;
      ++absents;
    }
    fetch[k] = readers_[k] != nullptr;
    count += fetch[k];
  }
  if (count == 0) return;
  const int32_t rebuild =
      geometry_.Level == TGeometryLevel::Parity && absents == 1 && count == geometry_.Members - 1 ? absent : -1;
  const bool whole = Assembles() && (count == geometry_.Members || rebuild >= 0);
  if (!crew_) {
    try {
      crew_ = std::make_unique<TCrew>();
      for (int32_t j = 0; j < geometry_.Members; ++j) crew_->threads.emplace_back([this, j] { crew_->Run(*this, j); });
    } catch (...) {  // no threads: the members are read here, as ever
      Stop_Crew();
      no_crew_ = true;
      return;
    }
  }
  TCrew& c = *crew_;
  // The spans after the kept one, as many as the crew holds.
  int64_t first = c.Out() > 0 ? c.Job(c.issued - 1).end : end_;
  while (c.Out() < kDepth) {
    const int64_t end = std::min<int64_t>(first + Chunk(), Min);
    if (first >= end) return;
    TJob& job = c.Job(c.issued);  // taken: no thread touches it
    const bool assemble = whole && end - first == Chunk();
    bool into = false;
    try {
      const size_t span = static_cast<size_t>(Chunk()) * kRaidSectorSize;
      if (assemble) {
        job.array.resize(static_cast<size_t>(Chunk() / geometry_.BlockSize * Row_Sectors()) * kRaidSectorSize);
        job.parity.resize(span);
        // Spans with a block per member and row in few transfers are read straight into place;
        // smaller blocks come whole and are laid out from there. So does every span while the
        // reads take member spans whole (see whole_spans_), and the span that holds a member's
        // first sector, which Read keeps.
        into = !whole_spans_ && geometry_.Start + first > 0 && Chunk() / geometry_.BlockSize <= kMostPlacedRows && Placeable(job.array.data(), job.parity.data());
      }
      for (int32_t j = 0; j < geometry_.Members; ++j)
        if (!into && (fetch[static_cast<size_t>(j)] || j == absent)) job.members[static_cast<size_t>(j)].resize(span);
    } catch (...) {  // no memory: the spans not set are read here, as ever
      return;
    }
    {
      std::lock_guard lk(c.mu);
      job.first = first;
      job.end = end;
      job.offset = (geometry_.Start + first) * kRaidSectorSize;
      job.fetch = fetch;
      job.ok.fill(false);
      job.rebuild = rebuild;
      job.rebuilt = false;
      job.assemble = assemble;
      job.into_place = into;
      job.assembled = false;
      job.pending = static_cast<int>(c.threads.size());
      job.waited = false;
      job.done = false;
      ++c.issued;
    }
    c.work.notify_all();
    first = end;
  }
}

TRaidArray::TSpan TRaidArray::Load(int32_t j) {
  TSpan& st = state_[static_cast<size_t>(j)];
  if (st != TSpan::Unloaded) return st;
  TLowLevelDrive* d = CurDrives[j + 1];
  if (!d) return st = TSpan::Absent;
  // A short member, a drive whose sectors do not all come from its device (the hot plan, a
  // bitmap) and a failed transfer go the single-sector way with all its judgements.
  st = TSpan::Unavailable;
  if ((CurShortMembers >> j & 1u) != 0 || d->Hot_Enabled() || d->Is_Bitmapped()) return st;
  TPageBuffer& buf = buffers_[static_cast<size_t>(j)];
  buf.resize(static_cast<size_t>(Chunk()) * kRaidSectorSize);
  uint16_t err = 0;
  try {
    if (d->Read(geometry_.Start + first_, static_cast<int32_t>(end_ - first_), buf.data(), err) && err == 0)
      st = TSpan::Loaded;
  } catch (...) {  // the single-sector read meets the same failure and answers for it
  }
  return st;
}

int32_t TRaidArray::Fast_Piece(const TRaidPlace& place, int64_t ms, int32_t n, bool Verify, uint8_t* Out) {
  const int32_t m = place.Member;
  const size_t bytes = static_cast<size_t>(n) * kRaidSectorSize;
  const TSpan own = Load(m);
  if (geometry_.Level != TGeometryLevel::Parity || (own == TSpan::Loaded && !Verify)) {
    if (own != TSpan::Loaded) return 0;
    std::memcpy(Out, Data(m, ms), bytes);
    return n;
  }
  if (own != TSpan::Loaded && own != TSpan::Absent) return 0;
  if (own == TSpan::Absent && rebuilt_ == m) {  // the crew rebuilt it from every other member
    std::memcpy(Out, Data(m, ms), bytes);
    return n;
  }
  // Parity stands in for an absent member, or checks a present one: every other member is needed.
  const uint8_t* src[kMaxRaidDrives];
  int count = 0;
  for (int32_t j = 0; j < geometry_.Members; ++j) {
    if (j == m) continue;
    if (Load(j) != TSpan::Loaded) return 0;
    src[count++] = Data(j, ms);
  }
  if (own == TSpan::Absent) {
    Xor_Buffers(Out, src, count, static_cast<size_t>(n));
    return n;
  }
  uint8_t rebuilt[kRaidSectorSize];
  int32_t k = 0;
  for (; k < n; ++k) {
    const size_t at = static_cast<size_t>(k) * kRaidSectorSize;
    const uint8_t* s[kMaxRaidDrives];
    for (int j = 0; j < count; ++j) s[j] = src[j] + at;
    Xor_Buffers(rebuilt, s, count, 1);
    if (std::memcmp(rebuilt, Data(m, ms) + at, kRaidSectorSize) != 0) break;
  }
  std::memcpy(Out, Data(m, ms), static_cast<size_t>(k) * kRaidSectorSize);
  return k;
}

int32_t TRaidArray::Read_Window(int64_t First, int32_t Count, bool Verify, uint8_t* Buf, bool* Has) {
  if (Count <= 0) return 0;
  whole_spans_ = whole_spans_ || Verify;
  const TRaidGeometry& g = geometry_;
  if (First < 0 || !g.Mappable() || g.Uses_Sub_Blocks() || g.Members > kMaxRaidDrives)
    return One_Sector(g, First, Verify, Buf, Has);
  const int64_t min = Min_Member_Sectors_Of(g);
  int32_t done = 0;
  while (done < Count) {
    const int64_t s = First + done;
    uint8_t* out = Buf + static_cast<size_t>(done) * kRaidSectorSize;
    TRaidPlace place;
    if (!g.Locate(s, place)) return done + One_Sector(g, s, Verify, out, Has + done);
    const int64_t ms = place.MemberSector;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(Count - done, g.BlockSize - ms % g.BlockSize));
    if (ms >= min) {  // past the smallest member: zeros, as the single-sector read answers
      std::memset(out, 0, static_cast<size_t>(n) * kRaidSectorSize);
    } else {
      Cover(ms, min);
      n = static_cast<int32_t>(std::min<int64_t>(n, end_ - ms));
      const int32_t k = Fast_Piece(place, ms, n, Verify, out);
      std::fill(Has + done, Has + done + k, true);
      done += k;
      if (k < n) return done + One_Sector(g, s + k, Verify, out + static_cast<size_t>(k) * kRaidSectorSize, Has + done);
      continue;
    }
    std::fill(Has + done, Has + done + n, true);
    done += n;
  }
  return done;
}

}  // namespace rq
