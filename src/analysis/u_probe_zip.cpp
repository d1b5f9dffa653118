// The probe's archive: exactly the files a run wrote, without folders, through libzip.
//
// libzip 1.7 writes no split archives, so the archive is one file whatever its size; it needs
// no Zip64 while it stays below 4 GiB (a probe's ".mft" files stay below 2 GiB each), and libzip
// switches to Zip64 on its own beyond that rather than failing.
#include <zip.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "analysis/destcheck.h"
#include "analysis/u_probe.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "foundation/segfinish.h"
#include "foundation/segname.h"
#include "platform/filesys.h"

namespace rq {

namespace {

struct TZipState {
  const TZipProgress* Progress = nullptr;
  std::vector<std::string> Names;
  std::vector<double> Ends;  // cumulative share of the bytes up to and including each file
  bool Stopped = false;
  double Last = 0;
};

std::string File_Of(const TZipState& st, double fraction) {
  for (size_t i = 0; i < st.Ends.size(); ++i)
    if (fraction <= st.Ends[i]) return st.Names[i];
  return st.Names.empty() ? "" : st.Names.back();
}

void On_Progress(zip_t*, double fraction, void* ud) {
  auto& st = *static_cast<TZipState*>(ud);
  st.Last = fraction;
  if (!st.Stopped && *st.Progress && (*st.Progress)(File_Of(st, fraction), fraction * 100)) st.Stopped = true;
}

int On_Cancel(zip_t*, void* ud) {
  auto& st = *static_cast<TZipState*>(ud);
  if (!st.Stopped && *st.Progress && (*st.Progress)(File_Of(st, st.Last), st.Last * 100)) st.Stopped = true;
  return st.Stopped ? 1 : 0;
}

[[noreturn]] void Zip_Fail(const std::string& what) { throw EInOutError("Zip: " + what, 1117); }

// The archive written through a handle of ours (the working file, created exclusively), where
// libzip's own file output would write a temporary file and rename it over the name. Every
// transfer goes through the file-system seam; a failure keeps the system's text for the message.
struct TFdSink {
  int Fd = -1;
  zip_error_t Error;
  std::string Why;  // the system's text of the first failure
};

zip_int64_t Sink_Fail(TFdSink& s, int zipError) {
  if (s.Why.empty()) s.Why = Fs().Last_Error_Text();
  zip_error_set(&s.Error, zipError, errno);
  return -1;
}

bool Write_All(int fd, const void* p, zip_uint64_t n) {
  return Fs().Write(fd, p, int64_t(n)) == int64_t(n);
}

zip_int64_t Fd_Sink(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  TFdSink& s = *static_cast<TFdSink*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:  // a new archive: nothing to read from it
      zip_error_set(&s.Error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
      return Fs().Truncate(s.Fd, 0) && Fs().Seek(s.Fd, 0, fsFromBeginning) == 0 ? 0 : Sink_Fail(s, ZIP_ER_WRITE);
    case ZIP_SOURCE_WRITE:
      return Write_All(s.Fd, data, len) ? zip_int64_t(len) : Sink_Fail(s, ZIP_ER_WRITE);
    case ZIP_SOURCE_SEEK_WRITE: {
      const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s.Error);
      if (!args) return -1;
      const int origin = args->whence == SEEK_SET ? fsFromBeginning : args->whence == SEEK_CUR ? fsFromCurrent
                       : args->whence == SEEK_END ? fsFromEnd : -1;
      return Fs().Seek(s.Fd, args->offset, origin) < 0 ? Sink_Fail(s, ZIP_ER_SEEK) : 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const int64_t at = Fs().Seek(s.Fd, 0, fsFromCurrent);
      return at < 0 ? Sink_Fail(s, ZIP_ER_TELL) : zip_int64_t(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE:  // the older archive is replaced only by one that is on the disk
      return Fs().Sync(s.Fd) ? 0 : Sink_Fail(s, ZIP_ER_WRITE);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.Error, data, len);
    default:  // open, read, seek, tell, close (never asked: nothing is read), remove, free: the handle
              // and the file are ours to close and delete
      return 0;
  }
}

// Creates the archive's working file; answers its open handle. Raises EFCreateError.
int Create_Archive_File(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
    throw EFCreateError("Cannot create file " + path +
                        ". A symbolic link is in its place; it is not followed, and nothing was written.");
  TPrivateCreationScope priv;  // the archive holds the samples
  return Create_Working_File(path);
}

// Removes one packed working file. Where the user agreed to replace an older file of its name,
// the new file first takes the name (only the very file seen at the question is replaced, never
// one put there since), then goes.
void Remove_Packed(const std::string& working) {
  const std::string name = Final_Name(working);
  if (Entry_At(name).Exists) {
    try {
      Give_Final_Names({working});
      if (!Fs().Delete(name)) LogMessage("Could not remove " + name + ": " + Fs().Last_Error_Text());
      return;
    } catch (const std::exception& e) {
      LogMessage(std::string("The older ") + name + " stays: " + e.what());
    }
  }
  if (!Delete_Working_File(working)) LogMessage("Could not remove " + working);
}

}  // namespace

std::string Probe_Zip_Name(const std::string& folder) {
  const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  return folder + (sep ? "" : "/") + "raidprobe.zip";
}

std::vector<std::string> Zip_Probe_Files(const std::string& folder, const std::vector<std::string>& files,
                                         const TZipProgress& progress) {
  const std::string path = Probe_Zip_Name(folder);
  const std::string conflict = Destination_File_Conflict(path);
  if (!conflict.empty()) throw EFCreateError("Cannot create file " + path + ". " + conflict);
  TZipState st;
  st.Progress = &progress;
  double total = 0;
  std::vector<double> sizes;
  for (const std::string& f : files) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(f, ec);
    sizes.push_back(ec ? 0.0 : double(n));
    total += sizes.back();
    st.Names.push_back(std::filesystem::path(Final_Name(f)).filename().string());
  }
  double sum = 0;
  for (double s : sizes) st.Ends.push_back(total > 0 ? (sum += s) / total : 1.0);

  const std::string working = Working_Name(path);
  TFdSink sink{Create_Archive_File(path), {}, {}};
  zip_error_init(&sink.Error);
  struct Unless_Written {  // an archive that failed is not left behind to be sent by mistake
    TFdSink& sink;
    const std::string& working;
    bool written = false;
    ~Unless_Written() {
      if (sink.Fd >= 0) Fs().Close(sink.Fd);
      zip_error_fini(&sink.Error);
      if (!written) Delete_Working_File(working);
    }
  } cleanup{sink, working};
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* out = zip_source_function_create(Fd_Sink, &sink, &openError);
  zip_t* za = out ? zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
  if (!za) {
    if (out) zip_source_free(out);
    const std::string text = zip_error_strerror(&openError);
    zip_error_fini(&openError);
    Zip_Fail("cannot create " + path + ": " + text);
  }
  zip_error_fini(&openError);
  auto discard = [&](const std::string& why) {
    const std::string text = why.empty() ? std::string(zip_strerror(za)) : why;
    zip_discard(za);
    return text;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    zip_source_t* src = zip_source_file(za, files[i].c_str(), 0, -1);
    if (!src) Zip_Fail(discard("") + " (" + files[i] + ")");
    const zip_int64_t idx = zip_file_add(za, st.Names[i].c_str(), src, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      Zip_Fail(discard("") + " (" + files[i] + ")");
    }
    if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) != 0) Zip_Fail(discard(""));
  }
  zip_register_progress_callback_with_state(za, 0.001, On_Progress, nullptr, &st);
  zip_register_cancel_callback_with_state(za, On_Cancel, nullptr, &st);
  if (zip_close(za) != 0) {
    const std::string text = discard("");
    if (st.Stopped) return {};  // deleted on the way out, like a failed one
    Zip_Fail(text + (sink.Why.empty() ? "" : " (" + sink.Why + ")"));
  }
  const int fd = sink.Fd;
  sink.Fd = -1;
  if (!Fs().Close(fd)) Zip_Fail("cannot close " + working + ": " + Fs().Last_Error_Text());
  Give_Final_Names({working});
  cleanup.written = true;
  return {path};
}

void Remove_Packed_Probe_Files(std::vector<std::string>& files) {
  for (const std::string& working : files) Remove_Packed(working);
  files.clear();
}

void Discard_Probe_Files(std::vector<std::string>& files) noexcept {
  for (const std::string& f : files) {
    try {
      if (Delete_Working_File(f)) LogMessage("Deleted the unfinished probe file " + f);
    } catch (...) {
      // What cannot be deleted keeps its working name: it never passes for a probe file.
    }
  }
  files.clear();
}

}  // namespace rq
