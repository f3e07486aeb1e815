#include "service/install_win.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "base/scoped_reg_key_win.h"
#include "base/token_sid_win.h"
#include "config/dirs.h"
#include "config/file_io.h"
#include "config/security_win.h"
#include "log/logf.h"
#include "service/agent_supervisor_win.h"
#include "service/entry_trust.h"
#include "service/install_texts.h"
#include "service/service_modes_win.h"
#include "win/named_events_win.h"
#include "win/scoped_handle.h"

namespace service {
namespace {

struct ServiceHandleTraits : base::NullIsInvalid<SC_HANDLE> {
  static void Close(Handle h) { ::CloseServiceHandle(h); }
};
using ScopedServiceHandle = base::ScopedHandle<ServiceHandleTraits>;

constexpr wchar_t kServiceNameW[] = L"KorvelTessaron";
constexpr wchar_t kDisplayNameW[] = L"Velmora";
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr wchar_t kPolicyValue[] = L"SoftwareSASGeneration";
constexpr char kConfigFileName[] = "korvel-client.json";
constexpr char kStateFileName[] = "state.json";

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// Puts the executable (and a configuration beside it) into the install
// folder; the service runs that copy, which only administrators can swap.
// Returns the copy's path, or empty when there is none.
std::filesystem::path InstallProgramCopy(const std::filesystem::path& exe) {
  const std::filesystem::path folder = InstallFolder();
  if (folder.empty()) return {};
  ::CreateDirectoryW(folder.c_str(), nullptr);  // inherits Program Files' list
  const std::filesystem::path target = folder / exe.filename();
  if (SamePath(exe, target)) return target;
  // A running service holds its executable: then the copy stays as it is.
  ::CopyFileW(exe.c_str(), target.c_str(), FALSE);
  const std::filesystem::path config = exe.parent_path() / kConfigFileName;
  if (::GetFileAttributesW(config.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::CopyFileW(config.c_str(), (folder / kConfigFileName).c_str(), FALSE);
  }
  return ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES ? std::filesystem::path() : target;
}

// The executable a service's image path names (the quoted first part).
std::filesystem::path ImageExecutable(SC_HANDLE service) {
  DWORD needed = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<unsigned char> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(service, config, needed, &needed) || config->lpBinaryPathName == nullptr) return {};
  const std::wstring image = config->lpBinaryPathName;
  if (image.size() < 2 || image[0] != L'"') return {};
  const std::size_t end = image.find(L'"', 1);
  if (end == std::wstring::npos) return {};
  return std::filesystem::path(image.substr(1, end - 1));
}

// Removes the copy the service ran, if it lies in the install folder (an
// older installation may have registered the executable where it was). A
// service that has not finished stopping still holds it: then the copy
// stays, and a later installation replaces it.
void RemoveProgramCopy(const std::filesystem::path& exe) {
  const std::filesystem::path folder = InstallFolder();
  if (folder.empty() || exe.empty() || !SamePath(exe.parent_path(), folder)) return;
  ::DeleteFileW(exe.c_str());
  ::DeleteFileW((folder / kConfigFileName).c_str());
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::filesystem::path InstallFolder() {
  wchar_t* path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)) || path == nullptr) {
    if (path) ::CoTaskMemFree(path);
    return {};
  }
  std::filesystem::path folder(path);
  ::CoTaskMemFree(path);
  return folder / L"Velmora";
}

void setSASPolicy(bool on) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &opened, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const base::ScopedRegKey key(opened);
  if (on) {
    const DWORD one = 1;
    ::RegSetValueExW(key.get(), kPolicyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  } else {
    ::RegDeleteValueW(key.get(), kPolicyValue);
  }
}

void DropUntrustedEntry(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (KeepExistingEntry(link, link ? std::string() : config::FileOwnerSid(path), base::CurrentUserSid(),
                        base::ProcessDefaultOwnerSid())) {
    return;
  }
  ::DeleteFileW(path.c_str());  // a link itself, never its target
}

void copyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (config::EntryExists(target)) return;
  const base::Result<std::string> data = config::ReadWholeFile(source);
  if (!data.ok()) return;
  base::Result<config::SecurityDescriptor> security = config::MakeSecurityDescriptor(config::kPrivateFileMode, false);
  if (!security.ok()) return;
  // CREATE_NEW and no link followed: whatever appeared in the meantime
  // (users may add files here) is left alone, never written through.
  win::ScopedKernelHandle file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, security->attributes(), CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file.get(), data->data(), static_cast<DWORD>(data->size()), &written, nullptr);
  file.Reset();
  if (!ok || written != data->size()) ::DeleteFileW(target.c_str());
}

void prepareProgramData(const std::filesystem::path& exe_path) {
  const std::filesystem::path dir = config::programDataDir();
  // Any user may create folders in ProgramData: a link planted in our
  // folder's place is removed (the link only), so nothing is written
  // through it.
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::RemoveDirectoryW(dir.c_str());
  }
  (void)config::MakeDirectories(dir, config::kSharedDirMode);
  // A configuration or state that a user put there before us would steer
  // the SYSTEM agent (or hand it an identity the user knows): it goes, and
  // the copies below take its place.
  for (const char* name : {kConfigFileName, kStateFileName}) DropUntrustedEntry(dir / name);
  copyIfMissing(exe_path.parent_path() / kConfigFileName, dir / kConfigFileName);
  const std::filesystem::path user_dir = config::UserDataDir();
  copyIfMissing(user_dir / kConfigFileName, dir / kConfigFileName);
  copyIfMissing(user_dir / kStateFileName, dir / kStateFileName);
}

void grantUsersWrite(const std::filesystem::path& dir) {
  if (base::Error err = config::SecureMachineDataDir(dir)) logging::Logf("icacls fehlgeschlagen: %v (%s)", err, "");
}

std::string InstallService() {
  const std::filesystem::path exe = config::ExecutablePath();
  if (exe.empty()) return kTextNoProgramPath;
  prepareProgramData(exe);
  grantUsersWrite(config::programDataDir());

  const ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return kTextNoAdmin;

  ScopedServiceHandle service;
  const std::filesystem::path installed = InstallProgramCopy(exe);
  if (!installed.empty()) {
    const std::wstring image = L"\"" + installed.wstring() + L"\" -service";
    service.Reset(::CreateServiceW(manager.get(), kServiceNameW, kDisplayNameW, SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, image.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  // An existing service keeps its configuration, image path included.
  if (!service) service.Reset(::OpenServiceW(manager.get(), kServiceNameW, SERVICE_ALL_ACCESS));
  if (!service) return kTextNotSetUp;

  setSASPolicy(true);
  ::StartServiceW(service.get(), 0, nullptr);
  return kTextInstalled;
}

std::string UninstallService() {
  const ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return kTextNoAdmin;
  const ScopedServiceHandle service(::OpenServiceW(manager.get(), kServiceNameW, SERVICE_ALL_ACCESS));
  if (!service) return kTextNotInstalled;
  const std::filesystem::path installed = ImageExecutable(service.get());
  SERVICE_STATUS status{};
  ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  ::DeleteService(service.get());
  setSASPolicy(false);
  win::quitAllAgents(win::kQuitPause, [](const std::string& line) { logging::Logf("%s", line); });
  killStaleAgent();
  RemoveProgramCopy(installed);
  return kTextRemoved;
}

bool ServiceInstalled() {
  if (win::serviceRunningMarker()) return true;
  const ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  const ScopedServiceHandle service(::OpenServiceW(manager.get(), kServiceNameW, SERVICE_QUERY_STATUS));
  return service.valid();
}

}  // namespace service
