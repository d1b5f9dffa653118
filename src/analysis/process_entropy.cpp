#include "analysis/process_entropy.h"

#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/recovery.h"
#include "analysis/u_probe.h"
#include "drives/llcache_run.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

uint8_t& TEntropyCache::At(int64_t s) {
  auto& page = pages_[s / kPageSectors];
  if (!page) {
    page = std::make_unique<TPage>();
    page->fill(kEntropyUnknown);
  }
  return (*page)[static_cast<size_t>(s % kPageSectors)];
}

namespace {

std::function<std::string()> ProbeFolder;

std::string Probe_Folder() { return ProbeFolder ? Trim_Blanks(ProbeFolder()) : std::string(); }

uint8_t Quantise(double e) {
  const double q = std::floor(e * 254.0);
  return static_cast<uint8_t>(q < 0 ? 0 : q > 254 ? 254 : q);
}

bool Rebuild_Unread(const TRaidGeometry& g, int32_t p, int64_t s);

// Reads member sector s (from g's start) of position p into RaidSectorBuffer; a parity array's
// sector that cannot be read is rebuilt from the other members. Answers False when the sector
// has no data. A missing member is rebuilt on every sector by design, so only its failures are
// logged; a present member's rebuilt sector is logged once.
bool Read_Or_Rebuild(const TRaidGeometry& g, int32_t p, int64_t s) {
  if (const uint8_t* d = Read_Member_Sector_Of(g, p, s)) {
    std::memcpy(RaidSectorBuffer.data(), d, kRaidSectorSize);
    return true;
  }
  return Rebuild_Unread(g, p, s);
}

// Read_Or_Rebuild for a sector whose read just failed.
bool Rebuild_Unread(const TRaidGeometry& g, int32_t p, int64_t s) {
  // A stripe keeps no parity: the XOR of the other members would be someone else's data.
  if (g.Level == TGeometryLevel::Parity && Xor_Other_Members_Of(g, RaidSectorBuffer.data(), p, s)) {
    if (CurDrives[p])
      Log_Limited(Format("  Recovery mode SUCCESSFUL for local sector %d on drive %d...", s, p));
    return true;
  }
  Log_Limited(Format("  Recovery mode FAILED for local sector %d on drive %d...", s, p));
  RaidSectorBuffer.fill(0);
  return false;
}

double Zero_Sector_Entropy() {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  return Quantise(CurEntropyMeasure(zeros.data(), kRaidSectorSize)) / 254.0;
}

bool From_Probe_File(int64_t Start, int32_t p, int64_t s, double& e) {
  if (Probe_Folder().empty()) return false;
  if (CurEnts.empty()) CurEnts = Open_Entropy_Files(Probe_Folder());
  uint8_t b = 0;
  if (!Ent_Byte_At(CurEnts, CurDriveIndex[static_cast<size_t>(p)], Start + s, b)) return false;
  e = b / 254.0;
  return true;
}

// The ".ent" files of the present members, named as the probe names them for this member set:
// members whose names give the same file name each have their own file. Empty for a missing one.
std::vector<std::string> Ent_File_Names(const std::string& folder, size_t count) {
  std::vector<std::string> names;
  std::vector<int> positions;
  for (size_t i = 0; i < count; ++i)
    if (const TLowLevelDrive* d = CurDrives[static_cast<int>(i) + 1]) {
      names.push_back(d->Info_Drive_Letter_Without_Colon());
      positions.push_back(static_cast<int>(i) + 1);
    }
  const std::vector<std::string> bases = Probe_Base_Names(names, positions);
  const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  std::vector<std::string> out(count);
  for (size_t k = 0; k < bases.size(); ++k)
    out[static_cast<size_t>(positions[k] - 1)] = folder + (sep ? "" : "/") + bases[k] + ".ent";
  return out;
}

}  // namespace

double MemberSectorEntropy(int32_t p, int64_t s) { return Member_Sector_Entropy_Of(Current_Geometry(), p, s); }

double Member_Sector_Entropy_Of(const TRaidGeometry& g, int32_t p, int64_t s) {
  if (p < 1 || p > kMaxRaidDrives) return 0.5;
  double e = 0;
  if (From_Probe_File(g.Start, p, s, e)) return e;
  const int64_t abs = g.Start + s;
  if (s < 0 || abs < 0) return 0.5;
  // Past the array's end (the smallest member) every slot reads zeros, as the array read does:
  // no read, no recovery messages, whether the member is present or missing.
  if (s >= Min_Member_Sectors_Of(g)) return Zero_Sector_Entropy();
  const bool short_member = (CurShortMembers >> (p - 1) & 1u) != 0;  // rebuilt past its end
  if (const TLowLevelDrive* d = CurDrives[p]; d && !short_member && abs >= d->Total_Sectors())
    return Zero_Sector_Entropy();
  TEntropyCache& cache = Recovery_State.EntropyCaches[CurDriveIndex[static_cast<size_t>(p)] % kMaxRaidDrives];
  if (cache.At(abs) != kEntropyUnknown) return cache.At(abs) / 254.0;
  const uint8_t v = Read_Or_Rebuild(g, p, s) ? Quantise(CurEntropyMeasure(RaidSectorBuffer.data(), kRaidSectorSize)) : 127;
  cache.At(abs) = v;  // looked up again: the log above may have let a handler run
  return v / 254.0;
}

namespace {

// Sectors whose entropies are measured together: 4 MiB of copies, which the caches still hold
// when the workers measure them.
constexpr int32_t kEntropyBatch = 8192;

// Threads that measure a batch while the thread that asks reads the next, and that thread joins
// them once it has: one per further core this process may run on, at most 3 (together they keep
// up with the reads; more would only wait on one another), made on first use and kept, waiting,
// until the program ends. A process
// forked from one that made them (which has none of its threads) makes its own.
class TMeasureWorkers {
 public:
  static TMeasureWorkers& Get() {
    static TMeasureWorkers* w = nullptr;
    static pid_t owner = 0;
    if (!w || owner != getpid()) {
      w = new TMeasureWorkers;  // never freed: its threads wait on it until the process ends
      owner = getpid();
    }
    return *w;
  }
  int Workers() const { return workers_; }
  // Starts Job(t) on every worker t (1..Workers()); Job must live until Wait returns.
  void Start(const std::function<void(int)>& Job) {
    {
      std::lock_guard<std::mutex> l(m_);
      job_ = &Job;
      busy_ = workers_;
      ++round_;
    }
    go_.notify_all();
  }
  // Returns when every worker has run the job Start gave it.
  void Wait() {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  TMeasureWorkers() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
      cores = cores > 0 ? std::min(cores, CPU_COUNT(&allowed)) : CPU_COUNT(&allowed);
    const int want = std::clamp(cores, 1, 4) - 1;
    for (int t = 1; t <= want; ++t) {
      try {
        std::thread(&TMeasureWorkers::Work, this, t).detach();
        ++workers_;
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer shares
      }
    }
  }
  void Work(int t) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job = nullptr;
      {
        std::unique_lock<std::mutex> l(m_);
        go_.wait(l, [&] { return round_ != seen; });
        seen = round_;
        job = job_;
      }
      (*job)(t);
      std::lock_guard<std::mutex> l(m_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable go_, done_;
  const std::function<void(int)>* job_ = nullptr;  // the job of the current round
  uint64_t round_ = 0;                             // rounds started
  int busy_ = 0;                                   // workers still on the current round
  int workers_ = 0;
};

// The quantised entropy of a sector with the current measure.
uint8_t Quantised_Entropy(TEntropyMeasure Measure, const uint8_t* Sector) {
  return Quantise(Measure(Sector, kRaidSectorSize));
}

// The sectors of one MemberSectorEntropies call read but not yet measured, their places in Out and
// their absolute sectors; one batch fills while the workers measure the one before.
class TPendingEntropies {
 public:
  TPendingEntropies(TEntropyCache& Cache, double* Out) : cache_(Cache), out_(Out) {
    for (auto& b : batch_) {
      b.Data.swap(Spare(&b - batch_));
      // Not cleared first: only what Add copies in is ever read.
      if (!b.Data) b.Data.reset(new uint8_t[size_t{kEntropyBatch} * kRaidSectorSize]);
    }
  }
  ~TPendingEntropies() {
    Wait();
    for (auto& b : batch_) b.Data.swap(Spare(&b - batch_));
  }
  int64_t Room() const { return kEntropyBatch - static_cast<int64_t>(batch_[filling_].Index.size()); }
  // N sectors that follow one another in Bytes, in Out from I on, absolute sectors from Abs on.
  void Add(const uint8_t* Bytes, int64_t N, int64_t I, int64_t Abs) {
    TBatch& b = batch_[filling_];
    std::memcpy(b.Data.get() + b.Index.size() * kRaidSectorSize, Bytes, static_cast<size_t>(N) * kRaidSectorSize);
    for (int64_t k = 0; k < N; ++k) {
      b.Index.push_back(I + k);
      b.Sector.push_back(Abs + k);
    }
    if (Room() == 0) Send();
  }
  // Measures everything added, caches the values as MemberSectorEntropy does and puts them into
  // Out. Cache is the cache to use from now on.
  void Flush(TEntropyCache& Cache) {
    Send();
    Wait();
    cache_ = Cache;
  }

 private:
  struct TBatch {
    std::unique_ptr<uint8_t[]> Data;
    std::vector<int64_t> Index, Sector;
    std::vector<uint8_t> Value;
    TEntropyMeasure Measure = nullptr;
  };
  // The copies' rooms, kept from one call to the next (fresh ones would cost page faults on
  // every call); a call made while another runs makes its own.
  static std::unique_ptr<uint8_t[]>& Spare(std::ptrdiff_t i) {
    static std::unique_ptr<uint8_t[]> spare[2];
    return spare[i];
  }
  // Hands the filling batch to the workers (after the one before is done) and fills the other.
  void Send() {
    Wait();
    TBatch& b = batch_[filling_];
    const int32_t count = static_cast<int32_t>(b.Index.size());
    if (count == 0) return;
    b.Value.resize(b.Index.size());
    const TEntropyMeasure measure = b.Measure = CurEntropyMeasure;
    // The first sector here: a measure that keeps a table for the block length makes it now, so
    // the workers only read it.
    b.Value[0] = Quantised_Entropy(measure, b.Data.get());
    TMeasureWorkers& w = TMeasureWorkers::Get();
    if (count < 2048 || w.Workers() == 0) {
      for (int32_t i = 1; i < count; ++i) b.Value[i] = Quantised_Entropy(measure, b.Data.get() + int64_t{i} * kRaidSectorSize);
      Store(b);
      return;
    }
    next_.store(1, std::memory_order_relaxed);
    job_ = [this, &b, measure, count](int) { Measure_Shares(b, measure, count); };
    w.Start(job_);
    measuring_ = &b;
    filling_ ^= 1;
  }
  // Measures the batch's sectors not yet taken, kShare at a time, on whichever thread calls:
  // the workers and, once it has filled the next batch, the thread that reads.
  void Measure_Shares(TBatch& b, TEntropyMeasure measure, int32_t count) {
    for (;;) {
      const int32_t first = next_.fetch_add(kShare, std::memory_order_relaxed);
      if (first >= count) return;
      for (int32_t i = first; i < std::min(count, first + kShare); ++i)
        b.Value[i] = Quantised_Entropy(measure, b.Data.get() + int64_t{i} * kRaidSectorSize);
    }
  }
  // Helps measure the batch the workers measure, waits for them and stores its values.
  void Wait() {
    if (!measuring_) return;
    Measure_Shares(*measuring_, measuring_->Measure, static_cast<int32_t>(measuring_->Index.size()));
    TMeasureWorkers::Get().Wait();
    Store(*measuring_);
    measuring_ = nullptr;
  }
  void Store(TBatch& b) {
    for (size_t i = 0; i < b.Index.size(); ++i) {
      cache_.get().At(b.Sector[i]) = b.Value[i];
      out_[b.Index[i]] = b.Value[i] / 254.0;
    }
    b.Index.clear();
    b.Sector.clear();
  }

  std::reference_wrapper<TEntropyCache> cache_;
  double* out_;
  TBatch batch_[2];
  int filling_ = 0;
  TBatch* measuring_ = nullptr;  // the batch the workers measure, or null
  std::function<void(int)> job_;
  static constexpr int32_t kShare = 128;  // sectors taken at a time
  std::atomic<int32_t> next_{0};          // the first sector of the measured batch not yet taken
};

// How many sectors from Abs on (at most Max) the run of a member's cache that just answered Abs
// holds ready, with no entropy known yet (Known[k] for sector Abs + k): each of them would come
// from Get_Read_Ptr as Peek_Run answers it, and reading them changes nothing in the cache.
int64_t Ready_In_Run(const TCachedRun& Run, int64_t Abs, int64_t Max, const uint8_t* Known) {
  const TCacheBuffer& b = *Run.Buffer;
  int64_t n = 1;
  while (n < Max && b.Includes(Abs + n) && Known[n] == kEntropyUnknown) {
    const RSectorStatus& st = b.Status[static_cast<size_t>(Abs + n - b.FirstSector)];
    if (st.Dirty == sd_RDirty || st.ErrorNumber != 0) break;
    ++n;
  }
  return n;
}

TEntropyCache& Entropy_Cache_Of(int32_t p) {
  return Recovery_State.EntropyCaches[CurDriveIndex[static_cast<size_t>(p)] % kMaxRaidDrives];
}

}  // namespace

void MemberSectorEntropies(int32_t p, int64_t s, int64_t Count, double* Out) {
  Member_Sector_Entropies_Of(Current_Geometry(), p, s, Count, Out);
}

void Member_Sector_Entropies_Of(const TRaidGeometry& g, int32_t p, int64_t s, int64_t Count, double* Out) {
  // Probe files, sectors before the data start and a missing member go one by one.
  TLowLevelDrive* d = p >= 1 && p <= kMaxRaidDrives ? CurDrives[p] : nullptr;
  if (!d || !Probe_Folder().empty() || s < 0 || g.Start + s < 0) {
    for (int64_t i = 0; i < Count; ++i) Out[i] = Member_Sector_Entropy_Of(g, p, s + i);
    return;
  }
  const int64_t min_member = Min_Member_Sectors_Of(g);
  TPendingEntropies pending(Entropy_Cache_Of(p), Out);
  TCachedRun run;
  for (int64_t i = 0; i < Count;) {
    const int64_t abs = g.Start + s + i;
    TEntropyCache& cache = Entropy_Cache_Of(p);
    // Past the array's end, past a member's end, or a change of the member set: as one sector.
    if (s + i >= min_member || CurDrives[p] != d || (CurShortMembers >> (p - 1) & 1u) != 0 ||
        abs >= d->Total_Sectors()) {
      pending.Flush(cache);
      Out[i] = Member_Sector_Entropy_Of(g, p, s + i);
      ++i;
      continue;
    }
    // The sectors up to the next of those limits that share one page of the entropy cache.
    const int64_t span = std::min({Count - i, min_member - (s + i), d->Total_Sectors() - abs,
                                   TEntropyCache::kPageSectors - abs % TEntropyCache::kPageSectors});
    const uint8_t* known = &cache.At(abs);
    int64_t j = 0;
    while (j < span) {
      if (known[j] != kEntropyUnknown) {
        Out[i + j] = known[j] / 254.0;
        ++j;
        continue;
      }
      // A run of the member's cache answers the sectors that follow without asking it again.
      const uint8_t* bytes = Peek_Run(*d, run, abs + j);
      if (!bytes) {
        bytes = Read_Member_Sector_Of(g, p, s + i + j);
        if (bytes)
          Remember_Run(*d, abs + j, run);
        else
          run = {};
      }
      if (!bytes) break;
      const int64_t n = run.Buffer ? Ready_In_Run(run, abs + j, std::min(span - j, pending.Room()), known + j) : 1;
      pending.Add(bytes, n, i + j, abs + j);
      j += n;
    }
    i += j;
    if (j < span) {
      // Unreadable: rebuilt (and logged) as MemberSectorEntropy does, after the sectors before it.
      pending.Flush(cache);
      const uint8_t v = Rebuild_Unread(g, p, s + i) ? Quantise(CurEntropyMeasure(RaidSectorBuffer.data(), kRaidSectorSize)) : 127;
      Entropy_Cache_Of(p).At(abs + j) = v;
      Out[i] = v / 254.0;
      ++i;
    }
  }
  pending.Flush(Entropy_Cache_Of(p));
}

double Raid_Sector_Entropy(int64_t s) { return Raid_Sector_Entropy_Of(Current_Geometry(), s); }

double Raid_Sector_Entropy_Of(const TRaidGeometry& g, int64_t s) {
  TRaidPlace place;
  if (!g.Locate(s, place)) return 0.5;
  return Member_Sector_Entropy_Of(g, place.Member + 1, place.MemberSector);
}

bool Drive_Sector_Entropy(const TEnts& Ents, int32_t i, int64_t s, double& Entropy, bool PtrRead) {
  Entropy = 0;
  uint8_t b = 0;
  if (Ent_Byte_At(const_cast<TEnts&>(Ents), i, s, b)) {
    Entropy = b / 254.0;
    return true;
  }
  TLowLevelDrive* d = CurDrives[i + 1];
  if (!d || s < 0) return false;
  try {
    uint16_t err = 0;
    if (PtrRead) {
      const uint8_t* ptr = d->Get_Read_Ptr(s, err);
      if (!ptr) return false;
      Entropy = CurEntropyMeasure(ptr, kRaidSectorSize);
      return true;
    }
    std::array<uint8_t, kRaidSectorSize> buf{};
    if (!d->Read(s, 1, buf.data(), err)) return false;
    Entropy = CurEntropyMeasure(buf.data(), kRaidSectorSize);
    return true;
  } catch (const std::exception&) {
    Entropy = 0;
    return false;
  }
}

void Reset_Entropy_Caches() {
  for (auto& c : Recovery_State.EntropyCaches) c.Clear();
  for (int p = 1; p <= kMaxRaidDrives; ++p) CurDriveIndex[static_cast<size_t>(p)] = static_cast<uint8_t>(p - 1);
  Free_Entropy_Files(CurEnts);
}

TEnts Open_Entropy_Files(const std::string& Folder) {
  TEnts ents;
  const std::string folder = Trim_Blanks(Folder);
  if (folder.empty()) return ents;
  ents.resize(static_cast<size_t>(std::clamp(CurNoDrives, 0, kMaxRaidDrives)));
  const std::vector<std::string> names = Ent_File_Names(folder, ents.size());
  for (size_t i = 0; i < ents.size(); ++i) {
    if (names[i].empty()) continue;
    const std::string& name = names[i];
    auto f = std::make_unique<std::ifstream>(name, std::ios::binary);
    if (f->is_open()) {
      ents[i] = std::move(f);
    } else if (Message_Dlg("Not found: " + name, mtWarning, Btns(mbCancel, mbIgnore)) != mrIgnore) {
      Raise_Abort();
    }
  }
  return ents;
}

void Free_Entropy_Files(TEnts& Ents) { Ents.clear(); }

bool Ent_Byte_At(TEnts& Ents, int32_t Index, int64_t Sector, uint8_t& B) {
  if (Index < 0 || static_cast<size_t>(Index) >= Ents.size() || !Ents[static_cast<size_t>(Index)]) return false;
  if (Sector < 0) return false;
  std::ifstream& f = *Ents[static_cast<size_t>(Index)];
  f.clear();
  f.seekg(Sector);
  char c = 0;
  if (!f.get(c)) {
    f.clear();
    return false;  // past the file's end: the caller takes the value from the drive
  }
  B = static_cast<uint8_t>(c);
  return true;
}

void Set_Entropy_Probe_Folder_Source(std::function<std::string()> Source) { ProbeFolder = std::move(Source); }

int64_t Entropy_Cache_Bytes(int32_t Slot) {
  if (Slot < 1 || Slot > kMaxRaidDrives) return 0;
  return Recovery_State.EntropyCaches[static_cast<size_t>(Slot - 1)].Bytes();
}

}  // namespace rq
