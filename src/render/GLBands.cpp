#include "render/GLBands.h"

#include "platform/ProcessMemory.h"
#include "render/GLBandReplay.h"
#include "render/GLBandsTable.h"
#include "render/ParallelFor.h"


#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

thread_local TGLBands* threadRecordingBands = nullptr;

namespace {

constexpr int kTileSize = TGLBands::TileSize;

// The format and type a level of internal format `internal` is read back and made again with,
// texel for texel; false for a format the bands cannot copy.
bool CopyFormat(GLint internal, GLenum& format)
{
    switch (internal) {
    case 3: case GL_RGB: case GL_R3_G3_B2: case GL_RGB4: case GL_RGB5: case GL_RGB8: case GL_RGB10: case GL_RGB12:
    case GL_RGB16:
        format = GL_RGB;
        return true;
    case 4: case GL_RGBA: case GL_RGBA2: case GL_RGBA4: case GL_RGB5_A1: case GL_RGBA8: case GL_RGB10_A2:
    case GL_RGBA12: case GL_RGBA16:
        format = GL_RGBA;
        return true;
    case 1: case GL_LUMINANCE: case GL_LUMINANCE4: case GL_LUMINANCE8: case GL_LUMINANCE12: case GL_LUMINANCE16:
    case GL_INTENSITY: case GL_INTENSITY4: case GL_INTENSITY8: case GL_INTENSITY12: case GL_INTENSITY16:
        format = GL_LUMINANCE;
        return true;
    case 2: case GL_LUMINANCE_ALPHA: case GL_LUMINANCE4_ALPHA4: case GL_LUMINANCE6_ALPHA2: case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE12_ALPHA4: case GL_LUMINANCE12_ALPHA12: case GL_LUMINANCE16_ALPHA16:
        format = GL_LUMINANCE_ALPHA;
        return true;
    case GL_ALPHA: case GL_ALPHA4: case GL_ALPHA8: case GL_ALPHA12: case GL_ALPHA16:
        format = GL_ALPHA;
        return true;
    default:
        return false;
    }
}

size_t Components(GLenum format)
{
    return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
}

// Rows bottom-up (as OpenGL reads them) turned top-down in place.
void TurnRows(QImage& image)
{
    const int h = image.height();
    const size_t bytes = static_cast<size_t>(image.bytesPerLine());
    std::vector<unsigned char> row(bytes);
    for (int y = 0; y < h / 2; ++y) {
        unsigned char* a = image.scanLine(y);
        unsigned char* b = image.scanLine(h - 1 - y);
        std::memcpy(row.data(), a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, row.data(), bytes);
    }
}

// ---- The bands' own records ------------------------------------------------------------------

// A band's columns of the picture as drawn at this point, read into the image's rows (bottom-up).
struct TRead {
    unsigned char* Pixels = nullptr;
    std::atomic<int>* Reads = nullptr;
};

void ReplayRead(TBandThread& b, void* p)
{
    const TRead& r = *static_cast<TRead*>(p);
    const TGLBand& band = b.Band;
    const TGLEntryPoints& gl = *b.Gl;
    b.Flush(true);
    if (band.Right > band.Left && band.Height > 0) {
        gl.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // The rows of a 24-bit picture are padded to four bytes, as the driver pads them.
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, band.Width);
        gl.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        gl.glPixelStorei(GL_PACK_SKIP_PIXELS, band.Left);
        gl.glReadPixels(band.Left, 0, band.Right - band.Left, band.Height, GL_RGB, GL_UNSIGNED_BYTE, r.Pixels);
        gl.glPopClientAttrib();
    }
    r.Reads->fetch_add(1, std::memory_order_release);
    r.Reads->notify_all();
}

void ReplayWork(TBandThread& b, void* p)
{
    TPreparedWork& work = **static_cast<std::shared_ptr<TPreparedWork>*>(p);
    work.Ready();
    if (work.Work)
        work.Work->Run(b.Band);
    // The last band lets the work go at once.
    if (work.Bands.fetch_add(1, std::memory_order_acq_rel) + 1 == b.Shared->Bands)
        work.Work.reset();
}

void ReplayPark(TBandThread& b, void*) { b.Parking = true; }

} // namespace

// ---- The bands ----------------------------------------------------------------------------------

int TGLBands::DefaultCount() { return std::min(MachineThreads(), 8); }

int TGLBands::DefaultRasteriserThreads() { return 0; }

TGLBands::TGLBands(int count, GLenum colourFormat, GLenum depthFormat, int rasteriserThreads)
    : count_(std::max(1, count)), shared_(std::make_unique<TShared>())
{
    shared_->ColourFormat = colourFormat;
    shared_->DepthFormat = depthFormat;
    shared_->RasteriserThreads = rasteriserThreads;
}

TGLBands::~TGLBands() { Stop(); }

void TGLBands::SnapshotTextures()
{
    texturesPending_ = false;
    TShared& s = *shared_;
    s.Textures.clear();
    const TGLEntryPoints& gl = *gl_;
    GLint bound = 0;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    for (const auto& [name, state] : textures_) {
        TTextureCopy copy;
        copy.Name = name;
        copy.PerDraw = state.PerDraw;
        if (copy.PerDraw) {
            // Nothing of it is read before the draw uploads into it.
            s.Textures.push_back(std::move(copy));
            continue;
        }
        copy.Parameters.assign(state.Parameters.begin(), state.Parameters.end());
        gl.glBindTexture(GL_TEXTURE_2D, name);
        for (GLint level = 0; level < 16; ++level) {
            TTextureCopy::TLevel l;
            l.Level = level;
            gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &l.Width);
            gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &l.Height);
            if (l.Width <= 0 || l.Height <= 0)
                break;
            gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &l.InternalFormat);
            gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_BORDER, &l.Border);
            if (!CopyFormat(l.InternalFormat, l.Format)) {
                unbandable_ = true;
                break;
            }
            if (state.Content) {
                GLint bits = 0;
                gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_RED_SIZE, &bits);
                // Deeper than bytes: read as floats, which give every texel back as it is.
                l.Type = bits > 8 ? GL_FLOAT : GL_UNSIGNED_BYTE;
                const size_t bytes = static_cast<size_t>(l.Width + 2 * l.Border) * (l.Height + 2 * l.Border) *
                                     Components(l.Format) * (l.Type == GL_FLOAT ? 4 : 1);
                l.Texels.resize(bytes);
                gl.glGetTexImage(GL_TEXTURE_2D, level, l.Format, l.Type, l.Texels.data());
            }
            copy.Levels.push_back(std::move(l));
        }
        s.Textures.push_back(std::move(copy));
    }
    gl.glPopClientAttrib();
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void TGLBands::BeginDraw(int width, int height)
{
    if (mode_ != TMode::Off)
        EndDraw();
    shared_->Record.Drop();
    gl_ = LoadedGLEntryPoints();
    if (!gl_)
        return;
    TShared& s = *shared_;
    width_ = width;
    height_ = height;
    s.Width = width;
    s.Height = height;
    gl_->glGetIntegerv(GL_RENDER_MODE, &renderMode_);
    gl_->glGetIntegerv(GL_VIEWPORT, s.Viewport);
    gl_->glGetIntegerv(GL_SCISSOR_BOX, s.ScissorBox);
    s.ScissorOn = gl_->glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    constexpr GLenum bitNames[5] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS};
    for (int k = 0; k < 5; ++k)
        gl_->glGetIntegerv(bitNames[k], &s.Bits[k]);
    // A depth image as deep as the recording context's.
    if (s.DepthFormat != 0)
        s.DepthFormat = s.Bits[4] <= 16 ? GL_DEPTH_COMPONENT16 : s.Bits[4] <= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT32;
    unbandable_ = listsMade_;
    shared_->Textures.clear();
    texturesPending_ = !unbandable_;
    slotUses_.clear();
    slotOf_.clear();
    sharedUploads_ = 0;
    mode_ = TMode::Prologue;
}

bool TGLBands::Decide(bool inBands) { return Decide(inBands, {}, nullptr); }

bool TGLBands::Decide(bool inBands, const std::vector<double>& tileWork, const std::function<void()>& meanwhile)
{
    if (mode_ != TMode::Prologue)
        return Drawing();
    const int bands = std::min(count_, (width_ + kTileSize - 1) / kTileSize);
    if (inBands && bands >= 2 && texturesPending_)
        SnapshotTextures();
    if (inBands && bands >= 2 && !unbandable_ && !listsMade_ && renderMode_ == GL_RENDER && StartThreads(bands, meanwhile) &&
        Resume(bands, tileWork, meanwhile)) {
        if (WhenBandsDraw)
            WhenBandsDraw();
        return true;
    }
    // Drawn by the recording context alone, which has drawn everything so far.
    shared_->Record.Drop();
    shared_->Textures.clear();
    texturesPending_ = false;
    mode_ = TMode::Off;
    return false;
}

bool TGLBands::StartThreads(int count, const std::function<void()>& meanwhile)
{
    if (Threads() >= count)
        return true;
    RecordingTable(); // made (and checked) before anything is replayed
    if (!shared_->Preparing)
        shared_->Preparing = std::make_unique<TWorkPreparing>(MachineThreads());
    // Band 0's context is the share group's first: the others join it.
    const auto start = [&](int from, int to) {
        std::vector<std::future<std::string>> started;
        for (int i = from; i < to; ++i) {
            auto b = std::make_unique<TBandThread>();
            b->Band.Index = i;
            b->Shared = shared_.get();
            b->ShareWith = i > 0 ? bands_[0]->Context.get() : nullptr;
            started.push_back(b->Started.get_future());
            b->Thread = std::thread([band = b.get()] { TBandThread::Run(*band); });
            bands_.push_back(std::move(b));
        }
        // A context and a connection each, made one at a time: messages go on meanwhile.
        WaitUntil([&] {
            return std::all_of(started.begin(), started.end(), [](const std::future<std::string>& s) {
                return s.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }, meanwhile);
        bool ok = true;
        for (auto& s : started)
            ok = s.get().empty() && ok;
        return ok;
    };
    const bool ok = (Threads() > 0 || start(0, 1)) && start(Threads(), count);
    if (!ok)
        Stop(); // a band that cannot be made: the picture is drawn by the recording context
    return ok;
}

bool TGLBands::Resume(int count, const std::vector<double>& tileWork, const std::function<void()>& meanwhile)
{
    WaitUntilParked();
    TShared& s = *shared_;
    s.Bands = count;
    s.Answered.store(0);
    s.Failed.store(0);
    s.Leaving.store(0);
    s.Parked.store(0);
    s.FlushWanted.store(0);
    for (TShared::TSharedSlot& slot : s.Slots) {
        slot.Claimed.store(-1);
        slot.Uploaded.store(-1);
        slot.Texture = 0;
    }
    s.Drawing.clear();
    for (int k = 0; k < count; ++k)
        s.Drawing.push_back(bands_[static_cast<size_t>(k)].get());
    ++s.DrawNumber;
    TRecordChunk* first = s.Record.First();
    const auto tell = [&](TBandThread& b, TBandThread::TRequest request) {
        b.Request = request;
        b.Wake.fetch_add(1, std::memory_order_release);
        b.Wake.notify_all();
    };
    // Whole tiles to each band, as much work to each as the tiles' work says (as many tiles to each
    // when it says nothing), at least one tile each.
    const int tiles = (width_ + kTileSize - 1) / kTileSize;
    std::vector<double> cumulative(static_cast<size_t>(tiles) + 1, 0.0);
    for (int t = 0; t < tiles; ++t) {
        const double work = static_cast<size_t>(t) < tileWork.size() && tileWork[t] > 0 ? tileWork[t] : 0.0;
        cumulative[t + 1] = cumulative[t] + work;
    }
    const bool even = !(cumulative[tiles] > 0);
    std::vector<int> edges(static_cast<size_t>(count) + 1, tiles);
    edges[0] = 0;
    for (int k = 1; k < count; ++k) {
        int edge = tiles * k / count;
        if (!even) {
            const double wanted = cumulative[tiles] * k / count;
            edge = static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), wanted) - cumulative.begin());
        }
        edges[k] = std::clamp(edge, edges[k - 1] + 1, tiles - (count - k));
    }
    std::vector<int> columns(static_cast<size_t>(count) + 1);
    for (int k = 0; k <= count; ++k)
        columns[static_cast<size_t>(k)] = std::min(width_, edges[static_cast<size_t>(k)] * kTileSize);
    for (int k = 0; k < count; ++k) {
        TBandThread& b = *bands_[static_cast<size_t>(k)];
        b.Band.Edges = columns;
        b.Band.Width = width_;
        b.Band.Height = height_;
        b.Band.Left = columns[static_cast<size_t>(k)];
        b.Band.Right = columns[static_cast<size_t>(k) + 1];
        b.Chunk = first;
        b.Position = 0;
        b.Done.store(0, std::memory_order_relaxed);
        tell(b, TBandThread::TRequest::Resume);
    }
    WaitUntil([&] { return s.Answered.load() >= count; }, meanwhile);
    const bool ready = s.Failed.load() == 0;
    if (ready) {
        // The record is theirs from now on: they free its chunks as they leave them.
        s.Record.HandOver(count);
        mode_ = TMode::Banded;
        drawing_ = count;
    }
    for (int k = 0; k < count; ++k)
        tell(*bands_[static_cast<size_t>(k)], ready ? TBandThread::TRequest::Go : TBandThread::TRequest::Abort);
    if (ready) {
        s.Record.Publish();
        return true;
    }
    parking_ = true;
    WaitUntilParked();
    return false;
}

bool TGLBands::PlanSharedUpload(GLuint name, GLsizei w, GLsizei h, GLint internal, int& slot, int64_t& released)
{
    const int64_t upload = sharedUploads_;
    // The texture's last upload ends with this one.
    if (const auto last = slotOf_.find(name); last != slotOf_.end())
        slotUses_[static_cast<size_t>(last->second)].EndedBy = upload;
    // A few slots are made before any is used again, so that the bands may lag a few uploads
    // apart; then the one whose upload ended first is used again, once the bands let go of it.
    constexpr size_t kSlack = 4;
    slot = -1;
    if (slotUses_.size() >= kSlack)
        for (size_t k = 0; k < slotUses_.size(); ++k) {
            const TSlotUse& u = slotUses_[k];
            if (u.EndedBy >= 0 && u.Width == w && u.Height == h && u.InternalFormat == internal &&
                (slot < 0 || u.EndedBy < slotUses_[static_cast<size_t>(slot)].EndedBy))
                slot = static_cast<int>(k);
        }
    released = 0;
    if (slot >= 0) {
        released = slotUses_[static_cast<size_t>(slot)].EndedBy + 1;
    } else {
        if (slotUses_.size() >= static_cast<size_t>(TShared::MaxSharedSlots))
            return false;
        slot = static_cast<int>(slotUses_.size());
        slotUses_.emplace_back();
    }
    slotUses_[static_cast<size_t>(slot)] = {upload, -1, w, h, internal};
    slotOf_[name] = slot;
    ++sharedUploads_;
    return true;
}

void TGLBands::WaitUntilParked()
{
    if (!parking_)
        return;
    TShared& s = *shared_;
    for (int parked = s.Parked.load(); parked < s.Bands; parked = s.Parked.load())
        s.Parked.wait(parked);
    parking_ = false;
    // A picture asked of the bands and never taken is theirs no more.
    snapshot_ = QImage();
    snapshotAsked_ = false;
}

void TGLBands::EndDraw()
{
    TShared& s = *shared_;
    if (mode_ == TMode::Banded) {
        // The bands go to sleep on their own, giving back what they held (the last of them gives
        // back what they shared, and what the process freed): the next draw that needs them waits
        // for that, not this one.
        s.Record.Append(TRecordKind::Control, &ReplayPark, std::tuple<>());
        s.Record.Forget(); // the bands free it as they leave it
        parking_ = true;
        drewLast_ = drawing_;
        drawing_ = 0;
        picture_ = QImage();
    } else {
        if (mode_ != TMode::Off || drawing_ == 0)
            drewLast_ = 0;
        s.Record.Drop();
    }
    mode_ = TMode::Off;
}

void TGLBands::Stop()
{
    EndDraw();
    WaitUntilParked();
    for (auto& b : bands_) {
        b->Request = TBandThread::TRequest::Stop;
        b->Wake.fetch_add(1, std::memory_order_release);
        b->Wake.notify_all();
    }
    for (auto& b : bands_)
        if (b->Thread.joinable())
            b->Thread.join();
    bands_.clear();
    shared_->Preparing.reset();
    GiveBackFreedMemory();
}

void TGLBands::Submit(std::unique_ptr<TBandWork> work)
{
    TShared& s = *shared_;
    auto prepared = std::make_shared<TPreparedWork>();
    prepared->Work = std::move(work);
    if (mode_ == TMode::Banded) {
        s.Preparing->Add(prepared);
        s.Record.Append(TRecordKind::Counted, &ReplayWork, std::move(prepared));
        return;
    }
    // Run at once by the recording context, over the whole picture, drawing through the loaded
    // table: while the draw is undecided the work is recorded itself, for bands that may draw it.
    TGLBand whole;
    whole.Width = whole.Right = width_;
    whole.Height = height_;
    prepared->Ready();
    {
        const TThreadGLTable direct(nullptr);
        prepared->Work->Run(whole);
    }
    if (mode_ == TMode::Prologue)
        s.Record.Append(TRecordKind::Counted, &ReplayWork, std::move(prepared));
}

int64_t TGLBands::Recorded() const { return mode_ == TMode::Banded ? shared_->Record.Counted() : 0; }

int64_t TGLBands::DoneByAll() const
{
    int64_t done = Recorded();
    for (int k = 0; k < drawing_ && mode_ == TMode::Banded; ++k)
        done = std::min(done, bands_[static_cast<size_t>(k)]->Done.load(std::memory_order_acquire));
    return done;
}

void TGLBands::WaitUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile)
{
    shared_->Record.Publish();
    while (!done()) {
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void TGLBands::AskForPicture(QImage& image, std::atomic<int>& reads)
{
    image = QImage(width_, height_, QImage::Format_RGB888);
    reads.store(0, std::memory_order_relaxed);
    if (image.isNull()) {
        // No memory for the picture: every band counts as read, nothing is.
        reads.store(drawing_, std::memory_order_relaxed);
        return;
    }
    shared_->Record.Append(TRecordKind::Control, &ReplayRead, TRead{image.bits(), &reads});
}

void TGLBands::WaitForReads(const std::atomic<int>& reads) const
{
    for (int now = reads.load(std::memory_order_acquire); now < drawing_; now = reads.load(std::memory_order_acquire))
        reads.wait(now, std::memory_order_acquire);
}

QImage TGLBands::Picture(const std::function<void()>& meanwhile)
{
    if (!Drawing())
        return {};
    AskForPicture(picture_, pictureReads_);
    if (meanwhile) {
        const auto every = std::chrono::milliseconds(5);
        for (auto last = std::chrono::steady_clock::now(); pictureReads_.load(std::memory_order_acquire) < drawing_;) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            if (std::chrono::steady_clock::now() - last >= every) {
                meanwhile();
                last = std::chrono::steady_clock::now();
            }
        }
    }
    WaitForReads(pictureReads_);
    if (picture_.isNull())
        return {};
    TurnRows(picture_);
    return std::exchange(picture_, QImage());
}

void TGLBands::RequestSnapshot()
{
    if (!Drawing() || snapshotAsked_)
        return;
    AskForPicture(snapshot_, snapshotReads_);
    snapshotAsked_ = true;
}

bool TGLBands::TakeSnapshot(QImage& picture)
{
    if (!snapshotAsked_ || snapshotReads_.load(std::memory_order_acquire) < drawing_)
        return false;
    snapshotAsked_ = false;
    if (snapshot_.isNull())
        return false;
    TurnRows(snapshot_);
    picture = std::exchange(snapshot_, QImage());
    return true;
}

TGLBands::TRecording::TRecording(TGLBands* bands)
    : previous_(threadRecordingBands), table_(bands ? &RecordingTable() : nullptr)
{
    threadRecordingBands = bands;
    if (bands && bands->gl_)
        bands->gl_->glGetIntegerv(GL_RENDER_MODE, &bands->renderMode_);
}

TGLBands::TRecording::~TRecording()
{
    if (threadRecordingBands && threadRecordingBands->mode_ != TMode::Off)
        threadRecordingBands->shared_->Record.Publish();
    threadRecordingBands = previous_;
}

TGLBands* RecordingGLBands()
{
    TGLBands* r = threadRecordingBands;
    return r && r->Decided() && !r->Drawing() ? nullptr : r;
}

TGLBands* DrawingGLBands()
{
    TGLBands* r = threadRecordingBands;
    return r && r->Drawing() ? r : nullptr;
}
