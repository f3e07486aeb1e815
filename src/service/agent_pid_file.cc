#include "service/agent_pid_file.h"

#include "base/trusted_owner.h"

namespace service {

std::string FormatAgentPid(std::uint32_t pid) { return std::to_string(pid); }

std::uint32_t ParseAgentPid(std::string_view content) {
  std::uint64_t value = 0;
  for (const char c : content) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // A number that does not fit names no process of ours.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

bool MayEndStaleAgent(std::string_view image, std::string_view our_image, std::string_view process_user,
                      std::string_view own_user) {
  if (image.empty() || image.size() != our_image.size()) return false;
  for (std::size_t i = 0; i < image.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(image[i]) != fold(our_image[i])) return false;
  }
  if (process_user.empty()) return false;
  return process_user == base::kLocalSystemSid || process_user == own_user;
}

}  // namespace service
