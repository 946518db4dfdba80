// Starting programs without windows: the command text handed to the system,
// which starts are placed, and what a failed or refused start says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramLaunch.h"
#include "StringTable.h"

namespace qvt {
namespace {

// Records every call; a start succeeds unless told otherwise.
class RecordingLaunchSystem final : public ILaunchSystem {
 public:
  // Switches a test sets before launching: whether StartNow succeeds, the system code it reports
  // on failure, and whether StartPlaced succeeds.
  bool startNowSucceeds = true;
  std::uint32_t startNowError = 0;
  bool startPlacedSucceeds = true;

  // Every request handed to each start path, in call order, so tests can read back the command,
  // variant and position that were planned.
  std::vector<LaunchRequest> startedNow;
  std::vector<LaunchRequest> startedPlaced;
  // Text ids from ShowError and system codes from ShowSystemError are kept apart, so a test can
  // tell which kind of message a failure produced.
  std::vector<int> errors;
  std::vector<std::uint32_t> systemErrors;

  bool StartNow(const LaunchRequest& request, std::uint32_t* systemError) override {
    startedNow.push_back(request);
    // The error code is written only on failure, so a success never touches what systemError
    // points to.
    if (!startNowSucceeds) *systemError = startNowError;
    return startNowSucceeds;
  }
  bool StartPlaced(const LaunchRequest& request) override {
    startedPlaced.push_back(request);
    return startPlacedSucceeds;
  }
  void ShowError(int textId) override { errors.push_back(textId); }
  void ShowSystemError(std::uint32_t systemError) override {
    systemErrors.push_back(systemError);
  }

  // True when neither start path was called, as when a request is refused or skipped before
  // reaching the system.
  bool NothingStarted() const { return startedNow.empty() && startedPlaced.empty(); }
};

// RunPlayer's expected command shows directory and vmxFile joined as D:\\vms\\a\\a.vmx. The
// position is always filled in, but only hasWindowPos decides whether it is used.
std::shared_ptr<CQVTNode> Machine(bool withPosition) {
  auto node = std::make_shared<CQVTNode>();
  node->title = L"machine";
  node->directory = L"D:\\vms\\a";
  node->vmxFile = L"a.vmx";
  node->hasWindowPos = withPosition;
  // A negative x checks that the position reaches request.x unchanged.
  node->windowPos = WindowPos{-1200, 35};
  return node;
}

// A node with one child, so that it is not a leaf.
std::shared_ptr<CQVTNode> MiddleMachine() {
  // Starts unplaced; only the appended child matters, for RunSecond's leaf rule.
  auto node = Machine(false);
  auto child = std::make_shared<CQVTNode>();
  node->AppendChild(child);
  return node;
}

// One row per executable and argument: the full command line for process creation, and the shell's
// parameter text, which holds only the quoted argument.
struct QuotingCase {
  const wchar_t* executable;
  const wchar_t* argument;
  const wchar_t* commandLine;
  const wchar_t* shellParameters;
};

TEST(ProgramLaunchQuoting, QuotesTheExecutableAndAnArgumentThatIsGiven) {
  // Paths with spaces or non-ASCII characters are wrapped whole in double quotes, with nothing
  // escaped inside.
  const QuotingCase cases[] = {
      // No argument: the quoted executable alone, without a trailing space.
      {L"C:\\VM\\player.exe", L"", L"\"C:\\VM\\player.exe\"", L""},
      {L"C:\\VM\\player.exe", L"D:\\vms\\a\\a.vmx",
       L"\"C:\\VM\\player.exe\" \"D:\\vms\\a\\a.vmx\"", L"\"D:\\vms\\a\\a.vmx\""},
      {L"C:\\Program Files\\VMware\\vmplayer.exe", L"D:\\仮想 マシン\\機械.vmx",
       L"\"C:\\Program Files\\VMware\\vmplayer.exe\" \"D:\\仮想 マシン\\機械.vmx\"",
       L"\"D:\\仮想 マシン\\機械.vmx\""},
  };
  for (const QuotingCase& c : cases) {
    EXPECT_EQ(CommandLineOf(c.executable, c.argument), c.commandLine) << c.argument;
    EXPECT_EQ(ShellParametersOf(c.argument), c.shellParameters) << c.argument;
  }
  // ProcessArgumentText is the part appended to the quoted executable: empty for no argument,
  // otherwise a space and the quoted argument, so x.vmx gives the space followed by "x.vmx".
  EXPECT_EQ(ProcessArgumentText(L""), L"");
  EXPECT_EQ(ProcessArgumentText(L"x.vmx"), L" \"x.vmx\"");
}

TEST(ProgramLaunchPlan, TheSettingChoosesProcessCreationOrTheShell) {
  LaunchRequest request;
  // Execute function 0 selects process creation: the whole quoted line goes into command and
  // parameters stays empty.
  ASSERT_EQ(PlanLaunch(0, L"C:\\p.exe", L"D:\\a.vmx", nullptr, &request), 0);
  EXPECT_EQ(request.variant, LaunchVariant::kProcessCreation);
  EXPECT_EQ(request.command, L"\"C:\\p.exe\" \"D:\\a.vmx\"");
  EXPECT_EQ(request.parameters, L"");

  // Every nonzero value tried, the largest included, selects the shell: the unquoted executable
  // goes into command and the quoted argument into parameters.
  for (const std::uint32_t function : {1u, 7u, 0xFFFFFFFFu}) {
    ASSERT_EQ(PlanLaunch(function, L"C:\\p.exe", L"D:\\a.vmx", nullptr, &request), 0);
    EXPECT_EQ(request.variant, LaunchVariant::kShellOpen) << function;
    EXPECT_EQ(request.command, L"C:\\p.exe");
    EXPECT_EQ(request.parameters, L"\"D:\\a.vmx\"");
  }
}

TEST(ProgramLaunchPlan, OnlyANodeWithAWindowPositionIsPlaced) {
  LaunchRequest request;
  // Placing needs both a node and its hasWindowPos flag. The execute function makes no difference,
  // as the shell variant below shows.
  ASSERT_EQ(PlanLaunch(0, L"C:\\p.exe", L"", nullptr, &request), 0);
  EXPECT_FALSE(request.placed);
  ASSERT_EQ(PlanLaunch(0, L"C:\\p.exe", L"", Machine(false).get(), &request), 0);
  EXPECT_FALSE(request.placed);
  ASSERT_EQ(PlanLaunch(1, L"C:\\p.exe", L"", Machine(true).get(), &request), 0);
  EXPECT_TRUE(request.placed);
  EXPECT_EQ(request.x, -1200);  // a monitor left of the primary one
  EXPECT_EQ(request.y, 35);
}

TEST(ProgramLaunchPlan, ACommandLineTooLongForTheSystemIsRefusedNeverCut) {
  const std::wstring executable = L"C:\\p.exe";  // quoted: 10 characters
  // With the space and the argument's quotes the line is exactly the bound.
  const std::wstring fits(kMaxCommandLine - executable.size() - 5, L'a');
  LaunchRequest request;
  // executable.size() is 8; quoted it takes 10, plus 1 for the space and 2 for the argument's
  // quotes. So fits.size() is kMaxCommandLine − 13 and the command is exactly kMaxCommandLine
  // long.
  ASSERT_EQ(PlanLaunch(0, executable, fits, nullptr, &request), 0);
  EXPECT_EQ(request.command.size(), kMaxCommandLine);
  // The shell variant accepts the same argument too; one character more is refused by both
  // variants.
  ASSERT_EQ(PlanLaunch(1, executable, fits, nullptr, &request), 0);

  const std::wstring tooLong = fits + L'a';
  // Reset so that the check after the two refusals shows neither of them wrote into the request.
  request = LaunchRequest{};
  // A refusal returns the variant's failure text id instead of 0; the argument is not cut to fit.
  EXPECT_EQ(PlanLaunch(0, executable, tooLong, nullptr, &request), IDS_CREATE_PROCESS_FAILED);
  EXPECT_EQ(PlanLaunch(1, executable, tooLong, nullptr, &request), IDS_SHELL_EXECUTE_FAILED);
  EXPECT_TRUE(request.command.empty()) << "a refused plan leaves the request alone";
}

TEST(ProgramLaunch, AStartThatIsNotPlacedRunsAtOnceAndSaysNothingWhenItWorks) {
  RecordingLaunchSystem system;
  // Default Settings use process creation and no node means no placing, so StartNow runs once and
  // nothing is shown on success.
  Launch(Settings{}, system, L"C:\\p.exe", L"D:\\d.vmdk", nullptr);
  ASSERT_EQ(system.startedNow.size(), 1u);
  EXPECT_EQ(system.startedNow[0].command, L"\"C:\\p.exe\" \"D:\\d.vmdk\"");
  EXPECT_TRUE(system.startedPlaced.empty());
  EXPECT_TRUE(system.errors.empty());
  EXPECT_TRUE(system.systemErrors.empty());
}

TEST(ProgramLaunch, AFailedStartSaysWhatItsVariantSays) {
  RecordingLaunchSystem processSystem;
  processSystem.startNowSucceeds = false;
  processSystem.startNowError = 2;  // the file was not found
  Launch(Settings{}, processSystem, L"C:\\missing.exe", L"", nullptr);
  // Process creation passes the system's own code to ShowSystemError unchanged.
  EXPECT_EQ(processSystem.systemErrors, std::vector<std::uint32_t>{2});
  EXPECT_TRUE(processSystem.errors.empty());

  RecordingLaunchSystem shellSystem;
  shellSystem.startNowSucceeds = false;
  Settings shell;
  shell.executeFunction = 1;
  // The shell variant reports its failure with its own text id and passes no system code.
  Launch(shell, shellSystem, L"C:\\missing.exe", L"", nullptr);
  EXPECT_EQ(shellSystem.errors, std::vector<int>{IDS_SHELL_EXECUTE_FAILED});
  EXPECT_TRUE(shellSystem.systemErrors.empty());
}

TEST(ProgramLaunch, APlacedStartGoesToItsThreadAndAThreadNotMadeIsReported) {
  const auto node = Machine(true);
  RecordingLaunchSystem system;
  // A node with a window position sends the request to StartPlaced instead of StartNow, and the
  // request carries the placed flag.
  Launch(Settings{}, system, L"C:\\p.exe", L"D:\\a.vmx", node.get());
  EXPECT_TRUE(system.startedNow.empty());
  ASSERT_EQ(system.startedPlaced.size(), 1u);
  EXPECT_TRUE(system.startedPlaced[0].placed);
  EXPECT_TRUE(system.errors.empty());

  // When StartPlaced returns false, Launch shows the variant's failure text, not a system code.
  const struct {
    std::uint32_t executeFunction;
    int message;
  } variants[] = {{0, IDS_CREATE_PROCESS_FAILED}, {1, IDS_SHELL_EXECUTE_FAILED}};
  for (const auto& variant : variants) {
    RecordingLaunchSystem noThread;
    noThread.startPlacedSucceeds = false;
    Settings settings;
    settings.executeFunction = variant.executeFunction;
    Launch(settings, noThread, L"C:\\p.exe", L"D:\\a.vmx", node.get());
    EXPECT_EQ(noThread.errors, std::vector<int>{variant.message});
  }
}

TEST(ProgramLaunch, ARefusedStartStartsNothing) {
  RecordingLaunchSystem system;
  // An argument of kMaxCommandLine characters is over the bound once quoted, so the plan is
  // refused before either start is called, even though the node would be placed.
  Launch(Settings{}, system, L"C:\\p.exe", std::wstring(kMaxCommandLine, L'a'),
         Machine(true).get());
  EXPECT_TRUE(system.NothingStarted());
  EXPECT_EQ(system.errors, std::vector<int>{IDS_CREATE_PROCESS_FAILED});
}

TEST(ProgramLaunchPlayer, WithoutAPlayerSetTheUserIsToldAndNothingStarts) {
  const auto node = Machine(true);
  RecordingLaunchSystem system;
  // Default Settings leave VMwarePlayer empty, so each of the two entry points shows
  // IDS_NO_EXECUTABLE once and starts nothing.
  RunPlayer(Settings{}, system, *node);
  LaunchPlayerAlone(Settings{}, system, *node);
  EXPECT_TRUE(system.NothingStarted());
  EXPECT_EQ(system.errors, (std::vector<int>{IDS_NO_EXECUTABLE, IDS_NO_EXECUTABLE}));
}

TEST(ProgramLaunchPlayer, RunsOnTheNodesConfigurationAtTheNodesPosition) {
  Settings settings;
  settings.VMwarePlayer = L"C:\\VM\\player.exe";
  RecordingLaunchSystem system;
  // RunPlayer gives the node's joined configuration path as the argument and places the start at
  // the node's position.
  RunPlayer(settings, system, *Machine(true));
  ASSERT_EQ(system.startedPlaced.size(), 1u);
  EXPECT_EQ(system.startedPlaced[0].command, L"\"C:\\VM\\player.exe\" \"D:\\vms\\a\\a.vmx\"");
  EXPECT_EQ(system.startedPlaced[0].x, -1200);

  // Alone: the player without a configuration, at the same place.
  LaunchPlayerAlone(settings, system, *Machine(true));
  // LaunchPlayerAlone passes no argument, so the command is only the quoted player, with no
  // trailing space.
  ASSERT_EQ(system.startedPlaced.size(), 2u);
  EXPECT_EQ(system.startedPlaced[1].command, L"\"C:\\VM\\player.exe\"");

  // Without a window position the same run goes to StartNow instead.
  RunPlayer(settings, system, *Machine(false));
  ASSERT_EQ(system.startedNow.size(), 1u);
  EXPECT_EQ(system.startedNow[0].command, L"\"C:\\VM\\player.exe\" \"D:\\vms\\a\\a.vmx\"");
  EXPECT_TRUE(system.errors.empty());
}

TEST(ProgramLaunchSecond, StartsUnplacedAndOnlyWhereItMay) {
  Settings settings;
  settings.secondExecute = L"C:\\tools\\second.exe";
  settings.secondExecuteLeafNodeOnly = true;

  RecordingLaunchSystem leaf;
  // RunSecond starts even a node that has a window position unplaced.
  RunSecond(settings, leaf, *Machine(true));
  ASSERT_EQ(leaf.startedNow.size(), 1u) << "the node's position is the player's";
  EXPECT_EQ(leaf.startedNow[0].command, L"\"C:\\tools\\second.exe\" \"D:\\vms\\a\\a.vmx\"");
  EXPECT_TRUE(leaf.startedPlaced.empty());

  // For leaves only: a node with children starts nothing and says nothing.
  RecordingLaunchSystem middle;
  RunSecond(settings, middle, *MiddleMachine());
  EXPECT_TRUE(middle.NothingStarted());
  EXPECT_TRUE(middle.errors.empty());

  // With the leaf rule off, the node with a child is started; middle had started nothing before,
  // so its count is 1.
  settings.secondExecuteLeafNodeOnly = false;
  RunSecond(settings, middle, *MiddleMachine());
  EXPECT_EQ(middle.startedNow.size(), 1u);

  // None set: nothing, and no message either.
  RecordingLaunchSystem none;
  // An empty secondExecute is no error, unlike an empty player path.
  RunSecond(Settings{}, none, *Machine(false));
  EXPECT_TRUE(none.NothingStarted());
  EXPECT_TRUE(none.errors.empty());
}

TEST(ProgramLaunchShellOpen, OpensTheQuotedFileUnplacedAndReportsARefusal) {
  for (const bool succeeds : {true, false}) {
    // Labels any failure with the current value of succeeds.
    SCOPED_TRACE(succeeds);
    RecordingLaunchSystem system;
    system.startNowSucceeds = succeeds;
    // OpenWithShell hands the quoted file itself over as the command, with no parameters and never
    // placed. A refusal shows IDS_SHELL_EXECUTE_FAILED and no system code.
    OpenWithShell(system, L"D:\\vms\\my pc\\My PC.vmc");
    ASSERT_EQ(system.startedNow.size(), 1u);
    EXPECT_TRUE(system.startedPlaced.empty());
    const LaunchRequest& request = system.startedNow[0];
    EXPECT_EQ(request.variant, LaunchVariant::kShellOpen);
    EXPECT_EQ(request.command, L"\"D:\\vms\\my pc\\My PC.vmc\"");
    EXPECT_TRUE(request.parameters.empty());
    EXPECT_FALSE(request.placed);
    EXPECT_EQ(system.errors, succeeds ? std::vector<int>{} : std::vector<int>{IDS_SHELL_EXECUTE_FAILED});
    EXPECT_TRUE(system.systemErrors.empty());
  }
}

}  // namespace
}  // namespace qvt
