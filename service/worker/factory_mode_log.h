#pragma once
// The factory-mode log "C:\Factory_mode.log": the outcome of firmware updates for production
// lines. Its first line is the result word ("FAIL", "FLASH", "PASS", "PASS1", "PASS2"); every
// further line is one time-stamped event. Text goes to the file as UTF-8.
//
// All operations are safe from any thread: the open stream and every rewrite of the file are
// guarded by one process-wide lock. A failure of that lock is raised as std::system_error.
#include <initializer_list>
#include <string>

inline constexpr const wchar_t* kFactoryModeLogPath = L"C:\\Factory_mode.log";

// Opens (creates or truncates) the log and keeps it open. Returns 0, or -1 when the file
// cannot be opened.
int OpenFactoryModeLog();

// Appends the formatted wide text at the end of the file and flushes; -1 when the log is not
// open (nothing is written). Formats are wide literals of this code ("%ls" for text).
int AppendFactoryModeLog(const wchar_t* format, ...);

// The same, behind the local-time stamp "year-month-day<TAB>hh:mm:ss.mmm<TAB>", as one line of
// the log is written by the flash procedure, the event sink and the image-matching bridge.
int AppendFactoryModeLogEvent(const wchar_t* format, ...);

// Replaces the first line by `word`; the file then holds exactly that line and the other lines
// as they were, each ended by a line feed. Nothing happens when the file cannot be opened.
void SetFactoryModeLogResult(const wchar_t* word);

// The first line of the file (empty when it cannot be read).
std::wstring GetFactoryModeLogResult();

void CloseFactoryModeLog();

// The locale whose conversions the log uses: "en_US.UTF-8", or "C.UTF-8" where that is not
// installed. It is given to the log's streams only; the process locale stays as it is.
const std::string& FactoryModeLogLocaleName();
// The first of the candidates the platform has ("C" when none), as the choice above is made.
std::string ChooseFactoryModeLogLocale(std::initializer_list<const char*> candidates);
