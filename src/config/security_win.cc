#include "config/security_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <memory>
#include <vector>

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

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::unique_ptr<void, decltype(&CloseHandle)> token_owner(token, &CloseHandle);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  char* text = nullptr;
  if (!ConvertSidToStringSidA(user->User.Sid, &text)) return {};
  std::string sid(text);
  LocalFree(text);
  return sid;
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
  return MakeSecurityDescriptor(mode, directory, CurrentUserSid());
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
