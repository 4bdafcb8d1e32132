#include "platform/process.h"

#include "platform/path.h"
#include "platform/text.h"
#include "platform/win32.h"

// After <windows.h> (win32.h): the process snapshot and ShellExecuteExW.
#include <shellapi.h>
#include <tlhelp32.h>

#include <thread>

namespace platform {
namespace {

// ShellExecuteExW with the shell's own result code (above 32 on success).
int ShellExecute(const std::wstring& file, const std::wstring& params, const std::wstring& dir) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error boxes of the shell's own; the caller reports the code. NOASYNC: the call is done
  // when it returns, even if the caller ends right after.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = dir.empty() ? nullptr : dir.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return kShellSuccess;
  auto code = static_cast<int>(reinterpret_cast<intptr_t>(info.hInstApp));
  if (code > 0 && code <= 32) return code;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
      return kShellFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return kShellPathNotFound;
    case ERROR_ACCESS_DENIED:
      return kShellAccessDenied;
    case ERROR_BAD_EXE_FORMAT:
      return kShellBadFormat;
    default:
      return kShellOutOfResources;
  }
}

}  // namespace

std::optional<RunningProcess> FindRunningProcess(std::string_view exe_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  win::HandleCloser closer{snapshot};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (!EqualsIgnoreCase(win::Utf8(entry.szExeFile), exe_name)) continue;
    RunningProcess found{entry.th32ProcessID, {}};
    // The whole path where the process may be asked (not for another user's, as a rule).
    if (HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      win::HandleCloser process_closer{process};
      std::wstring path(32768, L'\0');
      DWORD size = static_cast<DWORD>(path.size());
      if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
        path.resize(size);
        found.path = win::Utf8(path);
      }
    }
    return found;
  }
  return std::nullopt;
}

int StartProgram(std::string_view program, std::string_view args, std::string_view work_dir,
                 std::string_view /*runner: Windows runs its programs itself*/) {
  // The shell's codes for a missing program or folder, decided before it is asked, so they do
  // not depend on how the shell searches.
  if (!FileExists(program)) {
    std::string parent = DirectoryOf(program);
    return !parent.empty() && !DirectoryExists(parent) ? kShellPathNotFound : kShellFileNotFound;
  }
  if (!work_dir.empty() && !DirectoryExists(work_dir)) return kShellPathNotFound;
  return ShellExecute(win::Wide(NativePath(program)), win::Wide(args),
                      work_dir.empty() ? std::wstring() : win::Wide(NativePath(work_dir)));
}

int ShellOpen(std::string_view url) {
  std::string lower = AsciiLower(url);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return kShellFileNotFound;
  return ShellExecute(win::Wide(url), {}, {});
}

int UsableProcessors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    int n = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++n;
    return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}

}  // namespace platform
