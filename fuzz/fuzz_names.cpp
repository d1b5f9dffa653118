// Feeds arbitrary text to the parsers of member names, drive descriptors and numbers the program
// takes from its fields, settings and virtual images.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/member_open.h"
#include "drives/drvlist.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "foundation/Subs.h"
#include "foundation/helpers.h"
#include "foundation/segname.h"
#include "platform/devcatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    rq::Is_Physical_Member_Name(text);
    rq::Classify_Member_Name(text);
    rq::Is_Physical_LLDriveDesc(text);
    rq::LLDriveDesc_Kind(text);
    std::string drive, rest;
    rq::Split_Drive_Desc(text, drive, rest);
    rq::Is_Fill_Source_Desc(text);
    rq::Image_File_Ext(text);
    rq::Device_Key(text);
    rq::Natural_Less(text, "sda10");
    int64_t v = 0, first = 0, last = -1;
    rq::Str_To_Int64_Def0(text);
    rq::Str_To_Int64_Safe(text);
    rq::Try_Str_To_Int64(text, v);
    rq::Str_To_Float_Dot(text);
    rq::Hex_To_Int(text);
    rq::Parse_Range(text, first, last);
    rq::Apply_Range(text, first, last);
    rq::Str_To_Bool(text);
    // The naming rule of image segment files, its neighbours there by the text's own bytes. A folder
    // holds finitely many files: past 4096 looks nothing more is there (a name whose number runs
    // into the trillions would otherwise be followed name by name for hours).
    int looks = 0;
    const auto there = [&text, &looks](const std::string& n) {
      return ++looks <= 4096 && !n.empty() && (n.back() ^ text.size()) % 3 == 0;
    };
    rq::Follow_On_Number(text, there);
    rq::Segment_Number(rq::Extension_Of(text));
    rq::Base_Name(rq::Final_Name(rq::Working_Name(text)));
    rq::Self_Follow_On(text, static_cast<int64_t>(size));
    rq::Reads_Back_As_Follow_On(text, static_cast<int64_t>(size), there,
                                [](const std::string& n) { return n.size() % 2 == 0; });
    rq::Planned_Segment_Count(static_cast<int64_t>(size) << 20, static_cast<int64_t>(text.empty() ? 0 : text[0]));
  } catch (const std::exception&) {
  }
  return 0;
}
