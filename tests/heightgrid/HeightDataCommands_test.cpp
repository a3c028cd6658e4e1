/*
 * Drives RunHeightImport and RunHeightExport, the commands that read or write a height file picked
 * by a filter number, show that importer's option dialog modally, and commit into a TProject only
 * after OK and a good read. TRecordingPrompt records each message the commands show, and
 * TPromptScope installs it for one test and puts the previous prompt back. The commands block
 * inside the modal dialog, so AnswerDialog or FillDialog must be called before them: each queues a
 * zero-delay timer that fires inside the dialog's event loop and answers it. Refusals are checked
 * by the one recorded message and by the project staying as NewProject built it.
 */
#include "heightgrid/HeightDataCommands.h"
#include "heightgrid/Importdlg.h"
#include "heightgrid/USGSDEMFixture.h"
#include "heightgrid/data/HeightImport.h"
#include "heightgrid/data/usgsdem.h"
#include "heightgrid/PGMImport.h"
#include "heightgrid/bmpimport.h"
#include "platform/ProcessMemory.h"
#include "controls/FloatEdit.h"

#include "project/Messages.h"
#include "project/Project.h"
#include "project/projectio.h"
#include "support/SmallPictures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Stands in for the user: messages are kept with their icon, each question gets the first answer
// offered, and the file, folder and colour choosers return nothing.
class TRecordingPrompt : public IPrompt {
public:
    std::vector<std::pair<std::string, TMsgIcon>> Shown;
    void ShowMessage(const std::string& text, TMsgIcon icon) override { Shown.emplace_back(text, icon); }
    TAnswer Ask(const std::string&, const std::vector<TAnswer>& b, TMsgIcon) override { return b.front(); }
    std::string OpenFileName(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::string SaveFileName(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
    bool ChooseColor(int&) override { return false; }
};

// SetPrompt returns the prompt it replaces; the destructor installs that one again, so the
// recorder is removed when the scope ends.
struct TPromptScope {
    TRecordingPrompt prompt;
    IPrompt* old;
    TPromptScope() : old(SetPrompt(&prompt)) {}
    ~TPromptScope() { SetPrompt(old); }
};

// A 258 x 258 grid with one cell at 100 and the maximum at 100; tests check that size and that
// cell to see whether a command touched the project.
std::unique_ptr<TProject> NewProject()
{
    auto p = std::make_unique<TProject>();
    p->NewGrid(258, 258, 30.0, 30.0);
    p->Grid.Cells[127][127].Height = 100.0;
    p->Grid.MaxHeight = 100.0;
    return p;
}

// Answers the next modal dialog with OK or Cancel.
void AnswerDialog(bool ok)
{
    // A zero timer fires only once an event loop runs, here the modal dialog's own; if no modal
    // dialog is active by then, nothing is answered.
    QTimer::singleShot(0, [ok] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            ok ? d->accept() : d->reject();
    });
}

// Runs `fill` on the next modal dialog, then presses OK.
void FillDialog(std::function<void(QDialog&)> fill)
{
    // fill is copied into the lambda, so it lives until the timer fires; OK is pressed only after
    // fill has set the fields.
    QTimer::singleShot(0, [fill] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            fill(*d);
            d->accept();
        }
    });
}

} // namespace

TEST(HeightDataCommands, OptionDialogsKeepTheLastEntriesForTheNextImport)
{
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("a.xyz"), "m,0,0,30,30,30,30,noattr\r\n\r\n0\r\n0,0,12\r\n");
    qxtest::WriteFileText(dir.file("a.pgm"), "P2\n2 2\n255\n1 2\n3 4\n");
    // A one-colour 3 x 2 picture saved as BMP gives the BMP import something it can read.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 40));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("a.bmp")), "BMP"));
    TPromptScope prompts;
    QWidget owner;
    struct TCase {
        int filter;
        const char* file;
        std::function<void(QDialog&)> enter; // the first import's entries
        std::function<void(QDialog&)> check; // seen again by the second import
    };
    // Filters 2, 3 and 7 open the XYZ, BMP and PGM option dialogs, as the casts in each case
    // require; a dialog of another type would make dynamic_cast throw std::bad_cast.
    const TCase cases[] = {
        {2, "a.xyz",
         [](QDialog& d) {
             auto& f = dynamic_cast<TImportForm&>(d);
             f.XOffsetSpin->setValue(0);
             f.YOffsetSpin->setValue(0);
             f.DefaultSpin->setValue(17);
         },
         [](QDialog& d) { EXPECT_EQ(dynamic_cast<TImportForm&>(d).DefaultSpin->value(), 17); }},
        {3, "a.bmp",
         [](QDialog& d) {
             auto& f = dynamic_cast<TBMPImportForm&>(d);
             f.BGRRadio->setChecked(true);
             f.MaxHeightEdit->setValue(2345);
             f.XGridSpacingEdit->SetValue(12.5);
         },
         [](QDialog& d) {
             auto& f = dynamic_cast<TBMPImportForm&>(d);
             EXPECT_TRUE(f.BGRRadio->isChecked());
             EXPECT_EQ(f.MaxHeightEdit->value(), 2345);
             EXPECT_EQ(f.XGridSpacingEdit->Value(), 12.5);
         }},
        {7, "a.pgm", [](QDialog& d) { dynamic_cast<TPGMImportForm&>(d).XSpacingMaskEdit->SetValue(44.5); },
         [](QDialog& d) { EXPECT_EQ(dynamic_cast<TPGMImportForm&>(d).XSpacingMaskEdit->Value(), 44.5); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh project per case keeps one file type's import from affecting the next.
        auto p = NewProject();
        FillDialog(c.enter);
        EXPECT_TRUE(RunHeightImport(c.filter, dir.file(c.file), *p, &owner));
        bool seen = false;
        // seen proves the second dialog opened at all, since check is reached only through it.
        FillDialog([&](QDialog& d) {
            seen = true;
            c.check(d);
        });
        EXPECT_TRUE(RunHeightImport(c.filter, dir.file(c.file), *p, &owner));
        EXPECT_TRUE(seen);
    }
    // None of the three file types made a message appear.
    EXPECT_TRUE(prompts.prompt.Shown.empty());
}

TEST(HeightDataCommands, AFileThatIsNoPictureIsRefusedBeforeTheBMPOptionsAreAsked)
{
    qxtest::TempDir dir;
    // Plain text under a .bmp name, so the import has to judge the content.
    qxtest::WriteFileText(dir.file("x.bmp"), "no picture at all\n");
    TPromptScope prompts;
    auto p = NewProject();
    bool asked = false;
    FillDialog([&](QDialog&) { asked = true; });
    EXPECT_FALSE(RunHeightImport(3, dir.file("x.bmp"), *p));
    // Runs the timer FillDialog queued: with no dialog it finds no modal widget and does nothing,
    // and it cannot fire later inside another test's dialog.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
    ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
    EXPECT_EQ(prompts.prompt.Shown[0].first, "Cannot read file");
    EXPECT_EQ(p->Grid.SizeX, 258);
    EXPECT_EQ(p->Grid.Cells[127][127].Height, 100.0);
}

TEST(HeightDataCommands, APictureOfMoreCellsThanAGridMayHaveIsRefusedFromItsHeadersBeforeItsOptionsAreAsked)
{
    // Files of a few hundred bytes that claim pictures of 8192 x 8192 or 65500 x 1024 pixels, some
    // of which would take far more again to be decoded: each is refused with the message of a
    // grid that cannot be made, before the options are asked, and the project stays as it was.
    using qxtest::SmallGif;
    using qxtest::SmallJpeg;
    struct Case {
        const char* name;
        qxtest::TPictureBytes bytes;
    };
    const Case cases[] = {
        {"progressive CMYK JPEG", SmallJpeg(8192, 8192, {0x11, 0x11, 0x11, 0x11}, true)},
        {"progressive RGB JPEG", SmallJpeg(8192, 8192, {0x11, 0x11, 0x11}, true)},
        {"baseline JPEG", SmallJpeg(8192, 8192, {0x22, 0x11, 0x11}, false)},
        {"GIF restoring its frame", SmallGif(8192, 8192, {{0, 0, 8192, 8192, 3}})},
        {"wide GIF", SmallGif(65500, 1024, {{0, 0, 65500, 1024, -1}})},
    };
    qxtest::TempDir dir;
    TPromptScope prompts;
    auto p = NewProject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file stays under 1 KiB, so a refusal has to come from the size its header claims.
        ASSERT_LT(c.bytes.size(), 1024u);
        const std::string file = dir.file("claims.bmp");
        qxtest::WriteFileBytes(file, c.bytes);
        // Shown is cleared per case so the count below holds only this case's message.
        prompts.prompt.Shown.clear();
        bool asked = false;
        FillDialog([&](QDialog&) { asked = true; });
        EXPECT_FALSE(RunHeightImport(3, file, *p));
        QCoreApplication::processEvents();
        EXPECT_FALSE(asked);
        ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
        EXPECT_EQ(prompts.prompt.Shown[0].first, kMsgCreateMapFailed);
        EXPECT_EQ(p->Grid.SizeX, 258);
        EXPECT_EQ(p->Grid.Cells[127][127].Height, 100.0);
        // The importer of bytes says the same.
        const TImportResult r =
            ImportBMPData(std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()), {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, kMsgCreateMapFailed);
    }
}

TEST(HeightDataCommands, AnXYZFileWhoseHeightsOrSpacingOverflowIsRefusedWithTheProjectUnchanged)
{
    // A height of 1.7E308 in a unit of ten, and a spacing of 1E308 over three columns: neither is
    // imported, so no project holds what it could not be saved with.
    struct Case {
        const char* file;
        const char* what;
    };
    const Case cases[] = {
        {"U 0,0,20,20,10,10,N\nfree text\n0\n0,0,1.7E308\n10,10,5\n", "the height on line 4 (times 10 for unit U)"},
        {"M 0,0,1.7E308,10,1E308,10,N\nfree\n0\n0,0,5\n", "the map width (3 columns)"},
    };
    qxtest::TempDir dir;
    TPromptScope prompts;
    auto p = NewProject();
    std::vector<uint8_t> before;
    WriteProject(*p, before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::WriteFileText(dir.file("overflow.xyz"), c.file);
        prompts.prompt.Shown.clear();
        // The options dialog is accepted, so the refusal comes from the values read, not from
        // Cancel.
        AnswerDialog(true);
        EXPECT_FALSE(RunHeightImport(2, dir.file("overflow.xyz"), *p));
        ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
        EXPECT_EQ(prompts.prompt.Shown[0].first, "E0049 Height data not imported: " + std::string(c.what) +
                                                     " is not a finite number.  The open project is unchanged");
        EXPECT_EQ(prompts.prompt.Shown[0].second, TMsgIcon::Error);
        std::vector<uint8_t> after;
        WriteProject(*p, after);
        EXPECT_EQ(after, before);
    }
}

TEST(HeightDataCommands, A50BytePNGWhoseChunkClaimsGigabytesIsRefusedWithoutTakingThem)
{
    // The signature, the header of a 1 x 1 RGB picture, then a chunk that claims 2 GiB - 1 bytes
    // and nine bytes of it. The file is named .bmp: the import decodes by content.
    const std::string head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde"
                           "\x7f\xff\xff\xff",
                           37);
    qxtest::TempDir dir;
    TPromptScope prompts;
    auto p = NewProject();
    bool asked = false;
    // Peak memory is reset once before the four files, so the one reading after the loop covers
    // them all.
    ResetPeakMemory();
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
        SCOPED_TRACE(type);
        const std::string file = dir.file(std::string(type) + ".bmp");
        // 37 bytes of head, the four-letter chunk type and nine bytes of chunk data give the 50
        // bytes checked next.
        qxtest::WriteFileText(file, head + type + std::string("key\0value", 9));
        ASSERT_EQ(qxtest::ReadFileText(file).size(), 50u);
        prompts.prompt.Shown.clear();
        // asked is shared by all four cases and checked once after the loop; a dialog for any of
        // them would set it.
        FillDialog([&](QDialog&) { asked = true; });
        EXPECT_FALSE(RunHeightImport(3, file, *p));
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
        EXPECT_EQ(prompts.prompt.Shown[0].first, "Cannot read file");
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(p->Grid.SizeX, 258);
    EXPECT_EQ(p->Grid.Cells[127][127].Height, 100.0);
    const double peak = PeakMemoryMiB();
    // Staying under 200 MiB shows no buffer of the claimed chunk length was taken.
    EXPECT_LT(peak, 200.0);
    // RecordProperty adds the measured peak to this test's entry in Google Test's XML report.
    RecordProperty("PeakMemoryMiB", std::to_string(peak));
}

TEST(HeightDataCommands, ImportCommitsOnlyAfterOKAndSuccess)
{
    qxtest::TempDir dir;
    qxtest::WriteFileText(dir.file("a.xyz"), "m,0,0,30,30,30,30,noattr\r\n\r\n0\r\n0,0,12\r\n");
    TPromptScope prompts;
    auto p = NewProject();

    // Cancel makes the command return false with the grid still 258 wide and no message shown.
    AnswerDialog(false);
    EXPECT_FALSE(RunHeightImport(2, dir.file("a.xyz"), *p));
    EXPECT_EQ(p->Grid.SizeX, 258);
    EXPECT_TRUE(prompts.prompt.Shown.empty());

    AnswerDialog(true);
    EXPECT_TRUE(RunHeightImport(2, dir.file("a.xyz"), *p));
    // The header's extents of 30 at spacing 30 give 2 x 2; the point at (0,0) is on the bottom
    // row, which is row 1 since rows count from the top.
    EXPECT_EQ(p->Grid.SizeX, 2);
    EXPECT_EQ(p->Grid.Cells[0][1].Height, 12.0);

    // A binary P5 file, which this PGM import refuses even after OK.
    qxtest::WriteFileText(dir.file("bad.pgm"), "P5\n1 1\n255\n\x01");
    auto q = NewProject();
    AnswerDialog(true);
    EXPECT_FALSE(RunHeightImport(7, dir.file("bad.pgm"), *q));
    ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
    EXPECT_EQ(prompts.prompt.Shown[0].first, "E0055 Invalid map size parameters - PGM file format may be incorrect");
    EXPECT_EQ(prompts.prompt.Shown[0].second, TMsgIcon::Error);
    EXPECT_EQ(q->Grid.Cells[127][127].Height, 100.0);
}

TEST(HeightDataCommands, AUSGSDEMWithNothingToStoreLeavesTheProjectAlone)
{
    qxtest::TempDir dir;
    usgsfixture::TDEMLayout dem;
    // Four profiles of 257 void samples each, so the file holds no height to store.
    dem.profiles.assign(4, std::vector<long>(257, kUSGSVoid));
    qxtest::WriteFileText(dir.file("voids.dem"), usgsfixture::MakeDEM(dem));
    TPromptScope prompts;
    auto p = NewProject();
    AnswerDialog(true);
    EXPECT_FALSE(RunHeightImport(5, dir.file("voids.dem"), *p));
    ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
    // rfind from position 0 matches only at the start, so the message must begin with
    // kMsgInvalidUSGS and may carry more after it.
    EXPECT_EQ(prompts.prompt.Shown[0].first.rfind(kMsgInvalidUSGS, 0), 0u) << prompts.prompt.Shown[0].first;
    EXPECT_EQ(prompts.prompt.Shown[0].second, TMsgIcon::Error);
    EXPECT_EQ(p->Grid.SizeX, 258);
    EXPECT_EQ(p->Grid.SizeY, 258);
    EXPECT_EQ(p->Grid.Cells[127][127].Height, 100.0);
    EXPECT_EQ(p->Grid.MaxHeight, 100.0);
}

TEST(HeightDataCommands, ExportShowsTheVistaproWarningAndWriteErrors)
{
    qxtest::TempDir dir;
    TPromptScope prompts;
    auto p = NewProject();
    // The grid is replaced by a 4 x 4 one of spacing 25 before the export.
    p->NewGrid(4, 4, 25.0, 25.0);
    // Filter 8 still writes the file and returns true; the parameters only bring a warning.
    EXPECT_TRUE(RunHeightExport(8, dir.file("a.dem"), *p));
    ASSERT_EQ(prompts.prompt.Shown.size(), 1u);
    EXPECT_EQ(prompts.prompt.Shown[0].first, "E0014 Warning: Map parameters are not Vistapro compatible");
    EXPECT_EQ(prompts.prompt.Shown[0].second, TMsgIcon::Warning);

    // A folder that does not exist makes the write fail; Shown still holds the warning, so the new
    // message is the second.
    EXPECT_FALSE(RunHeightExport(7, dir.file("no/such/dir/a.ter"), *p));
    ASSERT_EQ(prompts.prompt.Shown.size(), 2u);
    EXPECT_EQ(prompts.prompt.Shown[1].first, "E0126 Error writing to file");
    EXPECT_EQ(prompts.prompt.Shown[1].second, TMsgIcon::None); // a plain box
}
