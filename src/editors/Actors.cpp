/*
 * Edits the project's plant types: the list on the left shows each plant type in use, and
 * selecting a row copies that type into the name, source file, colour and variability controls on
 * the right. User edits write straight back into the selected TActor, found again on each use
 * through the list's current row. The refreshing_ flag is raised whenever the code itself fills
 * controls, so the change signals those fills raise do not write back or mark the project changed.
 * Name changes and new types broadcast a limited redraw to the other forms. The helpers for folder
 * checks, the paths dialog and adding a type can also be used without the window.
 */
#include "editors/Actors.h"

#include "controls/EnhTrackBar.h"
#include "controls/Hemibtn.h"
#include "editors/EditorPattern.h"
#include "project/MathUtils.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/StrStuff.h"
#include "shell/Main.h"
#include "shell/PathDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// Set by the constructor. The destructor clears it only while it still points at that window, so a
// second editor's pointer is not wiped.
TFActors* FActors = nullptr;

namespace {

// Makes two folder spellings comparable: backslashes become '/', trailing slashes go (a lone "/"
// is kept) and letters are upper-cased, so "c:\Plants\" and "C:/PLANTS" both become "C:/PLANTS".
std::string NormalisedFolder(std::string folder)
{
    for (char& ch : folder)
        ch = ch == '\\' ? '/' : ch;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return QString::fromStdString(folder).toUpper().toStdString();
}

// Plant colours are stored without alpha, so the colour buttons get them back fully opaque.
TFloatColor WithAlpha(const TFloatRGB& c) { return TFloatColor{c.R, c.G, c.B, 1.0f}; }

// Drops the alpha of the converted colour to fit the plant type's RGB slots.
TFloatRGB RGBOf(uint32_t colour)
{
    const TFloatColor f = ColorRefToFloat(colour);
    return TFloatRGB{f.R, f.G, f.B};
}

// One RGB row for each of a new plant type's sixteen colour slots, in button order.
constexpr float DefaultPlantColours[16][3] = {
    {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}, {0.8f, 0.4f, 0.4f}, {0.8f, 0.8f, 0.4f},
    {0.4f, 0.8f, 0.4f}, {0.4f, 0.8f, 0.8f}, {0.4f, 0.4f, 0.8f}, {0.8f, 0.4f, 0.8f},
    {0.2f, 0.5f, 0.2f}, {0.2f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.5f},
    {0.6f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.7f, 0.7f}, {0.9f, 0.9f, 0.9f},
};

// Variability is stored as 0..1, so the bar's 0..100 range gives steps of 0.01.
TEnhTrackBar* VariabilityTrack(QWidget* parent)
{
    auto* t = new TEnhTrackBar(parent);
    t->setOrientation(Qt::Horizontal);
    t->setRange(0, 100);
    return t;
}

// The nearest position: the one whose field (position / 100) is the value shown, so a value of two
// decimals is shown as itself and touching the bar stores it unchanged.
int VariabilityPosition(double field) { return ClampedRound(field * 100.0, 0, 100); }

} // namespace

// Only the last separator splits folder from file, so a file in a subfolder of the project folder
// is refused. A path with no separator or ending in one is refused as well.
bool FileInProjectFolder(const std::string& chosen, const std::string& folder, std::string& bare)
{
    std::string path = chosen;
    for (char& ch : path)
        ch = ch == '\\' ? '/' : ch;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return false;
    // Both sides go through NormalisedFolder, so the chosen folder's trailing '/' and any
    // difference in case or slash style do not matter.
    if (NormalisedFolder(path.substr(0, slash + 1)) != NormalisedFolder(folder))
        return false;
    bare = path.substr(slash + 1);
    return true;
}

bool EditProjectPaths(TProject& project, QWidget* owner)
{
    // The shared dialog may not exist yet, so it is created before FPathDlg is used.
    CreateShellDialogs(owner);
    TFPathDlg& dialog = *FPathDlg;
    dialog.VegetationEdit->setText(QString::fromStdString(project.Actors.Directory));
    dialog.ModelsEdit->setText(QString::fromStdString(project.Models.Directory));
    dialog.OverlaysEdit->setText(QString::fromStdString(project.Overlays.Directory));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Each folder is shortened by CutShortString before it is stored. Nothing is written back when
    // the dialog is cancelled.
    project.Actors.Directory = CutShortString(dialog.VegetationEdit->text().toStdString());
    project.Models.Directory = CutShortString(dialog.ModelsEdit->text().toStdString());
    project.Overlays.Directory = CutShortString(dialog.OverlaysEdit->text().toStdString());
    return true;
}

size_t AddPlantType(TActorBlock& block)
{
    TActor a;
    // FreeID looks past IDs already in use. For example, with NextID 3 and items up to ID 4 the
    // new type gets 5, and NextID then becomes 6.
    a.ID = FreeID(block.NextID, block.Items);
    a.Name = "Unassigned";
    a.HueVariability = 0.2;
    a.BrightnessVariability = 0.2;
    for (int n = 0; n < 16; ++n)
        a.Colors[n] = TFloatRGB{DefaultPlantColours[n][0], DefaultPlantColours[n][1], DefaultPlantColours[n][2]};
    const int index = AppendInUse(block.Count, block.Items, a);
    block.NextID = a.ID + 1;
    return size_t(index);
}

// ---- The window ------------------------------------------------------------------------------------

TFActors::TFActors(QWidget* parent) : TFBaseForm(parent)
{
    setWindowTitle(QStringLiteral("Vegetation Editor"));
    auto* top = new QHBoxLayout(this);

    auto* plants = new QGroupBox(QStringLiteral("Plants"), this);
    auto* pl = new QVBoxLayout(plants);
    ActorListBox = new QListWidget(plants);
    pl->addWidget(ActorListBox);
    auto* buttons = new QHBoxLayout;
    NewButton = new QPushButton(QStringLiteral("New"), plants);
    DeleteButton = new QPushButton(QStringLiteral("Delete"), plants);
    // Plant types are never removed, so the Delete button is built but kept hidden.
    DeleteButton->setVisible(false);
    buttons->addWidget(NewButton);
    buttons->addWidget(DeleteButton);
    pl->addLayout(buttons);
    top->addWidget(plants);

    auto* props = new QGroupBox(QStringLiteral("Properties"), this);
    auto* g = new QGridLayout(props);
    ActorNameEdit = new QLineEdit(props);
    ActorNameEdit->setMaxLength(255);
    g->addWidget(new QLabel(QStringLiteral("Name"), props), 0, 0);
    g->addWidget(ActorNameEdit, 0, 1, 1, 2);

    auto* sources = new QGroupBox(QStringLiteral("Source Files"), props);
    auto* sg = new QGridLayout(sources);
    const char* labels[3] = {"Far", "Mid", "Near"};
    QLineEdit** edits[3] = {&FarActorSourceEdit, &MidActorSourceEdit, &NearActorSourceEdit};
    QPushButton** fileButtons[3] = {&FarFileButton, &MidFileButton, &NearFileButton};
    for (int i = 0; i < 3; ++i) {
        *edits[i] = new QLineEdit(sources);
        (*edits[i])->setReadOnly(true);
        *fileButtons[i] = new QPushButton(QStringLiteral("..."), sources);
        (*fileButtons[i])->setEnabled(false);
        sg->addWidget(new QLabel(QString::fromLatin1(labels[i]), sources), i, 0);
        sg->addWidget(*edits[i], i, 1);
        sg->addWidget(*fileButtons[i], i, 2);
        connect(*fileButtons[i], &QPushButton::clicked, this, [this, i] { RunEdit([this, i] { FileButtonClick(i); }); });
    }
    g->addWidget(sources, 1, 0, 1, 3);
    ActorPathButton = new QPushButton(QStringLiteral("Set Vegetation Directory"), props);
    g->addWidget(ActorPathButton, 2, 0, 1, 3);

    auto* colours = new QGroupBox(QStringLiteral("Colors"), props);
    auto* cg = new QGridLayout(colours);
    for (int n = 0; n < 16; ++n) {
        auto* b = new THemisphereButton(colours);
        // The names run from "Color00" to "Color15". ColorButtonClick reads the last two
        // characters of the name to find which slot was clicked.
        b->setObjectName(QStringLiteral("Color%1").arg(n, 2, 10, QLatin1Char('0')));
        b->setFixedSize(24, 24);
        Colors[size_t(n)] = b;
        // Eight buttons per row. Slot 11, for example, goes to row 1, column 3.
        cg->addWidget(b, n / 8, n % 8);
        connect(b, &THemisphereButton::OnClick, this, [this, b] { RunEdit([this, b] { ColorButtonClick(b); }); });
    }
    g->addWidget(colours, 3, 0, 1, 3);

    HueVariabilityTrack = VariabilityTrack(props);
    BrightnessVariabilityTrack = VariabilityTrack(props);
    g->addWidget(new QLabel(QStringLiteral("Hue variability"), props), 4, 0);
    g->addWidget(HueVariabilityTrack, 4, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Brightness Variability"), props), 5, 0);
    g->addWidget(BrightnessVariabilityTrack, 5, 1, 1, 2);
    SaveColorsButton = new QPushButton(QStringLiteral("Save Colors"), props);
    LoadColorsButton = new QPushButton(QStringLiteral("Load Colors"), props);
    g->addWidget(SaveColorsButton, 6, 1);
    g->addWidget(LoadColorsButton, 6, 2);
    top->addWidget(props);

    connect(ActorListBox, &QListWidget::currentRowChanged, this, [this] {
        // RefreshFromProject clears and reselects the list inside a refresh scope, then calls
        // ActorListBoxClick itself once the list is complete.
        if (!refreshing_)
            RunHandler([this] { ActorListBoxClick(); });
    });
    connect(NewButton, &QPushButton::clicked, this, [this] { RunEdit([this] { NewButtonClick(); }); });
    // textEdited is only emitted for typing, not for setText, so filling the controls never counts
    // as a change.
    connect(ActorNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (refreshing_)
            return;
        ProjectChanged();
        RunHandler([this, &text] {
            TActor* a = Selected();
            if (!a)
                return;
            a->Name = CutShortString(text.toStdString());
            // Keeps the list row's caption in step with the stored, possibly shortened, name.
            ActorListBox->item(ActorListBox->currentRow())->setText(QString::fromStdString(a->Name));
            SendForceLimitedRedraw();
        });
    });
    auto track = [this](TEnhTrackBar* bar, double TActor::*field) {
        connect(bar, &QSlider::valueChanged, this, [this, field](int position) {
            if (refreshing_)
                return;
            ProjectChanged();
            if (TActor* a = Selected())
                a->*field = position / 100.0;
        });
    };
    track(HueVariabilityTrack, &TActor::HueVariability);
    track(BrightnessVariabilityTrack, &TActor::BrightnessVariability);
    connect(ActorPathButton, &QPushButton::clicked, this, [this] { RunEdit([this] { ActorPathButtonClick(); }); });
    connect(SaveColorsButton, &QPushButton::clicked, this, [this] { RunHandler([this] { SaveColorsButtonClick(); }); });
    connect(LoadColorsButton, &QPushButton::clicked, this, [this] { RunEdit([this] { LoadColorsButtonClick(); }); });

    FActors = this;
}

TFActors::~TFActors()
{
    if (FActors == this)
        FActors = nullptr;
}

TActor* TFActors::Selected() const
{
    // Returns null when no project is loaded. It also returns null when the current row is -1 or
    // lies past the plant types in use.
    if (!ProjectVar() || !*ProjectVar())
        return nullptr;
    TProject& p = Project();
    const int row = ActorListBox->currentRow();
    if (row < 0 || row >= InUse(p.Actors.Count, p.Actors.Items))
        return nullptr;
    return &p.Actors.Items[size_t(row)];
}

void TFActors::SetFileButtonsEnabled(bool on)
{
    FarFileButton->setEnabled(on);
    MidFileButton->setEnabled(on);
    NearFileButton->setEnabled(on);
}

void TFActors::RefreshFromProject()
{
    TProject& p = Project();
    TBusyCursor busy;
    // The row is read before the list is cleared, because clearing resets it.
    const int row = ActorListBox->currentRow();
    {
        TRefreshScope scope(refreshing_);
        // The file buttons are enabled again only when a plant type exists, so they cannot open a
        // file dialog for nothing.
        SetFileButtonsEnabled(false);
        ActorListBox->clear();
        // The plant types in use: a new project's list holds one unused entry.
        for (int i = 0; i < InUse(p.Actors.Count, p.Actors.Items); ++i)
            ActorListBox->addItem(QString::fromStdString(p.Actors.Items[size_t(i)].Name));
        // The row shown before stays shown while the project still has it.
        if (row >= 0 && row < ActorListBox->count())
            ActorListBox->setCurrentRow(row);
    }
    if (InUse(p.Actors.Count, p.Actors.Items) > 0)
        SetFileButtonsEnabled(true);
    ActorListBoxClick();
}

void TFActors::ActorListBoxClick()
{
    // The scope keeps the name edit and the track bars from writing the values being shown back
    // into a plant type.
    TRefreshScope scope(refreshing_);
    const TActor* a = Selected();
    // Nothing selected: nothing of another plant type (or project) stays on show.
    const TActor none;
    const TActor& shown = a ? *a : none;
    ActorNameEdit->setText(QString::fromStdString(shown.Name));
    FarActorSourceEdit->setText(QString::fromStdString(shown.FarActorSource));
    MidActorSourceEdit->setText(QString::fromStdString(shown.MidActorSource));
    NearActorSourceEdit->setText(QString::fromStdString(shown.NearActorSource));
    HueVariabilityTrack->setValue(VariabilityPosition(shown.HueVariability));
    BrightnessVariabilityTrack->setValue(VariabilityPosition(shown.BrightnessVariability));
    for (int n = 0; n < 16; ++n)
        Colors[size_t(n)]->SetFaceColor(ColorRefToQColor(FaceColorRef(WithAlpha(shown.Colors[n]))));
}

void TFActors::NewButtonClick()
{
    TProject& p = Project();
    const size_t index = AddPlantType(p.Actors);
    {
        TRefreshScope scope(refreshing_);
        ActorListBox->addItem(QString::fromStdString(p.Actors.Items[index].Name));
    }
    SetFileButtonsEnabled(true);
    SendForceLimitedRedraw();
}

void TFActors::FileButtonClick(int which)
{
    TActor* a = Selected();
    if (!a || which < 0 || which > 2)
        return;
    TProject& p = Project();
    std::string TActor::*fields[3] = {&TActor::FarActorSource, &TActor::MidActorSource, &TActor::NearActorSource};
    QLineEdit* edits[3] = {FarActorSourceEdit, MidActorSourceEdit, NearActorSourceEdit};
    // The open dialog starts at the current file inside the plants folder.
    const std::string start = FileInDirectory(p.Actors.Directory, edits[which]->text().toStdString());
    const std::string chosen = Prompt().OpenFileName("Open", "LParser (*.ls)", start);
    if (chosen.empty())
        return;
    std::string bare;
    // Only a file lying directly in the plants folder is accepted, and only its bare name is kept.
    if (!FileInProjectFolder(chosen, p.Actors.Directory, bare)) {
        ShowError("E0102 File path does not match project's Actor Directory");
        return;
    }
    edits[which]->setText(QString::fromStdString(CutShortString(bare)));
    // The field takes the edit's text after CutShortString, so the stored name matches what the
    // box shows.
    a->*fields[which] = edits[which]->text().toStdString();
}

void TFActors::ActorPathButtonClick() { EditProjectPaths(Project(), this); }

void TFActors::ColorButtonClick(THemisphereButton* button)
{
    TActor* a = Selected();
    if (!a || !button)
        return;
    bool ok = false;
    // For example, "Color07" gives slot 7. A name that does not end in two digits, or a number
    // outside 0..15, is ignored.
    const int n = button->objectName().right(2).toInt(&ok);
    if (!ok || n < 0 || n > 15)
        return;
    uint32_t chosen = 0;
    // The picker starts from the button's current colour. If it is cancelled, neither the button
    // nor the plant type changes.
    if (!ChooseEditorColour(QColorToColorRef(button->FaceColor()), chosen))
        return;
    button->SetFaceColor(ColorRefToQColor(chosen));
    a->Colors[n] = RGBOf(chosen);
}

void TFActors::SaveColorsButtonClick()
{
    const TActor* a = Selected();
    if (!a)
        return;
    const std::string fileName = Prompt().SaveFileName("Save Colors", "Colors (*.ini)", Project().Actors.Directory);
    if (fileName.empty())
        return;
    std::string target = fileName;
    // A name without an extension gets ".ini", so "greens" is saved as "greens.ini", while
    // "greens.txt" is kept as typed.
    if (QFileInfo(QString::fromStdString(target)).suffix().isEmpty())
        target += ".ini";
    std::string error;
    if (!SavePlantColors(*a, target, &error))
        ShowError(error);
}

void TFActors::LoadColorsButtonClick()
{
    TActor* a = Selected();
    if (!a)
        return;
    const std::string fileName = Prompt().OpenFileName("Load Colors", "Colors (*.ini)", Project().Actors.Directory);
    if (fileName.empty())
        return;
    std::string error;
    // On failure the plant type is left for LoadPlantColors to report, and the error text comes
    // from that call.
    if (!LoadPlantColors(*a, fileName, &error)) {
        ShowError(error);
        return;
    }
    // The controls are shown again so the buttons display the loaded colours.
    ActorListBoxClick();
}

// Goes to every form, so the layer views redraw with the new names and types.
void TFActors::SendForceLimitedRedraw() { BroadcastToForms(TAppMessage{WM_FORCELIMITEDREDRAW, 0, 0, 0}); }
