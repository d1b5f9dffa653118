#pragma once
// The program log: one text file per run, every entry appended and flushed at once. Entries are
// plain text (tag markup is stripped), indented to show nesting, one entry per line; each entry
// begins with a CRLF, so a new file starts with an empty line and ends without a break.
// Also the small text routines of tags and tokens (1-based positions, as in the rest of the
// program's text handling).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rq {

// The shape in which long operations and drives accept a log procedure.
using LogMsgProc = std::function<void(const std::string&)>;

// Makes FileName the log file (closing an open one). A name other than the current one (letter
// case ignored) starts a new log: an existing regular file or link of that name is deleted.
// Nothing is written until the first entry. Raises nothing.
void SetLogFile(const std::string& FileName, bool KeepOpen);
// Creates this run's log "log<N>.txt" in Folder (the temp folder when empty), N the smallest
// number from 1 that is free, exclusively and without following links (mode 0600), and makes it
// the log, kept open. Keeps the folder's 20 newest run logs (private files of this user that
// begin as a log does; the new one among them) and removes older ones. Answers its path.
// Raises EFCreateError when no such file can be created.
std::string Create_Run_Log(const std::string& Folder = "");
// Closes an open log file and ends keep-open mode; later entries open, append and close it.
void CloseLogFile();
// Writes an entry; a text of several lines gives one entry per line. "!divert!" + text logs text
// and also keeps it in Log_Memory(). Goes nowhere while no log file is set. Never raises: a write
// failure goes to the central error handler, whose Cancel switches the log off.
void LogMessage(const std::string& Text);
void LogIndent(int n);
// Lowers the indentation by n, never below 0.
void LogUnindent(int n);
// Adds the lines of Text (indented, tags stripped) to Log_Memory().
void LogToMemory(const std::string& Text);
// Logs Text and keeps it in Log_Memory(): as it is when Width < 0, else framed in a box at least
// Width by Height characters.
void LogBoxed(const std::string& Text, int Width, int Height);

// The log's state, for the log viewer and tests.
const std::string& Log_File_Name();
// The entries (lines) written to the log file since it became the log (0 before any log).
int64_t Log_Entry_Count();
int Log_Indent();
const std::vector<std::string>& Log_Memory();
// Back to the state at start (log off, no indentation, empty memory); for tests.
void Reset_Log();

// The 1-based position of SubStr in S at or after Index, or 0; 0 also when either is empty or S
// is shorter than Index. Nothing after the first NUL character of S is searched.
int PosFrom(const std::string& SubStr, const std::string& S, int Index);
// The 1-based position of the last SubStr in S, stepping back by SubStr's length; 0 when none.
int LastPos(const std::string& SubStr, const std::string& S);
// The token of S at Pos up to the next Delim (or the end); Pos moves past that Delim. With
// SkipRepeated, delimiters at Pos are skipped first. Past the end: "" and Pos stays.
std::string NextToken(const std::string& S, char Delim, int& Pos, bool SkipRepeated);
// A debugging hook; does nothing in this program.
inline void DebugSend(const std::string&) {}

}  // namespace rq
