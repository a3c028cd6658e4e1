#include "render/GLBandReplay.h"
#include "render/GLBandsTable.h"

#include "render/RendererEngine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

// The recording table: what each OpenGL call made on the recording thread does while it records
// into bands, and how a band replays it. Calls that set state go to the recording context and into
// the record; questions go to the recording context alone; drawing calls are recorded (their data
// copied) and, while the draw is undecided, drawn by the recording context too.

namespace {

// The boxes SetNextDrawBoxes gave for the next draw call of this thread.
struct TBoxHint {
    const float* Boxes = nullptr;
    size_t Count = 0;
    int PerBox = 0;
};
thread_local TBoxHint boxHint;

// The rows SetNextUploadRows gave for the next sub-image upload of this thread.
struct TRowHint {
    const float* Boxes = nullptr;
    const int32_t* Rows = nullptr;
    size_t Count = 0;
};
thread_local TRowHint rowHint;

// The holder of the pixels of the next sub-image upload of this thread (SetNextUploadOwner).
thread_local std::shared_ptr<const void> uploadOwner;

// Whether the next sub-image upload of this thread is read only by the draws that follow it
// (SetNextUploadReadByNextDraws).
thread_local bool uploadReadByNextDraws = false;

// Bytes of one pixel of an upload in format and type; 0 when not known.
size_t PixelBytes(GLenum format, GLenum type)
{
    size_t components = 0;
    switch (format) {
    case GL_RGB: case GL_BGR: components = 3; break;
    case GL_RGBA: case GL_BGRA: components = 4; break;
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE: case GL_INTENSITY:
    case GL_DEPTH_COMPONENT: case GL_COLOR_INDEX: case GL_STENCIL_INDEX: components = 1; break;
    default: return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return components;
    case GL_UNSIGNED_SHORT: case GL_SHORT: return components * 2;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return components * 4;
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: return 1;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV: return 2;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: return 4;
    default: return 0;
    }
}

size_t TypeBytes(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return 1;
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_2_BYTES: return 2;
    case GL_3_BYTES: return 3;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: case GL_4_BYTES: return 4;
    case GL_DOUBLE: return 8;
    default: return 0;
    }
}

// The bytes an upload of width x height pixels reads from its pointer, with the unpacking state
// the context has: rows padded to the alignment, row length and skipped rows and pixels; and the
// bytes from one row to the next.
size_t UploadBytes(const TGLEntryPoints& gl, GLsizei width, GLsizei height, GLenum format, GLenum type,
                   size_t& rowStride)
{
    const size_t pixel = PixelBytes(format, type);
    rowStride = 0;
    if (width <= 0 || height <= 0 || pixel == 0)
        return 0;
    GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    gl.glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    gl.glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    const size_t component = TypeBytes(type) ? TypeBytes(type) : pixel;
    const size_t a = alignment > 0 ? static_cast<size_t>(alignment) : 1;
    const size_t rowBytes = static_cast<size_t>(rowLength > 0 ? rowLength : width) * pixel;
    const size_t stride = component >= a ? rowBytes : (rowBytes + a - 1) / a * a;
    rowStride = stride;
    return static_cast<size_t>(std::max(0, skipRows)) * stride + static_cast<size_t>(std::max(0, skipPixels)) * pixel +
           static_cast<size_t>(height - 1) * stride + static_cast<size_t>(width) * pixel;
}

// Values a "v" state call reads for its parameter name.
int LightValues(GLenum pname)
{
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE: case GL_LIGHT_MODEL_AMBIENT: case GL_FOG_COLOR: return 4;
    case GL_SPOT_DIRECTION: case GL_COLOR_INDEXES: return 3;
    default: return 1;
    }
}

} // namespace

struct TGLBands::TRecorder {
    using TKind = TRecordKind;

    static const TGLEntryPoints& Loaded() { return *LoadedGLEntryPoints(); }
    // The bands this thread records into (the draw undecided, or drawn in bands), unless the
    // recording context is in feedback or selection mode (then nothing is drawn, only reported,
    // and the bands have nothing to do).
    static TGLBands* Active()
    {
        TGLBands* r = threadRecordingBands;
        return r && r->mode_ != TMode::Off && r->renderMode_ == GL_RENDER ? r : nullptr;
    }
    // Whether the recording context draws too (the draw undecided: it may have to draw it alone).
    static bool AlsoDrawn(const TGLBands* r) { return !r || r->mode_ != TMode::Banded; }

    template <typename T>
    static void Append(TGLBands& r, TKind kind, TRecordReplay replay, T&& payload)
    {
        r.shared_->Record.Append(kind, replay, std::forward<T>(payload));
    }

    // ---- Generic calls -----------------------------------------------------------------------
    template <typename F, F TGLEntryPoints::*M>
    struct Call;
    template <typename R, typename... A, R (*TGLEntryPoints::*M)(A...)>
    struct Call<R (*)(A...), M> {
        using TArgs = std::tuple<A...>;
        static R Real(A... a) { return (Loaded().*M)(a...); }
        static void Replay(TBandThread& b, void* p) { std::apply(b.Gl->*M, *static_cast<TArgs*>(p)); }
        // Sets state: the recording context takes it, and every band.
        static R Both(A... a)
        {
            if (TGLBands* r = Active())
                Append(*r, TKind::State, &Replay, TArgs(a...));
            return Real(a...);
        }
        // Asks, or concerns the recording context alone.
        static R Ask(A... a) { return Real(a...); }
        // Touches the framebuffer only: the bands' business alone once they draw (the recording
        // context's framebuffer is never read then; its rasteriser is spared the work).
        static void BandsOnly(A... a)
        {
            TGLBands* r = Active();
            if (r)
                Append(*r, TKind::State, &Replay, TArgs(a...));
            if (AlsoDrawn(r))
                Real(a...);
        }
        static constexpr bool TakesPointer = (std::is_pointer_v<A> || ...);
    };

    // A state call reading N values from its last argument: the values are copied.
    template <typename T, size_t N>
    struct TValues {
        std::array<T, N> V{};
    };
    template <typename T, size_t N, void (*TGLEntryPoints::*M)(const T*), bool Drawn = false>
    static void Vector(const T* v)
    {
        TGLBands* r = Active();
        if (r) {
            TValues<T, N> copy;
            std::copy(v, v + N, copy.V.begin());
            Append(*r, TKind::State, [](TBandThread& b, void* p) { (b.Gl->*M)(static_cast<TValues<T, N>*>(p)->V.data()); },
                   copy);
        }
        // A vertex draws: the bands' business alone once they draw.
        if (!Drawn || AlsoDrawn(r))
            (Loaded().*M)(v);
    }
    // Texture coordinates, scaled in a band as what it draws with asks (TBandThread::TexcoordScale).
    template <typename T, void (*TGLEntryPoints::*M)(T, T)>
    static void TexCoord(T s, T t)
    {
        if (TGLBands* r = Active())
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                const auto& [s, t] = *static_cast<std::pair<T, T>*>(p);
                (b.Gl->*M)(s, t * static_cast<T>(b.TexcoordScale));
            }, std::pair<T, T>(s, t));
        (Loaded().*M)(s, t);
    }
    static void TexCoordVector(const GLfloat* v) { TexCoord<GLfloat, &TGLEntryPoints::glTexCoord2f>(v[0], v[1]); }
    // glLightfv, glMaterialfv: (what, pname, values), as many values as pname takes.
    struct TNamedValues {
        GLenum What = 0, Name = 0;
        std::array<GLfloat, 4> V{};
    };
    template <void (*TGLEntryPoints::*M)(GLenum, GLenum, const GLfloat*)>
    static void NamedValues(GLenum what, GLenum name, const GLfloat* v)
    {
        if (TGLBands* r = Active()) {
            TNamedValues copy{what, name, {}};
            std::copy(v, v + LightValues(name), copy.V.begin());
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* c = static_cast<TNamedValues*>(p);
                (b.Gl->*M)(c->What, c->Name, c->V.data());
            }, copy);
        }
        (Loaded().*M)(what, name, v);
    }
    // glLightModelfv, glFogfv: (pname, values).
    template <void (*TGLEntryPoints::*M)(GLenum, const GLfloat*)>
    static void ParameterValues(GLenum name, const GLfloat* v)
    {
        if (TGLBands* r = Active()) {
            TNamedValues copy{0, name, {}};
            std::copy(v, v + LightValues(name), copy.V.begin());
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* c = static_cast<TNamedValues*>(p);
                (b.Gl->*M)(c->Name, c->V.data());
            }, copy);
        }
        (Loaded().*M)(name, v);
    }

    // ---- Scissor: each band cuts the recording context's to its own columns --------------------
    struct TScissor {
        bool On = false;
        GLint Box[4] = {0, 0, 0, 0};
    };
    static void RecordScissor(TGLBands& r)
    {
        TScissor s;
        s.On = Loaded().glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        Loaded().glGetIntegerv(GL_SCISSOR_BOX, s.Box);
        Append(r, TKind::State, [](TBandThread& b, void* p) {
            const auto* s = static_cast<TScissor*>(p);
            b.ScissorOn = s->On;
            std::copy(s->Box, s->Box + 4, b.ScissorBox);
            b.ApplyScissor();
        }, s);
    }
    // glEnable, glDisable.
    template <void (*TGLEntryPoints::*M)(GLenum)>
    static void Switch(GLenum cap)
    {
        (Loaded().*M)(cap);
        TGLBands* r = Active();
        if (r && cap == GL_SCISSOR_TEST)
            RecordScissor(*r);
        else if (r)
            Append(*r, TKind::State, &Call<void (*)(GLenum), M>::Replay, std::tuple<GLenum>(cap));
    }
    static void Scissor(GLint x, GLint y, GLsizei w, GLsizei h)
    {
        Loaded().glScissor(x, y, w, h);
        if (TGLBands* r = Active())
            RecordScissor(*r);
    }
    static void PopAttrib()
    {
        Loaded().glPopAttrib();
        if (TGLBands* r = Active()) {
            Append(*r, TKind::State, [](TBandThread& b, void*) {
                b.Gl->glPopAttrib();
                b.FindTexcoordScale(); // the binding may be taken back
            }, std::tuple<>());
            // The attributes taken back hold a scissor of an earlier size: the band's own again.
            RecordScissor(*r);
        }
    }
    static GLint RenderMode(GLenum mode)
    {
        const GLint result = Loaded().glRenderMode(mode);
        if (TGLBands* r = threadRecordingBands)
            Loaded().glGetIntegerv(GL_RENDER_MODE, &r->renderMode_);
        return result;
    }

    // ---- Lists of names and values ----------------------------------------------------------
    struct TBytes {
        GLenum A = 0, B = 0;
        GLsizei N = 0;
        std::vector<unsigned char> Data;
    };
    // Display lists are of the share group of the bands, not of each: a picture drawn in bands
    // makes none (a draw that has made one is not drawn in bands).
    static void NewList(GLuint list, GLenum mode)
    {
        if (TGLBands* r = threadRecordingBands) {
            if (r->mode_ == TMode::Banded)
                throw std::logic_error("a picture drawn in bands makes no display list");
            r->listsMade_ = true;
        }
        Loaded().glNewList(list, mode);
    }
    static void CallLists(GLsizei n, GLenum type, const GLvoid* lists)
    {
        if (TGLBands* r = Active()) {
            const auto* bytes = static_cast<const unsigned char*>(lists);
            TBytes copy{type, 0, n, {}};
            if (lists && n > 0)
                copy.Data.assign(bytes, bytes + static_cast<size_t>(n) * TypeBytes(type));
            Append(*r, TKind::Counted, [](TBandThread& b, void* p) {
                auto* c = static_cast<TBytes*>(p);
                b.Gl->glCallLists(c->N, c->A, c->Data.data());
            }, std::move(copy));
        }
        Loaded().glCallLists(n, type, lists);
    }

    // ---- Textures: each band has its own, by the names the record gives them -------------------
    // The texture bound to GL_TEXTURE_2D in the recording context.
    static GLuint Bound()
    {
        GLint name = 0;
        Loaded().glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    }
    // Before a call changes a texture: the textures as the draw found them are copied first, if
    // the bands may still need them.
    static void BeforeTextureChange()
    {
        if (TGLBands* r = threadRecordingBands; r && r->texturesPending_)
            r->SnapshotTextures();
    }
    // The same, before the texels of the texture bound to target change: those of a texture
    // uploaded per draw are never copied.
    static void BeforeTexelsChange(GLenum target)
    {
        if (TGLBands* r = threadRecordingBands; r && r->texturesPending_ && !(target == GL_TEXTURE_2D && IsPerDraw(*r, Bound())))
            r->SnapshotTextures();
    }
    static bool IsPerDraw(const TGLBands& r, GLuint name)
    {
        const auto known = r.textures_.find(name);
        return known != r.textures_.end() && known->second.PerDraw;
    }
    // The recording context's textures as the draws to come find them (TGLBands::textures_).
    static void NoteContent(GLenum target, bool content)
    {
        if (TGLBands* r = threadRecordingBands; r && target == GL_TEXTURE_2D) {
            bool& held = r->textures_[Bound()].Content;
            held = held || content;
        }
    }
    static void BindTexture(GLenum target, GLuint name)
    {
        if (TGLBands* r = Active())
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                const auto& [t, n] = *static_cast<std::pair<GLenum, GLuint>*>(p);
                b.Gl->glBindTexture(t, b.Texture(n));
                if (t == GL_TEXTURE_2D)
                    b.FindTexcoordScale();
            }, std::pair<GLenum, GLuint>(target, name));
        Loaded().glBindTexture(target, name);
    }
    template <typename V, void (*TGLEntryPoints::*M)(GLenum, GLenum, V)>
    static void TexParameter(GLenum target, GLenum name, V value)
    {
        if (TGLBands* r = threadRecordingBands; r && target == GL_TEXTURE_2D) {
            // A value set again changes nothing, nor does one of a texture uploaded per draw (its
            // uploads take the parameters): the render sets the same ones before every draw.
            const GLuint bound = Bound();
            const auto known = r->textures_.find(bound);
            const bool same = known != r->textures_.end() && known->second.Parameters.count(name) &&
                              known->second.Parameters.at(name) == static_cast<GLint>(value);
            if (!same && !IsPerDraw(*r, bound))
                BeforeTextureChange();
            r->textures_[bound].Parameters[name] = static_cast<GLint>(value);
        }
        if (TGLBands* r = Active())
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                const auto& [t, n, v] = *static_cast<std::tuple<GLenum, GLenum, V>*>(p);
                // A texture uploaded per draw takes its parameters with each upload.
                if (t != GL_TEXTURE_2D || !b.BoundPerDraw())
                    (b.Gl->*M)(t, n, v);
            }, std::tuple<GLenum, GLenum, V>(target, name, value));
        (Loaded().*M)(target, name, value);
    }
    static void UploadedPerDraw(GLuint name)
    {
        TGLBands* r = threadRecordingBands;
        if (!r || name == 0)
            return;
        if (!IsPerDraw(*r, name)) {
            BeforeTextureChange();
            r->textures_[name].PerDraw = true;
        }
        if (Active())
            Append(*r, TKind::State, [](TBandThread& b, void* p) { b.UploadedPerDraw(*static_cast<GLuint*>(p)); }, name);
    }
    static void DeleteTextures(GLsizei n, const GLuint* names)
    {
        BeforeTextureChange();
        if (TGLBands* r = threadRecordingBands; r && names)
            for (GLsizei k = 0; k < n; ++k)
                r->textures_.erase(names[k]);
        if (TGLBands* r = Active()) {
            std::vector<GLuint> copy;
            if (names && n > 0)
                copy.assign(names, names + n);
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                for (GLuint name : *static_cast<std::vector<GLuint>*>(p))
                    b.ForgetTexture(name);
            }, std::move(copy));
        }
        Loaded().glDeleteTextures(n, names);
    }

    // ---- Pixel uploads --------------------------------------------------------------------------
    struct TUpload {
        GLenum Target = 0;
        GLint Level = 0, Format = 0; // internal format (image) or x offset (sub-image)
        GLint Y = 0, Border = 0;
        GLsizei Width = 0, Height = 0;
        GLenum PixelFormat = 0, Type = 0;
        bool HasData = false;
        std::vector<unsigned char> Data;
        // Pixels not copied: where they are, and what keeps them there.
        const unsigned char* Pixels = nullptr;
        std::shared_ptr<const void> Owner;
        const unsigned char* Bytes() const { return Owner ? Pixels : Data.data(); }
        size_t RowStride = 0;
        // Sub-image: the window boxes of the primitives drawn from it and the rows each reads
        // (first, count); empty when every band uploads every row.
        std::vector<float> Boxes;
        std::vector<int32_t> Rows;
    };
    static TUpload CopyUpload(GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* pixels)
    {
        TUpload u;
        u.Width = w;
        u.Height = h;
        u.PixelFormat = format;
        u.Type = type;
        u.HasData = pixels != nullptr;
        std::shared_ptr<const void> owner = std::move(uploadOwner);
        uploadOwner.reset();
        if (pixels) {
            const auto* bytes = static_cast<const unsigned char*>(pixels);
            const size_t size = UploadBytes(Loaded(), w, h, format, type, u.RowStride);
            if (owner) {
                u.Pixels = bytes;
                u.Owner = std::move(owner);
            } else {
                u.Data.assign(bytes, bytes + size);
            }
        }
        return u;
    }
    // The rows of a sub-image the band draws from, in runs: all of them unless it was told
    // which primitive reads which rows.
    static void ReplaySubImage(TBandThread& b, void* p)
    {
        const TUpload& u = *static_cast<TUpload*>(p);
        if (!u.HasData)
            return;
        const TGLEntryPoints& gl = *b.Gl;
        if (u.Rows.empty() || u.Height <= 0) {
            gl.glTexSubImage2D(u.Target, u.Level, u.Format, u.Y, u.Width, u.Height, u.PixelFormat, u.Type, u.Bytes());
            return;
        }
        thread_local std::vector<uint8_t> wanted;
        wanted.assign(static_cast<size_t>(u.Height), 0);
        for (size_t k = 0; k * 2 + 1 < u.Rows.size() && k * 4 + 3 < u.Boxes.size(); ++k) {
            const float* q = &u.Boxes[k * 4];
            if (!b.Band.Touches(q[0], q[1], q[2], q[3]))
                continue;
            const int first = std::max(0, u.Rows[k * 2]), last = std::min(u.Height, u.Rows[k * 2] + u.Rows[k * 2 + 1]);
            for (int row = first; row < last; ++row)
                wanted[static_cast<size_t>(row)] = 1;
        }
        for (int row = 0; row < u.Height;) {
            if (!wanted[static_cast<size_t>(row)]) {
                ++row;
                continue;
            }
            int end = row;
            while (end < u.Height && wanted[static_cast<size_t>(end)])
                ++end;
            gl.glTexSubImage2D(u.Target, u.Level, u.Format, u.Y + row, u.Width, end - row, u.PixelFormat, u.Type,
                               u.Bytes() + static_cast<size_t>(row) * u.RowStride);
            row = end;
        }
    }
    static void TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                           GLenum type, const GLvoid* pixels)
    {
        BeforeTextureChange();
        if (TGLBands* r = threadRecordingBands; r && target == GL_TEXTURE_2D && level == 0 && !pixels)
            r->textures_[Bound()].Content = false; // a new image of no texels yet
        NoteContent(target, pixels != nullptr);
        if (TGLBands* r = Active()) {
            TUpload u = CopyUpload(w, h, format, type, pixels);
            u.Target = target;
            u.Level = level;
            u.Format = internal;
            u.Border = border;
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* u = static_cast<TUpload*>(p);
                if (u->Target == GL_TEXTURE_2D && b.BoundPerDraw())
                    return; // its texels come with each upload
                b.Gl->glTexImage2D(u->Target, u->Level, u->Format, u->Width, u->Height, u->Border, u->PixelFormat,
                                   u->Type, u->HasData ? u->Bytes() : nullptr);
            }, std::move(u));
        }
        Loaded().glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
    }
    // The texels of a sub-image are the bands' business alone once they draw: nothing asks the
    // recording context for them.
    static void TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const GLvoid* pixels)
    {
        BeforeTexelsChange(target);
        const bool readByNextDraws = uploadReadByNextDraws || rowHint.Rows != nullptr;
        uploadReadByNextDraws = false;
        NoteContent(target, !readByNextDraws);
        TGLBands* r = Active();
        if (AlsoDrawn(r))
            Loaded().glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
        if (!r) {
            rowHint = {};
            uploadOwner.reset();
            return;
        }
        TUpload u = CopyUpload(w, h, format, type, pixels);
        u.Target = target;
        u.Level = level;
        u.Format = x;
        u.Y = y;
        const TRowHint hint = rowHint;
        rowHint = {};
        if (target == GL_TEXTURE_2D) {
            const GLuint bound = Bound();
            if (IsPerDraw(*r, bound)) {
                if (!readByNextDraws || level != 0)
                    throw std::logic_error("a texture uploaded per draw takes no other upload");
                RecordSharedUpload(*r, bound, std::move(u));
                return;
            }
        }
        if (hint.Boxes && hint.Rows) {
            u.Boxes.assign(hint.Boxes, hint.Boxes + hint.Count * 4);
            u.Rows.assign(hint.Rows, hint.Rows + hint.Count * 2);
        }
        Append(*r, TKind::State, &ReplaySubImage, std::move(u));
    }

    // An upload into a texture uploaded per draw, made once for every band (TGLBands::TShared).
    struct TSharedUpload {
        TUpload Upload;
        GLuint Name = 0;
        int Slot = 0;
        int64_t Index = 0, Released = 0;
        GLsizei Width = 0, Height = 0; // the texture's
        GLint InternalFormat = 0;
        std::vector<std::pair<GLenum, GLint>> Parameters;
    };
    static void RecordSharedUpload(TGLBands& r, GLuint name, TUpload u)
    {
        const TGLEntryPoints& gl = Loaded();
        TSharedUpload shared;
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &shared.Width);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &shared.Height);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &shared.InternalFormat);
        if (!r.PlanSharedUpload(name, shared.Width, shared.Height, shared.InternalFormat, shared.Slot, shared.Released))
            throw std::logic_error("too many textures uploaded per draw at once");
        shared.Index = r.sharedUploads_ - 1;
        shared.Name = name;
        const TGLBands::TTextureState& state = r.textures_[name];
        shared.Parameters.assign(state.Parameters.begin(), state.Parameters.end());
        shared.Upload = std::move(u);
        Append(r, TKind::State, &ReplaySharedUpload, std::move(shared));
    }
    static void ReplaySharedUpload(TBandThread& b, void* p)
    {
        TSharedUpload& shared = *static_cast<TSharedUpload*>(p);
        TGLBands::TShared& s = *b.Shared;
        TGLBands::TShared::TSharedSlot& slot = s.Slots[shared.Slot];
        const TGLEntryPoints& gl = *b.Gl;
        // What the band drew with the slot's texels before is rasterised first.
        b.Release();
        if (slot.Uploaded.load(std::memory_order_acquire) != shared.Index) {
            int64_t claimed = slot.Claimed.load(std::memory_order_acquire);
            if (claimed < shared.Index && slot.Claimed.compare_exchange_strong(claimed, shared.Index)) {
                // This band uploads, once every band has let go of what the slot held.
                b.WaitForReleases(shared.Released);
                // Rows enough for the upload, a power of two of them, at most the texture's.
                const TUpload& given = shared.Upload;
                GLsizei rows = 64;
                while (rows < given.Y + given.Height && rows < shared.Height)
                    rows *= 2;
                rows = std::min(rows, shared.Height);
                if (!slot.Texture || slot.Width != shared.Width || slot.Height != rows ||
                    slot.InternalFormat != shared.InternalFormat) {
                    if (!slot.Texture)
                        gl.glGenTextures(1, &slot.Texture);
                    gl.glBindTexture(GL_TEXTURE_2D, slot.Texture);
                    gl.glTexImage2D(GL_TEXTURE_2D, 0, shared.InternalFormat, shared.Width, rows, 0, GL_RGBA,
                                    GL_UNSIGNED_BYTE, nullptr);
                    slot.Width = shared.Width;
                    slot.Height = rows;
                    slot.InternalFormat = shared.InternalFormat;
                }
                slot.Scale = rows > 0 ? static_cast<float>(shared.Height / rows) : 1.0f;
                gl.glBindTexture(GL_TEXTURE_2D, slot.Texture);
                for (const auto& [name, value] : shared.Parameters)
                    gl.glTexParameteri(GL_TEXTURE_2D, name, value);
                const TUpload& u = shared.Upload;
                if (u.HasData)
                    gl.glTexSubImage2D(u.Target, u.Level, u.Format, u.Y, u.Width, u.Height, u.PixelFormat, u.Type,
                                       u.Bytes());
                // Uploaded: nobody reads the texels given any more.
                shared.Upload.Owner.reset();
                shared.Upload.Data = {};
                slot.Uploaded.store(shared.Index, std::memory_order_release);
                slot.Uploaded.notify_all();
            } else {
                WaitUntilEqual(slot.Uploaded, shared.Index);
            }
        }
        ++b.Passed;
        b.PerDraw[shared.Name] = slot.Texture;
        gl.glBindTexture(GL_TEXTURE_2D, slot.Texture);
        b.TexcoordScale = slot.Scale;
    }
    static GLint Build2DMipmaps(GLenum target, GLint components, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                const void* pixels)
    {
        NoteContent(target, true);
        if (TGLBands* r = Active()) {
            TUpload u = CopyUpload(w, h, format, type, pixels);
            u.Target = target;
            u.Format = components;
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* u = static_cast<TUpload*>(p);
                if (u->HasData)
                    b.Gl->gluBuild2DMipmaps(u->Target, u->Format, u->Width, u->Height, u->PixelFormat, u->Type,
                                            u->Bytes());
            }, std::move(u));
        }
        return Loaded().gluBuild2DMipmaps(target, components, w, h, format, type, pixels);
    }

    // ---- Draw calls: recorded only, with the data of the client arrays in use -------------------
    struct TArray {
        GLenum Which = 0;
        GLint Size = 0;
        GLenum Type = 0;
        GLsizei Stride = 0;
        int Block = -1;     // the copy it points into (none: a null pointer)
        size_t Offset = 0;  // of its first vertex in the copy
    };
    struct TDraw {
        GLenum Mode = 0;
        GLsizei Count = 0;
        size_t Vertices = 0; // copied, from the first the call uses
        bool Indexed = false;
        std::vector<GLuint> Indices;
        std::array<TArray, 4> Arrays;
        int ArrayCount = 0;
        // The memory the arrays read, copied: arrays interleaved in one buffer share one copy.
        std::vector<std::vector<unsigned char>> Blocks;
        std::vector<float> Boxes;
        int PerBox = 0;
    };
    // Copies what the enabled client arrays read for vertices first .. last - 1, each stretch of
    // memory once, the arrays keeping their strides.
    static void CopyArrays(TDraw& d, size_t first, size_t last)
    {
        const TGLEntryPoints& gl = Loaded();
        d.Vertices = last - first;
        struct TKindOf {
            GLenum Which, Size, Type, Stride, Pointer;
            GLint FixedSize;
        };
        static constexpr TKindOf kinds[] = {
            {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_POINTER, 0},
            {GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_POINTER, 0},
            {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
             GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_POINTER, 0},
            {GL_NORMAL_ARRAY, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE, GL_NORMAL_ARRAY_POINTER, 3},
        };
        struct TSpan {
            const unsigned char* Begin;
            const unsigned char* End;
            int Array;
        };
        TSpan spans[4];
        int count = 0;
        d.ArrayCount = 0;
        for (const TKindOf& k : kinds) {
            if (gl.glIsEnabled(k.Which) != GL_TRUE)
                continue;
            TArray& a = d.Arrays[d.ArrayCount];
            a.Which = k.Which;
            GLint size = k.FixedSize, type = GL_FLOAT, stride = 0;
            if (k.Size)
                gl.glGetIntegerv(k.Size, &size);
            gl.glGetIntegerv(k.Type, &type);
            gl.glGetIntegerv(k.Stride, &stride);
            GLvoid* pointer = nullptr;
            gl.glGetPointerv(k.Pointer, &pointer);
            a.Size = size;
            a.Type = static_cast<GLenum>(type);
            const size_t element = static_cast<size_t>(size) * TypeBytes(a.Type);
            const size_t step = stride > 0 ? static_cast<size_t>(stride) : element;
            a.Stride = static_cast<GLsizei>(step);
            const auto* from = static_cast<const unsigned char*>(pointer);
            if (from && last > first)
                spans[count++] = {from + first * step, from + (last - 1) * step + element, d.ArrayCount};
            ++d.ArrayCount;
        }
        // Stretches that overlap (arrays interleaved in one buffer) are copied as one.
        for (int i = 1; i < count; ++i) // at most four: in place
            for (int j = i; j > 0 && spans[j].Begin < spans[j - 1].Begin; --j)
                std::swap(spans[j], spans[j - 1]);
        for (int i = 0; i < count;) {
            const unsigned char* begin = spans[i].Begin;
            const unsigned char* end = spans[i].End;
            int j = i;
            while (j + 1 < count && spans[j + 1].Begin < end)
                end = std::max(end, spans[++j].End);
            d.Blocks.emplace_back(begin, end);
            for (int k = i; k <= j; ++k) {
                TArray& a = d.Arrays[spans[k].Array];
                a.Block = static_cast<int>(d.Blocks.size()) - 1;
                a.Offset = static_cast<size_t>(spans[k].Begin - begin);
            }
            i = j + 1;
        }
    }
    static void TakeBoxes(TDraw& d)
    {
        const TBoxHint hint = boxHint;
        boxHint = {};
        if (hint.Boxes && d.Mode == GL_TRIANGLES && hint.PerBox > 0) {
            d.Boxes.assign(hint.Boxes, hint.Boxes + hint.Count * 4);
            d.PerBox = hint.PerBox;
        }
    }
    // Points the band's client arrays at the arrays given (data per array, strides as given).
    static void UseArrays(const TGLEntryPoints& gl, const TDraw& d, const unsigned char* const (&data)[4],
                          const GLsizei (&strides)[4])
    {
        for (GLenum which : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY})
            gl.glDisableClientState(which);
        for (int k = 0; k < d.ArrayCount; ++k) {
            const TArray& a = d.Arrays[k];
            gl.glEnableClientState(a.Which);
            switch (a.Which) {
            case GL_VERTEX_ARRAY: gl.glVertexPointer(a.Size, a.Type, strides[k], data[k]); break;
            case GL_COLOR_ARRAY: gl.glColorPointer(a.Size, a.Type, strides[k], data[k]); break;
            case GL_TEXTURE_COORD_ARRAY: gl.glTexCoordPointer(a.Size, a.Type, strides[k], data[k]); break;
            default: gl.glNormalPointer(a.Type, strides[k], data[k]); break;
            }
        }
    }
    static void ReplayDraw(TBandThread& b, void* p)
    {
        const TDraw& d = *static_cast<TDraw*>(p);
        const TGLEntryPoints& gl = *b.Gl;
        const unsigned char* data[4] = {nullptr, nullptr, nullptr, nullptr};
        GLsizei strides[4] = {0, 0, 0, 0};
        for (int k = 0; k < d.ArrayCount; ++k) {
            const TArray& a = d.Arrays[k];
            data[k] = a.Block >= 0 ? d.Blocks[static_cast<size_t>(a.Block)].data() + a.Offset : nullptr;
            strides[k] = a.Stride;
        }
        // Drawn with the shared texture of a texture uploaded per draw, the texture coordinates
        // are scaled as its rows are (TGLBands::TShared::TSharedSlot).
        int scaled = -1;
        for (int k = 0; k < d.ArrayCount && b.TexcoordScale != 1; ++k)
            if (d.Arrays[k].Which == GL_TEXTURE_COORD_ARRAY && d.Arrays[k].Size >= 2 && data[k] &&
                (d.Arrays[k].Type == GL_FLOAT || d.Arrays[k].Type == GL_DOUBLE))
                scaled = k;
        if (d.Boxes.empty() && scaled < 0) {
            UseArrays(gl, d, data, strides);
            if (d.Indexed)
                gl.glDrawElements(d.Mode, d.Count, GL_UNSIGNED_INT, d.Indices.data());
            else
                gl.glDrawArrays(d.Mode, 0, d.Count);
            b.Band.Drew(static_cast<size_t>(d.Count));
            return;
        }
        // Only the primitives whose box touches the band, drawn from copies of just the vertices
        // they use (the driver copies every vertex between the lowest and the highest index it is
        // given: those of the whole call otherwise). Their order and values are the call's own.
        TBandThread::TDrawScratch& t = b.Scratch;
        t.Kept.clear();
        t.Used.clear();
        if (d.Boxes.empty()) {
            // All of them, for their scaled coordinates.
            for (size_t v = 0; v < d.Vertices; ++v)
                t.Used.push_back(static_cast<GLuint>(v));
            if (d.Indexed)
                t.Kept.assign(d.Indices.begin(), d.Indices.end());
            else
                for (GLsizei i = 0; i < d.Count; ++i)
                    t.Kept.push_back(static_cast<GLuint>(i));
        }
        if (t.Stamp.size() < d.Vertices) {
            t.Stamp.assign(d.Vertices, 0);
            t.Remap.resize(d.Vertices);
            t.Now = 0;
        }
        if (++t.Now == 0) {
            std::fill(t.Stamp.begin(), t.Stamp.end(), 0);
            t.Now = 1;
        }
        const size_t group = static_cast<size_t>(d.PerBox) * 3, count = static_cast<size_t>(d.Count);
        for (size_t box = 0; group > 0 && box * 4 < d.Boxes.size() && box * group < count; ++box) {
            const float* q = &d.Boxes[box * 4];
            if (!b.Band.Touches(q[0], q[1], q[2], q[3]))
                continue;
            const size_t end = std::min(count, (box + 1) * group);
            for (size_t i = box * group; i < end; ++i) {
                const GLuint v = d.Indexed ? d.Indices[i] : static_cast<GLuint>(i);
                if (v >= d.Vertices)
                    continue;
                if (t.Stamp[v] != t.Now) {
                    t.Stamp[v] = t.Now;
                    t.Remap[v] = static_cast<GLuint>(t.Used.size());
                    t.Used.push_back(v);
                }
                t.Kept.push_back(t.Remap[v]);
            }
        }
        if (t.Kept.empty())
            return;
        for (int k = 0; k < d.ArrayCount; ++k) {
            if (!data[k])
                continue;
            const TArray& a = d.Arrays[k];
            const size_t element = static_cast<size_t>(a.Size) * TypeBytes(a.Type);
            std::vector<unsigned char>& copy = t.Copies[k];
            copy.resize(t.Used.size() * element);
            for (size_t n = 0; n < t.Used.size(); ++n)
                std::memcpy(copy.data() + n * element, data[k] + static_cast<size_t>(t.Used[n]) * a.Stride, element);
            if (k == scaled)
                for (size_t n = 0; n < t.Used.size(); ++n) {
                    unsigned char* second = copy.data() + n * element + TypeBytes(a.Type);
                    if (a.Type == GL_FLOAT) {
                        float v;
                        std::memcpy(&v, second, sizeof v);
                        v *= b.TexcoordScale;
                        std::memcpy(second, &v, sizeof v);
                    } else {
                        double v;
                        std::memcpy(&v, second, sizeof v);
                        v *= b.TexcoordScale;
                        std::memcpy(second, &v, sizeof v);
                    }
                }
            data[k] = copy.data();
            strides[k] = 0;
        }
        UseArrays(gl, d, data, strides);
        gl.glDrawElements(d.Mode, static_cast<GLsizei>(t.Kept.size()), GL_UNSIGNED_INT, t.Kept.data());
        b.Band.Drew(t.Used.size());
    }
    // The bands a draw call is recorded for (drawn by the recording context too while the draw is
    // undecided: real()), or nullptr.
    template <typename F>
    static TGLBands* Drawn(F&& real)
    {
        TGLBands* r = Active();
        if (AlsoDrawn(r))
            real();
        if (!r)
            boxHint = {};
        return r;
    }
    static void DrawArrays(GLenum mode, GLint first, GLsizei count)
    {
        TGLBands* r = Drawn([&] { Loaded().glDrawArrays(mode, first, count); });
        if (!r)
            return;
        TDraw d;
        d.Mode = mode;
        d.Count = std::max<GLsizei>(0, count);
        if (first >= 0 && count > 0)
            CopyArrays(d, static_cast<size_t>(first), static_cast<size_t>(first) + static_cast<size_t>(count));
        TakeBoxes(d);
        Append(*r, TKind::Counted, &ReplayDraw, std::move(d));
    }
    static void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
    {
        TGLBands* r = Drawn([&] { Loaded().glDrawElements(mode, count, type, indices); });
        if (!r)
            return;
        TDraw d;
        d.Mode = mode;
        d.Count = std::max<GLsizei>(0, count);
        d.Indexed = true;
        d.Indices.resize(static_cast<size_t>(d.Count));
        for (size_t i = 0; i < d.Indices.size(); ++i)
            d.Indices[i] = type == GL_UNSIGNED_BYTE    ? static_cast<const GLubyte*>(indices)[i]
                           : type == GL_UNSIGNED_SHORT ? static_cast<const GLushort*>(indices)[i]
                                                       : static_cast<const GLuint*>(indices)[i];
        GLuint low = 0, high = 0;
        if (!d.Indices.empty()) {
            const auto [lo, hi] = std::minmax_element(d.Indices.begin(), d.Indices.end());
            low = *lo;
            high = *hi;
            for (GLuint& i : d.Indices)
                i -= low;
            CopyArrays(d, low, static_cast<size_t>(high) + 1);
        }
        TakeBoxes(d);
        Append(*r, TKind::Counted, &ReplayDraw, std::move(d));
    }

    // ---- The table ------------------------------------------------------------------------------
    static TGLEntryPoints MakeTable()
    {
        TGLEntryPoints t;
#define QX_BOTH(name) t.name = &Call<decltype(TGLEntryPoints::name), &TGLEntryPoints::name>::Both;
        QX_GL_FUNCTIONS(QX_BOTH)
        QX_GLU_FUNCTIONS(QX_BOTH)
#undef QX_BOTH
#define QX_ASK(name) t.name = &Call<decltype(TGLEntryPoints::name), &TGLEntryPoints::name>::Ask;
        // Questions, the client arrays (copied with each draw call instead), names handed out (a
        // band takes the same names), and the recording context's own business.
        QX_ASK(glGetDoublev) QX_ASK(glGetError) QX_ASK(glGetFloatv) QX_ASK(glGetIntegerv) QX_ASK(glGetPointerv)
        QX_ASK(glGetString) QX_ASK(glGetTexImage) QX_ASK(glGetTexLevelParameteriv) QX_ASK(glIsEnabled)
        QX_ASK(glIsList) QX_ASK(glIsTexture) QX_ASK(glReadPixels) QX_ASK(glFinish) QX_ASK(glFeedbackBuffer)
        QX_ASK(glGenLists) QX_ASK(glGenTextures) QX_ASK(glVertexPointer) QX_ASK(glNormalPointer)
        QX_ASK(glColorPointer) QX_ASK(glTexCoordPointer) QX_ASK(glEnableClientState) QX_ASK(glDisableClientState)
        QX_ASK(glPushClientAttrib) QX_ASK(glPopClientAttrib) QX_ASK(gluErrorString) QX_ASK(gluProject)
        QX_ASK(gluUnProject) QX_ASK(gluScaleImage)
#undef QX_ASK
        t.glRenderMode = &RenderMode;
        t.glClear = &Call<decltype(TGLEntryPoints::glClear), &TGLEntryPoints::glClear>::BandsOnly;
        t.glFlush = &Call<decltype(TGLEntryPoints::glFlush), &TGLEntryPoints::glFlush>::BandsOnly;
        t.glEnable = &Switch<&TGLEntryPoints::glEnable>;
        t.glDisable = &Switch<&TGLEntryPoints::glDisable>;
        t.glScissor = &Scissor;
        t.glPopAttrib = &PopAttrib;
        t.glDrawArrays = &DrawArrays;
        t.glDrawElements = &DrawElements;
        t.glCallLists = &CallLists;
        t.glNewList = &NewList;
        t.glBindTexture = &BindTexture;
        t.glTexParameteri = &TexParameter<GLint, &TGLEntryPoints::glTexParameteri>;
        t.glTexParameterf = &TexParameter<GLfloat, &TGLEntryPoints::glTexParameterf>;
        t.glDeleteTextures = &DeleteTextures;
        t.glTexImage2D = &TexImage2D;
        t.glTexSubImage2D = &TexSubImage2D;
        t.gluBuild2DMipmaps = &Build2DMipmaps;
        t.glColor3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glColor3fv>;
        t.glTexCoord2f = &TexCoord<GLfloat, &TGLEntryPoints::glTexCoord2f>;
        t.glTexCoord2d = &TexCoord<GLdouble, &TGLEntryPoints::glTexCoord2d>;
        t.glColor4fv = &Vector<GLfloat, 4, &TGLEntryPoints::glColor4fv>;
        t.glNormal3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glNormal3fv>;
        t.glTexCoord2fv = &TexCoordVector;
        t.glVertex3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glVertex3fv, true>;
        t.glVertex3dv = &Vector<GLdouble, 3, &TGLEntryPoints::glVertex3dv, true>;
        // What is drawn between glBegin and glEnd is the bands' business alone once they draw; the
        // values set meanwhile (colour, normal, texture coordinates) stay the recording context's.
#define QX_DRAWN(name) t.name = &Call<decltype(TGLEntryPoints::name), &TGLEntryPoints::name>::BandsOnly;
        QX_DRAWN(glBegin) QX_DRAWN(glEnd) QX_DRAWN(glVertex2f) QX_DRAWN(glVertex3f) QX_DRAWN(glVertex3d)
#undef QX_DRAWN
        t.glLoadMatrixd = &Vector<GLdouble, 16, &TGLEntryPoints::glLoadMatrixd>;
        t.glLoadMatrixf = &Vector<GLfloat, 16, &TGLEntryPoints::glLoadMatrixf>;
        t.glMultMatrixd = &Vector<GLdouble, 16, &TGLEntryPoints::glMultMatrixd>;
        t.glMultMatrixf = &Vector<GLfloat, 16, &TGLEntryPoints::glMultMatrixf>;
        t.glLightfv = &NamedValues<&TGLEntryPoints::glLightfv>;
        t.glMaterialfv = &NamedValues<&TGLEntryPoints::glMaterialfv>;
        t.glLightModelfv = &ParameterValues<&TGLEntryPoints::glLightModelfv>;
        t.glFogfv = &ParameterValues<&TGLEntryPoints::glFogfv>;
        // A call that reads through a pointer and is recorded as it stands would leave the bands a
        // pointer into memory long gone: every one of them has its own entry above.
#define QX_CHECK(name)                                                                                             \
    if (Call<decltype(TGLEntryPoints::name), &TGLEntryPoints::name>::TakesPointer &&                               \
        t.name == &Call<decltype(TGLEntryPoints::name), &TGLEntryPoints::name>::Both)                              \
        throw std::logic_error("the bands cannot record " #name);
        QX_GL_FUNCTIONS(QX_CHECK)
        QX_GLU_FUNCTIONS(QX_CHECK)
#undef QX_CHECK
        return t;
    }
    static const TGLEntryPoints& Table()
    {
        static const TGLEntryPoints table = MakeTable();
        return table;
    }

};

const TGLEntryPoints& RecordingTable() { return TGLBands::TRecorder::Table(); }

void SetNextDrawBoxes(const float* boxes, size_t count, int primitivesPerBox)
{
    if (RecordingGLBands())
        boxHint = {boxes, count, primitivesPerBox};
}

void SetNextUploadRows(const float* boxes, const int32_t* rows, size_t count)
{
    if (RecordingGLBands())
        rowHint = {boxes, rows, count};
}

void SetNextUploadReadByNextDraws()
{
    if (RecordingGLBands())
        uploadReadByNextDraws = true;
}

void SetNextUploadOwner(std::shared_ptr<const void> owner)
{
    if (RecordingGLBands())
        uploadOwner = std::move(owner);
}

void SetTextureUploadedPerDraw(GLuint name) { TGLBands::TRecorder::UploadedPerDraw(name); }
