// The Tools menu entries of the file-system evidence tools: the superblock report, the probe-file
// conversions, the members' checksums, the MFT report and the file-system report.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>

#include "analysis/destcheck.h"
#include "analysis/probefiles.h"
#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "platform/filesys.h"
#include "platform/termsignal.h"
#include "platform/uiservice.h"
#include "shell/copyjob.h"
#include "shell/main.h"
#include "shell/outputfolder.h"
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

// The chosen files, or none when the picker was cancelled. The picker opens where the program's
// output (the probe's files among it) was last written, else in the home folder; never in the
// program's working folder.
std::vector<std::string> Pick_Probe_Files(const std::string& filter, const std::string& title) {
  FileDlgRequest r;
  r.Title = title;
  r.Filter = filter;
  r.InitialPath = Output_Start_Folder({});
  return Ui().Open_Files_Dlg(r);
}

// The output beside src with extension ext. Raises EFCreateError when that is src itself.
std::string Beside(const std::string& src, const std::string& ext) {
  std::string dst = std::filesystem::path(src).replace_extension(ext).string();
  if (dst == src) throw EFCreateError("Cannot create file " + dst + ". It is the file being converted.");
  return dst;
}

// The outputs of the chosen files, in order. Raises as Beside before anything is converted.
std::vector<std::string> Outputs_Beside(const std::vector<std::string>& files, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(Beside(f, ext));
  return out;
}

// What a conversion run ends with: done when something was written, a line for each file that
// held nothing to write (no output is made for it, so an empty file never passes for a result,
// and an older file of the output's name stays as it was), for each output the user kept, and
// for each file that could not be converted.
class TConversionTally {
 public:
  // Counts the output dst of src that received count items; 0 means none was made.
  void Add(const std::string& src, const std::string& dst, int64_t count, const std::string& what) {
    if (count > 0) ++written_;
    else empty_ += "\rNothing written to " + dst + ": " + src + " holds " + what + ".";
  }
  // src was not converted because the user kept the existing file dst.
  void Kept(const std::string& src, const std::string& dst) {
    kept_ += "\r" + src + " was not converted: " + dst + " already exists and was kept.";
  }
  // src could not be converted for the reason why; nothing of it was kept unless kept says what.
  void Failed(const std::string& src, const std::string& why, const std::string& kept = "") {
    failed_ += kept.empty() ? "\r" + src + " was not converted: " + why + " Nothing was written for it."
                            : "\r" + src + " was converted only in part: " + why + " " + kept;
  }
  // src could not be converted for an I/O error: one in writing or closing dst left nothing, one
  // in giving it its final name says what stands under which name (this run's file kept under
  // its working name among them).
  void Failed_Output(const std::string& src, const std::string& dst, const std::string& why) {
    if (Fs().File_Exists(Working_Name(dst))) failed_ += "\r" + src + " was not converted: " + why;
    else Failed(src, why);
  }
  bool Any_Failed() const { return !failed_.empty(); }
  std::string Message(const std::string& done) const {
    const std::string said = empty_ + kept_ + failed_;
    if (said.empty()) return done;
    return written_ > 0 ? done + said : said.substr(1);
  }
  // Shows the message: a warning when a file could not be converted.
  void Show(const std::string& done) const {
    if (Any_Failed()) Message_Dlg(Message(done), mtWarning, Btn(mbOK));
    else Show_Msg(Message(done));
  }

 private:
  int written_ = 0;
  std::string empty_, kept_, failed_;
};

// What the destination check finds of an output (Check_Destination_File and its like).
using TOutputCheck = std::function<TDestinationCheck(const std::string& dst)>;

// Which of the chosen files to convert, settled before anything is converted, as the file-system
// report settles its files: an output that is, or holds what is, being read is refused without a
// question; an existing file of an output's name is replaced only on Yes (No, the default, keeps
// it and skips its file; Cancel ends the run). Refused and kept files go into the tally. Answers
// nothing when the user cancelled.
std::optional<std::vector<bool>> Approve_Outputs(const std::vector<std::string>& files,
                                                 const std::vector<std::string>& outputs,
                                                 const TOutputCheck& checkOf, TConversionTally& tally) {
  std::vector<bool> convert(files.size(), false);
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string& dst = outputs[k];
    const TDestinationCheck check = checkOf(dst);
    if (!check.Conflict.empty()) {
      tally.Failed(files[k], check.Conflict);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(dst, ec))) {
      const int answer = Ask_Overwrite("File " + dst + " already exists, overwrite?", check,
                                       Btns(mbYes, mbNo, mbCancel), mbNo);
      if (answer == mrCancel) return std::nullopt;
      if (answer != mrYes) {
        tally.Kept(files[k], dst);
        continue;
      }
    }
    convert[k] = true;
  }
  return convert;
}

// The reason an exception gives, as a sentence.
std::string Reason(const Exception& e) {
  std::string why = e.Message();
  if (!why.empty() && why.back() != '.') why += '.';
  return why;
}

// Why a bit-set file could not be read, for a technician: an empty file, or a damaged one (with
// what the reader found).
std::string Bit_Set_Reason(const EReadError& e) {
  std::string found = e.Message();
  if (found == "The file is empty") return "the file is empty.";
  if (!found.empty()) found[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(found[0])));
  return "the file is damaged or is no probe file (" + found + ").";
}

// The stop of a conversion that nobody asks about: the program is asked to end (a logout, a
// service stop). Polled as the copy polls it.
bool Terminating(int64_t, int64_t) { return Termination_Signal() != 0; }

// Logs that the program was asked to end while src was converted to dst, and what of it is
// kept under which name: nobody may be there to answer, and nothing replaced dst.
void Log_Terminated(const std::string& what, const std::string& src, const std::string& dst) {
  std::string text = what + ": " + src + " was not converted: the program was terminated by a signal (" +
                     Signal_Name(Termination_Signal()) + "); an older " + dst + " stands as it was";
  for (const std::string& line : Incomplete_Image_Lines({Working_Name(dst)})) text += "; " + line;
  LogMessage(text + ".");
}

// The text lists of the chosen bit-set files; the message only after files were converted. A
// file that cannot be read is named in the message, and the others are converted all the same.
void Bits_To_Text_Action(const std::string& what, const std::string& filter, const std::string& title,
                         const std::string& ext, const std::string& done) {
  const auto files = Pick_Probe_Files(filter, title);
  if (files.empty()) return;
  const auto outputs = Outputs_Beside(files, ext);
  TConversionTally tally;
  const auto convert = Approve_Outputs(files, outputs, Check_Destination_File, tally);
  if (!convert) return;
  for (size_t k = 0; k < files.size(); ++k) {
    if (!(*convert)[k]) continue;
    try {
      const int64_t lines = Bits_File_To_Text(files[k], outputs[k], Terminating);
      if (lines < 0) {  // the program is ending: logged, asking nothing
        Log_Terminated(what, files[k], outputs[k]);
        return;
      }
      tally.Add(files[k], outputs[k], lines, "no set bit");
    } catch (const EReadError& e) {
      tally.Failed(files[k], Bit_Set_Reason(e));
    } catch (const EStreamError& e) {
      tally.Failed(files[k], Reason(e));
    } catch (const EInOutError& e) {
      tally.Failed_Output(files[k], outputs[k], Reason(e));
    }
  }
  tally.Show(done);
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
  const auto outputs = Outputs_Beside(files, ".imc");
  TConversionTally tally;
  const auto convert = Approve_Outputs(files, outputs, [](const std::string& dst) {
    return Check_Image_Destination(dst, kSingleFileSegmentSize, 0);
  }, tally);
  if (!convert) return;
  Tf_progre progress(this);
  progress.Setup("Converting MFT->IMC");
  const int64_t n = static_cast<int64_t>(files.size());
  for (int64_t k = 0; k < n; ++k) {
    if (!(*convert)[size_t(k)]) continue;
    const std::string& f = files[size_t(k)];
    const std::string name = std::filesystem::path(f).filename().string();
    auto stop = [&](int64_t done, int64_t total) {
      if (Terminating(done, total)) return true;
      if (!Interval_Elapsed(1000)) return false;
      const int64_t filePct = total > 0 ? done * 100 / total : 0;
      progress.ChangeProgress(name, static_cast<int32_t>(k * 100 / n + filePct / n));
      return progress.Stop_Requested() && Confirm_Cancel("");
    };
    const std::string& dst = outputs[size_t(k)];
    int64_t records = 0;
    try {
      if (!Mft_To_Imc(f, dst, stop, &records)) {  // cancelled: no message
        if (Termination_Signal() != 0) Log_Terminated("Mft to Imc", f, dst);
        return;
      }
    } catch (const EReadError& e) {
      // After a short tail the image holds the whole records before it; any other failure left
      // no image (records 0), and an older file of its name as it was.
      if (records > 0) {
        tally.Failed(f, Reason(e), Format("%s holds the %d whole record%s before it.", dst, records,
                                          records == 1 ? "" : "s"));
      } else {
        tally.Failed(f, Reason(e));
      }
      continue;
    } catch (const EStreamError& e) {
      tally.Failed(f, Reason(e));
      continue;
    } catch (const EInOutError& e) {
      tally.Failed_Output(f, dst, Reason(e));
      continue;
    }
    tally.Add(f, dst, records, "no MFT record");
  }
  progress.hide();
  tally.Show("Created compressed image files");
}

void TMainform::Action_Fst2TxtExecute() {
  Bits_To_Text_Action("Fst to Txt", "FST files (*.fst)", "Select RaidProbe File Start (FST) Files", ".txt",
                      "Created file start files");
}

void TMainform::Action_Tcl2TxcExecute() {
  Bits_To_Text_Action("Tcl to Txc", "TCL files (*.tcl)", "Select RaidProbe To-Cluster (TCL) Files", ".txc",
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
