#pragma once
// The state of an OpenGL context as new, taken back: a context that keeps it at the bottom of its
// attribute stacks (pushed right after it was made, with glPushAttrib(GL_ALL_ATTRIB_BITS) and
// glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS)) draws from it again as a new context would,
// without paying again for its first use.
#include "platform/GLEntryPoints.h"

// Puts the current context back into the state it had when new: attributes, client attributes,
// matrices, render mode and current vertex values (the kept entries are taken back and kept
// again). Its objects (textures, lists) and its framebuffer stay. False when the kept entries are
// gone or OpenGL reports an error.
bool RestoreNewContextState(const TGLEntryPoints& gl);
