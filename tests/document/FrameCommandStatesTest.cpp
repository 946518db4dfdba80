/*
 * Tests which of six managed node commands the frame enables, read through UpdateCommandStates
 * after a tree is loaded and a node selected. Each result is packed into a six-character string,
 * so one comparison checks all six states at once. The table test restores the settings from a
 * saved copy before each case, so a setting cleared by one case never carries into the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FrameFixture.h"
#include "resource.h"

namespace qvt {
namespace {

using test::FrameFixture;

// The managed commands in a fixed order, so one string tells their states:
// D(elete) M(erge) R(un) L(reload) S(econd run) T (change settings); a dot
// for a disabled command.
constexpr int kManaged[] = {ID_NODE_DELETE, ID_NODE_MERGE_INTO_PARENT, ID_NODE_RUN,
                            ID_NODE_RELOAD_CONFIGURATION, ID_NODE_SECOND_RUN,
                            ID_NODE_CHANGE_SETTINGS};
// Pairs index by index with kManaged, so the letter at position i stands for kManaged[i] when that
// command is enabled.
constexpr char kLetters[] = "DMRLST";

std::string StatesText(const CommandStates& states) {
  std::string text;
  // The bound 6 matches both arrays; a node with only delete and run enabled, for example, gives
  // "D.R...".
  for (std::size_t i = 0; i < 6; ++i) text += states.IsEnabled(kManaged[i]) ? kLetters[i] : '.';
  return text;
}

class CommandStatesTest : public FrameFixture {
 protected:
  // All three program paths are set so that, by default, no managed command is off for lack of a
  // program; single cases clear one path to see its command turn off.
  void SetUp() override {
    parts.main.settings.VMwarePlayer = L"C:\\player.exe";
    parts.main.settings.secondExecute = L"C:\\second.exe";
    parts.main.settings.preferencesIni = L"C:\\preferences.ini";
  }
};

TEST_F(CommandStatesTest, FollowTheSelectedNodesPlaceInTheTree) {
  const struct {
    const char* what;
    const wchar_t* select;
    std::function<void(Settings*)> settings;
    const char* expected;
  } cases[] = {
      {"root with one child: only delete", L"base", nullptr, "D....."},
      {"middle node", L"middle", nullptr, "D....."},
      {"leaf with a sibling", L"leaf", nullptr, "D.RLST"},
      {"leaf that is its parent's only child", L"only", nullptr, "DMRLST"},
      {"no player: no run", L"leaf", [](Settings* s) { s->VMwarePlayer.clear(); }, "D..LST"},
      {"no second program: no second run", L"leaf", [](Settings* s) { s->secondExecute.clear(); },
       "D.RL.T"},
      {"no preferences.ini: no settings change", L"leaf",
       [](Settings* s) { s->preferencesIni.clear(); }, "D.RLS."},
      {"second run on a middle node when not limited to leaves", L"middle",
       [](Settings* s) { s->secondExecuteLeafNodeOnly = false; }, "D...S."},
      {"second run on the root when not limited to leaves", L"base",
       [](Settings* s) { s->secondExecuteLeafNodeOnly = false; }, "D...S."},
  };
  // The tree is loaded once; cases differ only in the selection and the settings.
  Load(test::SampleTree(L"C:\\vm"));
  // Taken after Load, so each case starts from the fixture's settings and not from the previous
  // case's edits.
  const Settings saved = parts.main.settings;
  for (const auto& c : cases) {
    parts.main.settings = saved;
    // A null function leaves the settings exactly as saved.
    if (c.settings) c.settings(&parts.main.settings);
    SelectTitle(c.select);
    // On failure the case's description is printed beside the two strings.
    EXPECT_EQ(StatesText(frame.UpdateCommandStates()), c.expected) << c.what;
  }
}

// A root with one child can be deleted into that child, a lone root acts like a leaf for
// everything but delete, and a root with two children allows none of the six.
TEST_F(CommandStatesTest, DeleteOnTheRootNeedsExactlyOneChild) {
  const struct {
    const char* what;
    int children;
    const char* expected;
  } cases[] = {
      {"alone", 0, "..RLST"},
      {"one child", 1, "D....."},
      {"two children", 2, "......"},
  };
  for (const auto& c : cases) {
    // Each case builds its own parts and frame, because each needs a root with a different number
    // of children.
    test::FrameParts own;
    test::RecordingFrame lone(own.main, own.tree, own.ui);
    own.main.settings.VMwarePlayer = L"p";
    own.main.settings.secondExecute = L"s";
    own.main.settings.preferencesIni = L"i";
    auto base = test::FrameNode(L"base", L"C:\\b");
    for (int i = 0; i < c.children; ++i) test::AddChild(*base, L"c" + std::to_wstring(i), L"C:\\c");
    own.Wire(lone);
    lone.Attach(base, L"", true);
    // ID_FILE_OPEN fills the tree window and selects the root, so the states read below are the
    // root's.
    lone.OnCommand(ID_FILE_OPEN, false);
    EXPECT_EQ(StatesText(lone.UpdateCommandStates()), c.expected) << c.what;
    lone.ReleaseTree();
  }
}

TEST_F(CommandStatesTest, AllManagedCommandsAreOffWithoutSelectionOrDocument) {
  // Without a document nothing can be selected.
  EXPECT_EQ(StatesText(frame.UpdateCommandStates()), "......");
  Load(test::SampleTree(L"C:\\vm"));
  // Selecting kNoItem clears the selection while the document stays loaded.
  ASSERT_TRUE(parts.tree.Select(kNoItem));
  EXPECT_EQ(StatesText(frame.UpdateCommandStates()), "......");
}

// Selecting middle turns every managed command but delete off, so these six staying enabled shows
// they are outside the managed set.
TEST_F(CommandStatesTest, CommandsOutsideTheManagedSixStayEnabled) {
  Load(test::SampleTree(L"C:\\vm"));
  SelectTitle(L"middle");
  const CommandStates states = frame.UpdateCommandStates();
  for (int id : {ID_NODE_CREATE_CHILD, ID_NODE_PROPERTY, ID_NODE_FOLDER_INFO, ID_NODE_COPY_PATH,
                 ID_NODE_INDEPENDENT_COPY, ID_NODE_MOVE_UP}) {
    EXPECT_TRUE(states.IsEnabled(id)) << id;
  }
}

// The settings are read afresh on every update: clearing the player path between two calls turns
// run off at the second one.
TEST_F(CommandStatesTest, ASettingChangedByADialogCountsAtOnce) {
  Load(test::SampleTree(L"C:\\vm"));
  SelectTitle(L"leaf");
  EXPECT_TRUE(frame.UpdateCommandStates().IsEnabled(ID_NODE_RUN));
  parts.main.settings.VMwarePlayer.clear();
  EXPECT_FALSE(frame.UpdateCommandStates().IsEnabled(ID_NODE_RUN));
}

}  // namespace
}  // namespace qvt
