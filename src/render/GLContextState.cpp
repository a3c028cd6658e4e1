#include "render/GLContextState.h"

bool RestoreNewContextState(const TGLEntryPoints& gl)
{
    // Errors left behind are not this draw's.
    for (int k = 0; k < 64 && gl.glGetError() != GL_NO_ERROR; ++k) {
    }
    gl.glRenderMode(GL_RENDER);
    const struct {
        GLenum Mode, Depth;
    } stacks[] = {{GL_TEXTURE, GL_TEXTURE_STACK_DEPTH},
                  {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                  {GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH}};
    for (const auto& stack : stacks) {
        gl.glMatrixMode(stack.Mode);
        GLint depth = 1;
        gl.glGetIntegerv(stack.Depth, &depth);
        for (; depth > 1; --depth)
            gl.glPopMatrix();
        gl.glLoadIdentity();
    }
    // Down to the kept entry of each attribute stack (a draw may have left entries of its own),
    // which is taken back, restoring the new state (the matrix mode too), and kept again.
    GLint attribDepth = 0, clientDepth = 0;
    gl.glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    gl.glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &clientDepth);
    if (attribDepth < 1 || clientDepth < 1)
        return false; // the kept entries were taken
    for (; attribDepth > 1; --attribDepth)
        gl.glPopAttrib();
    for (; clientDepth > 1; --clientDepth)
        gl.glPopClientAttrib();
    gl.glPopAttrib();
    gl.glPopClientAttrib();
    gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
    gl.glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // The current vertex values are set as well: Mesa does not take them back from the stack.
    gl.glColor4f(1, 1, 1, 1);
    gl.glNormal3f(0, 0, 1);
    gl.glTexCoord2f(0, 0);
    return gl.glGetError() == GL_NO_ERROR;
}
