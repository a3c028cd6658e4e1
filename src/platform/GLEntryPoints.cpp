/*
 * Keeps one process-wide record of the opened GL and GLU libraries and the table of function
 * pointers resolved from them, and hands that table to the drawing code. LoadOpenGLLibraries sets
 * or clears Mesa's software-rendering variable according to the implementation name, then calls
 * LoadOpenGLLibrariesFrom. That function unloads whatever was loaded, opens both libraries, fills
 * a local table through the X-macro lists and publishes it only when every entry resolved. GL and
 * GLEntryPoints prefer a table that a TThreadGLTable scope put in place on the calling thread,
 * while LoadedGLEntryPoints always gives the shared one.
 */
#include "platform/GLEntryPoints.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

struct TLoadedLibraries {
    void* gl = nullptr;
    void* glu = nullptr;
    TGLEntryPoints table;
    // The accessors check only this flag; table and the library handles mean something only while
    // it is true.
    bool loaded = false;
    std::string implementation;
    bool forcedSoftware = false; // we set LIBGL_ALWAYS_SOFTWARE ourselves
};

TLoadedLibraries& Loaded()
{
    // A function-local static, built on first use, so every function here shares the one record.
    static TLoadedLibraries libs;
    return libs;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

bool Resolve(void* library, const char* libraryName, const char* name, void** slot, std::string* error)
{
    // Clears any earlier dlerror text; a null result from dlsym is then taken as the entry point
    // being absent.
    dlerror();
    void* p = dlsym(library, name);
    if (!p) {
        SetError(error, std::string("entry point ") + name + " missing in " + libraryName);
        return false;
    }
    *slot = p;
    return true;
}

} // namespace

bool LoadOpenGLLibrariesFrom(const std::string& glLibrary, const std::string& gluLibrary, std::string* error)
{
    // Unloading first means that when any later step fails, nothing stays loaded, as the header
    // promises.
    UnloadOpenGLLibraries();
    TLoadedLibraries& libs = Loaded();
    // The libraries stay mapped after dlclose: GL keeps per-thread state that would otherwise point
    // into unmapped code, and a later load of the same implementation is then free.
    void* gl = dlopen(glLibrary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!gl) {
        const char* why = dlerror();
        SetError(error, "cannot load " + glLibrary + (why ? std::string(": ") + why : std::string()));
        return false;
    }
    void* glu = dlopen(gluLibrary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!glu) {
        const char* why = dlerror();
        SetError(error, "cannot load " + gluLibrary + (why ? std::string(": ") + why : std::string()));
        // When GLU fails to open, the GL handle opened just before is closed, so neither library
        // is left referenced.
        dlclose(gl);
        return false;
    }
    // The table is filled locally and copied into the shared record only after every name
    // resolved, so a failure never publishes a partly filled table.
    TGLEntryPoints table;
    // `ok && ...` short-circuits, so after the first missing name no further lookups run and
    // *error keeps that first name.
    bool ok = true;
    // A function pointer slot is written through void** (POSIX guarantees the representation).
#define QX_GL_RESOLVE(name) ok = ok && Resolve(gl, glLibrary.c_str(), #name, reinterpret_cast<void**>(&table.name), error);
    QX_GL_FUNCTIONS(QX_GL_RESOLVE)
#undef QX_GL_RESOLVE
#define QX_GLU_RESOLVE(name) ok = ok && Resolve(glu, gluLibrary.c_str(), #name, reinterpret_cast<void**>(&table.name), error);
    QX_GLU_FUNCTIONS(QX_GLU_RESOLVE)
#undef QX_GLU_RESOLVE
    if (!ok) {
        dlclose(glu);
        dlclose(gl);
        return false;
    }
    libs.gl = gl;
    libs.glu = glu;
    libs.table = table;
    libs.loaded = true;
    // Cleared here because a direct caller of this function loads no named implementation;
    // LoadOpenGLLibraries writes the name afterwards.
    libs.implementation.clear();
    return true;
}

bool LoadOpenGLLibraries(const std::string& implementation, std::string* error)
{
    TLoadedLibraries& libs = Loaded();
    std::string name = implementation;
    // Any other name counts as "SGI"; for example "" or "sgi" both become "SGI".
    if (name != "Microsoft" && name != "Mesa")
        name = "SGI";
    // Mesa reads this when it first opens a driver, so it must be set before any context exists.
    if (name == "Microsoft") {
        // The variable is removed only if this code set it; a value the user set is left alone.
        if (libs.forcedSoftware) {
            unsetenv("LIBGL_ALWAYS_SOFTWARE");
            libs.forcedSoftware = false;
        }
    } else if (!std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
        // Set only when the environment has no value yet, so a user's own setting (even "0") is
        // kept and forcedSoftware stays false.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        libs.forcedSoftware = true;
    }
    if (!LoadOpenGLLibrariesFrom("libGL.so.1", "libGLU.so.1", error))
        return false;
    // Written after the load, since LoadOpenGLLibrariesFrom clears the name.
    libs.implementation = name;
    return true;
}

void UnloadOpenGLLibraries()
{
    TLoadedLibraries& libs = Loaded();
    if (libs.glu)
        dlclose(libs.glu);
    if (libs.gl)
        dlclose(libs.gl);
    libs.gl = libs.glu = nullptr;
    libs.table = TGLEntryPoints{};
    libs.loaded = false;
    libs.implementation.clear();
}

bool OpenGLLoaded()
{
    return Loaded().loaded;
}

std::string LoadedOpenGLImplementation()
{
    return Loaded().implementation;
}

namespace {
// Per thread: an override installed on one thread is never seen by another; nullptr means the
// shared table.
thread_local const TGLEntryPoints* threadTable = nullptr;
}

const TGLEntryPoints& GL()
{
    const TLoadedLibraries& libs = Loaded();
    if (!libs.loaded)
        throw EGLNotLoaded();
    return threadTable ? *threadTable : libs.table;
}

const TGLEntryPoints* GLEntryPoints()
{
    const TLoadedLibraries& libs = Loaded();
    if (!libs.loaded)
        return nullptr;
    return threadTable ? threadTable : &libs.table;
}

const TGLEntryPoints* LoadedGLEntryPoints()
{
    const TLoadedLibraries& libs = Loaded();
    return libs.loaded ? &libs.table : nullptr;
}

// The previous override is saved and restored by the destructor, so nested scopes on one thread
// unwind in reverse order.
TThreadGLTable::TThreadGLTable(const TGLEntryPoints* table) : previous_(threadTable) { threadTable = table; }

TThreadGLTable::~TThreadGLTable() { threadTable = previous_; }
