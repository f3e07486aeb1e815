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
  const base::Result<std::filesystem::path> copied = CopyRunningExecutable(exe, folder);
  if (!copied.ok()) {
    logging::Logf("Programmkopie nicht erstellt: %v", copied.error());
    // A running service holds its executable: then the copy stays as it is.
    return ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES ? std::filesystem::path() : target;
  }
  const std::filesystem::path config = exe.parent_path() / kConfigFileName;
  const base::Result<std::string> data = config::ReadWholeFile(config);
  if (data.ok()) (void)config::WriteWholeFile(folder / kConfigFileName, *data, config::kSharedFileMode);
  return *copied;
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
  // Any user may create folders in ProgramData, and the window makes ours
  // when it logs before the service is installed: a folder or file that is
  // not SYSTEM's or the administrators' is moved aside first, so the copies
  // below go into a folder users cannot add to.
  grantUsersWrite(dir);
  copyIfMissing(exe_path.parent_path() / kConfigFileName, dir / kConfigFileName);
  const std::filesystem::path user_dir = config::UserDataDir();
  copyIfMissing(user_dir / kConfigFileName, dir / kConfigFileName);
  copyIfMissing(user_dir / kStateFileName, dir / kStateFileName);
}

void grantUsersWrite(const std::filesystem::path& dir) {
  const auto log = [](const std::string& line) { logging::Logf("%s", line); };
  if (base::Error err = config::SecureMachineDataDir(dir, log)) {
    logging::Logf("icacls fehlgeschlagen: %v (%s)", err, "");
  }
}

namespace {

// NtAreMappedFilesTheSame: whether an image view and a data view are of
// the same file. ntdll is in every process; looked up, not imported.
bool SameFileAsImage(void* image_base, void* data_view) {
  using Compare = LONG(NTAPI*)(PVOID, PVOID);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto compare = reinterpret_cast<Compare>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtAreMappedFilesTheSame")));
  return compare != nullptr && compare(image_base, data_view) == 0;
}

struct ViewTraits : base::NullIsInvalid<void*> {
  static void Close(Handle h) { ::UnmapViewOfFile(h); }
};
using ScopedView = base::ScopedHandle<ViewTraits>;

}  // namespace

base::Result<std::filesystem::path> CopyRunningExecutable(const std::filesystem::path& exe,
                                                          const std::filesystem::path& folder) {
  // No sharing for writers or deleters while we hold it; a link is opened
  // itself (and then is not the running image).
  const win::ScopedKernelHandle source(::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!source) return config::LastError("CreateFileW " + config::PathText(exe));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(source.get(), &size) || size.QuadPart <= 0 || size.QuadPart > (1LL << 30)) {
    return base::Error(config::PathText(exe) + ": no executable of a sensible size");
  }
  const win::ScopedKernelHandle mapping(::CreateFileMappingW(source.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return config::LastError("CreateFileMappingW " + config::PathText(exe));
  const ScopedView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return config::LastError("MapViewOfFile " + config::PathText(exe));
  if (!SameFileAsImage(::GetModuleHandleW(nullptr), view.get())) {
    return base::Error(config::PathText(exe) + " ist nicht die laufende Programmdatei");
  }
  // The bytes of the file that runs, from the view of this very handle.
  const std::string_view bytes(static_cast<const char*>(view.get()), static_cast<std::size_t>(size.QuadPart));
  const std::filesystem::path target = folder / exe.filename();
  std::filesystem::path fresh = target;
  fresh += L".neu";
  ::DeleteFileW(fresh.c_str());  // an administrators' folder: a stale copy of ours
  win::ScopedKernelHandle out(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return config::LastError("CreateFileW " + config::PathText(fresh));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const DWORD chunk = rest.size() > (1u << 24) ? (1u << 24) : static_cast<DWORD>(rest.size());
    DWORD written = 0;
    if (!::WriteFile(out.get(), rest.data(), chunk, &written, nullptr) || written == 0) {
      base::Error err = config::LastError("WriteFile " + config::PathText(fresh));
      out.Reset();
      ::DeleteFileW(fresh.c_str());
      return err;
    }
    rest.remove_prefix(written);
  }
  out.Reset();
  if (!::MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    base::Error err = config::LastError("MoveFileExW " + config::PathText(target));
    ::DeleteFileW(fresh.c_str());
    return err;
  }
  return target;
}

std::string InstallService() {
  const std::filesystem::path exe = config::ExecutablePath();
  if (exe.empty()) return kTextNoProgramPath;
  prepareProgramData(exe);
  grantUsersWrite(config::programDataDir());  // the copies get their lists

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
  killStaleAgent(installed.empty() ? config::ExecutablePath() : installed);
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
