/*
 * Keeps the list of windows that receive application messages and the process-wide counters behind
 * the unsaved-changes and render-lock guards. Each registered entry pairs a guarded owner pointer
 * with its dispatch function; main-window entries go to the front, and an entry is dropped when
 * its owner is destroyed. Broadcasts walk a copy of the list. TFBaseForm registers itself on
 * construction and reaches the project through a stored pointer to the project variable.
 */
#include "shell/BaseUnit.h"

#include "project/Messages.h"
#include "project/Project.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <exception>
#include <vector>

TProject* CurrentProject = nullptr;

namespace {

struct TMessageForm {
    QPointer<QObject> owner;
    std::function<void(TAppMessage&)> dispatch;
    bool isMainForm = false;
};

std::vector<TMessageForm>& messageForms()
{
    // Built on first use, so registration works from any static initialiser.
    static std::vector<TMessageForm> forms;
    return forms;
}

int renderLocks = 0;
int projectLoads = 0;

std::function<void()>& projectChangedHandler()
{
    static std::function<void()> handler;
    return handler;
}

void forget(QObject* owner)
{
    auto& forms = messageForms();
    for (auto it = forms.begin(); it != forms.end();) {
        // Also sweeps out entries whose owner is already gone, not only the one named.
        if (it->owner == owner || it->owner.isNull())
            it = forms.erase(it);
        else
            ++it;
    }
}

} // namespace

void RegisterMessageForm(QObject* owner, std::function<void(TAppMessage&)> dispatch, bool isMainForm)
{
    // A null owner or an empty dispatch function registers nothing.
    if (!owner || !dispatch)
        return;
    auto& forms = messageForms();
    TMessageForm entry{owner, std::move(dispatch), isMainForm};
    // Front insertion: a main form registered later is placed before any earlier one.
    if (isMainForm)
        forms.insert(forms.begin(), std::move(entry));
    else
        forms.push_back(std::move(entry));
    // QObject::destroyed fires after the subclass destructors ran, so the pointer is only compared.
    QObject::connect(owner, &QObject::destroyed, [owner] { forget(owner); });
}

void BroadcastToForms(const TAppMessage& message)
{
    // Snapshot: handlers may open, close or delete forms while we walk the list.
    std::vector<TMessageForm> snapshot = messageForms();
    for (auto& form : snapshot) {
        if (form.owner.isNull())
            continue;
        // Each form gets its own copy, so a Result set by one handler is not seen by the next.
        TAppMessage copy = message;
        try {
            form.dispatch(copy);
        } catch (...) {
            // Any exception stops the broadcast: the forms after the throwing one never get the
            // message.
            return;
        }
    }
}

bool SendToMainForm(TAppMessage& message)
{
    std::vector<TMessageForm> snapshot = messageForms();
    for (auto& form : snapshot) {
        // Only the first live main form is used; a standard exception is shown as an error and
        // true is still returned, while other exceptions propagate.
        if (form.isMainForm && !form.owner.isNull()) {
            try {
                form.dispatch(message);
            } catch (const std::exception& e) {
                ShowError(e.what());
            }
            return true;
        }
    }
    return false;
}

// ---- Unsaved changes --------------------------------------------------------------------------

void ProjectChanged()
{
    // While any load scope lives, changes are ignored.
    if (projectLoads > 0)
        return;
    if (auto& handler = projectChangedHandler())
        handler();
}

void SetProjectChangedHandler(std::function<void()> handler) { projectChangedHandler() = std::move(handler); }

TProjectLoadScope::TProjectLoadScope() { ++projectLoads; }
// A counter rather than a flag, so nested scopes keep suppression on until the outermost one ends.
TProjectLoadScope::~TProjectLoadScope() { --projectLoads; }
bool ProjectLoading() { return projectLoads > 0; }

// ---- TFBaseForm ----------------------------------------------------------------------------------

TFBaseForm::TFBaseForm(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    RegisterMessageForm(this, [this](TAppMessage& message) { AppMessage(message); });
}

TFBaseForm::~TFBaseForm() = default;

void TFBaseForm::SetProject(TProject** project) { project_ = project; }

TProject& TFBaseForm::Project() const
{
    // Throws both when no address was stored and when the variable holds no project.
    if (!project_ || !*project_)
        throw EInitError();
    return **project_;
}

bool TFBaseForm::CloseWindow()
{
    // Inside an MDI frame the frame is closed, which asks the form first, and its result is
    // returned.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return frame->close();
    return close();
}

void TFBaseForm::AppMessage(TAppMessage&) {}

// ---- Progress and render lock --------------------------------------------------------------------

void SetProgress(int percent) { StatusSink().SetProgress(percent); }

TRenderLock::TRenderLock() { ++renderLocks; }
TRenderLock::~TRenderLock() { --renderLocks; }
bool RenderLocked() { return renderLocks > 0; }

void ShowCommandError(const char* what)
{
    // A null text falls back to the generic initialisation error.
    ShowError(what ? what : "E0101 Internal Initialization Error");
}
