#include <windows.h>

#include <cstdint>

#include "base/scoped_kernel_handle_win.h"
#include "config/file_access.h"
#include "config/file_io.h"
#include "config/security_win.h"
#include "log/append_file.h"

namespace logging {

base::Error AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  base::Result<config::SecurityDescriptor> security = config::MakeSecurityDescriptor(config::kSharedFileMode, false);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file as one piece, whoever else has it open. Never through a link,
  // never waiting for someone's opportunistic lock (a line is lost then,
  // the caller goes on); READ_CONTROL where the owner is checked.
  const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES |
                       (config::TrustedFileOwners().empty() ? 0 : READ_CONTROL);
  const base::ScopedKernelHandle file(config::OpenWithoutWaiting(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                                 OPEN_ALWAYS,
                                                                 security.ok() ? security->attributes() : nullptr));
  if (!file) return config::LastError("CreateFileW");
  // A link, a second name or a stranger's file is not written to; not
  // reported either, as the report would be a log line.
  if (base::Error refused = config::CheckOpenedFile(file.get(), path, UINT64_MAX, false)) return refused;
  DWORD written = 0;
  const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  base::Error err = ok ? base::Error() : config::LastError("WriteFile");
  if (!err && written != bytes.size()) err = base::Error("short write");
  return err;
}

}  // namespace logging
