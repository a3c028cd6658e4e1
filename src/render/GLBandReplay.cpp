#include "render/GLBandReplay.h"

#include "platform/ProcessMemory.h"
#include "render/GLContextState.h"
#include "render/RendererEngine.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

// ---- Work prepared ahead -------------------------------------------------------------------------

bool TPreparedWork::Claim()
{
    const std::lock_guard<std::mutex> hold(Lock);
    if (State != 0)
        return false;
    State = 1;
    return true;
}

void TPreparedWork::Prepare()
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

void TPreparedWork::Ready()
{
    if (Claim()) {
        Prepare();
        return;
    }
    std::unique_lock<std::mutex> hold(Lock);
    Done.wait(hold, [this] { return State == 2; });
}

TWorkPreparing::TWorkPreparing(int threads)
{
    for (int k = 0; k < threads; ++k)
        threads_.emplace_back([this] { Run(); });
}

TWorkPreparing::~TWorkPreparing()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    waiting_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void TWorkPreparing::Add(std::shared_ptr<TPreparedWork> work)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(work));
    }
    waiting_.notify_one();
}

void TWorkPreparing::Run()
{
    YieldToTheDrawingThread();
    for (;;) {
        std::shared_ptr<TPreparedWork> work;
        {
            std::unique_lock<std::mutex> hold(lock_);
            waiting_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        if (work->Claim())
            work->Prepare();
    }
}

// ---- A band -------------------------------------------------------------------------------------

TGLBand::TGLBand() = default;

TGLBand::~TGLBand() = default;

const TPointProjector& TGLBand::Projector()
{
    if (!projector_)
        projector_ = std::make_unique<TPointProjector>();
    return *projector_;
}

namespace {

// Vertices a band draws before it hands them to the rasteriser. What waits for the rasteriser is
// memory the driver holds in every band, and a band that rasterises itself pays little for a flush.
constexpr size_t kFlushVertices = 16384;
// Flushes a band with rasteriser threads of its own lets them fall behind before it waits for
// them: what they have not drawn yet is memory held.
constexpr int kUnfinishedFlushes = 4;

constexpr GLenum kBitNames[5] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS};

std::atomic<int> liveThreads{0};

} // namespace

void YieldToTheDrawingThread()
{
    // The calling thread's own niceness (Linux gives each thread its own): low enough that the
    // drawing thread, sharing a core with two of them, still has most of it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

int TGLBands::LiveThreads() { return liveThreads.load(); }

GLuint TBandThread::Texture(GLuint recorded)
{
    if (recorded == 0)
        return 0;
    if (const auto shared = PerDraw.find(recorded); shared != PerDraw.end())
        return shared->second;
    const auto found = Textures.find(recorded);
    if (found != Textures.end())
        return found->second;
    GLuint own = 0;
    Gl->glGenTextures(1, &own);
    Textures.emplace(recorded, own);
    return own;
}

void TBandThread::ForgetTexture(GLuint recorded)
{
    PerDraw.erase(recorded);
    const auto found = Textures.find(recorded);
    if (found == Textures.end())
        return;
    Gl->glDeleteTextures(1, &found->second);
    Textures.erase(found);
}

void TBandThread::UploadedPerDraw(GLuint recorded)
{
    if (recorded == 0 || PerDraw.count(recorded))
        return;
    ForgetTexture(recorded);
    if (!NoTexels)
        Gl->glGenTextures(1, &NoTexels);
    PerDraw.emplace(recorded, NoTexels);
}

bool TBandThread::BoundPerDraw() const
{
    GLint bound = 0;
    Gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (bound == 0)
        return false;
    if (static_cast<GLuint>(bound) == NoTexels)
        return true;
    for (const TGLBands::TShared::TSharedSlot& slot : Shared->Slots)
        if (slot.Texture == static_cast<GLuint>(bound))
            return true;
    return false;
}

void TBandThread::FindTexcoordScale()
{
    GLint bound = 0;
    Gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    TexcoordScale = 1;
    if (bound != 0)
        for (const TGLBands::TShared::TSharedSlot& slot : Shared->Slots)
            if (slot.Texture == static_cast<GLuint>(bound))
                TexcoordScale = slot.Scale;
}

void TBandThread::Release()
{
    TGLBands::TShared& s = *Shared;
    if (s.RasteriserThreads == 0)
        Gl->glFlush(); // rasterised now, on this thread
    else
        Gl->glFinish();
    Band.drawn_ = 0;
    Unfinished = 0;
    if (Released.load(std::memory_order_relaxed) == Passed)
        return;
    Released.store(Passed, std::memory_order_release);
    s.Released.fetch_add(1, std::memory_order_seq_cst);
    if (s.Waiting.load(std::memory_order_seq_cst) > 0)
        s.Released.notify_all();
}

void TBandThread::WaitForReleases(int64_t upload)
{
    TGLBands::TShared& s = *Shared;
    for (;;) {
        s.Waiting.fetch_add(1, std::memory_order_seq_cst);
        const uint32_t seen = s.Released.load(std::memory_order_seq_cst);
        int64_t least = upload;
        for (const TBandThread* b : s.Drawing)
            least = std::min(least, b->Released.load(std::memory_order_acquire));
        if (least >= upload) {
            s.Waiting.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        // The bands behind flush as soon as they have passed the upload that ends what they read:
        // those asleep are woken to.
        for (int64_t wanted = s.FlushWanted.load(); wanted < upload && !s.FlushWanted.compare_exchange_weak(wanted, upload);) {
        }
        s.Record.Signal.fetch_add(1, std::memory_order_seq_cst);
        s.Record.Signal.notify_all();
        s.Released.wait(seen, std::memory_order_seq_cst);
        s.Waiting.fetch_sub(1, std::memory_order_relaxed);
    }
}

void TBandThread::ApplyScissor()
{
    GLint x0 = Band.Left, x1 = Band.Right, y0 = 0, y1 = Band.Height;
    if (ScissorOn) {
        x0 = std::max(x0, ScissorBox[0]);
        x1 = std::min(x1, ScissorBox[0] + ScissorBox[2]);
        y0 = std::max(y0, ScissorBox[1]);
        y1 = std::min(y1, ScissorBox[1] + ScissorBox[3]);
    }
    Gl->glEnable(GL_SCISSOR_TEST);
    Gl->glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void TBandThread::Flush(bool force)
{
    if (Band.drawn_ == 0 && !force)
        return;
    if (!force && Band.drawn_ < kFlushVertices)
        return;
    if (Shared->RasteriserThreads == 0 || ++Unfinished >= kUnfinishedFlushes) {
        Release();
        return;
    }
    Gl->glFlush();
    Band.drawn_ = 0;
}

void TBandThread::LeaveChunk()
{
    if (Chunk && Chunk->Readers.fetch_sub(1, std::memory_order_acq_rel) == 1)
        TRecordChunk::Free(Chunk);
    Chunk = nullptr;
    Position = 0;
}

void TBandThread::MakeTextures()
{
    const TGLEntryPoints& gl = *Gl;
    gl.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const TTextureCopy& copy : Shared->Textures) {
        if (copy.PerDraw) {
            UploadedPerDraw(copy.Name);
            continue;
        }
        gl.glBindTexture(GL_TEXTURE_2D, Texture(copy.Name));
        for (const auto& [name, value] : copy.Parameters)
            gl.glTexParameteri(GL_TEXTURE_2D, name, value);
        for (const TTextureCopy::TLevel& l : copy.Levels)
            gl.glTexImage2D(GL_TEXTURE_2D, l.Level, l.InternalFormat, l.Width, l.Height, l.Border, l.Format, l.Type,
                            l.Texels.empty() ? nullptr : l.Texels.data());
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glPopClientAttrib();
}

void TBandThread::DropTextures()
{
    for (const auto& [recorded, own] : Textures)
        Gl->glDeleteTextures(1, &own);
    Textures.clear();
    PerDraw.clear();
    if (NoTexels)
        Gl->glDeleteTextures(1, &NoTexels);
    NoTexels = 0;
}

void TBandThread::GiveBackShared()
{
    TGLBands::TShared& s = *Shared;
    for (TGLBands::TShared::TSharedSlot& slot : s.Slots)
        if (slot.Texture) {
            Gl->glDeleteTextures(1, &slot.Texture);
            slot.Texture = 0;
        }
    // The framebuffer's memory goes once no band has it attached (none has now).
    Context->DeleteFramebufferImages(s.Framebuffer);
    Gl->glFinish();
}

bool TBandThread::Resume()
{
    TGLBands::TShared& s = *Shared;
    const TGLEntryPoints& gl = *Gl;
    Band.projector_.reset();
    Band.drawn_ = 0;
    Unfinished = 0;
    Parking = false;
    Passed = 0;
    Released.store(0, std::memory_order_relaxed);
    TexcoordScale = 1;
    if (!RestoreNewContextState(gl))
        return false;
    // Band 0 makes the framebuffer of the draw; the others wait for it.
    if (Band.Index == 0) {
        Context->MakeFramebufferImages(s.Width, s.Height, s.ColourFormat, s.DepthFormat, s.Framebuffer);
        s.FramebufferMade.store(s.DrawNumber, std::memory_order_release);
        s.FramebufferMade.notify_all();
    } else {
        WaitUntilEqual(s.FramebufferMade, s.DrawNumber);
    }
    if (!Context->Attach(s.Framebuffer))
        return false;
    GLint bits[5] = {-1, -1, -1, -1, -1};
    for (int k = 0; k < 5; ++k)
        gl.glGetIntegerv(kBitNames[k], &bits[k]);
    if (!std::equal(bits, bits + 5, s.Bits))
        return false; // would not give the same pixels
    MakeTextures();
    // The recording context's state when the draw began, and nothing drawn yet (cleared as a new
    // framebuffer is, with the clear values of a new context).
    gl.glViewport(s.Viewport[0], s.Viewport[1], s.Viewport[2], s.Viewport[3]);
    ScissorOn = false;
    ApplyScissor();
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ScissorOn = s.ScissorOn;
    std::copy(s.ScissorBox, s.ScissorBox + 4, ScissorBox);
    ApplyScissor();
    return gl.glGetError() == GL_NO_ERROR;
}

void TBandThread::Replay()
{
    TRecord& record = Shared->Record;
    while (!Parking) {
        TRecordChunk* c = Chunk;
        TRecordChunk* next = c->Next.load(std::memory_order_acquire);
        const size_t published = c->Published.load(std::memory_order_acquire);
        if (Position < published) {
            TRecordHeader* h = c->HeaderAt(Position);
            if (h->Kind != TRecordKind::Counted)
                Band.projector_.reset(); // the matrices may change
            try {
                h->Replay(*this, c->PayloadAt(Position));
            } catch (...) {
                // Short of memory: what the record would have drawn is missing from the band, and
                // the band goes on with the next.
            }
            Position += h->Size;
            if (h->Kind == TRecordKind::Counted) {
                Flush(false);
                Done.fetch_add(1, std::memory_order_release);
            }
            // A band waits for this one to let go of a shared upload it has passed.
            if (const int64_t wanted = Shared->FlushWanted.load(std::memory_order_relaxed);
                wanted > Released.load(std::memory_order_relaxed) && Passed >= wanted)
                Release();
            continue;
        }
        if (next) {
            LeaveChunk();
            Chunk = next;
            continue;
        }
        // Nothing recorded yet: what is drawn is rasterised meanwhile (by the band itself, or by
        // rasteriser threads of its own once there is enough for them), and let go of when a band
        // waits for that.
        if (Shared->RasteriserThreads == 0)
            Flush(Band.drawn_ > 0);
        else if (Band.drawn_ >= kFlushVertices / 8)
            Flush(true);
        if (const int64_t wanted = Shared->FlushWanted.load(std::memory_order_relaxed);
            wanted > Released.load(std::memory_order_relaxed) && Passed >= wanted)
            Release();
        // Counted as sleeping before the last look, so that a publisher that sees no one sleeping
        // has published before that look.
        record.Sleeping.fetch_add(1, std::memory_order_seq_cst);
        const uint32_t seen = record.Signal.load(std::memory_order_seq_cst);
        if (c->Published.load(std::memory_order_acquire) == published && !c->Next.load(std::memory_order_acquire))
            record.Signal.wait(seen, std::memory_order_acquire);
        record.Sleeping.fetch_sub(1, std::memory_order_relaxed);
    }
    LeaveChunk();
}

void TBandThread::LetGoOfDrawnObjects()
{
    const TGLEntryPoints& gl = *Gl;
    RestoreNewContextState(gl);
    // Drawing anything, even nothing, sets the driver's state anew from the context's (it lets go
    // of the textures it sampled); each scene it draws holds what it drew with until the driver
    // takes it for a new one, which a clear does: the two scenes a band draws with in turn.
    for (int k = 0; k < 2; ++k) {
        gl.glBegin(GL_POINTS);
        gl.glVertex3f(2, 2, 2);
        gl.glEnd();
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glFinish();
    }
}

void TBandThread::Park()
{
    Gl->glFinish();
    Band.projector_.reset();
    Band.drawn_ = 0;
    DropTextures();
    Context->Attach({});
    LetGoOfDrawnObjects();
    Scratch = {};
    TGLBands::TShared& s = *Shared;
    if (s.Leaving.fetch_add(1, std::memory_order_acq_rel) + 1 == s.Bands) {
        GiveBackShared();
        // What the draw took and gave back is given to the system, not kept for later.
        GiveBackFreedMemory();
    }
}

void TBandThread::Run(TBandThread& b)
{
    ++liveThreads;
    YieldToTheDrawingThread();
    std::string error;
    b.Context = TOwnGLContext::Create(b.ShareWith, b.Shared->RasteriserThreads, &error);
    b.Gl = LoadedGLEntryPoints();
    if (!b.Context || !b.Gl) {
        b.Context.reset();
        b.Started.set_value(error.empty() ? "no OpenGL" : error);
        --liveThreads;
        return;
    }
    // The state of the context as new, kept at the bottom of its attribute stacks to go back to
    // for every draw.
    b.Gl->glPushAttrib(GL_ALL_ATTRIB_BITS);
    b.Gl->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    b.Started.set_value("");
    TGLBands::TShared& s = *b.Shared;
    for (uint32_t seen = 0;;) {
        for (uint32_t now = b.Wake.load(std::memory_order_acquire); now == seen;
             now = b.Wake.load(std::memory_order_acquire))
            b.Wake.wait(now, std::memory_order_acquire);
        seen = b.Wake.load(std::memory_order_acquire);
        const TRequest request = b.Request;
        if (request == TRequest::Stop)
            break;
        if (request == TRequest::Resume) {
            bool ready = false;
            try {
                ready = b.Resume();
            } catch (...) {
            }
            if (!ready)
                s.Failed.fetch_add(1, std::memory_order_acq_rel);
            s.Answered.fetch_add(1, std::memory_order_acq_rel);
            s.Answered.notify_all();
            // Then drawn (the record is handed over), or parked at once: the owner says which.
            for (uint32_t now = b.Wake.load(std::memory_order_acquire); now == seen;
                 now = b.Wake.load(std::memory_order_acquire))
                b.Wake.wait(now, std::memory_order_acquire);
            seen = b.Wake.load(std::memory_order_acquire);
            if (b.Request == TRequest::Go)
                b.Replay();
            else
                b.Chunk = nullptr; // never read: the owner drops the record
            b.Park();
            s.Parked.fetch_add(1, std::memory_order_acq_rel);
            s.Parked.notify_all();
            if (b.Request == TRequest::Stop)
                break;
        }
    }
    b.Context.reset();
    --liveThreads;
}
