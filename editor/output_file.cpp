// A file written whole or not at all: the bytes go to a temporary file of a
// name no other run uses, beside the target, checked on the disk and only
// then moved over the target. The temporary file is marked for deletion
// while it is written, so that even a killed process leaves nothing behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "editor/host.h"

namespace {

const DWORD kChunkBytes = 1 << 20;

struct PendingFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
  bool deleteOnClose = false;  // goes with its handle, also when the process is killed
};

bool MarkForDeletion(HANDLE handle, bool deleteOnClose) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(deleteOnClose)};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Creates ".NAME.crazelhost-PID-N.tmp" beside the target, exclusively: an
// existing file of that name is never opened, and the next N is tried.
bool CreatePendingFile(const std::wstring& target, PendingFile* pending, DWORD* error) {
  size_t slash = target.find_last_of(L"\\/:");
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  if (name.size() > 200) name.resize(200);  // room for the suffix within a name's limit
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    wchar_t suffix[48];
    std::swprintf(suffix, 48, L".crazelhost-%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    std::wstring path = folder + L"." + name + suffix;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      pending->handle = handle;
      pending->path = path;
      pending->deleteOnClose = MarkForDeletion(handle, true);
      return true;
    }
    *error = GetLastError();
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool WriteAll(HANDLE handle, const uint8_t* bytes, size_t size, const volatile LONG* stop, DWORD* error) {
  size_t done = 0;
  while (done < size) {
    if (stop && *stop) return false;
    DWORD chunk = size - done < kChunkBytes ? static_cast<DWORD>(size - done) : kChunkBytes;
    DWORD written = 0;
    if (!WriteFile(handle, bytes + done, chunk, &written, nullptr) || written != chunk) {
      *error = GetLastError();
      if (*error == ERROR_SUCCESS) *error = ERROR_DISK_FULL;  // a short write without a reason
      return false;
    }
    done += chunk;
  }
  return true;
}

// The file's bytes on the disk equal `bytes`, and there are no more of them.
bool SameOnDisk(HANDLE handle, const uint8_t* bytes, size_t size, DWORD* error) {
  LARGE_INTEGER length;
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(handle, &length) || !SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    *error = GetLastError();
    return false;
  }
  if (static_cast<uint64_t>(length.QuadPart) != size) {
    *error = ERROR_DISK_FULL;
    return false;
  }
  std::vector<uint8_t> chunk(kChunkBytes);
  size_t done = 0;
  while (done < size) {
    DWORD wanted = size - done < kChunkBytes ? static_cast<DWORD>(size - done) : kChunkBytes;
    DWORD got = 0;
    if (!ReadFile(handle, chunk.data(), wanted, &got, nullptr) || got != wanted ||
        std::memcmp(chunk.data(), bytes + done, wanted) != 0) {
      *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
      return false;
    }
    done += wanted;
  }
  return true;
}

// Another program that has the target open for a moment (a second run
// replacing it too, a virus scanner) makes the move fail for that moment:
// it is tried again for about two seconds.
bool MoveOver(const std::wstring& from, const std::wstring& to, DWORD* error) {
  const int kAttempts = 40;
  const DWORD kPause = 50;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    *error = GetLastError();
    if (*error != ERROR_ACCESS_DENIED && *error != ERROR_SHARING_VIOLATION && *error != ERROR_LOCK_VIOLATION) break;
    Sleep(kPause);
  }
  return false;
}

}  // namespace

bool WriteFileReplacing(const std::wstring& path, const uint8_t* bytes, size_t size, const volatile LONG* stop,
                        std::string* error) {
  PendingFile pending;
  DWORD code = ERROR_SUCCESS;
  if (!CreatePendingFile(path, &pending, &code)) {
    *error = "the file cannot be created (" + Win32ErrorText(code) + ")";
    return false;
  }
  bool ok = WriteAll(pending.handle, bytes, size, stop, &code);
  if (ok && !FlushFileBuffers(pending.handle)) {
    code = GetLastError();
    ok = false;
  }
  ok = ok && SameOnDisk(pending.handle, bytes, size, &code);
  bool stopped = stop && *stop;
  // From here on the file is to stay: only a kill in the moment before the
  // move can leave it.
  if (ok && !stopped && pending.deleteOnClose && !MarkForDeletion(pending.handle, false)) {
    code = GetLastError();
    ok = false;
  }
  if (!CloseHandle(pending.handle) && ok) {
    code = GetLastError();
    ok = false;
  }
  if (!ok || stopped) {
    DeleteFileW(pending.path.c_str());  // normally gone with its handle already
    *error = stopped ? "stopped" : "the file cannot be written (" + Win32ErrorText(code) + ")";
    return false;
  }
  if (!MoveOver(pending.path, path, &code)) {
    DeleteFileW(pending.path.c_str());
    *error = "the file cannot be replaced (" + Win32ErrorText(code) + ")";
    return false;
  }
  return true;
}
