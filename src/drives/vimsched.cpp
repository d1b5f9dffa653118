// Building the schedule of a virtual image: item descriptors, ranges, root items and loops.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "drives/vimage.h"
#include "drives/vimfill.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// "NAME(" + anything + "):" ignoring case; Inner receives the text between the first "(" and the
// next ")".
bool Match_Tagged(const std::string& part, const std::string& name, std::string& Inner) {
  // A match needs at least "NAME(" plus "):", so "NULL():" matches with an empty Inner. Inner is
  // taken from part, not from the upper-cased copy, so "bytes(0a):" gives "0a". The trailing "):"
  // means a ")" is always found.
  const std::string u = Upper(part);
  if (u.size() < name.size() + 3 || u.compare(0, name.size() + 1, name + "(") != 0) return false;
  if (u.compare(u.size() - 2, 2, "):") != 0) return false;
  const size_t open = name.size() + 1;
  const size_t close = part.find(')', open);
  Inner = part.substr(open, close - open);
  return true;
}

// A whole decimal number, or nothing.
bool Whole_Number(const std::string& s, int64_t& v) {
  const std::string t = Trim(s, kBlanks);
  if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  v = std::stoll(t);
  return true;
}

// One part of a range: its number, 0 for a part that is not one.
int64_t Range_Part(const std::string& part, const std::string& range) {
  int64_t v = 0;
  // A part that is not digits leaves v at 0.
  if (Vim_Number(part, v) == TVimNumber::TooLarge)
    Raise_Notify("Virtual image: the range '" + range + "' names a sector beyond the largest sector");
  return v;
}

// The sectors of First..Last (inclusive), 0 when Last is below First. Raises for a range of more
// sectors than a sector number can count (0-9223372036854775807): no count, size or end of it
// could be computed.
int64_t Range_Sectors(int64_t First, int64_t Last, const std::string& What) {
  // For example, 5..4 returns 0 before any arithmetic, while 0..INT64_MAX overflows when adding 1
  // and raises.
  if (Last < First) return 0;
  int64_t n;
  if (__builtin_sub_overflow(Last, First, &n) || __builtin_add_overflow(n, 1, &n))
    Raise_Notify("Virtual image: the range of '" + What + "' holds more sectors than the largest sector number");
  return n;
}

// A missing attribute, or one that is not a whole number such as "-1", gives def.
int64_t Attr(const pugi::xml_node& n, const char* name, int64_t def) {
  int64_t v = def;
  const pugi::xml_attribute a = n.attribute(name);
  if (!a || !Whole_Number(a.value(), v)) return def;
  return v;
}

std::string Vim_Name(const TScheduledDrive* d) { return d ? d->FileName : "(none)"; }

void Warn(const std::string& text) { Message_Dlg(text, mtWarning, Btn(mbOK), 320); }

// Shows the error dialog, then aborts the reading through Raise_Abort.
void Unknown_Drive(TScheduledDrive* VimDrive, const std::string& part) {
  Message_Dlg_Title(Format("Error in virtual image %s", Vim_Name(VimDrive)) + " (VQ#947)",
                    Format("Drive '%s' is unknown.", part), mtError, Btn(mbCancel), 144);
  Raise_Abort();
}

int64_t Checked_Add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) Raise_Notify("Virtual image: sector numbers beyond the largest sector");
  return r;
}

// The text of a root "drive" element, upper-cased, except that a drive part naming an existing
// file or block device keeps its letters: names differ by case on this system.
std::string Root_Desc(const std::string& text) {
  const std::string t = Trim(text, kBlanks);
  const size_t colon = t.rfind(':');
  std::error_code ec;
  // The drive part is the text before the last colon, which is where a range follows. The
  // error_code overloads report a failed check as false instead of throwing.
  const std::string path = colon != std::string::npos && colon > 0 ? Trim(t.substr(0, colon), kBlanks) : "";
  if (!path.empty() && (std::filesystem::is_regular_file(path, ec) || std::filesystem::is_block_file(path, ec)))
    return t;
  return Upper(t);
}

}  // namespace

// The forms are: "N" sets only First, "N-M" sets both, "-M" sets only Last, and "N-" sets only
// First. Text after a second dash is ignored, and an empty Range changes nothing. A part that is
// not a number sets 0, so "x-5" gives First 0 and Last 5.
void Apply_Range(const std::string& Range, int64_t& First, int64_t& Last) {
  const std::string r = Trim(Range, kBlanks);
  if (r.empty()) return;
  const size_t dash = r.find('-');
  const std::string a = Trim(r.substr(0, dash), kBlanks);
  if (!a.empty() || dash == std::string::npos) First = Range_Part(a, r);
  if (dash == std::string::npos) return;
  const std::string rest = r.substr(dash + 1);
  const std::string b = Trim(rest.substr(0, rest.find('-')), kBlanks);
  if (!b.empty()) Last = Range_Part(b, r);
}

// Clears every output, then splits Desc at its last colon into the source part (colon included)
// and the range. Sources are tried in order: a drive from Vim_Source_Drive, NULL(tag):,
// BYTES(hex):, BOOT(keys):, then a plain NULL:. Anything else shows an error and aborts.
void Parse_Schedule_Item_Desc(TScheduledDrive* VimDrive, const std::string& Desc, TLowLevelDrive*& LLDrive,
                              int64_t& DriveFromSec, int64_t& DriveToSec, std::string& NullTag,
                              std::string& BytesTag, std::string& BootTag, std::vector<uint8_t>* Bytes,
                              const std::string& DiskIdentity) {
  LLDrive = nullptr;
  DriveFromSec = 0;
  // DriveToSec -1 stays the default for NULL sources, so they hold no sectors unless a range gives
  // them an end.
  DriveToSec = -1;
  NullTag.clear();
  BytesTag.clear();
  BootTag.clear();
  const size_t colon = Desc.rfind(':');
  const std::string part = Trim(colon == std::string::npos ? Desc : Desc.substr(0, colon + 1), kBlanks);
  const std::string range = colon == std::string::npos ? "" : Trim(Desc.substr(colon + 1), kBlanks);
  if (TLowLevelDrive* d = Vim_Source_Drive(part, VimDrive, DiskIdentity)) {
    LLDrive = d;
    DriveToSec = d->Total_Sectors() - 1;
  } else if (Match_Tagged(part, "NULL", NullTag)) {
  } else if (Match_Tagged(part, "BYTES", BytesTag)) {
    std::vector<uint8_t> decoded = Decode_Bytes_Tag(BytesTag);
    // An empty BYTES tag gives -1, which means no sectors.
    DriveToSec = Bytes_Sectors(decoded) - 1;
    // A loop member passes no vector, so the decoded bytes are dropped there.
    if (Bytes) *Bytes = std::move(decoded);
  } else if (Match_Tagged(part, "BOOT", BootTag)) {
    // A boot record is one sector unless the range widens it.
    DriveToSec = 0;
  } else if (Upper(part) != "NULL:") {
    Unknown_Drive(VimDrive, part);
  }
  Apply_Range(range, DriveFromSec, DriveToSec);
  // The count is not needed here; this call only raises for a range too long to count.
  Range_Sectors(DriveFromSec, DriveToSec, Desc);
}

TScheduleItem::TScheduleItem(int64_t AFromSec, int64_t AToSec, int64_t ADriveFromSec, int64_t ADriveToSec,
                             TLowLevelDrive* ALLDrive)
    : FromSec(AFromSec), ToSec(AToSec), DriveFromSec(ADriveFromSec), DriveToSec(ADriveToSec), LLDrive(ALLDrive) {}

// The item covers BaseSec to BaseSec+(to-from) of the image and reads the source from sector from
// onward. For example, "NULL(0):0-99" at BaseSec 1000 covers 1000 to 1099. An empty range warns
// and returns null, which the caller skips.
std::unique_ptr<TScheduleItem> TScheduleItem::CCreate_Drive(TScheduledDrive* VimDrive, int64_t BaseSec,
                                                            const std::string& Desc) {
  TLowLevelDrive* d;
  int64_t from, to;
  std::string nt, bt, boot;
  std::vector<uint8_t> bytes;
  Parse_Schedule_Item_Desc(VimDrive, Desc, d, from, to, nt, bt, boot, &bytes);
  if (to < from) {
    Warn(Format("No sectors to read. Omitting drive '%s'.", Desc) + " (VQ#984)");
    return nullptr;
  }
  auto item = std::make_unique<TScheduleItem>(BaseSec, Checked_Add(BaseSec, to - from), from, to, d);
  item->NullTag = nt;
  item->BytesTag = bt;
  item->BytesData = std::move(bytes);
  item->BootTag = boot;
  return item;
}

namespace {

// What the stripe lines of the image being opened (with every virtual image it opens in turn)
// have taken so far. A repeated line is stored once per repetition, so a small file could
// otherwise expand to gigabytes; the budget is checked before anything is stored.
struct TStripeBudget {
  // Fields counts stripe fields, and Bytes counts each line's length plus one.
  int64_t Fields = 0, Bytes = 0;
  int Depth = 0;  // nesting of Read_Virtual_Image; the outermost one starts a fresh budget
};

// The budget is process-wide and shared by nested reads; only the outermost Read_Virtual_Image
// resets it.
TStripeBudget& Stripe_Budget() {
  static TStripeBudget b;
  return b;
}

// The fields of a stripe line as Set_Stripes splits it: none for a line of blanks.
int64_t Line_Fields(const std::string& line) {
  if (Trim(line, kBlanks).empty()) return 0;
  return 1 + static_cast<int64_t>(std::count(line.begin(), line.end(), ','));
}

// Charges rep copies of line to the budget; raises ENotifyException when they would pass it.
void Charge_Stripe_Lines(const std::string& line, int64_t rep) {
  TStripeBudget& b = Stripe_Budget();
  const int64_t f = Line_Fields(line), n = static_cast<int64_t>(line.size()) + 1;
  // A rep of 0 stores nothing and charges nothing.
  if (rep <= 0) return;
  // The comparison divides, so f times rep cannot overflow. With 10 fields left and rep 3, a line
  // of 4 fields raises, since 4 exceeds 10/3 = 3.
  if (f > (TScheduleLoop::kMaxScheduleFields - b.Fields) / rep || n > (TScheduleLoop::kMaxScheduleBytes - b.Bytes) / rep)
    Raise_Notify(Format("Virtual image: the stripe lines expand beyond %.0n fields or %.0n bytes",
                        double(TScheduleLoop::kMaxScheduleFields), double(TScheduleLoop::kMaxScheduleBytes)));
  b.Fields += f * rep;
  b.Bytes += n * rep;
}

void Read_Cycle(TScheduleLoop& loop, const pugi::xml_node& cycle) {
  // BlockSize is set before Set_Stripes, which reads it. It defaults to 1 and is clamped to fit
  // int32_t.
  loop.BlockSize = static_cast<int32_t>(std::min<int64_t>(Attr(cycle, "blocksize", 1), INT32_MAX));
  std::vector<std::string> lines;
  for (pugi::xml_node s = cycle.child("stripe"); s; s = s.next_sibling("stripe")) {
    const int64_t rep = Attr(s, "repeat", 1);
    // The line count is checked before the budget and before any copy is stored.
    if (rep > TScheduleLoop::kMaxStripeLines - static_cast<int64_t>(lines.size()))
      Raise_Notify("Virtual image: too many stripe lines in a loop");
    const std::string line = s.text().get();
    Charge_Stripe_Lines(line, rep);
    for (int64_t i = 0; i < rep; ++i) lines.push_back(line);
  }
  // Set_Stripes replaces the earlier stripes, so when there are several cycle elements the last
  // one counts.
  loop.Set_Stripes(std::move(lines));
}

int64_t Loop_Total(const TScheduleLoop& loop) {
  int64_t total;
  // Overflow raises instead of wrapping.
  if (__builtin_mul_overflow(loop.Cycle_Sectors(), loop.LoopRepeat, &total))
    Raise_Notify("Virtual image: loop size beyond the largest sector");
  return total;
}

}  // namespace

// Member n is the n-th drive child, and smallest is the fewest sectors of any member's range.
// Without a repeat attribute, or with 0, the repeat count is derived. For example, with smallest
// 1000, three lines and BlockSize 4, each cycle takes 12 sectors of every member, so the loop
// repeats ceil(1000/12) = 84 times.
std::unique_ptr<TScheduleItem> TScheduleItem::CCreate_Loop(TScheduledDrive* VimDrive, int64_t BaseSec,
                                                           const pugi::xml_node& Node) {
  auto loop = std::make_unique<TScheduleLoop>();
  loop->LoopRepeat = Attr(Node, "repeat", 0);
  int64_t smallest = INT64_MAX;
  bool has_cycle = false;
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
    if (std::string(c.name()) == "drive") {
      TScheduleItemDrive m;
      Parse_Schedule_Item_Desc(VimDrive, c.text().get(), m.LLDrive, m.DriveFromSec, m.DriveToSec, m.NullTag,
                               m.BytesTag, m.BootTag, nullptr, c.attribute("disk").value());
      smallest = std::min(smallest, Range_Sectors(m.DriveFromSec, m.DriveToSec, c.text().get()));
      loop->Drives.push_back(m);
    } else if (std::string(c.name()) == "cycle") {
      has_cycle = true;
      Read_Cycle(*loop, c);
    }
  }
  if (!has_cycle) Raise_Notify("Virtual image: a loop without cycle");
  if (loop->LoopRepeat == 0) {
    // Each cycle uses (lines x block size) sectors of every member: enough cycles to cover the
    // smallest member.
    const int64_t per_cycle = static_cast<int64_t>(loop->Stripes.size()) * loop->BlockSize;
    // Raises when there are no lines, BlockSize is 0, or every line is blank.
    if (per_cycle <= 0 || loop->Cycle_Sectors() == 0) Raise_Notify("Virtual image: a loop without sectors in its cycle");
    loop->LoopRepeat = Ceil_Div(std::max<int64_t>(smallest, 0), per_cycle);
  }
  // The loop's own sectors run from 0 to Loop_Total-1. The range attribute narrows them, and the
  // item maps BaseSec onto first.
  int64_t first = 0, last = Loop_Total(*loop) - 1;
  Apply_Range(Node.attribute("range").value(), first, last);
  if (Range_Sectors(first, last, Node.attribute("range").value()) == 0) {
    Warn(Format("No sectors to read. Omitting loop '%s'.", std::string(Node.text().get())) + " (VQ#1052)");
    return nullptr;
  }
  auto item = std::make_unique<TScheduleItem>(BaseSec, Checked_Add(BaseSec, last - first), first, last, nullptr);
  item->SchLoop = std::move(loop);
  return item;
}

// The stripe budget is reset only when no other Read_Virtual_Image is under way, so images read
// during this one share its limits. Nesting lowers Depth again even when parsing raises.
std::unique_ptr<TScheduleList> Read_Virtual_Image(const pugi::xml_document& Xml, TScheduledDrive* Owner) {
  TStripeBudget& budget = Stripe_Budget();
  if (budget.Depth == 0) budget = TStripeBudget{};
  struct Nesting {
    TStripeBudget& b;
    explicit Nesting(TStripeBudget& x) : b(x) { ++b.Depth; }
    ~Nesting() { --b.Depth; }
  } nesting{budget};
  auto list = std::make_unique<TScheduleList>();
  const pugi::xml_node root = Xml.document_element();
  // A root element other than virtualimage gives an empty list.
  if (std::string(root.name()) != "virtualimage") return list;
  // cur is where the next item starts. After each item it becomes ToSec+1, and a sector element
  // sets it directly, possibly back into an earlier item, which Check then warns about.
  int64_t cur = 0;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    const std::string name = c.name();
    std::unique_ptr<TScheduleItem> item;
    if (name == "sector") {
      if (!Whole_Number(c.text().get(), cur)) Raise_Notify("Virtual image: the sector '" + std::string(c.text().get()) + "' is not a number");
    } else if (name == "drive") {
      // An empty drive text is skipped without a warning.
      const std::string desc = Root_Desc(c.text().get());
      if (!desc.empty()) item = TScheduleItem::CCreate_Drive(Owner, cur, desc);
    } else if (name == "loop") {
      item = TScheduleItem::CCreate_Loop(Owner, cur, c);
    }
    // Omitted items, sector elements and elements with other names leave the list unchanged.
    if (!item) continue;
    cur = Checked_Add(item->ToSec, 1);
    list->Items.push_back(std::move(item));
  }
  list->Check();
  return list;
}

// Compares only neighbours in list order. For overlapping sectors Find_Item uses the earlier item,
// as the warning says.
void TScheduleList::Check() const {
  for (size_t i = 1; i < Items.size(); ++i) {
    const TScheduleItem& a = *Items[i - 1];
    const TScheduleItem& b = *Items[i];
    if (!Ranges_Overlap(a.FromSec, a.ToSec, b.FromSec, b.ToSec)) continue;
    Warn(Format("Overlapping ranges: %.0n-%.0n and %.0n-%.0n, first occurrence will be used", double(a.FromSec),
                double(a.ToSec), double(b.FromSec), double(b.ToSec)) +
         " (VQ#677)");
  }
}

// Returns the end of the furthest item, not a sum, so gaps between items read as zeros. An empty
// list gives 0.
int64_t TScheduleList::Total_Sectors() const {
  int64_t t = 0;
  for (const auto& it : Items) t = std::max(t, it->ToSec + 1);
  return t;
}

// Index is checked, and an index past the end throws EListError.
TScheduleItem* TScheduleList::GetSchedule(size_t Index) const {
  if (Index >= Items.size()) throw EListError(Format("List index out of bounds (%d)", static_cast<int64_t>(Index)));
  return Items[Index].get();
}

// Replaces the item at an existing Index; the unique_ptr assignment releases the old item.
void TScheduleList::PutSchedule(size_t Index, std::unique_ptr<TScheduleItem> Item) {
  if (Index >= Items.size()) throw EListError(Format("List index out of bounds (%d)", static_cast<int64_t>(Index)));
  Items[Index] = std::move(Item);
}

// Scans the list in order; the first item that holds Sector wins.
TScheduleItem* TScheduleList::Find_Item(int64_t Sector) const {
  for (const auto& it : Items)
    if (Sector >= it->FromSec && Sector <= it->ToSec) return it.get();
  return nullptr;
}

}  // namespace rq
