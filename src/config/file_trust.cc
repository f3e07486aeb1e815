/*
 * Decides from facts read off an open handle whether a file may be used, words the log line for a
 * refusal, builds the trusted owner list and names the place where a refused entry is moved. The
 * refusal from JudgeOpenedFile is what RefusalLine turns into text, and the list from
 * TrustedOwners fills FileRules::trusted_owners.
 */
#include "config/file_trust.h"

#include <algorithm>

#include "base/trusted_owner.h"

namespace config {

// Checks run in a fixed order and the first failure wins, so a link that also has two names
// reports kLink.
FileRefusal JudgeOpenedFile(const OpenedFileFacts& facts, const FileRules& rules) {
  // A link first: what it points to is never looked at.
  if (facts.link) return FileRefusal::kLink;
  if (!facts.regular) return FileRefusal::kNotRegular;
  // Zero names is refused as well as two or more.
  if (facts.names != 1) return FileRefusal::kSecondName;
  // With max_bytes left at 0, any file holding even one byte is refused.
  if (facts.size > rules.max_bytes) return FileRefusal::kTooLarge;
  // An empty owner is refused only when an owner list is given.
  if (!rules.trusted_owners.empty() &&
      (facts.owner.empty() ||
       std::find(rules.trusted_owners.begin(), rules.trusted_owners.end(), facts.owner) == rules.trusted_owners.end())) {
    return FileRefusal::kUntrustedOwner;
  }
  return FileRefusal::kNone;
}

std::string RefusalLine(FileRefusal refusal, std::string_view name, const OpenedFileFacts& facts) {
  std::string line(name);
  switch (refusal) {
    // No refusal gives an empty string, without the trailing suffix.
    case FileRefusal::kNone: return {};
    case FileRefusal::kNotRegular: line += " ist keine Datei"; break;
    case FileRefusal::kLink: line += " ist eine Verkn\xC3\xBCpfung"; break;
    case FileRefusal::kSecondName: line += " hat " + std::to_string(facts.names) + " Namen"; break;
    case FileRefusal::kTooLarge: line += " ist zu gro\xC3\x9F (" + std::to_string(facts.size) + " Bytes)"; break;
    case FileRefusal::kUntrustedOwner:
      line += " geh\xC3\xB6rt " + (facts.owner.empty() ? std::string("niemandem") : facts.owner);
      break;
  }
  return line + " \xE2\x80\x93 nicht verwendet";
}

std::vector<std::string> TrustedOwners(std::string_view own_user, std::string_view own_default_owner) {
  // Order is system, administrators, then the caller's own SIDs; a SID already present is skipped,
  // so an equal user and default owner add one entry.
  std::vector<std::string> owners{std::string(base::kLocalSystemSid), std::string(base::kAdministratorsSid)};
  for (const std::string_view own : {own_user, own_default_owner}) {
    if (!own.empty() && std::find(owners.begin(), owners.end(), own) == owners.end()) owners.emplace_back(own);
  }
  return owners;
}

std::string AsideName(std::string_view name, std::string_view stamp, int attempt) {
  std::string aside(name);
  aside += ".fremd-";
  aside += stamp;
  // Attempt 1 has no suffix: "a.json" with stamp "X" gives "a.json.fremd-X", and attempt 3 gives
  // "a.json.fremd-X-3".
  if (attempt > 1) aside += "-" + std::to_string(attempt);
  return aside;
}

}  // namespace config
