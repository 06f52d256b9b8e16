/*
 * Gives POSIX builds the Win32-style error helpers: a fixed table of message texts and a
 * per-thread last-error value. systemErrorMessage searches the table linearly from the top, so the
 * first entry with a matching code wins, and any code not listed yields "Unknown error". lastError
 * and setLastError read and write one slot per thread. That slot starts at ERROR_SUCCESS in every
 * thread and changes only through setLastError, so a code set on one thread is never seen on
 * another.
 */
#include "os/system_error.h"

#include <utility>

namespace os {

namespace {

// The host has no message table of its own for Win32 codes; these are the English texts
// Windows gives for the codes the product meets.
const std::pair<DWORD, const char*> kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_PIPE, "The pipe state is invalid."},
    {ERROR_PIPE_BUSY, "All pipe instances are busy."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {ERROR_PIPE_CONNECTED, "There is a process on other end of the pipe."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_NO_SUCH_LOGON_SESSION, "A specified logon session does not exist. It may already have been terminated."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {4201, "The instance name passed was not recognized as valid by a WMI data provider."},
};

// thread_local keeps the Win32 rule that the last error belongs to the calling thread: a call that
// fails on one thread cannot overwrite the code another thread is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

// The scan walks the table in order and returns a std::string copy of the first match. If a code
// appeared twice, any later entry for it could never be returned.
std::string systemErrorMessage(DWORD code) {
  for (const auto& [known, text] : kMessages)
    if (known == code) return text;
  // Any code missing from the table falls back to this fixed text rather than an empty string or
  // the number itself.
  return "Unknown error";
}

// Reads only the calling thread's slot. Functions in this program that report failure through it
// set the code before returning their failure value; getSystemFirmwareTable and OpenTraceW do so.
DWORD lastError() { return t_lastError; }
// The code is not checked: any DWORD, ERROR_SUCCESS included, is stored as given and stays until
// this same thread sets another.
void setLastError(DWORD code) { t_lastError = code; }

}  // namespace os
