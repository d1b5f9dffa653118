// The Tools menu entries of the file-system evidence tools: the superblock report, the probe-file
// conversions, the members' checksums, the MFT report and the file-system report.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "analysis/probefiles.h"
#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "platform/uiservice.h"
#include "shell/main.h"
#include "shell/u_mftrep.h"
#include "shell/u_mftrep2.h"
#include "shell/u_progre.h"
#include "shell/u_supersparse.h"

namespace rq {

namespace {

constexpr int kChecksumHelpContext = 114;

QAction* Add_Action(QMenu* menu, QObject* owner, const char* name, const char* text, bool visible) {
  auto* a = new QAction(text, owner);
  a->setObjectName(name);
  a->setVisible(visible);
  menu->addAction(a);
  return a;
}

// The chosen files, or none when the picker was cancelled.
std::vector<std::string> Pick_Probe_Files(const std::string& filter, const std::string& title) {
  FileDlgRequest r;
  r.Title = title;
  r.Filter = filter;
  return Ui().Open_Files_Dlg(r);
}

// The output beside src with extension ext. Raises EFCreateError when that is src itself.
std::string Beside(const std::string& src, const std::string& ext) {
  std::string dst = std::filesystem::path(src).replace_extension(ext).string();
  if (dst == src) throw EFCreateError("Cannot create file " + dst + ". It is the file being converted.");
  return dst;
}

// What a conversion run ends with: done when something was written, and a line for each output
// that would have been empty (which was removed, so an empty file never passes for a result).
class TConversionTally {
 public:
  // Counts the output dst of src that received count items; removes it when count is 0.
  void Add(const std::string& src, const std::string& dst, int64_t count, const std::string& what) {
    if (count > 0) {
      ++written_;
      return;
    }
    std::error_code ec;
    std::filesystem::remove(dst, ec);
    empty_ += "\rNothing written to " + dst + ": " + src + " holds " + what + ".";
  }
  std::string Message(const std::string& done) const {
    if (empty_.empty()) return done;
    return written_ > 0 ? done + empty_ : empty_.substr(1);
  }

 private:
  int written_ = 0;
  std::string empty_;
};

// The text lists of the chosen bit-set files; the message only after files were converted.
void Bits_To_Text_Action(const std::string& filter, const std::string& title, const std::string& ext,
                         const std::string& done) {
  const auto files = Pick_Probe_Files(filter, title);
  if (files.empty()) return;
  TConversionTally tally;
  for (const auto& f : files) {
    const std::string dst = Beside(f, ext);
    tally.Add(f, dst, Bits_File_To_Text(f, dst), "no set bit");
  }
  Show_Msg(tally.Message(done));
}

}  // namespace

void TMainform::Build_FsEvidence_Actions() {
  QMenu* tools = Tools_Menu();
  // Stored invisible, and nothing makes it visible.
  Action_SuperSparse = Add_Action(tools, this, "Action_SuperSparse", "Super Sparse Report...", false);
  Action_Mft2Imc = Add_Action(tools, this, "Action_Mft2Imc", "Mft to Imc...", false);
  Action_Fst2Txt = Add_Action(tools, this, "Action_Fst2Txt", "Fst to Txt...", false);
  Action_Tcl2Txc = Add_Action(tools, this, "Action_Tcl2Txc", "Tcl to Txc...", false);
  Action_ShowChecksum = Add_Action(tools, this, "Action_ShowChecksum", "Show Checksums", true);
  Action_MftReport = Add_Action(tools, this, "Action_MftReport", "Mft Report...", true);
  Action_MftReport2 = Add_Action(tools, this, "Action_MftReport2", "File System Report...", true);
  connect(Action_MftReport, &QAction::triggered, this, [] {
    Run_Guarded([] {
      if (CurOpenCount > 0) Show_Mft_Report();
    });
  });
  connect(Action_MftReport2, &QAction::triggered, this, [] {
    Run_Guarded([] {
      if (CurOpenCount > 0) Show_FS_Report(Log_Limited);
    });
  });
  connect(Action_SuperSparse, &QAction::triggered, this, [] {
    Run_Guarded([] {
      if (CurOpenCount > 0) Show_Superblock_Sparse(Log_Limited);
    });
  });
  connect(Action_Mft2Imc, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Mft2ImcExecute(); }); });
  connect(Action_Fst2Txt, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Fst2TxtExecute(); }); });
  connect(Action_Tcl2Txc, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_Tcl2TxcExecute(); }); });
  connect(Action_ShowChecksum, &QAction::triggered, this, [this] {
    Run_Guarded([this] {
      if (CurOpenCount > 0) Action_ShowChecksumExecute();
    });
  });
  connect(tools, &QMenu::aboutToShow, this, [this] {
    Action_SuperSparse->setEnabled(CurOpenCount > 0);
    Action_ShowChecksum->setEnabled(CurOpenCount > 0);
    Action_MftReport->setEnabled(CurOpenCount > 0);
    Action_MftReport2->setEnabled(CurOpenCount > 0);
  });
}

void TMainform::Action_Mft2ImcExecute() {
  const auto files = Pick_Probe_Files("MFT files (*.mft)", "Select RAID Probe MFT Files");
  if (files.empty()) return;
  Tf_progre progress(this);
  progress.Setup("Converting MFT->IMC");
  const int64_t n = static_cast<int64_t>(files.size());
  TConversionTally tally;
  for (int64_t k = 0; k < n; ++k) {
    const std::string& f = files[size_t(k)];
    const std::string name = std::filesystem::path(f).filename().string();
    auto stop = [&](int64_t done, int64_t total) {
      if (!Interval_Elapsed(1000)) return false;
      const int64_t filePct = total > 0 ? done * 100 / total : 0;
      progress.ChangeProgress(name, static_cast<int32_t>(k * 100 / n + filePct / n));
      return progress.Stop_Requested() && Confirm_Cancel("");
    };
    const std::string dst = Beside(f, ".imc");
    int64_t records = 0;
    if (!Mft_To_Imc(f, dst, stop, &records)) return;  // cancelled: no message
    tally.Add(f, dst, records, "no MFT record");
  }
  progress.hide();
  Show_Msg(tally.Message("Created compressed image files"));
}

void TMainform::Action_Fst2TxtExecute() {
  Bits_To_Text_Action("FST files (*.fst)", "Select RaidProbe File Start (FST) Files", ".txt",
                      "Created file start files");
}

void TMainform::Action_Tcl2TxcExecute() {
  Bits_To_Text_Action("TCL files (*.tcl)", "Select RaidProbe To-Cluster (TCL) Files", ".txc",
                      "Created to-cluster files");
}

std::string TMainform::Checksum_Text() {
  std::string text = "Drive Checksums:";
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (TLowLevelDrive* d = CurDrives[i]) text += "\r" + Member_Checksum_Line(*d, d->Info_Drive_Letter());
  return text;
}

void TMainform::Action_ShowChecksumExecute() {
  Message_Dlg(Checksum_Text(), mtInformation, Btns(mbOK, mbHelp), kChecksumHelpContext);
}

}  // namespace rq
