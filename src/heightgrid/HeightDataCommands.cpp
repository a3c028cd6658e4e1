/*
 * Runs height-data import and export, choosing a reader or writer from the 1-based index of the
 * filter picked in the file dialog. Formats that need options ask for them through a dialog that
 * is kept between imports. A good result is committed to the project, which is then marked
 * changed, and every editor is refreshed. Export maps the index to a format and reports a failure
 * either as an error or as a plain message. InstallHeightDataCommands passes both routines to the
 * landscape window as its import and export handlers.
 */
#include "heightgrid/HeightDataCommands.h"

#include "heightgrid/Importdlg.h"
#include "heightgrid/PGMImport.h"
#include "heightgrid/bmpimport.h"
#include "heightgrid/data/HeightExport.h"
#include "heightgrid/data/HeightImport.h"
#include "heightgrid/Landscape.h"
#include "heightgrid/data/usgsdem.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "shell/DebugDlg.h"
#include "shell/Main.h"

#include <memory>

namespace {

// The dialog made once and kept, so the last entries are there at the next import; a temporary
// one only when nothing can own it (no main window and no parent).
template <class Form>
Form* DialogOf(QPointer<Form>& global, std::unique_ptr<Form>& temporary, QWidget* parent)
{
    // The main window is preferred as owner, and the caller's parent is used only when there is no
    // main window.
    QWidget* owner = MainForm ? static_cast<QWidget*>(MainForm) : parent;
    // QPointer clears itself when its owner deletes the dialog, so the next call builds a fresh
    // one instead of using a dangling pointer.
    if (!global && owner)
        global = new Form(owner);
    if (global)
        return global.data();
    // This dialog lives in the caller's unique_ptr and is destroyed when that case block ends, so
    // its entries are not kept.
    temporary = std::make_unique<Form>(parent);
    return temporary.get();
}

void Refresh()
{
    // Without a main window there are no editors to update, and the call does nothing.
    if (MainForm)
        MainForm->UpdateAllEditors();
}

} // namespace

bool RunHeightImport(int filterIndex, const std::string& fileName, TProject& project, QWidget* parent)
{
    TImportResult r;
    try {
        switch (filterIndex) {
        // Index 1 reads text straight into the grid and asks for no options.
        case 1:
            r = ImportText(fileName, project.Grid);
            break;
        case 2:
        case 4:
        case 5:
        case 6: {
            std::unique_ptr<TImportForm> temporary;
            TImportForm* form = DialogOf(ImportForm, temporary, parent);
            TImportOptions options;
            // The dialog's second argument is false only for the two USGS indices, 5 and 6.
            const bool usgs = filterIndex == 5 || filterIndex == 6;
            // A cancelled dialog returns false before any file is read, so the project is left as
            // it was.
            if (!RunImportDialog(*form, !usgs, options))
                return false;
            if (filterIndex == 2) {
                r = ImportXYZ(fileName, options, project.Grid);
            } else if (filterIndex == 4) {
                DebugLine(fileName);
                r = ImportNTF(fileName, options, project.Grid);
            } else {
                r = ReadUSGSDEM(fileName, options, project.Grid);
            }
            break;
        }
        case 3: {
            // A file that is not a picture is refused before its options are asked for.
            QImage picture;
            std::string refused;
            if (!LoadBMPPicture(fileName, picture, refused)) {
                ShowError(refused);
                return false;
            }
            std::unique_ptr<TBMPImportForm> temporary;
            TBMPImportForm* form = DialogOf(BMPImportForm, temporary, parent);
            TBMPImportOptions options;
            if (!RunBMPImportDialog(*form, options))
                return false;
            // The picture was loaded before the dialog ran, so only the options chosen there are
            // applied to it.
            r = ImportBMPPicture(picture, options);
            break;
        }
        case 7: {
            std::unique_ptr<TPGMImportForm> temporary;
            TPGMImportForm* form = DialogOf(PGMImportForm, temporary, parent);
            TPGMImportOptions options;
            if (!RunPGMImportDialog(*form, options))
                return false;
            r = ImportPGM(fileName, options);
            break;
        }
        case 8:
            r = ImportVistaDEM(fileName);
            break;
        // An unknown index, such as 0 when no filter matched, imports nothing.
        default:
            return false;
        }
        // The error is copied so that CommitHeightImport can replace it. If r.Ok is false, the
        // reader's own message stays, and an empty message shows nothing.
        std::string error = r.Error;
        if (r.Ok && CommitHeightImport(project, r.Grid, error)) {
            ProjectChanged();
            Refresh();
            return true;
        }
        if (!error.empty())
            ShowError(error);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return false;
}

bool RunHeightExport(int filterIndex, const std::string& fileName, const TProject& project)
{
    // The order follows the export filter list, so index 1 gives Text and index 3 gives
    // formats[2], which is BMP.
    static const TExportFormat formats[] = {TExportFormat::Text, TExportFormat::DXF, TExportFormat::BMP,
                                            TExportFormat::XYZ,  TExportFormat::PGM, TExportFormat::NTF,
                                            TExportFormat::Terragen, TExportFormat::Vistapro};
    // Keeps formats[filterIndex - 1] inside the eight-entry array.
    if (filterIndex < 1 || filterIndex > 8)
        return false;
    try {
        const TExportFormat format = formats[filterIndex - 1];
        // The warning comes before anything is written, and the export goes on.
        if (format == TExportFormat::Vistapro && (project.Grid.SpacingX != 30.0 || project.Grid.SpacingY != 30.0))
            ShowWarning(kMsgNotVistaCompatible);
        const TExportResult r = ExportHeightData(format, project, fileName);
        if (r.Ok)
            return true;
        // ErrorIcon decides whether a failure is shown as an error or as a plain message.
        if (r.ErrorIcon == TMsgIcon::Error)
            ShowError(r.Error);
        else
            ShowMessage(r.Error);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return false;
}

void InstallHeightDataCommands()
{
    // The window is passed as the dialogs' parent and supplies the project to work on.
    SetHeightDataHandlers(
        [](TFLandscape& window, int filterIndex, const std::string& fileName) {
            return RunHeightImport(filterIndex, fileName, window.Project(), &window);
        },
        [](TFLandscape& window, int filterIndex, const std::string& fileName) {
            return RunHeightExport(filterIndex, fileName, window.Project());
        });
}
