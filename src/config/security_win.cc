#include "config/security_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/scoped_kernel_handle_win.h"
#include "base/scoped_local_memory_win.h"
#include "base/token_sid_win.h"
#include "config/file_io.h"
#include "config/machine_access.h"

namespace config {

base::Error LastError(std::string_view what) {
  return base::Error(std::string(what) + " failed: error " + std::to_string(GetLastError()));
}

std::string PathText(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "?";
  }
}

base::Error ApplySddl(const std::filesystem::path& path, std::string_view sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const std::string text(sddl);
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
    return LastError("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  const SecurityDescriptor descriptor(raw);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present) {
    return LastError("GetSecurityDescriptorDacl");
  }
  // Opened without following a link; the handle is what gets the list.
  const base::ScopedKernelHandle file(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING,
                                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return LastError("CreateFileW " + PathText(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return LastError("GetFileInformationByHandle " + PathText(path));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return base::Error(PathText(path) + ": reparse point");
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1) {
    return base::Error(PathText(path) + ": more than one link");
  }
  const DWORD rc = SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr);
  if (rc != ERROR_SUCCESS) return base::Error("SetSecurityInfo failed: error " + std::to_string(rc));
  return {};
}

HANDLE OpenWithoutWaiting(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                          SECURITY_ATTRIBUTES* attributes, DWORD flags) {
  flags |= FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file = CreateFileW(path.c_str(), access, share, attributes, disposition,
                            flags | FILE_FLAG_OPEN_REQUIRING_OPLOCK, nullptr);
  // File systems without opportunistic locks refuse the flag; there is
  // nothing to wait for on them.
  if (file == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_INVALID_PARAMETER || GetLastError() == ERROR_NOT_SUPPORTED)) {
    file = CreateFileW(path.c_str(), access, share, attributes, disposition, flags, nullptr);
  }
  return file;
}

std::string HandleOwnerSid(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    const base::ScopedLocalMemory owned(descriptor);
    if (owner != nullptr) return base::SidText(owner);
  }
  // Asked of the kernel object itself (still this handle, never the path).
  DWORD size = 0;
  GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  BOOL defaulted = FALSE;
  if (!GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, buffer.data(), size, &size) ||
      !GetSecurityDescriptorOwner(buffer.data(), &owner, &defaulted) || owner == nullptr) {
    return {};
  }
  return base::SidText(owner);
}

bool ReadFacts(HANDLE file, OpenedFileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  facts->link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts->regular = !facts->directory && GetFileType(file) == FILE_TYPE_DISK;
  facts->names = info.nNumberOfLinks;
  facts->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts->owner = HandleOwnerSid(file);
  return true;
}

base::Error CheckOpenedFile(HANDLE file, const std::filesystem::path& path, std::uint64_t max_bytes, bool report) {
  OpenedFileFacts facts;
  if (!ReadFacts(file, &facts)) return LastError("GetFileInformationByHandle " + PathText(path));
  const FileRefusal refusal = JudgeOpenedFile(facts, FileRules{max_bytes, TrustedFileOwners()});
  if (refusal == FileRefusal::kNone) return {};
  if (report) ReportFileRefusal(refusal, path, facts);
  // Too large is told apart: a state file that grew past the limit is kept
  // aside, not retried.
  return base::Error("not used: " + PathText(path),
                     refusal == FileRefusal::kTooLarge ? base::ErrorKind::kTooLarge : base::ErrorKind::kOther);
}

void TrustOnlyPrivilegedOwners() {
  SetTrustedFileOwners(TrustedOwners(base::CurrentUserSid(), base::ProcessDefaultOwnerSid()));
}

namespace {

// The owner the files this process makes get, read off a file it makes
// (and that goes again when closed): its token's default owner on Windows
// (SYSTEM for the service, Administrators for an elevated installer); Wine
// gives files the user's account whatever the token says.
std::string OwnerOfOwnFiles() {
  static const std::string owner = [] {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return std::string();
    for (int attempt = 0; attempt < 10; ++attempt) {
      const std::filesystem::path probe =
          std::filesystem::path(temp) / (L"velmora-owner-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                         std::to_wstring(GetTickCount64() + attempt) + L".tmp");
      const base::ScopedKernelHandle file(CreateFileW(probe.c_str(), READ_CONTROL | DELETE, 0, nullptr, CREATE_NEW,
                                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                                                          FILE_FLAG_OPEN_REPARSE_POINT,
                                                      nullptr));
      if (file) return HandleOwnerSid(file.get());
    }
    return std::string();
  }();
  return owner;
}

// SYSTEM, Administrators and the owner of what this process makes: the
// owners of what may stay in the machine data directory. Not the account
// of an installing user (his window may have made the folder before he
// installed), nor of an agent running as a user.
std::vector<std::string> MachineOwners() { return TrustedOwners(OwnerOfOwnFiles(), base::ProcessDefaultOwnerSid()); }

// "20261217013644", for the names of what is moved aside.
std::string Stamp() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

// Renames the entry behind `handle` (opened with DELETE, not following a
// link) next to itself; the entry that was judged, whatever holds its name
// now. The new name in `aside`.
base::Error MoveAside(HANDLE handle, const std::filesystem::path& path, std::filesystem::path* aside) {
  const std::string stamp = Stamp();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    const std::string aside_name = AsideName(PathText(path.filename()), stamp, attempt);
    const std::filesystem::path target =
        path.parent_path() / std::filesystem::path(std::u8string(aside_name.begin(), aside_name.end()));
    const std::wstring name = target.wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
      *aside = target;
      return {};
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return LastError("SetFileInformationByHandle(rename) " + PathText(path));
}

// Why an entry was moved aside, for the log.
std::string AsideLine(bool folder, const std::filesystem::path& path, const OpenedFileFacts& facts,
                      const std::filesystem::path& aside) {
  std::string why;
  if (facts.link) {
    why = "ist eine Verkn\xC3\xBCpfung";
  } else if (facts.names > 1) {
    why = "hat " + std::to_string(facts.names) + " Namen";
  } else if (!facts.owner.empty()) {
    why = "geh\xC3\xB6rt " + facts.owner;
  } else {
    why = "hat keinen bekannten Besitzer";
  }
  if (!facts.link && facts.directory != folder) why = folder ? "ist kein Ordner" : "ist keine Datei";
  return std::string(folder ? "Datenordner" : "Datei") + " \"" + PathText(path) + "\" " + why + " \xE2\x80\x93 beiseitegelegt als \"" +
         PathText(aside.filename()) + "\"";
}

base::Result<SecurityDescriptor> DescriptorFromSddl(const char* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &raw, nullptr)) {
    return LastError("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  return SecurityDescriptor(raw);
}

// Puts the access list of `descriptor` on `handle`, protected from the
// parent's inherited entries.
base::Error SetProtectedDacl(HANDLE handle, const SecurityDescriptor& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present) {
    return LastError("GetSecurityDescriptorDacl");
  }
  const DWORD rc = SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return base::Error("SetSecurityInfo failed: error " + std::to_string(rc));
  return {};
}

base::Error SetDaclFromSddl(HANDLE handle, const std::string& sddl) {
  base::Result<SecurityDescriptor> descriptor = DescriptorFromSddl(sddl.c_str());
  if (!descriptor.ok()) return descriptor.error();
  return SetProtectedDacl(handle, *descriptor);
}

using LineLog = std::function<void(const std::string&)>;

// The folder itself: used if trusted, else moved aside and made anew (a
// user may race us to the name in ProgramData: then again, a few times).
base::Error TrustedFolder(const std::filesystem::path& dir, const LineLog& log) {
  const std::vector<std::string> owners = MachineOwners();
  for (int attempt = 0; attempt < 4; ++attempt) {
    base::ScopedKernelHandle folder(OpenWithoutWaiting(
        dir, READ_CONTROL | WRITE_DAC | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        OPEN_EXISTING, nullptr, FILE_FLAG_BACKUP_SEMANTICS));
    if (!folder) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
        return LastError("CreateFileW " + PathText(dir));
      }
      base::Result<SecurityDescriptor> descriptor = DescriptorFromSddl(kMachineDirSddl);
      if (!descriptor.ok()) return descriptor.error();
      if (!CreateDirectoryW(dir.c_str(), descriptor->attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return LastError("CreateDirectoryW " + PathText(dir));
      }
      continue;  // judged like any other on the next pass
    }
    OpenedFileFacts facts;
    if (!ReadFacts(folder.get(), &facts)) return LastError("GetFileInformationByHandle " + PathText(dir));
    if (TrustedMachineFolder(facts, owners)) return SetDaclFromSddl(folder.get(), kMachineDirSddl);
    std::filesystem::path aside;
    if (base::Error err = MoveAside(folder.get(), dir, &aside)) return err;
    if (log) log(AsideLine(true, dir, facts, aside));
  }
  return base::Error(PathText(dir) + ": no folder of our own");
}

// One file of the folder: kept with its access list, or moved aside; the
// log and the command file are made when missing.
base::Error TrustedFile(const std::filesystem::path& dir, const FileAccess& access, const LineLog& log) {
  const std::filesystem::path path = dir / access.file;
  // The status file too: an agent running as a user cannot make it, only
  // rewrite the one it is granted (empty until an agent writes it, which
  // the window shows as a service that is starting).
  const bool service_made =
      access.file == "service.log" || access.file == "command.txt" || access.file == "status.json";
  base::ScopedKernelHandle file(OpenWithoutWaiting(path, READ_CONTROL | WRITE_DAC | DELETE | FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   OPEN_EXISTING, nullptr, FILE_FLAG_BACKUP_SEMANTICS));
  if (file) {
    OpenedFileFacts facts;
    if (!ReadFacts(file.get(), &facts)) return LastError("GetFileInformationByHandle " + PathText(path));
    const FileRules rules{UINT64_MAX, MachineOwners()};
    if (JudgeOpenedFile(facts, rules) == FileRefusal::kNone) return SetDaclFromSddl(file.get(), access.sddl);
    std::filesystem::path aside;
    if (base::Error err = MoveAside(file.get(), path, &aside)) return err;
    if (log) log(AsideLine(false, path, facts, aside));
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return LastError("CreateFileW " + PathText(path));
  }
  if (!service_made) return {};
  base::Result<SecurityDescriptor> descriptor = DescriptorFromSddl(access.sddl.c_str());
  if (!descriptor.ok()) return descriptor.error();
  const base::ScopedKernelHandle made(OpenWithoutWaiting(path, GENERIC_READ, FILE_SHARE_READ, CREATE_NEW,
                                                         descriptor->attributes()));
  if (!made) return LastError("CreateFileW " + PathText(path));
  return {};
}

}  // namespace

base::Error SecureMachineDataDir(const std::filesystem::path& dir, const LineLog& log) {
  if (base::Error err = TrustedFolder(dir, log)) return err;
  base::Error first;
  for (const FileAccess& access : ExistingFileAccess()) {
    base::Error err = TrustedFile(dir, access, log);
    if (err && !first) first = std::move(err);
  }
  return first;
}

base::Error GrantAgentUser(const std::filesystem::path& dir, std::string_view sid) {
  if (!IsPlainSid(sid)) return base::Error("not a SID: " + std::string(sid));
  base::Error first;
  for (const UserGrant& grant : AgentUserGrants()) {
    const std::filesystem::path file = dir / grant.file;
    if (!EntryExists(file)) continue;
    base::Error err = ApplySddl(file, AgentUserFileSddl(sid, grant.rights));
    if (err && !first) first = std::move(err);
  }
  return first;
}

base::Error RevokeAgentUser(const std::filesystem::path& dir) {
  base::Error first;
  for (const UserGrant& grant : AgentUserGrants()) {
    for (const FileAccess& access : ExistingFileAccess()) {
      if (access.file != grant.file || !EntryExists(dir / grant.file)) continue;
      base::Error err = ApplySddl(dir / grant.file, access.sddl);
      if (err && !first) first = std::move(err);
    }
  }
  return first;
}

base::Result<SecurityDescriptor> MakeSecurityDescriptor(FileMode mode, bool directory, std::string_view owner_sid) {
  const std::string sddl = AccessSddl(DescribeAccess(mode, directory), owner_sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return LastError("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  return SecurityDescriptor(descriptor);
}

base::Result<SecurityDescriptor> MakeSecurityDescriptor(FileMode mode, bool directory) {
  // Without the user's SID the list names SYSTEM and Administrators only: a
  // private file is then out of the user's reach, but it is written, and
  // the state it holds is not lost.
  return MakeSecurityDescriptor(mode, directory, base::CurrentUserSid());
}

base::Error ApplySecurity(HANDLE file, FileMode mode, bool directory) {
  base::Result<SecurityDescriptor> descriptor = MakeSecurityDescriptor(mode, directory);
  if (!descriptor.ok()) return descriptor.error();
  return SetProtectedDacl(file, *descriptor);
}

}  // namespace config
