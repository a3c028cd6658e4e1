/*
 * Creates off-screen OpenGL contexts, each on its own X connection with a 1×1 pbuffer so it can be
 * current, that render into textures attached to a framebuffer object. The X and GLX functions are
 * looked up once through dlopen and dlsym. Create opens the display and chooses a configuration
 * under a shared lock, with the driver's rasteriser-thread variable set for that moment only. It
 * then makes the context, optionally sharing objects with another one, makes it current on the
 * calling thread and looks up the framebuffer and texture functions. MakeFramebufferImages makes
 * colour and optional depth textures, Attach puts them on the context's framebuffer, and
 * DeleteFramebufferImages frees them. A count of live contexts is kept throughout.
 */
#include "platform/OwnGLContext.h"

#include <GL/glx.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

// The X and GLX functions, looked up once in the libraries the program already uses.
struct TGLXFunctions {
    Display* (*XOpenDisplay)(const char*) = nullptr;
    int (*XCloseDisplay)(Display*) = nullptr;
    int (*XFree)(void*) = nullptr;
    int (*XDefaultScreen)(Display*) = nullptr;
    GLXFBConfig* (*glXChooseFBConfig)(Display*, int, const int*, int*) = nullptr;
    GLXContext (*glXCreateNewContext)(Display*, GLXFBConfig, int, GLXContext, Bool) = nullptr;
    GLXPbuffer (*glXCreatePbuffer)(Display*, GLXFBConfig, const int*) = nullptr;
    Bool (*glXMakeContextCurrent)(Display*, GLXDrawable, GLXDrawable, GLXContext) = nullptr;
    void (*glXDestroyContext)(Display*, GLXContext) = nullptr;
    void (*glXDestroyPbuffer)(Display*, GLXPbuffer) = nullptr;
    void* (*glXGetProcAddress)(const GLubyte*) = nullptr;
    bool Loaded = false;
    std::string Error;
};

template <typename F>
bool Find(void* library, const char* name, F& slot, std::string& error)
{
    // A library that failed to open yields null slots; only the first missing name is kept in
    // error.
    slot = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    if (!slot && error.empty())
        error = std::string("no ") + name;
    return slot != nullptr;
}

const TGLXFunctions& Functions()
{
    // The lambda runs once, on first use, and C++ makes that thread-safe. A failed lookup is
    // remembered, so every later Create reports the same Error.
    static const TGLXFunctions functions = [] {
        TGLXFunctions f;
        // Kept loaded for the life of the program, as the GL table's library is.
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        std::string& e = f.Error;
        // A bitwise & rather than && runs every lookup and fills every slot it can; error still
        // holds the first missing name.
        bool ok = Find(x11, "XOpenDisplay", f.XOpenDisplay, e) & Find(x11, "XCloseDisplay", f.XCloseDisplay, e) &
                  Find(x11, "XFree", f.XFree, e) & Find(x11, "XDefaultScreen", f.XDefaultScreen, e) &
                  Find(gl, "glXChooseFBConfig", f.glXChooseFBConfig, e) &
                  Find(gl, "glXCreateNewContext", f.glXCreateNewContext, e) &
                  Find(gl, "glXCreatePbuffer", f.glXCreatePbuffer, e) &
                  Find(gl, "glXMakeContextCurrent", f.glXMakeContextCurrent, e) &
                  Find(gl, "glXDestroyContext", f.glXDestroyContext, e) &
                  Find(gl, "glXDestroyPbuffer", f.glXDestroyPbuffer, e) &
                  Find(gl, "glXGetProcAddress", f.glXGetProcAddress, e);
        f.Loaded = ok;
        return f;
    }();
    return functions;
}

// Connections are opened one at a time: the program need not have made Xlib safe for threads, and
// the driver reads the number of its rasteriser threads from the environment when a connection
// first asks for a configuration, where it is set for that connection alone.
std::mutex& OpeningLock()
{
    // Serialises opening and closing of display connections, and also guards the environment
    // change made while a configuration is chosen.
    static std::mutex lock;
    return lock;
}

// The number of TOwnGLContext objects alive; it goes up in the constructor and down in the
// destructor.
std::atomic<int> liveContexts{0};

// The driver's setting of rasteriser threads while it lives (none given: as it stands).
class TRasteriserThreads {
public:
    explicit TRasteriserThreads(int threads)
    {
        // A negative count leaves the environment untouched and the destructor does nothing.
        if (threads < 0)
            return;
        // The old value is copied into a string, since a later setenv may invalidate the pointer
        // getenv gave.
        const char* was = std::getenv(kName);
        set_ = true;
        had_ = was != nullptr;
        if (had_)
            previous_ = was;
        setenv(kName, std::to_string(threads).c_str(), 1);
    }
    ~TRasteriserThreads()
    {
        // The earlier value comes back if there was one; otherwise the variable is removed again.
        if (set_ && had_)
            setenv(kName, previous_.c_str(), 1);
        else if (set_)
            unsetenv(kName);
    }
    TRasteriserThreads(const TRasteriserThreads&) = delete;
    TRasteriserThreads& operator=(const TRasteriserThreads&) = delete;

private:
    static constexpr const char* kName = "LP_NUM_THREADS";
    bool set_ = false, had_ = false;
    std::string previous_;
};

} // namespace

// Owns the connection, context and pbuffer; the destructor releases whichever of them were made,
// so a partly built state from a failed Create is cleaned up too.
struct TOwnGLContext::TState {
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    // Framebuffer objects, looked up in the driver.
    PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC framebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC checkFramebufferStatus = nullptr;
    // Textures, called directly: the loaded table is the program's, and these are the context's
    // own business.
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;
    // Zero while nothing is attached; Detach and Attach keep at most one framebuffer at a time.
    GLuint framebuffer = 0; // the context's own, with the images attached

    // Binding 0 first returns drawing to the default framebuffer, so the context never keeps a
    // deleted one bound. With nothing attached, only the field is reset.
    void Detach()
    {
        if (framebuffer) {
            bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
            deleteFramebuffers(1, &framebuffer);
        }
        framebuffer = 0;
    }
    ~TState()
    {
        const TGLXFunctions& f = Functions();
        // The framebuffer goes first, then the context is made not current and destroyed, then the
        // pbuffer goes; the connection closes last.
        if (context) {
            Detach();
            f.glXMakeContextCurrent(display, None, None, nullptr);
            f.glXDestroyContext(display, context);
        }
        if (pbuffer)
            f.glXDestroyPbuffer(display, pbuffer);
        // Closing takes the same lock as opening, so connections are never opened and closed at
        // once.
        if (display) {
            const std::lock_guard<std::mutex> hold(OpeningLock());
            f.XCloseDisplay(display);
        }
    }
};

TOwnGLContext::TOwnGLContext(std::unique_ptr<TState> state) : state_(std::move(state)) { ++liveContexts; }

TOwnGLContext::~TOwnGLContext()
{
    // The state is destroyed before the count drops, so Live() does not show one fewer while a
    // context is still being torn down.
    state_.reset();
    --liveContexts;
}

int TOwnGLContext::Live() { return liveContexts.load(); }

std::unique_ptr<TOwnGLContext> TOwnGLContext::Create(const TOwnGLContext* share, int rasteriserThreads,
                                                     std::string* error)
{
    // Returns nullptr, which converts to an empty unique_ptr; the TState built so far is then
    // destroyed and frees what it holds.
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const TGLXFunctions& f = Functions();
    if (!f.Loaded)
        return fail(f.Error);
    auto state = std::make_unique<TState>();
    // Only configurations that can back a pbuffer and render RGBA.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = nullptr;
    {
        const std::lock_guard<std::mutex> hold(OpeningLock());
        // Lives only inside this locked block, so the variable is set while the display opens and
        // a configuration is chosen, and restored before the lock is released.
        const TRasteriserThreads threads(rasteriserThreads);
        state->display = f.XOpenDisplay(nullptr);
        if (state->display)
            configs = f.glXChooseFBConfig(state->display, f.XDefaultScreen(state->display), attributes, &count);
    }
    if (!state->display)
        return fail("cannot open a connection to the X server");
    // An array may come back with a count below 1; it is still freed.
    if (!configs || count < 1) {
        if (configs)
            f.XFree(configs);
        return fail("no configuration for an off-screen context");
    }
    // The first configuration is taken and copied out before the array is freed.
    const GLXFBConfig config = configs[0];
    f.XFree(configs);
    // Passing another context shares its textures and lists with the new one; True asks for direct
    // rendering.
    state->context =
        f.glXCreateNewContext(state->display, config, GLX_RGBA_TYPE, share ? share->state_->context : nullptr, True);
    if (!state->context)
        return fail("cannot make an off-screen context");
    // The context draws into framebuffer objects; the drawable it needs to be current is the
    // smallest there is.
    const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    state->pbuffer = f.glXCreatePbuffer(state->display, config, size);
    // The context is left current on the calling thread, as the later lookups and texture calls
    // need.
    if (!state->pbuffer || !f.glXMakeContextCurrent(state->display, state->pbuffer, state->pbuffer, state->context))
        return fail("cannot make the off-screen context current");
    const auto find = [&](const char* name, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            f.glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
        return slot != nullptr;
    };
    TState& s = *state;
    // && stops at the first missing function; every failure gets the same message.
    if (!(find("glGenFramebuffersEXT", s.genFramebuffers) && find("glDeleteFramebuffersEXT", s.deleteFramebuffers) &&
          find("glBindFramebufferEXT", s.bindFramebuffer) &&
          find("glFramebufferTexture2DEXT", s.framebufferTexture2D) &&
          find("glCheckFramebufferStatusEXT", s.checkFramebufferStatus) && find("glGenTextures", s.genTextures) &&
          find("glDeleteTextures", s.deleteTextures) && find("glBindTexture", s.bindTexture) &&
          find("glTexImage2D", s.texImage2D) && find("glTexParameteri", s.texParameteri)))
        return fail("no framebuffer objects");
    return std::unique_ptr<TOwnGLContext>(new TOwnGLContext(std::move(state)));
}

bool TOwnGLContext::MakeFramebufferImages(int width, int height, GLenum colourFormat, GLenum depthFormat,
                                          TFramebufferImages& made)
{
    TState& s = *state_;
    made = {};
    // Sizes below 1 are refused, leaving made all zero.
    if (width < 1 || height < 1)
        return false;
    GLuint names[2] = {0, 0};
    // A second name is generated only when a depth image is wanted; otherwise names[1] stays 0.
    s.genTextures(depthFormat != 0 ? 2 : 1, names);
    const auto image = [&](GLuint name, GLenum internal, GLenum format, GLenum type) {
        s.bindTexture(GL_TEXTURE_2D, name);
        // GL's default minifying filter uses mipmaps, and a texture with only level 0 would then
        // be incomplete; nearest filtering avoids that.
        s.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        s.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Null data allocates the storage and leaves its contents undefined.
        s.texImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height, 0, format, type, nullptr);
    };
    image(names[0], colourFormat, GL_RGBA, GL_UNSIGNED_BYTE);
    if (depthFormat != 0)
        image(names[1], depthFormat, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    // Unbinding leaves no texture bound in the caller's state.
    s.bindTexture(GL_TEXTURE_2D, 0);
    made = {names[0], names[1], width, height};
    return true;
}

void TOwnGLContext::DeleteFramebufferImages(TFramebufferImages& images)
{
    TState& s = *state_;
    const GLuint names[2] = {images.Colour, images.Depth};
    // Both names are always passed; GL ignores a 0 name, so a colour-only pair deletes just the
    // colour texture.
    if (names[0] || names[1])
        s.deleteTextures(2, names);
    // Zeroing the images makes a second call do nothing.
    images = {};
}

bool TOwnGLContext::Attach(const TFramebufferImages& images)
{
    TState& s = *state_;
    // Any earlier framebuffer is deleted first.
    s.Detach();
    // With no colour image, the context simply draws to its pbuffer again; that counts as success.
    if (!images.Colour)
        return true;
    s.genFramebuffers(1, &s.framebuffer);
    s.bindFramebuffer(GL_FRAMEBUFFER_EXT, s.framebuffer);
    s.framebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, images.Colour, 0);
    if (images.Depth)
        s.framebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, images.Depth, 0);
    // On an incomplete framebuffer it is removed again and false is returned; the textures stay
    // with the caller, who still has to delete them.
    if (s.checkFramebufferStatus(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        s.Detach();
        return false;
    }
    return true;
}
