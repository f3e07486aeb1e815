/*
 * Drives InputDispatcher against a fake machine that records input records, SAS requests and
 * sends, and log lines, using a German test layout and full-HD geometry. Each test builds a
 * dispatcher through Make with agent and secure flags and dispatches core::Input events. It then
 * checks what reached the machine: routing by kind, dropping unknown kinds, the SAS decision and
 * the first-input log line. All dispatchers of one test share a single atomic first-input flag.
 */
#include "input/dispatcher.h"

#include <gtest/gtest.h>

#include "input/fake_layout.h"

namespace input {
namespace {

class FakeMachine : public InputMachine {
 public:
  const KeyboardLayout& Layout() override { return layout; }
  ScreenGeometry Geometry() override { return geometry; }
  void Send(const InputRecord& record) override { sent.push_back(record); }
  // Counts every request and answers with serviceTakesSAS, so a test decides whether the service
  // accepts the SAS.
  bool RequestSAS() override {
    ++sasRequests;
    return serviceTakesSAS;
  }
  void SendSAS(bool asUser) override { sendSAS.push_back(asUser); }
  std::string DesktopName() override { return desktop; }
  void Log(const std::string& line) override { log.push_back(line); }

  testing::GermanLayout layout;
  ScreenGeometry geometry{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  bool serviceTakesSAS = false;
  std::string desktop;
  std::vector<InputRecord> sent;
  int sasRequests = 0;
  std::vector<bool> sendSAS;
  std::vector<std::string> log;
};

core::Input Event(std::string t, std::string a = "") {
  core::Input event;
  event.T = std::move(t);
  event.A = std::move(a);
  return event;
}

class DispatcherTest : public ::testing::Test {
 protected:
  InputDispatcher Make(bool agent, bool secure = false) {
    // Every dispatcher built here points at the same fixture flag, so several dispatchers behave
    // like platforms of one process.
    return InputDispatcher(machine_, {.agentMode = agent, .secureMode = secure, .firstInputLogged = &firstInput_});
  }

  FakeMachine machine_;
  std::atomic<bool> firstInput_{false};
};

TEST_F(DispatcherTest, RoutesEachKindToItsRecords) {
  InputDispatcher dispatcher = Make(false);
  core::Input text = Event("text");
  text.S = "a\r\n";
  dispatcher.Dispatch(text);
  // The CR LF pair produces a single Enter, not two.
  EXPECT_EQ(machine_.sent.size(), 4u);  // a down/up, Enter down/up

  machine_.sent.clear();
  dispatcher.Dispatch(Event("m", "move"));
  ASSERT_EQ(machine_.sent.size(), 1u);
  EXPECT_EQ(machine_.sent[0].type, kInputMouse);

  machine_.sent.clear();
  core::Input key = Event("k");
  key.Key = "Enter";
  key.Down = true;
  dispatcher.Dispatch(key);
  ASSERT_EQ(machine_.sent.size(), 1u);
  // 0x0D is the Windows virtual-key code for Enter.
  EXPECT_EQ(machine_.sent[0].vk, 0x0D);

  machine_.sent.clear();
  dispatcher.Dispatch(Event("release"));
  EXPECT_EQ(machine_.sent.size(), 8u);
}

TEST_F(DispatcherTest, DropsUnknownKindsAndActions) {
  InputDispatcher dispatcher = Make(false);
  for (const core::Input& event : {Event("quality"), Event(""), Event("action", "lock"), Event("action", "")}) {
    dispatcher.Dispatch(event);
  }
  EXPECT_TRUE(machine_.sent.empty());
  EXPECT_EQ(machine_.sasRequests, 0);
  EXPECT_TRUE(machine_.sendSAS.empty());
}

TEST_F(DispatcherTest, MouseBeforeFirstCaptureIsDropped) {
  // An empty geometry stands for no capture yet, so mouse events have nothing to map onto and are
  // dropped.
  machine_.geometry = {};
  Make(false).Dispatch(Event("m", "move"));
  EXPECT_TRUE(machine_.sent.empty());
}

TEST_F(DispatcherTest, SasGoesToServiceWhenItTakesIt) {
  machine_.serviceTakesSAS = true;
  Make(true, true).Dispatch(Event("action", "sas"));
  EXPECT_EQ(machine_.sasRequests, 1);
  EXPECT_TRUE(machine_.sendSAS.empty());
}

TEST_F(DispatcherTest, SasWithoutServiceSendsItselfAsUserUnlessSecure) {
  Make(false, false).Dispatch(Event("action", "sas"));
  Make(true, true).Dispatch(Event("action", "sas"));
  Make(true, false).Dispatch(Event("action", "sas"));
  // In order: window mode without secure mode sends the SAS as the user; agent in secure mode
  // sends it without that; agent outside secure mode sends it as the user again.
  EXPECT_EQ(machine_.sendSAS, (std::vector<bool>{true, false, true}));
}

TEST_F(DispatcherTest, AgentLogsFirstInputOncePerProcess) {
  machine_.desktop = "Winlogon";
  Make(true).Dispatch(Event("m", "move"));
  // This second dispatcher shares the flag the first one set, so it logs nothing.
  Make(true).Dispatch(Event("k"));  // a second platform of the same process
  EXPECT_EQ(machine_.log, std::vector<std::string>{"erste Ferneingabe empfangen (t=m) auf Desktop \"Winlogon\""});
}

TEST_F(DispatcherTest, FirstInputLineQuotesDesktopName) {
  machine_.desktop = "a\"b\\c";
  Make(true).Dispatch(Event("release"));
  // Inside the quotes, a quote becomes backslash-quote and a backslash is doubled.
  EXPECT_EQ(machine_.log, std::vector<std::string>{"erste Ferneingabe empfangen (t=release) auf Desktop \"a\\\"b\\\\c\""});
}

TEST_F(DispatcherTest, EmptyKindDoesNotUseUpTheFirstInputLine) {
  // An empty kind neither logs nor sets the flag, so the later text event still gets the
  // first-input line.
  Make(true).Dispatch(Event(""));
  EXPECT_TRUE(machine_.log.empty());
  Make(true).Dispatch(Event("text"));
  EXPECT_EQ(machine_.log, std::vector<std::string>{"erste Ferneingabe empfangen (t=text) auf Desktop \"\""});
}

TEST_F(DispatcherTest, WindowModeNeverLogs) {
  InputDispatcher dispatcher = Make(false);
  dispatcher.Dispatch(Event("m", "move"));
  dispatcher.Dispatch(Event("k"));
  EXPECT_TRUE(machine_.log.empty());
  // Window mode leaves the shared flag unset as well.
  EXPECT_FALSE(firstInput_.load());
}

}  // namespace
}  // namespace input
