// Internal to the library: whether an OpenGL context is current, checked before
// any call that issues OpenGL commands. Without one, GL calls go nowhere at
// best, and GLU's mipmap builder crashes.
#ifndef ZOX_TEXTURES_GL_CURRENT_H
#define ZOX_TEXTURES_GL_CURRENT_H

// True when a context is current on the calling thread; otherwise writes
// "<who>(): no current OpenGL context" to the library log and returns false.
bool gl_context_current(const char* who);

// For the life of the object, the unpack state reads tightly packed rows
// (alignment 1, no row length or skips, no byte swapping); the caller's pixel
// store comes back when it ends. Every texture upload runs under one, so that
// what the application set for its own uploads neither skews the library's
// nor is changed by them.
class tight_unpack {
public:
    tight_unpack();
    ~tight_unpack();
    tight_unpack(const tight_unpack&) = delete;
    tight_unpack& operator=(const tight_unpack&) = delete;
};

#endif
