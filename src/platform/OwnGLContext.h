#pragma once
// An OpenGL context of a thread's own, drawing off screen into a framebuffer of its own, on a
// connection of its own to the X server. Mesa's software driver keeps one rasteriser per
// connection and lets one context's scene be rasterised at a time: contexts made this way draw at
// the same time, each on its own thread, without waiting for one another. Contexts made to share
// with another are of one share group: a renderbuffer one of them makes, each can draw into. The
// context is made and used on one thread; the GL functions of the loaded table (GLEntryPoints.h)
// act on it while it is current.
#include <GL/gl.h>

#include <memory>
#include <string>

class TOwnGLContext {
public:
    // A new context on a new connection, current on the calling thread, of share's share group
    // when share is given; the driver rasterises its scenes on rasteriserThreads threads of their
    // own (0: on the thread that flushes them; negative: as many as the driver chooses). nullptr
    // (and *error) when the libraries or the X server cannot give one.
    static std::unique_ptr<TOwnGLContext> Create(const TOwnGLContext* share, int rasteriserThreads, std::string* error);
    ~TOwnGLContext();
    TOwnGLContext(const TOwnGLContext&) = delete;
    TOwnGLContext& operator=(const TOwnGLContext&) = delete;

    // Contexts of this kind alive in the process.
    static int Live();

    // The colour and depth images (depth format 0: none) of a framebuffer of width x height, of
    // the share group: every context of it can draw into them (Attach). They are textures: the
    // driver keeps what it draws a renderbuffer with on the renderbuffer itself, for whichever
    // context drew last, while a texture is drawn through a framebuffer of each context's own.
    struct TFramebufferImages {
        GLuint Colour = 0, Depth = 0;
        int Width = 0, Height = 0;
    };
    // False when they cannot be made.
    bool MakeFramebufferImages(int width, int height, GLenum colourFormat, GLenum depthFormat, TFramebufferImages& made);
    // Gives back images made by MakeFramebufferImages (their memory goes once no context has them
    // attached).
    void DeleteFramebufferImages(TFramebufferImages& images);
    // Draws into (and reads from) a framebuffer of the context's own with the images attached;
    // with none (Colour 0), into nothing. False when that framebuffer is not complete.
    bool Attach(const TFramebufferImages& images);

private:
    struct TState;
    explicit TOwnGLContext(std::unique_ptr<TState> state);
    std::unique_ptr<TState> state_;
};
