/*
 * Runs an animation script frame by frame and provides the dialog that collects its inputs.
 * RunAnimationScript checks that the script file and the output folder exist, reads the script
 * once, then loops from frame 0: apply the frame to the project, render, save it under
 * FrameFileName, and repeat until a frame is missing, malformed, fails to render or save, or the
 * renderer reports an abort. Report records how the run ended and its message, and sets the status
 * text. TRunScriptDlg is built lazily by EnsureRunScriptDlg, fills its fields from the registry,
 * and Choice hands the edited texts to the run.
 */
#include "render/script.h"

#include "controls/PBFolderDialog.h"
#include "project/AnimationFrames.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The folder text with '/' separators and no trailing separator ("/" stays "/").
std::string NormalisedFolder(std::string folder)
{
    // Backslashes become '/' before the trailing loop runs, so "D:\out\\" ends as "D:/out"; the
    // size check keeps a lone "/" instead of emptying it.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsFolder(const std::string& folder)
{
    std::error_code error;
    // The error_code overload means a path that cannot be inspected counts as no folder rather
    // than throwing.
    return !folder.empty() && std::filesystem::is_directory(folder, error);
}

bool IsFile(const std::string& file)
{
    std::error_code error;
    // Same as IsFolder: an uninspectable path is simply not a file.
    return !file.empty() && std::filesystem::is_regular_file(file, error);
}

// Tells the user in the status text, and in a message box unless someone already did.
void Report(TScriptRun& run, TScriptEnd end, const std::string& text, bool alreadyShown)
{
    run.End = end;
    run.Message = text;
    StatusSink().SetOperationText(text);
    if (!alreadyShown)
        ShowError(text);
}

} // namespace

// Example: Directory "D:\out\", Prefix "frame", frame 7 gives "D:/out/frame7.bmp"; the number has
// no padding.
std::string FrameFileName(const TScriptChoice& choice, int frame)
{
    std::string folder = NormalisedFolder(choice.Directory);
    // The root folder is cleared so the join gives "/frame7.bmp" rather than "//frame7.bmp".
    if (folder == "/")
        folder.clear();
    return folder + "/" + choice.Prefix + std::to_string(frame) + ".bmp";
}

TScriptRun RunAnimationScript(TProject& project, const TScriptChoice& choice, IFrameRenderer& renderer)
{
    TScriptRun run;
    // Checked before anything is rendered: otherwise every frame would render only to fail its save.
    if (!IsFile(choice.ScriptFile)) {
        Report(run, TScriptEnd::NoScript, "Script file not found: " + choice.ScriptFile, false);
        return run;
    }
    // Checked in the same normalised form FrameFileName builds its paths from.
    if (!IsFolder(NormalisedFolder(choice.Directory))) {
        Report(run, TScriptEnd::NoFolder, "Output directory does not exist: " + choice.Directory, false);
        return run;
    }
    // The script is read once for the whole run: a long one would otherwise spend more time
    // reading itself again for every frame than some of its frames take to render. A file that
    // cannot be read reads as empty: it has no frame 0.
    TIniFile script;
    script.LoadFromFile(choice.ScriptFile);
    for (int frame = 0;; ++frame) {
        // Set before any exit, so LastFrame names the frame that stopped the run; on Finished it
        // is one past the last saved frame.
        run.LastFrame = frame;
        const TProject::TFrameResult loaded = ApplyAnimationFrame(script, frame, project);
        if (loaded == TProject::TFrameResult::Missing) {
            // A missing frame 0 means an empty or unreadable script and is reported as an error; a
            // missing later frame is the normal end.
            if (frame == 0)
                Report(run, TScriptEnd::NoScript, "Script file has no frame 0: " + choice.ScriptFile, false);
            else
                run.End = TScriptEnd::Finished;
            return run;
        }
        const std::string number = std::to_string(frame);
        if (loaded == TProject::TFrameResult::Malformed) {
            Report(run, TScriptEnd::BadFrame, "Script stopped: frame " + number + " of the script could not be read", false);
            return run;
        }
        if (!renderer.RenderFrame()) {
            // Render and save failures pass alreadyShown as true, so Report shows no message box
            // for them.
            Report(run, TScriptEnd::RenderFailed, "Script stopped: frame " + number + " failed to render", true);
            return run;
        }
        if (!renderer.SaveFrame(FrameFileName(choice, frame))) {
            Report(run, TScriptEnd::SaveFailed, "Script stopped: frame " + number + " could not be saved", true);
            return run;
        }
        ++run.FramesSaved;
        // The abort is checked only after the save, so the frame in progress is still saved and
        // counted.
        if (renderer.FrameAborted()) {
            run.End = TScriptEnd::Aborted;
            return run;
        }
    }
}

// ---- Dialog ------------------------------------------------------------------------------------

QPointer<TRunScriptDlg> RunScriptDlg;

TRunScriptDlg& EnsureRunScriptDlg(QWidget* owner)
{
    // QPointer becomes null once the dialog is deleted, so a new one is made then; owner is used
    // only when creating it.
    if (!RunScriptDlg)
        RunScriptDlg = new TRunScriptDlg(owner);
    return *RunScriptDlg;
}

TRunScriptDlg::TRunScriptDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Run Script"));
    // Modal, so the rest of the window waits while the dialog is open.
    setModal(true);
    ScriptSourceEdit = new QLineEdit(this);
    // Read-only: the script path changes only through the browse button.
    ScriptSourceEdit->setReadOnly(true);
    FileButton = new QPushButton(QStringLiteral("..."), this);
    PrefixEdit = new QLineEdit(this);
    DirectoryEdit = new QLineEdit(this);
    DirButton = new QPushButton(QStringLiteral("..."), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    OKBtn->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Script file"), this), 0, 0);
    grid->addWidget(ScriptSourceEdit, 0, 1);
    grid->addWidget(FileButton, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("File prefix"), this), 1, 0);
    grid->addWidget(PrefixEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Output directory"), this), 2, 0);
    grid->addWidget(DirectoryEdit, 2, 1);
    grid->addWidget(DirButton, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(FileButton, &QPushButton::clicked, this, [this] { FileButtonClick(); });
    connect(DirButton, &QPushButton::clicked, this, [this] { DirButtonClick(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last because it writes into the edits created above.
    FormCreate();
}

void TRunScriptDlg::FormCreate()
{
    const TWinRegistry settings(QuarlexBaseKey);
    ScriptSourceEdit->setText(QString::fromStdString(settings.ReadString("script", "sourcefile", "")));
    DirectoryEdit->setText(QString::fromStdString(settings.ReadString("script", "dir", "")));
    // The prefix defaults to "frame" when none was stored; the other two fields default to empty.
    PrefixEdit->setText(QString::fromStdString(settings.ReadString("script", "prefix", "frame")));
}

void TRunScriptDlg::FileButtonClick()
{
    // The current path seeds the file prompt; an empty answer, as from cancelling, leaves the
    // field unchanged.
    const std::string chosen = Prompt().OpenFileName("Run Script", ScriptFileFilter, ScriptSourceEdit->text().toStdString());
    if (!chosen.empty())
        ScriptSourceEdit->setText(QString::fromStdString(chosen));
}

void TRunScriptDlg::DirButtonClick()
{
    TPBFolderDialog browser(this);
    browser.SetFolder(DirectoryEdit->text());
    // The field changes only when the folder browser is accepted.
    if (browser.Execute())
        DirectoryEdit->setText(browser.Folder());
}

TScriptChoice TRunScriptDlg::Choice() const
{
    // Texts are copied as typed; RunAnimationScript and FrameFileName normalise the folder later.
    TScriptChoice choice;
    choice.ScriptFile = ScriptSourceEdit->text().toStdString();
    choice.Directory = DirectoryEdit->text().toStdString();
    choice.Prefix = PrefixEdit->text().toStdString();
    return choice;
}
