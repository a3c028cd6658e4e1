#include "platform/OwnGLContext.h"

#include <GL/glx.h>
#include <GL/glext.h>
#include <dlfcn.h>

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
    slot = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    if (!slot && error.empty())
        error = std::string("no ") + name;
    return slot != nullptr;
}

const TGLXFunctions& Functions()
{
    static const TGLXFunctions functions = [] {
        TGLXFunctions f;
        // Kept loaded for the life of the program, as the GL table's library is.
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        std::string& e = f.Error;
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

// Connections are opened one at a time: the program need not have made Xlib safe for threads.
std::mutex& OpeningLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct TOwnGLContext::TState {
    Display* display = nullptr;
    GLXContext context = nullptr;
    GLXPbuffer pbuffer = 0;
    // Framebuffer objects, looked up in the driver.
    PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSEXTPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSEXTPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEREXTPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEEXTPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC checkFramebufferStatus = nullptr;
    GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
    int width = 0, height = 0;
    GLenum colourFormat = 0, depthFormat = 0;

    void FreeFramebuffer()
    {
        if (framebuffer) {
            bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
            deleteFramebuffers(1, &framebuffer);
            deleteRenderbuffers(2, renderbuffers);
        }
        framebuffer = renderbuffers[0] = renderbuffers[1] = 0;
        width = height = 0;
    }
    ~TState()
    {
        const TGLXFunctions& f = Functions();
        if (context) {
            FreeFramebuffer();
            f.glXMakeContextCurrent(display, None, None, nullptr);
            f.glXDestroyContext(display, context);
        }
        if (pbuffer)
            f.glXDestroyPbuffer(display, pbuffer);
        if (display) {
            const std::lock_guard<std::mutex> hold(OpeningLock());
            f.XCloseDisplay(display);
        }
    }
};

TOwnGLContext::TOwnGLContext(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TOwnGLContext::~TOwnGLContext() = default;

std::unique_ptr<TOwnGLContext> TOwnGLContext::Create(std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const TGLXFunctions& f = Functions();
    if (!f.Loaded)
        return fail(f.Error);
    auto state = std::make_unique<TState>();
    {
        const std::lock_guard<std::mutex> hold(OpeningLock());
        state->display = f.XOpenDisplay(nullptr);
    }
    if (!state->display)
        return fail("cannot open a connection to the X server");
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = f.glXChooseFBConfig(state->display, f.XDefaultScreen(state->display), attributes, &count);
    if (!configs || count < 1) {
        if (configs)
            f.XFree(configs);
        return fail("no configuration for an off-screen context");
    }
    const GLXFBConfig config = configs[0];
    f.XFree(configs);
    state->context = f.glXCreateNewContext(state->display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!state->context)
        return fail("cannot make an off-screen context");
    // The context draws into framebuffer objects; the drawable it needs to be current is the
    // smallest there is.
    const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    state->pbuffer = f.glXCreatePbuffer(state->display, config, size);
    if (!state->pbuffer || !f.glXMakeContextCurrent(state->display, state->pbuffer, state->pbuffer, state->context))
        return fail("cannot make the off-screen context current");
    const auto find = [&](const char* name, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            f.glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
        return slot != nullptr;
    };
    TState& s = *state;
    if (!(find("glGenFramebuffersEXT", s.genFramebuffers) && find("glDeleteFramebuffersEXT", s.deleteFramebuffers) &&
          find("glBindFramebufferEXT", s.bindFramebuffer) && find("glGenRenderbuffersEXT", s.genRenderbuffers) &&
          find("glDeleteRenderbuffersEXT", s.deleteRenderbuffers) &&
          find("glBindRenderbufferEXT", s.bindRenderbuffer) &&
          find("glRenderbufferStorageEXT", s.renderbufferStorage) &&
          find("glFramebufferRenderbufferEXT", s.framebufferRenderbuffer) &&
          find("glCheckFramebufferStatusEXT", s.checkFramebufferStatus)))
        return fail("no framebuffer objects");
    return std::unique_ptr<TOwnGLContext>(new TOwnGLContext(std::move(state)));
}

bool TOwnGLContext::UseFramebuffer(int width, int height, GLenum colourFormat, GLenum depthFormat)
{
    TState& s = *state_;
    if (s.framebuffer && s.width == width && s.height == height && s.colourFormat == colourFormat &&
        s.depthFormat == depthFormat)
        return true;
    s.FreeFramebuffer();
    // Renderbuffers, not textures: the texture names stay as free as in a context that has none.
    s.genFramebuffers(1, &s.framebuffer);
    s.bindFramebuffer(GL_FRAMEBUFFER_EXT, s.framebuffer);
    s.genRenderbuffers(2, s.renderbuffers);
    s.bindRenderbuffer(GL_RENDERBUFFER_EXT, s.renderbuffers[0]);
    s.renderbufferStorage(GL_RENDERBUFFER_EXT, colourFormat, width, height);
    s.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, s.renderbuffers[0]);
    if (depthFormat != 0) {
        s.bindRenderbuffer(GL_RENDERBUFFER_EXT, s.renderbuffers[1]);
        s.renderbufferStorage(GL_RENDERBUFFER_EXT, depthFormat, width, height);
        s.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, s.renderbuffers[1]);
    }
    s.bindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
    if (s.checkFramebufferStatus(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        s.FreeFramebuffer();
        return false;
    }
    s.width = width;
    s.height = height;
    s.colourFormat = colourFormat;
    s.depthFormat = depthFormat;
    return true;
}
