#include <windows.h>

#include "base/scoped_kernel_handle_win.h"
#include "config/file_access.h"
#include "config/security_win.h"
#include "log/append_file.h"

namespace logging {

base::Error AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  base::Result<config::SecurityDescriptor> security = config::MakeSecurityDescriptor(config::kSharedFileMode, false);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file as one piece, whoever else has it open.
  const base::ScopedKernelHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  security.ok() ? security->attributes() : nullptr, OPEN_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return config::LastError("CreateFileW");
  DWORD written = 0;
  const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  base::Error err = ok ? base::Error() : config::LastError("WriteFile");
  if (!err && written != bytes.size()) err = base::Error("short write");
  return err;
}

}  // namespace logging
