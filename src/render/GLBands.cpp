#include "render/GLBands.h"

#include "platform/OwnGLContext.h"
#include "render/ParallelFor.h"
#include "render/RendererEngine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

thread_local TGLBands* recordingBands = nullptr;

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

constexpr size_t Aligned(size_t n) { return (n + 15) & ~size_t(15); }

constexpr GLenum kBitNames[5] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS};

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

// ---- Work prepared ahead -------------------------------------------------------------------------

namespace {

// A work and whether it is prepared: by whichever thread claims it first.
struct TPrepared {
    std::unique_ptr<TBandWork> Work;
    // Bands yet to run it: the last one lets it go at once (its record may stay behind much
    // longer, with the others of its chunk).
    std::atomic<int> Bands{0};
    std::mutex Lock;
    std::condition_variable Done;
    int State = 0; // 0 waiting, 1 being prepared, 2 prepared

    bool Claim()
    {
        const std::lock_guard<std::mutex> hold(Lock);
        if (State != 0)
            return false;
        State = 1;
        return true;
    }
    void Prepare()
    {
        try {
            Work->Prepare();
        } catch (...) {
            // A work that cannot be prepared runs as it stands (a plant short of memory draws nothing).
        }
        {
            const std::lock_guard<std::mutex> hold(Lock);
            State = 2;
        }
        Done.notify_all();
    }
    // Prepared, by the calling thread unless another has done or is doing it.
    void Ready()
    {
        if (Claim()) {
            Prepare();
            return;
        }
        std::unique_lock<std::mutex> hold(Lock);
        Done.wait(hold, [this] { return State == 2; });
    }
};

} // namespace

// Threads that prepare the works in the order they are recorded.
struct TGLBands::TPreparing {
    std::mutex Lock;
    std::condition_variable Waiting;
    std::deque<std::shared_ptr<TPrepared>> Queue;
    bool Stopping = false;
    std::vector<std::thread> Threads;

    explicit TPreparing(int threads)
    {
        for (int k = 0; k < threads; ++k)
            Threads.emplace_back([this] { Run(); });
    }
    ~TPreparing()
    {
        {
            const std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
        }
        Waiting.notify_all();
        for (std::thread& t : Threads)
            t.join();
    }
    void Add(std::shared_ptr<TPrepared> work)
    {
        {
            const std::lock_guard<std::mutex> hold(Lock);
            Queue.push_back(std::move(work));
        }
        Waiting.notify_one();
    }
    void Run()
    {
        for (;;) {
            std::shared_ptr<TPrepared> work;
            {
                std::unique_lock<std::mutex> hold(Lock);
                Waiting.wait(hold, [this] { return Stopping || !Queue.empty(); });
                if (Queue.empty())
                    return;
                work = std::move(Queue.front());
                Queue.pop_front();
            }
            if (work->Claim())
                work->Prepare();
        }
    }
};

// ---- The record -----------------------------------------------------------------------------------

// Records are laid out one after the other in chunks that every band reads; the last band to leave
// a chunk frees it. The recording thread publishes how far a chunk is written.
struct TGLBands::TChunk {
    static constexpr size_t Bytes = 256 * 1024;
    std::atomic<size_t> Published{0};
    std::atomic<TChunk*> Next{nullptr};
    std::atomic<int> Readers{0};
    size_t Used = 0; // written by the recording thread only
    alignas(16) unsigned char Data[Bytes];
};

struct TGLBands::TBandThread {
    TGLBand Band;
    TGLBands* Owner = nullptr;
    std::thread Thread;
    std::atomic<int64_t> Done{0};
    TChunk* Chunk = nullptr;
    size_t Position = 0;
    GLenum ColourFormat = GL_RGBA8, DepthFormat = GL_DEPTH_COMPONENT;
    GLint Viewport[4] = {0, 0, 1, 1};
    // The bits of the recording context's framebuffer (red, green, blue, alpha, depth), which the
    // band's must have to give the same pixels.
    GLint Bits[5] = {0, 0, 0, 0, 0};
    // The recording context's scissor, which the band's own is cut to.
    bool ScissorOn = false;
    GLint ScissorBox[4] = {0, 0, 0, 0};
    bool Drawn = false; // since the last flush
    bool Stopping = false;
    const TGLEntryPoints* Gl = nullptr;
    std::unique_ptr<TOwnGLContext> Context;
    std::promise<std::string> Started;
};

struct TGLBands::TRecorder {
    enum class TKind : uint8_t {
        State,   // sets state
        Counted, // draws, or is work (one unit of backlog)
        Control, // the bands' own business (size, read-back, stop)
    };
    using TReplay = void (*)(TBandThread&, void*);
    struct THeader {
        TReplay Replay;
        void (*Destroy)(void*);
        uint32_t Size;
        TKind Kind;
    };
    static constexpr size_t HeaderBytes = Aligned(sizeof(THeader));

    static const TGLEntryPoints& Loaded() { return *LoadedGLEntryPoints(); }
    // The bands this thread records into, unless the recording context is in feedback or
    // selection mode (then nothing is drawn, only reported, and the bands have nothing to do).
    static TGLBands* Active()
    {
        TGLBands* r = recordingBands;
        return r && r->renderMode_ == GL_RENDER ? r : nullptr;
    }

    template <typename P>
    static void DestroyAs(void* p)
    {
        static_cast<P*>(p)->~P();
    }

    template <typename T>
    static void Append(TGLBands& r, TKind kind, TReplay replay, T&& payload)
    {
        using P = std::decay_t<T>;
        static_assert(HeaderBytes + Aligned(sizeof(P)) <= TChunk::Bytes);
        const size_t size = HeaderBytes + Aligned(sizeof(P));
        if (r.writing_->Used + size > TChunk::Bytes) {
            auto* next = new TChunk;
            next->Readers.store(r.Count(), std::memory_order_relaxed);
            r.writing_->Published.store(r.writing_->Used, std::memory_order_release);
            r.writing_->Next.store(next, std::memory_order_release);
            r.writing_ = next;
        }
        unsigned char* at = r.writing_->Data + r.writing_->Used;
        new (at + HeaderBytes) P(std::forward<T>(payload));
        new (at) THeader{replay, std::is_trivially_destructible_v<P> ? nullptr : &DestroyAs<P>,
                         static_cast<uint32_t>(size), kind};
        r.writing_->Used += size;
        if (kind == TKind::Counted)
            ++r.submitted_;
        if (kind != TKind::State)
            r.Publish();
    }

    static void FreeChunk(TChunk* c)
    {
        for (size_t at = 0; at < c->Used;) {
            auto* h = reinterpret_cast<THeader*>(c->Data + at);
            if (h->Destroy)
                h->Destroy(c->Data + at + HeaderBytes);
            at += h->Size;
        }
        delete c;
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
        // Touches the framebuffer only: the bands' business alone (the recording context's
        // framebuffer is never read; its rasteriser is spared the work).
        static void BandsOnly(A... a)
        {
            TGLBands* r = Active();
            if (r && !r->Alone())
                Append(*r, TKind::State, &Replay, TArgs(a...));
            else
                Real(a...);
        }
        static constexpr bool TakesPointer = (std::is_pointer_v<A> || ...);
    };

    // A state call reading N values from its last argument: the values are copied.
    template <typename T, size_t N>
    struct TValues {
        std::array<T, N> V{};
    };
    template <typename T, size_t N, void (*TGLEntryPoints::*M)(const T*)>
    static void Vector(const T* v)
    {
        if (TGLBands* r = Active()) {
            TValues<T, N> copy;
            std::copy(v, v + N, copy.V.begin());
            Append(*r, TKind::State, [](TBandThread& b, void* p) { (b.Gl->*M)(static_cast<TValues<T, N>*>(p)->V.data()); },
                   copy);
        }
        (Loaded().*M)(v);
    }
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
    static void ApplyScissor(TBandThread& b)
    {
        const TGLBand& band = b.Band;
        GLint x0 = band.Left, x1 = band.Right, y0 = 0, y1 = std::max(band.Height, b.Viewport[1] + b.Viewport[3]);
        if (b.ScissorOn) {
            x0 = std::max(x0, b.ScissorBox[0]);
            x1 = std::min(x1, b.ScissorBox[0] + b.ScissorBox[2]);
            y0 = std::max(y0, b.ScissorBox[1]);
            y1 = std::min(y1, b.ScissorBox[1] + b.ScissorBox[3]);
        }
        b.Gl->glEnable(GL_SCISSOR_TEST);
        b.Gl->glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    static void RecordScissor(TGLBands& r)
    {
        TScissor s;
        s.On = Loaded().glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        Loaded().glGetIntegerv(GL_SCISSOR_BOX, s.Box);
        Append(r, TKind::State, [](TBandThread& b, void* p) {
            const auto* s = static_cast<TScissor*>(p);
            b.ScissorOn = s->On;
            std::copy(s->Box, s->Box + 4, b.ScissorBox);
            ApplyScissor(b);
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
            Append(*r, TKind::State, [](TBandThread& b, void*) { b.Gl->glPopAttrib(); }, std::tuple<>());
            // The attributes taken back hold a scissor of an earlier size: the band's own again.
            RecordScissor(*r);
        }
    }
    static GLint RenderMode(GLenum mode)
    {
        const GLint result = Loaded().glRenderMode(mode);
        if (TGLBands* r = recordingBands)
            Loaded().glGetIntegerv(GL_RENDER_MODE, &r->renderMode_);
        return result;
    }

    // ---- Lists of names and values ----------------------------------------------------------
    struct TBytes {
        GLenum A = 0, B = 0;
        GLsizei N = 0;
        std::vector<unsigned char> Data;
    };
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
    static void DeleteTextures(GLsizei n, const GLuint* names)
    {
        if (TGLBands* r = Active()) {
            TBytes copy{0, 0, n, {}};
            if (names && n > 0)
                copy.Data.assign(reinterpret_cast<const unsigned char*>(names),
                                 reinterpret_cast<const unsigned char*>(names + n));
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* c = static_cast<TBytes*>(p);
                b.Gl->glDeleteTextures(c->N, reinterpret_cast<const GLuint*>(c->Data.data()));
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
        if (TGLBands* r = Active()) {
            TUpload u = CopyUpload(w, h, format, type, pixels);
            u.Target = target;
            u.Level = level;
            u.Format = internal;
            u.Border = border;
            Append(*r, TKind::State, [](TBandThread& b, void* p) {
                auto* u = static_cast<TUpload*>(p);
                b.Gl->glTexImage2D(u->Target, u->Level, u->Format, u->Width, u->Height, u->Border, u->PixelFormat,
                                   u->Type, u->HasData ? u->Bytes() : nullptr);
            }, std::move(u));
        }
        Loaded().glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
    }
    // The texels of a sub-image are the bands' business alone: nothing asks the recording
    // context for them.
    // The recording context that draws alone takes them, and the bands too unless only the draws
    // that follow read them (the bands draw none of those).
    static void TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const GLvoid* pixels)
    {
        const bool readByNextDraws = uploadReadByNextDraws || rowHint.Rows != nullptr;
        uploadReadByNextDraws = false;
        TGLBands* r = Active();
        if (!r || r->Alone()) {
            rowHint = {};
            uploadOwner.reset();
            Loaded().glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
            if (!r || readByNextDraws)
                return;
        }
        TUpload u = CopyUpload(w, h, format, type, pixels);
        u.Target = target;
        u.Level = level;
        u.Format = x;
        u.Y = y;
        const TRowHint hint = rowHint;
        rowHint = {};
        if (hint.Boxes && hint.Rows) {
            u.Boxes.assign(hint.Boxes, hint.Boxes + hint.Count * 4);
            u.Rows.assign(hint.Rows, hint.Rows + hint.Count * 2);
        }
        Append(*r, TKind::State, &ReplaySubImage, std::move(u));
    }
    static GLint Build2DMipmaps(GLenum target, GLint components, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                const void* pixels)
    {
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
        if (!b.Band.Active)
            return;
        const TDraw& d = *static_cast<TDraw*>(p);
        const TGLEntryPoints& gl = *b.Gl;
        const unsigned char* data[4] = {nullptr, nullptr, nullptr, nullptr};
        GLsizei strides[4] = {0, 0, 0, 0};
        for (int k = 0; k < d.ArrayCount; ++k) {
            const TArray& a = d.Arrays[k];
            data[k] = a.Block >= 0 ? d.Blocks[static_cast<size_t>(a.Block)].data() + a.Offset : nullptr;
            strides[k] = a.Stride;
        }
        if (d.Boxes.empty()) {
            UseArrays(gl, d, data, strides);
            if (d.Indexed)
                gl.glDrawElements(d.Mode, d.Count, GL_UNSIGNED_INT, d.Indices.data());
            else
                gl.glDrawArrays(d.Mode, 0, d.Count);
            return;
        }
        // Only the primitives whose box touches the band, drawn from copies of just the vertices
        // they use (the driver copies every vertex between the lowest and the highest index it is
        // given: those of the whole call otherwise). Their order and values are the call's own.
        struct TScratch {
            std::vector<GLuint> Kept, Used, Remap, Stamp;
            uint32_t Now = 0;
            std::vector<unsigned char> Copies[4];
        };
        thread_local TScratch t;
        t.Kept.clear();
        t.Used.clear();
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
        for (size_t box = 0; box * 4 < d.Boxes.size() && box * group < count; ++box) {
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
            data[k] = copy.data();
            strides[k] = 0;
        }
        UseArrays(gl, d, data, strides);
        gl.glDrawElements(d.Mode, static_cast<GLsizei>(t.Kept.size()), GL_UNSIGNED_INT, t.Kept.data());
    }
    static void DrawArrays(GLenum mode, GLint first, GLsizei count)
    {
        TGLBands* r = Active();
        if (!r || r->Alone()) {
            boxHint = {};
            Loaded().glDrawArrays(mode, first, count);
            return;
        }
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
        TGLBands* r = Active();
        if (!r || r->Alone()) {
            boxHint = {};
            Loaded().glDrawElements(mode, count, type, indices);
            return;
        }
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
        t.glDeleteTextures = &DeleteTextures;
        t.glTexImage2D = &TexImage2D;
        t.glTexSubImage2D = &TexSubImage2D;
        t.gluBuild2DMipmaps = &Build2DMipmaps;
        t.glColor3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glColor3fv>;
        t.glColor4fv = &Vector<GLfloat, 4, &TGLEntryPoints::glColor4fv>;
        t.glNormal3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glNormal3fv>;
        t.glTexCoord2fv = &Vector<GLfloat, 2, &TGLEntryPoints::glTexCoord2fv>;
        t.glVertex3fv = &Vector<GLfloat, 3, &TGLEntryPoints::glVertex3fv>;
        t.glVertex3dv = &Vector<GLdouble, 3, &TGLEntryPoints::glVertex3dv>;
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

    // ---- The bands' own records -----------------------------------------------------------------
    struct TSize {
        int Width = 0, Height = 0, Active = 1;
    };
    struct TRead {
        std::vector<unsigned char>* Pixels = nullptr;
        std::atomic<int>* Reads = nullptr;
    };
    static void ReplayWork(TBandThread& b, void* p)
    {
        TPrepared& work = **static_cast<std::shared_ptr<TPrepared>*>(p);
        if (b.Band.Active) {
            work.Ready();
            work.Work->Run(b.Band);
        }
        if (work.Bands.fetch_sub(1, std::memory_order_acq_rel) == 1)
            work.Work.reset();
    }
    static void ReplaySize(TBandThread& b, void* p)
    {
        const TSize& s = *static_cast<TSize*>(p);
        TGLBand& band = b.Band;
        const int n = std::max(1, s.Active);
        band.Width = s.Width;
        band.Height = s.Height;
        band.Active = band.Index < s.Active;
        band.Left = band.Active ? static_cast<int>(static_cast<int64_t>(s.Width) * band.Index / n) : 0;
        band.Right = band.Active ? static_cast<int>(static_cast<int64_t>(s.Width) * (band.Index + 1) / n) : 0;
        if (!b.Context->UseFramebuffer(std::max(1, s.Width), std::max(1, s.Height), b.ColourFormat, b.DepthFormat))
            band.Right = band.Left; // nothing to draw into: the band's part stays empty
        ApplyScissor(b);
    }
    static void ReplayRead(TBandThread& b, void* p)
    {
        const TRead& r = *static_cast<TRead*>(p);
        const TGLBand& band = b.Band;
        const TGLEntryPoints& gl = *b.Gl;
        if (band.Right > band.Left && band.Height > 0 &&
            r.Pixels->size() >= static_cast<size_t>(band.Width) * band.Height * 3) {
            gl.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
            gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, band.Width);
            gl.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            gl.glReadPixels(band.Left, 0, band.Right - band.Left, band.Height, GL_RGB, GL_UNSIGNED_BYTE,
                            r.Pixels->data() + static_cast<size_t>(band.Left) * 3);
            gl.glPopClientAttrib();
        }
        r.Reads->fetch_add(1, std::memory_order_release);
        r.Reads->notify_all();
    }

    // ---- A band's thread ----------------------------------------------------------------------
    static void Run(TBandThread& b)
    {
        std::string error;
        b.Context = TOwnGLContext::Create(&error);
        b.Gl = LoadedGLEntryPoints();
        if (!b.Context || !b.Gl) {
            b.Context.reset();
            b.Started.set_value(error.empty() ? "no OpenGL" : error);
            return;
        }
        GLint bits[5] = {-1, -1, -1, -1, -1};
        if (b.Context->UseFramebuffer(1, 1, b.ColourFormat, b.DepthFormat))
            for (int k = 0; k < 5; ++k)
                b.Gl->glGetIntegerv(kBitNames[k], &bits[k]);
        if (!std::equal(bits, bits + 5, b.Bits)) {
            b.Context.reset();
            b.Started.set_value("the framebuffer of a band differs from the drawing one");
            return;
        }
        // The state the recording context had when the bands started.
        b.Gl->glViewport(b.Viewport[0], b.Viewport[1], b.Viewport[2], b.Viewport[3]);
        ApplyScissor(b);
        b.Started.set_value("");
        TGLBands& owner = *b.Owner;
        while (!b.Stopping) {
            TChunk* c = b.Chunk;
            TChunk* next = c->Next.load(std::memory_order_acquire);
            const size_t published = c->Published.load(std::memory_order_acquire);
            if (b.Position < published) {
                auto* h = reinterpret_cast<THeader*>(c->Data + b.Position);
                if (h->Kind != TKind::Counted)
                    b.Band.projector_.reset(); // the matrices may change
                try {
                    h->Replay(b, c->Data + b.Position + HeaderBytes);
                } catch (...) {
                    // Short of memory: what the record would have drawn is missing from the band,
                    // and the band goes on with the next.
                }
                b.Position += h->Size;
                if (h->Kind == TKind::Counted) {
                    b.Drawn = true;
                    b.Done.fetch_add(1, std::memory_order_release);
                }
                continue;
            }
            if (next) {
                if (c->Readers.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    FreeChunk(c);
                b.Chunk = next;
                b.Position = 0;
                continue;
            }
            // Nothing recorded yet: what is drawn goes to the rasteriser meanwhile.
            if (b.Drawn) {
                b.Gl->glFlush();
                b.Drawn = false;
            }
            // Counted as waiting before the last look, so that a publisher that sees no one
            // waiting has published before that look.
            owner.waiting_.fetch_add(1, std::memory_order_seq_cst);
            const uint32_t seen = owner.signal_.load(std::memory_order_seq_cst);
            if (c->Published.load(std::memory_order_acquire) == published && !c->Next.load(std::memory_order_acquire))
                owner.signal_.wait(seen, std::memory_order_acquire);
            owner.waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        b.Band.projector_.reset();
        b.Context.reset();
    }
};

// ---- A band ---------------------------------------------------------------------------------------

const TPointProjector& TGLBand::Projector()
{
    if (!projector_)
        projector_ = std::make_unique<TPointProjector>();
    return *projector_;
}

// ---- The bands ------------------------------------------------------------------------------------

int TGLBands::DefaultCount()
{
    return std::min(MachineThreads(), 16);
}

TGLBands::TGLBands() = default;

TGLBands::~TGLBands() { Stop(); }

bool TGLBands::Start(int bands, GLenum colourFormat, GLenum depthFormat, std::string* error)
{
    Stop();
    gl_ = LoadedGLEntryPoints();
    if (!gl_ || bands < 1) {
        if (error)
            *error = gl_ ? "no bands" : "OpenGL is not loaded";
        return false;
    }
    TRecorder::Table(); // made (and checked) before anything is recorded
    GLint viewport[4] = {0, 0, 1, 1}, scissor[4] = {0, 0, 1, 1};
    gl_->glGetIntegerv(GL_VIEWPORT, viewport);
    gl_->glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const bool scissorOn = gl_->glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLint bits[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k)
        gl_->glGetIntegerv(kBitNames[k], &bits[k]);
    gl_->glGetIntegerv(GL_RENDER_MODE, &renderMode_);
    writing_ = new TChunk;
    writing_->Readers.store(bands, std::memory_order_relaxed);
    activeBands_ = bands;
    submitted_ = 0;
    std::vector<std::future<std::string>> started;
    for (int i = 0; i < bands; ++i) {
        auto b = std::make_unique<TBandThread>();
        b->Band.Index = i;
        b->Owner = this;
        b->Chunk = writing_;
        b->ColourFormat = colourFormat;
        b->DepthFormat = depthFormat;
        std::copy(viewport, viewport + 4, b->Viewport);
        std::copy(bits, bits + 5, b->Bits);
        b->ScissorOn = scissorOn;
        std::copy(scissor, scissor + 4, b->ScissorBox);
        started.push_back(b->Started.get_future());
        bands_.push_back(std::move(b));
    }
    for (auto& b : bands_)
        b->Thread = std::thread([band = b.get()] { TRecorder::Run(*band); });
    preparing_ = std::make_unique<TPreparing>(MachineThreads());
    std::string why;
    for (auto& s : started) {
        std::string e = s.get();
        if (!e.empty() && why.empty())
            why = e;
    }
    if (!why.empty()) {
        Stop();
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void TGLBands::Publish()
{
    if (!writing_)
        return;
    writing_->Published.store(writing_->Used, std::memory_order_release);
    signal_.fetch_add(1, std::memory_order_seq_cst);
    // Waking threads is a call into the system: only when some band sleeps.
    if (waiting_.load(std::memory_order_seq_cst) > 0)
        signal_.notify_all();
}

void TGLBands::Stop()
{
    if (bands_.empty()) {
        if (writing_)
            TRecorder::FreeChunk(writing_);
        writing_ = nullptr;
        return;
    }
    TRecorder::Append(*this, TRecorder::TKind::Control, [](TBandThread& b, void*) { b.Stopping = true; }, std::tuple<>());
    for (auto& b : bands_)
        if (b->Thread.joinable())
            b->Thread.join();
    preparing_.reset();
    // Every band has left every chunk but the last.
    TRecorder::FreeChunk(writing_);
    writing_ = nullptr;
    bands_.clear();
}

void TGLBands::SetPictureSize(int width, int height)
{
    if (width != width_ || height != height_) {
        // A read under way writes into the pictures.
        if (snapshotAsked_ && !snapshotAlone_)
            WaitForReads(snapshotReads_);
        snapshotAsked_ = false;
        width_ = width;
        height_ = height;
        const size_t bytes = static_cast<size_t>(std::max(0, width)) * std::max(0, height) * 3;
        picture_.assign(bytes, 0);
        snapshot_.assign(bytes, 0);
    }
    TRecorder::Append(*this, TRecorder::TKind::Control, &TRecorder::ReplaySize,
                      TRecorder::TSize{width, height, activeBands_});
}

void TGLBands::SetActiveBands(int count)
{
    activeBands_ = std::clamp(count, 0, std::max(1, Count()));
    TRecorder::Append(*this, TRecorder::TKind::Control, &TRecorder::ReplaySize,
                      TRecorder::TSize{width_, height_, activeBands_});
}

void TGLBands::Submit(std::unique_ptr<TBandWork> work)
{
    if (Alone()) {
        // Run at once by the recording context, over the whole picture.
        TGLBand whole;
        whole.Width = whole.Right = width_;
        whole.Height = height_;
        try {
            work->Prepare();
        } catch (...) {
            // Runs as it stands, as when prepared ahead.
        }
        work->Run(whole);
        return;
    }
    auto prepared = std::make_shared<TPrepared>();
    prepared->Work = std::move(work);
    prepared->Bands.store(Count(), std::memory_order_relaxed);
    preparing_->Add(prepared);
    TRecorder::Append(*this, TRecorder::TKind::Counted, &TRecorder::ReplayWork, std::move(prepared));
}

int64_t TGLBands::Backlog() const
{
    int64_t done = submitted_;
    for (const auto& b : bands_)
        done = std::min(done, b->Done.load(std::memory_order_acquire));
    return submitted_ - done;
}

void TGLBands::WaitForBacklog(int64_t limit, const std::function<void()>& meanwhile)
{
    Publish();
    while (Backlog() > limit) {
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void TGLBands::WaitForReads(const std::atomic<int>& reads)
{
    for (int now = reads.load(std::memory_order_acquire); now < Count(); now = reads.load(std::memory_order_acquire))
        reads.wait(now, std::memory_order_acquire);
}

QImage TGLBands::ToImage(const std::vector<unsigned char>& pixels) const
{
    if (width_ <= 0 || height_ <= 0 || pixels.size() < static_cast<size_t>(width_) * height_ * 3)
        return {};
    // OpenGL's rows run bottom-up.
    QImage image(width_, height_, QImage::Format_RGB888);
    const size_t row = static_cast<size_t>(width_) * 3;
    for (int y = 0; y < height_; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + row * static_cast<size_t>(height_ - 1 - y), row);
    return image;
}

QImage TGLBands::RecordingPicture()
{
    Publish();
    if (width_ <= 0 || height_ <= 0)
        return {};
    std::vector<unsigned char> pixels(static_cast<size_t>(width_) * height_ * 3);
    gl_->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    gl_->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl_->glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl_->glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    gl_->glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    gl_->glPopClientAttrib();
    return ToImage(pixels);
}

QImage TGLBands::Picture(const std::function<void()>& meanwhile)
{
    if (bands_.empty())
        return {};
    if (Alone())
        return RecordingPicture();
    pictureReads_.store(0, std::memory_order_relaxed);
    TRecorder::Append(*this, TRecorder::TKind::Control, &TRecorder::ReplayRead,
                      TRecorder::TRead{&picture_, &pictureReads_});
    if (meanwhile) {
        const auto every = std::chrono::milliseconds(5);
        for (auto last = std::chrono::steady_clock::now(); pictureReads_.load(std::memory_order_acquire) < Count();) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            if (std::chrono::steady_clock::now() - last >= every) {
                meanwhile();
                last = std::chrono::steady_clock::now();
            }
        }
    }
    WaitForReads(pictureReads_);
    return ToImage(picture_);
}

void TGLBands::RequestSnapshot()
{
    if (bands_.empty() || snapshotAsked_)
        return;
    snapshotAlone_ = Alone();
    if (snapshotAlone_) {
        // Read when taken.
        snapshotAsked_ = true;
        return;
    }
    snapshotReads_.store(0, std::memory_order_relaxed);
    TRecorder::Append(*this, TRecorder::TKind::Control, &TRecorder::ReplayRead,
                      TRecorder::TRead{&snapshot_, &snapshotReads_});
    snapshotAsked_ = true;
}

bool TGLBands::TakeSnapshot(QImage& picture)
{
    if (snapshotAsked_ && snapshotAlone_) {
        snapshotAsked_ = false;
        picture = RecordingPicture();
        return true;
    }
    if (!snapshotAsked_ || snapshotReads_.load(std::memory_order_acquire) < Count())
        return false;
    snapshotAsked_ = false;
    picture = ToImage(snapshot_);
    return true;
}

TGLBands::TRecording::TRecording(TGLBands* bands)
    : previous_(recordingBands), table_(bands && bands->Count() > 0 ? &TRecorder::Table() : nullptr)
{
    recordingBands = bands && bands->Count() > 0 ? bands : nullptr;
    if (recordingBands)
        recordingBands->gl_->glGetIntegerv(GL_RENDER_MODE, &recordingBands->renderMode_);
}

TGLBands::TRecording::~TRecording()
{
    if (recordingBands)
        recordingBands->Publish();
    recordingBands = previous_;
}

TGLBands* RecordingGLBands() { return recordingBands; }

TGLBands* DrawingGLBands() { return recordingBands && !recordingBands->Alone() ? recordingBands : nullptr; }

void SetNextDrawBoxes(const float* boxes, size_t count, int primitivesPerBox)
{
    if (recordingBands)
        boxHint = {boxes, count, primitivesPerBox};
}

void SetNextUploadRows(const float* boxes, const int32_t* rows, size_t count)
{
    if (recordingBands)
        rowHint = {boxes, rows, count};
}

void SetNextUploadReadByNextDraws()
{
    if (recordingBands)
        uploadReadByNextDraws = true;
}

void SetNextUploadOwner(std::shared_ptr<const void> owner)
{
    if (recordingBands)
        uploadOwner = std::move(owner);
}
