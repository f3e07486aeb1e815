#include "config/security_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <vector>

#include "base/scoped_kernel_handle_win.h"
#include "base/scoped_local_memory_win.h"
#include "base/token_sid_win.h"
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

namespace {

// Opened without following a link, with `access`.
HANDLE OpenEntry(const std::filesystem::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::string FileOwnerSid(const std::filesystem::path& path) {
  const base::ScopedKernelHandle file(OpenEntry(path, READ_CONTROL));
  if (!file) return {};
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    owner = nullptr;
    descriptor = nullptr;
  }
  const base::ScopedLocalMemory owned_descriptor(descriptor);
  const std::string sid = owner ? base::SidText(owner) : std::string();
  if (!sid.empty()) return sid;
  // Some systems answer only by path; links were refused above already.
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, buffer.data(), size, &size) ||
      !GetSecurityDescriptorOwner(buffer.data(), &owner, &defaulted) || owner == nullptr) {
    return {};
  }
  return base::SidText(owner);
}

base::Error TakeOwnership(const std::filesystem::path& path) {
  const base::ScopedKernelHandle file(OpenEntry(path, WRITE_OWNER));
  if (!file) return LastError("CreateFileW " + PathText(path));
  PSID administrators = nullptr;
  if (!ConvertStringSidToSidA("S-1-5-32-544", &administrators)) return LastError("ConvertStringSidToSid");
  const base::ScopedLocalMemory owned_sid(administrators);
  const DWORD rc = SetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators, nullptr,
                                   nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return base::Error("SetSecurityInfo(owner) failed: error " + std::to_string(rc));
  return {};
}

base::Error SecureMachineDataDir(const std::filesystem::path& dir) {
  // The list first: it gives Administrators the right to take ownership.
  if (auto err = ApplySddl(dir, kMachineDirSddl)) return err;
  base::Error first = TakeOwnership(dir);
  const std::filesystem::path log = dir / "service.log";
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kLogFileSddl, SDDL_REVISION_1, &raw, nullptr)) {
    SecurityDescriptor descriptor(raw);
    // Only creates the log with its list; nothing is written here.
    const base::ScopedKernelHandle file(CreateFileW(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                    descriptor.attributes(), OPEN_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  for (const FileAccess& access : ExistingFileAccess()) {
    const std::filesystem::path file = dir / access.file;
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    base::Error err = ApplySddl(file, access.sddl);
    if (!err) err = TakeOwnership(file);
    if (err && !first) first = std::move(err);
  }
  return first;
}

base::Error GrantAgentUser(const std::filesystem::path& dir, std::string_view sid) {
  if (!IsPlainSid(sid)) return base::Error("not a SID: " + std::string(sid));
  base::Error first;
  for (const UserGrant& grant : AgentUserGrants()) {
    const std::filesystem::path file = dir / grant.file;
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    base::Error err = ApplySddl(file, AgentUserFileSddl(sid, grant.rights));
    if (err && !first) first = std::move(err);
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
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted) || !present) {
    return LastError("GetSecurityDescriptorDacl");
  }
  const DWORD rc = SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return base::Error("SetSecurityInfo failed: error " + std::to_string(rc));
  return {};
}

}  // namespace config
