/*
 * Tests the script-driven animation run, in which RunAnimationScript reads a "[Path Data]" script
 * of FRAME-n lines, sets the camera for each frame and drives an IFrameRenderer to render and save
 * it under a name from FrameFileName. A fake renderer records the camera altitude at each render
 * and each save's name, and can abort, fail a render or fail a save at a chosen frame index; a
 * recording sink keeps the operation texts. The fixture installs its prompt and sink in SetUp and
 * restores the previous ones in TearDown, so each test's messages land only in its own recorders.
 * The dialog tests clear stored settings around each test and check TRunScriptDlg's starting
 * choices, its browse buttons and the single instance kept by EnsureRunScriptDlg.
 */
#include "render/script.h"

#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "shell/ShellFixture.h"
#include "support/TestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A renderer that records what it saw: the camera altitude at each render and each save's name.
class TFakeRenderer : public IFrameRenderer {
public:
    // Holds a reference, so the project must outlive the renderer; the camera is read at render
    // time, so it shows the position the run set just before RenderFrame.
    explicit TFakeRenderer(TProject& project) : project_(project) {}
    // Zero-based frame indices; -1 never matches, because indices start at 0.
    int abortAt = -1, failRenderAt = -1, failSaveAt = -1;
    std::vector<float> altitudes;
    std::vector<std::string> saves;

    bool RenderFrame() override
    {
        // The frame index is the number of renders so far: the third call sees two recorded
        // altitudes and is frame 2.
        const int frame = static_cast<int>(altitudes.size());
        altitudes.push_back(project_.Camera.Eye.Y);
        // Reset on every render, so only the frame whose index equals abortAt reports an abort.
        aborted_ = frame == abortAt;
        // The altitude is recorded before the failure is decided, so a failed render still appears
        // in altitudes, as the "failed render is not saved" case expects with {10, 11}.
        return frame != failRenderAt;
    }
    bool SaveFrame(const std::string& fileName) override
    {
        saves.push_back(fileName);
        // After the push, this save's index is size - 1; a failing save's name is still recorded.
        return static_cast<int>(saves.size()) - 1 != failSaveAt;
    }
    bool FrameAborted() const override { return aborted_; }

private:
    TProject& project_;
    bool aborted_ = false;
};

// Only operation texts are kept; the other calls do nothing, so a run proceeds with no visible
// progress.
class TRecordingSink : public IStatusSink {
public:
    std::vector<std::string> operations;
    void SetOperationText(const std::string& text) override { operations.push_back(text); }
    void SetStepText(const std::string&) override {}
    void SetProgress(int) override {}
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}
};

// FRAME-n with the eye at altitude 10 + n.
std::string FrameLine(int n) { return "FRAME-" + std::to_string(n) + "=100:" + std::to_string(10 + n) + ":200:0:40:0:0:0:0\n"; }

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run needs a project with a grid before it can move the camera, and ASSERT_TRUE stops
        // the test if none can be made.
        ASSERT_TRUE(project.NewGrid(8, 8, 30.0, 30.0));
        previousPrompt_ = SetPrompt(&prompt);
        previousSink_ = SetStatusSink(&sink);
        // Creates the output folder so the folder check passes; the script file exists only once
        // WriteScript writes it.
        std::filesystem::create_directory(dir.path() / "out");
        choice.ScriptFile = dir.file("path.srp");
        choice.Directory = dir.file("out");
    }
    void TearDown() override
    {
        // Restored in the reverse order of installation.
        SetStatusSink(previousSink_);
        SetPrompt(previousPrompt_);
    }
    // Prepends the section header so cases hold only FRAME lines; each call overwrites the same
    // file, so one path serves every case.
    void WriteScript(const std::string& body) { qxtest::WriteFileText(choice.ScriptFile, "[Path Data]\n" + body); }

    TProject project;
    shelltest::TRecordingPrompt prompt;
    TRecordingSink sink;
    qxtest::TempDir dir;
    TScriptChoice choice;

private:
    IPrompt* previousPrompt_ = nullptr;
    IStatusSink* previousSink_ = nullptr;
};

// Folder and prefix are joined by exactly one forward slash, with backslashes turned into slashes
// and a trailing separator not doubled; the frame number is unpadded. For example, "out\\" with
// "frame" and 3 gives "out/frame3.bmp", and "/" gives "/frame2.bmp".
TEST(FrameFileNameTest, OneSeparatorBetweenFolderAndPrefix)
{
    struct Case {
        std::string folder, prefix;
        int frame;
        std::string expected;
    };
    const Case cases[] = {
        {"out", "frame", 12, "out/frame12.bmp"},
        {"out", "frame", 0, "out/frame0.bmp"},
        {"out/", "shot", 10, "out/shot10.bmp"},
        {"out\\", "frame", 3, "out/frame3.bmp"},
        {"renders\\day\\", "frame", 1, "renders/day/frame1.bmp"},
        {"/", "frame", 2, "/frame2.bmp"},
    };
    for (const Case& c : cases) {
        TScriptChoice choice;
        choice.Directory = c.folder;
        choice.Prefix = c.prefix;
        EXPECT_EQ(FrameFileName(choice, c.frame), c.expected) << c.folder;
    }
}

TEST_F(RunScriptTest, HowARunEnds)
{
    struct Case {
        const char* name;
        std::string script;
        int abortAt, failRenderAt, failSaveAt;
        TScriptEnd end;
        std::vector<float> renders; // camera altitude at each render
        int saved;
        bool boxShown; // the loop itself showed a message
    };
    // Altitudes 10, 11 and 12 for frames 0 to 2.
    const std::string three = FrameLine(0) + FrameLine(1) + FrameLine(2);
    const Case cases[] = {
        {"to the end", three, -1, -1, -1, TScriptEnd::Finished, {10, 11, 12}, 3, false},
        {"aborted frame is saved, no further frame", three, 1, -1, -1, TScriptEnd::Aborted, {10, 11}, 2, false},
        {"failed render is not saved", three, -1, 1, -1, TScriptEnd::RenderFailed, {10, 11}, 1, false},
        {"failed save stops the run", three, -1, -1, 1, TScriptEnd::SaveFailed, {10, 11}, 1, false},
        {"unreadable frame stops the run", FrameLine(0) + "FRAME-1=100:x:200:0:40:0:0:0:0\n" + FrameLine(2), -1, -1, -1,
         TScriptEnd::BadFrame, {10}, 1, true},
        {"stops at the first gap", FrameLine(0) + FrameLine(1) + FrameLine(3), -1, -1, -1, TScriptEnd::Finished, {10, 11}, 2,
         false},
        {"no frame 0", FrameLine(1) + FrameLine(2), -1, -1, -1, TScriptEnd::NoScript, {}, 0, true},
        {"frame 0 with eight fields", "FRAME-0=100:10:200:0:40:0:0:0\n", -1, -1, -1, TScriptEnd::NoScript, {}, 0, true},
    };
    // Per case: an abort at frame 1 still saves that frame, while a failed save at 1 leaves two
    // renders and one save. An unreadable frame 1 ends after frame 0 with a message box. A missing
    // FRAME-2 ends the run normally, so FRAME-3 is never read. A missing frame 0, or one with
    // eight fields, renders nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript(c.script);
        prompt.messages.clear();
        sink.operations.clear();
        // A fresh renderer per case, so its counters and abort flag start clean.
        TFakeRenderer renderer(project);
        renderer.abortAt = c.abortAt;
        renderer.failRenderAt = c.failRenderAt;
        renderer.failSaveAt = c.failSaveAt;

        const TScriptRun run = RunAnimationScript(project, choice, renderer);

        EXPECT_EQ(run.End, c.end);
        EXPECT_EQ(renderer.altitudes, c.renders);
        EXPECT_EQ(run.FramesSaved, c.saved);
        // The fixture leaves Prefix at its default, so names follow out/frame<i>.bmp.
        for (size_t i = 0; i < renderer.saves.size(); ++i)
            EXPECT_EQ(renderer.saves[i], dir.file("out") + "/frame" + std::to_string(i) + ".bmp");
        EXPECT_EQ(prompt.messages.size(), c.boxShown ? 1u : 0u);
        // Finished and Aborted count as normal ends; every other end must carry a message.
        const bool normal = c.end == TScriptEnd::Finished || c.end == TScriptEnd::Aborted;
        // Only an abnormal end says anything, and it says it in the status text.
        EXPECT_EQ(run.Message.empty(), normal);
        EXPECT_EQ(sink.operations.empty(), normal);
        if (!normal) {
            // The last status text shown is the run's message.
            EXPECT_EQ(sink.operations.back(), run.Message);
        }
    }
}

// The script is read once, when the run starts: what happens to the file afterwards (rewritten
// with other frames, cut short, deleted) changes none of the frames rendered, nor their number.
TEST_F(RunScriptTest, TheScriptIsReadOnceAtTheStartOfARun)
{
    struct Case {
        const char* name;
        std::string replacement; // written over the script while frame 0 renders; "" deletes it
    };
    const Case cases[] = {
        {"rewritten with other altitudes", "[Path Data]\nFRAME-0=100:50:200:0:40:0:0:0:0\nFRAME-1=100:51:200:0:40:0:0:0:0\n"
                                           "FRAME-2=100:52:200:0:40:0:0:0:0\nFRAME-3=100:53:200:0:40:0:0:0:0\n"},
        {"cut to its first frame", "[Path Data]\n" + FrameLine(0)},
        {"deleted", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript(FrameLine(0) + FrameLine(1) + FrameLine(2));
        // Changes the script file just before the first render, after the run has started.
        class TRewritingRenderer : public TFakeRenderer {
        public:
            TRewritingRenderer(TProject& project, std::string file, std::string text)
                : TFakeRenderer(project), file_(std::move(file)), text_(std::move(text))
            {
            }
            bool RenderFrame() override
            {
                // Altitudes are empty only on the first call, so the file changes once.
                if (altitudes.empty()) {
                    if (text_.empty())
                        std::filesystem::remove(file_);
                    else
                        qxtest::WriteFileText(file_, text_);
                }
                return TFakeRenderer::RenderFrame();
            }

        private:
            std::string file_, text_;
        } renderer(project, choice.ScriptFile, c.replacement);
        const TScriptRun run = RunAnimationScript(project, choice, renderer);
        EXPECT_EQ(run.End, TScriptEnd::Finished);
        // The original altitudes, not 50 to 53, and all three frames, even when the file was cut
        // or deleted.
        EXPECT_EQ(renderer.altitudes, (std::vector<float>{10, 11, 12}));
        EXPECT_EQ(run.FramesSaved, 3);
    }
}

TEST_F(RunScriptTest, NothingRendersWithoutScriptOrFolder)
{
    WriteScript(FrameLine(0));
    struct Case {
        std::string script, folder;
        TScriptEnd end;
    };
    // A usable script with a missing or empty folder ends in NoFolder; a missing or empty script
    // path with a usable folder ends in NoScript.
    const Case cases[] = {
        {choice.ScriptFile, dir.file("missing"), TScriptEnd::NoFolder},
        {choice.ScriptFile, "", TScriptEnd::NoFolder},
        {dir.file("nothing.srp"), dir.file("out"), TScriptEnd::NoScript},
        {"", dir.file("out"), TScriptEnd::NoScript},
    };
    for (const Case& c : cases) {
        prompt.messages.clear();
        TScriptChoice wrong = choice;
        wrong.ScriptFile = c.script;
        wrong.Directory = c.folder;
        TFakeRenderer renderer(project);
        const TScriptRun run = RunAnimationScript(project, wrong, renderer);
        EXPECT_EQ(run.End, c.end) << c.script << " " << c.folder;
        EXPECT_TRUE(renderer.altitudes.empty());
        // Exactly one message box, whose text is the run's message.
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0].text, run.Message);
    }
}

TEST_F(RunScriptTest, FolderWithTrailingBackslashIsAccepted)
{
    WriteScript(FrameLine(0));
    // The trailing backslash is dropped in the saved name, leaving one forward slash.
    choice.Directory = dir.file("out") + "\\";
    TFakeRenderer renderer(project);
    const TScriptRun run = RunAnimationScript(project, choice, renderer);
    EXPECT_EQ(run.End, TScriptEnd::Finished);
    ASSERT_EQ(renderer.saves.size(), 1u);
    EXPECT_EQ(renderer.saves[0], dir.file("out") + "/frame0.bmp");
}

// ---- Dialog ---------------------------------------------------------------------------------------

class RunScriptDialogTest : public RunScriptTest {
protected:
    void SetUp() override
    {
        // Cleared before the base SetUp so the dialog reads no choices stored by an earlier test,
        // and cleared again afterwards.
        shelltest::ClearSettings();
        RunScriptTest::SetUp();
    }
    void TearDown() override
    {
        RunScriptTest::TearDown();
        shelltest::ClearSettings();
    }
};

TEST_F(RunScriptDialogTest, StartsFromTheStoredChoices)
{
    {
        // Built in an inner scope so it is destroyed before settings are written. It defaults to
        // empty paths and prefix "frame", and the script edit is read-only, so the file comes from
        // browsing.
        TRunScriptDlg dialog;
        EXPECT_EQ(dialog.Choice().ScriptFile, "");
        EXPECT_EQ(dialog.Choice().Directory, "");
        EXPECT_EQ(dialog.Choice().Prefix, "frame");
        EXPECT_TRUE(dialog.ScriptSourceEdit->isReadOnly());
    }
    TWinRegistry settings(QuarlexBaseKey);
    settings.WriteString("script", "sourcefile", "/anim/fly.srp");
    settings.WriteString("script", "dir", "/anim/out");
    settings.WriteString("script", "prefix", "fly");
    // Reads the "script" section's sourcefile, dir and prefix keys when constructed.
    TRunScriptDlg dialog;
    EXPECT_EQ(dialog.Choice().ScriptFile, "/anim/fly.srp");
    EXPECT_EQ(dialog.Choice().Directory, "/anim/out");
    EXPECT_EQ(dialog.Choice().Prefix, "fly");
}

TEST_F(RunScriptDialogTest, BrowseButtonsFillTheEditsOnlyWhenSomethingIsChosen)
{
    TRunScriptDlg dialog;
    dialog.DirectoryEdit->setText("/start");
    // Each browse takes the next queued answer; an empty string stands for a cancelled dialog and
    // leaves the edit unchanged.
    prompt.openNames = {"/anim/a.srp", ""};
    prompt.folders = {"/anim/out", ""};
    dialog.FileButtonClick();
    dialog.DirButtonClick();
    EXPECT_EQ(dialog.Choice().ScriptFile, "/anim/a.srp");
    EXPECT_EQ(dialog.Choice().Directory, "/anim/out");
    dialog.FileButtonClick(); // cancelled
    dialog.DirButtonClick();  // cancelled
    EXPECT_EQ(dialog.Choice().ScriptFile, "/anim/a.srp");
    EXPECT_EQ(dialog.Choice().Directory, "/anim/out");
    // The folder browser starts at the folder shown.
    EXPECT_EQ(prompt.folderStarts, (std::vector<std::string>{"/start", "/anim/out"}));
}

// EnsureRunScriptDlg returns the same dialog while it exists, so edits persist between calls;
// deleting what RunScriptDlg holds makes the next call build a fresh dialog with the default
// prefix.
TEST_F(RunScriptDialogTest, OneDialogKeepsTheLastChoices)
{
    TRunScriptDlg& first = EnsureRunScriptDlg();
    first.PrefixEdit->setText("take");
    EXPECT_EQ(&EnsureRunScriptDlg(), &first);
    EXPECT_EQ(EnsureRunScriptDlg().Choice().Prefix, "take");
    delete RunScriptDlg.data();
    EXPECT_EQ(EnsureRunScriptDlg().Choice().Prefix, "frame");
    // Deletes the second dialog so none outlives the test.
    delete RunScriptDlg.data();
}

} // namespace
