// Soak: sessions with streaming and acks, mixed at random (seeded) with a
// relay that stalls and drops the connection in every way, over TLS and plain
// connections alternately. During the stall the relay may also send a
// message that the connection task answers itself (a request, an auth, a
// set_fixed, a ping), or flood requests instead of dropping. Checks after each
// drop that the client went offline, let Disconnect return and dialled again
// promptly (from the drop to the next dial no longer than the reconnect wait
// plus the limit), with exactly the reconnect wait of the table; prints the
// figures per kind of drop and per message, and the worst of them.
//
//   core_stall_soak [--seed=N] [--minutes=M] [--limit=SECONDS]
//   core_stall_soak --each [--patience=SECONDS]
//     one stall and drop of each kind, TLS and plain, with the ping,
//     Disconnect and a request queued behind the blocked write, and one
//     flood; prints the times
//
// Exit status 0 when every check held.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/stall_harness.h"

namespace {

using namespace std::chrono_literals;
using coretest::DevicePeer;
using Drop = DevicePeer::Drop;
using coretest::Ask;

struct Figures {
  std::vector<double> offline, backoff, disconnect, dial, redial;

  void Add(const coretest::StallTimes& t) {
    if (t.offline >= 0) offline.push_back(t.offline);
    if (t.backoff >= 0) backoff.push_back(t.backoff);
    if (t.disconnect >= 0) disconnect.push_back(t.disconnect);
    if (t.dial >= 0) dial.push_back(t.dial);
    if (t.redial() >= 0) redial.push_back(t.redial());
  }
};

double Worst(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

void PrintTimes(const char* name, const coretest::StallTimes& t) {
  std::printf("%-36s offline %7.3f s  wait began %7.3f s  Disconnect %7.3f s  redial %6.3f s  wait %lld ms %s\n",
              name, t.offline, t.backoff, t.disconnect, t.dial,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(t.wait).count()),
              t.failure.c_str());
  std::fflush(stdout);
}

void Print(const char* what, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  std::printf("    %-10s n=%-4zu median %.3f s  p95 %.3f s  max %.3f s  mean %.3f s\n", what, v.size(),
              v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back(), sum / double(v.size()));
}

long Arg(int argc, char** argv, const char* name, long fallback) {
  const std::size_t len = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, len) == 0 && argv[i][len] == '=') return std::atol(argv[i] + len + 1);
  }
  return fallback;
}

int EachOnce(long patience) {
  int failures = 0;
  static const Drop kAll[] = {Drop::kFin, Drop::kReset, Drop::kTlsClose, Drop::kWsClose, Drop::kHalfFrameFin};
  for (bool tls : {true, false}) {
    for (int i = 0; i <= 5; ++i) {
      const bool flood = i == 5;
      const Drop how = flood ? Drop::kFin : kAll[i];
      if (!tls && how == Drop::kTlsClose) continue;
      const std::string name = std::string(tls ? "wss " : "ws  ") +
                               (flood ? std::string("request flood") : std::string(coretest::DropName(how)) + " + request");
      coretest::StallHarness h(tls);
      if (!h.Start() || !h.Admit("s1")) {
        std::printf("%s: no session\n", name.c_str());
        ++failures;
        continue;
      }
      coretest::StallPlan plan{how, true, true, Ask::kRequest, flood ? 500 : 0};
      coretest::StallTimes t = h.StallAndDrop(plan, std::chrono::seconds(patience));
      PrintTimes(name.c_str(), t);
      if (!t.failure.empty()) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--each") == 0) return EachOnce(Arg(argc, argv, "--patience", 60));
  }
  const long seed = Arg(argc, argv, "--seed", 1);
  const long minutes = Arg(argc, argv, "--minutes", 3);
  const double limit = static_cast<double>(Arg(argc, argv, "--limit", 2));
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);

  std::map<std::string, Figures> figures;  // per kind of drop
  std::map<std::string, Figures> asked;    // per message answered during the stall
  Figures all;
  int drops = 0, sessions = 0, updates = 0, userEnds = 0, serverEnds = 0, stableConnections = 0, failures = 0;
  std::map<long long, int> waits;  // reconnect waits seen (ms), each checked against the table
  std::vector<std::string> problems;

  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const bool tls = round % 2 == 0;
    coretest::StallHarness h(tls);
    if (!h.Start()) {
      problems.push_back("first login failed");
      ++failures;
      break;
    }
    // A few connections per harness, each with a session or two.
    for (int conn = 0; conn < 4 && std::chrono::steady_clock::now() < end; ++conn) {
      const int sessionsHere = 1 + static_cast<int>(rng() % 2);
      bool ok = true;
      for (int s = 0; s < sessionsHere && ok; ++s) {
        const std::string sid = "s" + std::to_string(sessions);
        if (!h.Admit(sid)) {
          problems.push_back("session " + sid + " not admitted");
          ok = false;
          break;
        }
        ++sessions;
        const int n = 1 + static_cast<int>(rng() % 6);
        if (!h.Stream(n)) {
          problems.push_back("session " + sid + " stopped sending updates with prompt acks");
          ok = false;
          break;
        }
        updates += n + 1;
        if (rng() % 3 == 0) {
          // Older than 30 s on the client's clock: the next wait is back to 2 s.
          h.Advance(31s);
          ++stableConnections;
        }
        if (s + 1 < sessionsHere) {
          // The session ends; the next one follows on this connection.
          if (rng() % 2 == 0) {
            h.client().Disconnect();
            ++userEnds;
          } else {
            h.ServerEnd(sid);
            ++serverEnds;
          }
        }
      }
      if (!ok) {
        ++failures;
        break;
      }
      static const Drop kAll[] = {Drop::kFin, Drop::kReset, Drop::kTlsClose, Drop::kWsClose, Drop::kHalfFrameFin};
      static const Ask kAsks[] = {Ask::kNothing, Ask::kRequest, Ask::kAuth, Ask::kSetFixed, Ask::kPing};
      coretest::StallPlan plan;
      plan.how = kAll[rng() % 5];
      if (!tls && plan.how == Drop::kTlsClose) plan.how = Drop::kFin;
      plan.ping = rng() % 2 == 0;
      plan.disconnect = rng() % 2 == 0;
      plan.ask = kAsks[rng() % 5];
      if (rng() % 10 == 0) {
        plan.ask = Ask::kRequest;
        plan.flood = 100 + static_cast<int>(rng() % 400);
      }
      coretest::StallTimes t = h.StallAndDrop(plan, 60s);
      ++drops;
      const std::string kind = std::string(tls ? "wss " : "ws  ") +
                               (plan.flood > 0 ? std::string("request flood") : coretest::DropName(plan.how));
      figures[kind].Add(t);
      if (plan.flood == 0) asked[coretest::AskName(plan.ask)].Add(t);
      all.Add(t);
      if (t.wait > core::Duration::zero()) {
        ++waits[std::chrono::duration_cast<std::chrono::milliseconds>(t.wait).count()];
      }
      // Whatever came before, the next dial follows the drop within the
      // reconnect wait plus the limit: the client's own share is at most the limit.
      std::string problem = t.failure;
      if (problem.empty() && (t.offline > limit || t.backoff > limit || t.disconnect > limit || t.dial > limit ||
                              t.redial() > limit)) {
        problem = "slower than " + std::to_string(limit) + " s";
      }
      if (!problem.empty()) {
        problem += std::string(" (asked ") + coretest::AskName(plan.ask) + (plan.flood > 0 ? " flood" : "") + ")";
      }
      if (!problem.empty()) {
        problems.push_back(kind + ": " + problem);
        ++failures;
        if (!t.failure.empty()) break;  // this harness is out of step; start a fresh one
      }
    }
  }

  std::printf("stall soak: seed %ld, %ld min: %d drops, %d sessions, %d acknowledged updates, "
              "%d sessions ended by Disconnect and %d by the server, %d connections older than 30 s, %d failures\n",
              seed, minutes, drops, sessions, updates, userEnds, serverEnds, stableConnections, failures);
  std::printf("  reconnect waits:");
  for (const auto& [ms, n] : waits) std::printf(" %lld ms x%d", ms, n);
  std::printf("\n");
  for (const auto& [kind, f] : figures) {
    std::printf("  %s\n", kind.c_str());
    Print("offline", f.offline);
    Print("wait", f.backoff);
    Print("disconnect", f.disconnect);
    Print("redial", f.dial);
    Print("drop-dial", f.redial);
  }
  for (const auto& [ask, f] : asked) {
    std::printf("  asked during the stall: %s\n", ask.c_str());
    Print("offline", f.offline);
    Print("disconnect", f.disconnect);
    Print("drop-dial", f.redial);
  }
  std::printf("  worst: offline %.3f s, Disconnect %.3f s, drop to next dial (less the wait) %.3f s\n",
              Worst(all.offline), Worst(all.disconnect), Worst(all.redial));
  for (const std::string& p : problems) std::printf("  problem: %s\n", p.c_str());
  return failures == 0 ? 0 : 1;
}
