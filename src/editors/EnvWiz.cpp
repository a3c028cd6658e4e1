/*
 * Builds the environment wizard window and connects its controls. On refresh the template list is
 * filled from the templates folder setting, and TemplatePaths is kept row for row beside it. The
 * Load button applies the selected file to the project, either whole or section by section, and
 * then asks the main window to refresh every editor. The renderer check box stores its state in
 * the settings as soon as it changes, and refreshing_ keeps the refresh from writing that state
 * back.
 */
#include "editors/EnvWiz.h"

#include "editors/EditorPattern.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/WinReg.h"
#include "shell/Main.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor only while it still points at this window.
TFEnvWizard* FEnvWizard = nullptr;

TFEnvWizard::TFEnvWizard(QWidget* parent) : TFBaseForm(parent)
{
    setWindowTitle(QStringLiteral("Environment Wizard"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* templates = new QGroupBox(QStringLiteral("Templates available"), this);
    auto* tl = new QVBoxLayout(templates);
    TemplatesListBox = new QListWidget(templates);
    tl->addWidget(TemplatesListBox);
    row->addWidget(templates);

    auto* sections = new QGroupBox(QStringLiteral("Load these settings"), this);
    auto* sl = new QVBoxLayout(sections);
    AllCheck = new QCheckBox(QStringLiteral("All"), sections);
    AllCheck->setChecked(true);
    AtmosphereCheck = new QCheckBox(QStringLiteral("Atmosphere"), sections);
    CloudCheck = new QCheckBox(QStringLiteral("Clouds"), sections);
    SurfaceCheck = new QCheckBox(QStringLiteral("Landscape Surfaces"), sections);
    WaterCheck = new QCheckBox(QStringLiteral("Water Surface"), sections);
    sl->addWidget(AllCheck);
    for (QCheckBox* box : {AtmosphereCheck, CloudCheck, SurfaceCheck, WaterCheck}) {
        box->setEnabled(false);
        sl->addWidget(box);
    }
    row->addWidget(sections);
    top->addLayout(row);

    LoadButton = new QPushButton(QStringLiteral("Load"), this);
    top->addWidget(LoadButton);
    RendererCheck = new QCheckBox(QStringLiteral("Alway open this wizard with the Fractal renderer"), this);
    RendererCheck->setChecked(EnvironmentWithRendererDefault); // until the setting is read
    top->addWidget(RendererCheck);

    // clicked fires only on user action, so the All box needs no refresh guard.
    connect(AllCheck, &QCheckBox::clicked, this, [this] { RunHandler([this] { AllCheckClick(); }); });
    connect(LoadButton, &QPushButton::clicked, this, [this] { RunEdit([this] { LoadButtonClick(); }); });
    // toggled also fires for the setChecked in RefreshFromProject; the refreshing_ test keeps that
    // from being written back to the settings.
    connect(RendererCheck, &QCheckBox::toggled, this, [this] {
        if (!refreshing_)
            RunHandler([this] { RendererCheckClick(); });
    });

    FEnvWizard = this;
}

TFEnvWizard::~TFEnvWizard()
{
    if (FEnvWizard == this)
        FEnvWizard = nullptr;
}

void TFEnvWizard::RefreshFromProject()
{
    Project();
    TBusyCursor busy;
    TRefreshScope scope(refreshing_);
    RendererCheck->setChecked(ReadEnvironmentWithRenderer());
    TemplatesListBox->clear();
    // Cleared together with the list, so row i of the list and entry i of TemplatePaths name the
    // same template.
    TemplatePaths.clear();
    for (const TEnvTemplate& t : FindEnvironmentTemplates(ReadPathSetting("Templates"))) {
        TemplatePaths.append(QString::fromStdString(t.Path));
        TemplatesListBox->addItem(QString::fromStdString(t.Name));
    }
}

void TFEnvWizard::AllCheckClick()
{
    const bool all = AllCheck->isChecked();
    for (QCheckBox* box : {AtmosphereCheck, CloudCheck, SurfaceCheck, WaterCheck}) {
        // Checking All unticks and locks the four sections. Unticking All ticks and unlocks all
        // four, so the user starts from every section and removes some.
        box->setChecked(!all);
        box->setEnabled(!all);
    }
}

void TFEnvWizard::LoadButtonClick()
{
    const int row = TemplatesListBox->currentRow();
    // currentRow is -1 with no selection. The row is checked against TemplatePaths rather than the
    // list, so it never indexes past the paths.
    if (row < 0 || row >= TemplatePaths.size()) {
        ShowMessage("Please select a template to load");
        return;
    }
    TProject& p = Project();
    const std::string path = TemplatePaths[row].toStdString();
    // The importers read a missing file as empty and report success; a template removed since the
    // list was filled must not look applied.
    if (!QFileInfo(TemplatePaths[row]).isFile()) {
        ShowError("Template file not found: " + path);
        return;
    }
    if (AllCheck->isChecked()) {
        p.ImportEnvironmentSettings(path);
    } else {
        // Each import reports its own failure; a refused section leaves the others to load.
        if (AtmosphereCheck->isChecked())
            p.ImportAtmosphereSettings(path);
        // The Landscape Surfaces box maps to the fractal settings import.
        if (SurfaceCheck->isChecked())
            p.ImportFractalSettings(path);
        if (CloudCheck->isChecked())
            p.ImportCloudSettings(path);
        if (WaterCheck->isChecked())
            p.ImportWaterSettings(path);
    }
    // MainForm may be null; when it is present, every editor reloads so it shows the imported
    // values.
    if (MainForm)
        MainForm->UpdateAllEditors();
}

void TFEnvWizard::RendererCheckClick()
{
    if (!WriteEnvironmentWithRenderer(RendererCheck->isChecked()))
        ShowError("The setting could not be stored");
}
