// Internal to the library: whether an OpenGL context is current, checked before
// any call that issues OpenGL commands. Without one, GL calls go nowhere at
// best, and GLU's mipmap builder crashes.
#ifndef ZOX_TEXTURES_GL_CURRENT_H
#define ZOX_TEXTURES_GL_CURRENT_H

// True when a context is current on the calling thread; otherwise writes
// "<who>(): no current OpenGL context" to the library log and returns false.
bool gl_context_current(const char* who);

#endif
