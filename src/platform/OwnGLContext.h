#pragma once
// An OpenGL context of a thread's own, drawing off screen into a framebuffer of its own, on a
// connection of its own to the X server. Mesa's software driver keeps one rasteriser per
// connection and lets one context's scene be rasterised at a time: contexts made this way draw at
// the same time, each on its own thread, without waiting for one another. The context is made and
// used on one thread; the GL functions of the loaded table (GLEntryPoints.h) act on it while it is
// current.
#include <GL/gl.h>

#include <memory>
#include <string>

class TOwnGLContext {
public:
    // A new context on a new connection, current on the calling thread; nullptr (and *error) when
    // the libraries or the X server cannot give one.
    static std::unique_ptr<TOwnGLContext> Create(std::string* error);
    ~TOwnGLContext();
    TOwnGLContext(const TOwnGLContext&) = delete;
    TOwnGLContext& operator=(const TOwnGLContext&) = delete;

    // Draws into a framebuffer of width x height with a colour and a depth buffer of the internal
    // formats given (depth format 0: none), made anew when the size or formats change, and makes it
    // the one drawn to and read from. False when it cannot be made.
    bool UseFramebuffer(int width, int height, GLenum colourFormat, GLenum depthFormat);

private:
    struct TState;
    explicit TOwnGLContext(std::unique_ptr<TState> state);
    std::unique_ptr<TState> state_;
};
