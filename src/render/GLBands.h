#pragma once
// A picture drawn in bands side by side, each band by an OpenGL context of its own on a thread of
// its own, all of them drawing into one framebuffer.
//
// Mesa's software driver does the vertex work, clipping and binning of a context on the thread that
// draws with it: one context keeps about one core busy with it, however many there are. Here the
// thread that draws (the recording thread) keeps its own context, which takes every call that sets
// or asks for state, so that whatever the drawing code asks of OpenGL is answered as before. Every
// call is also recorded, in order, and each band replays the record on a context of its own (on a
// connection of its own, with a rasteriser of its own) with the same viewport and matrices and a
// scissor around its band. The bands' contexts are of one share group and draw into one
// framebuffer of the picture's size, each into its own columns (whole tiles of the driver, so that
// no two bands ever write the same memory). Drawing calls are recorded only, their data copied; a
// band leaves out the primitives whose window box lies off it. Every pixel is drawn by one band from
// the same primitives in the same order and state as the one context draws it: the same picture.
//
// Bands pay only for pictures with much to draw, and cost a context and its memory each: nothing is
// started until a picture needs them. A draw begins (BeginDraw) at the state of a new context; the
// recording context draws while the drawing code has not decided, and every call is recorded
// meanwhile; once it knows what the picture holds, the drawing code decides (Decide): drawn in
// bands, they start (or wake) and replay the record from its beginning, then follow it; drawn by the
// recording context alone, the record is dropped and nothing more is recorded. Between draws the
// bands sleep without a framebuffer or a texture; they end with the object.
//
// Work of the caller's own can be recorded too (TBandWork): it is prepared once, on threads of the
// bands' own ahead of them, and every band runs it at its place in the record, so that the work a
// picture needs per primitive (the plants' shapes grown and their triangles made) is spread over
// the cores as the driver's work is.
#include "platform/GLEntryPoints.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TPointProjector;
struct TBandThread;

// One band as the work replayed in it sees it.
class TGLBand {
public:
    TGLBand();
    ~TGLBand();
    TGLBand(const TGLBand&) = delete;
    TGLBand& operator=(const TGLBand&) = delete;

    int Index = 0;
    int Left = 0, Right = 0;   // the band's columns, Left <= x < Right
    int Width = 0, Height = 0; // the picture's size
    // The columns of every band drawing the picture: band k's are Edges[k] <= x < Edges[k + 1].
    // Empty when this band is the whole picture.
    std::vector<int> Edges;
    // The matrices, viewport and depth range the band's context draws with at this point.
    const TPointProjector& Projector();
    // Whether something whose window box is (x0, y0, x1, y1) can put a pixel in the band: the box
    // touches the band with a margin of two pixels (the driver's rounding is far below a pixel).
    // A box that is not a number anywhere touches every band.
    static constexpr double Margin = 2.0;
    bool Touches(double x0, double y0, double x1, double y1) const { return ColumnsTouch(Left, Right, Height, x0, y0, x1, y1); }
    // The same for the band of columns left <= x < right of a picture `height` tall.
    static bool ColumnsTouch(int left, int right, int height, double x0, double y0, double x1, double y1)
    {
        return !(x1 + Margin < left || x0 - Margin >= right || y1 + Margin < 0 || y0 - Margin >= height);
    }
    // Whether the columns x0 to x1 lie in the band's with room to spare: everything within them
    // that touches the picture touches the band.
    bool Holds(double x0, double x1) const { return x0 - Margin >= Left && x1 + Margin < Right; }
    // Work run in the band tells how many vertices it drew (the band flushes what it has drawn to
    // the rasteriser once there is enough of it).
    void Drew(size_t vertices) { drawn_ += vertices; }

private:
    friend struct TBandThread;
    std::unique_ptr<TPointProjector> projector_;
    size_t drawn_ = 0;
};

// Work of the caller's own, run by every band at its place in the record.
class TBandWork {
public:
    virtual ~TBandWork() = default;
    // What the work needs done once for all bands: run once, ahead of the bands on a thread of
    // their own, or by the first band that reaches the work before that.
    virtual void Prepare() {}
    // Runs on each band's thread with its context current, once prepared; several bands run it
    // at once.
    virtual void Run(TGLBand& band) = 0;
};

class TGLBands {
public:
    // The bands a picture is drawn in when not told: one per core, at most 16.
    static int DefaultCount();
    // Band threads and their contexts alive in the process.
    static int LiveThreads();

    // At most `count` bands, whose shared framebuffer has the internal formats given (those of the
    // recording context's), each rasterising on rasteriserThreads threads of its own (see
    // TOwnGLContext::Create). Nothing is started yet.
    TGLBands(int count, GLenum colourFormat, GLenum depthFormat, int rasteriserThreads = DefaultRasteriserThreads());
    // Stops every band thread and context.
    ~TGLBands();
    TGLBands(const TGLBands&) = delete;
    TGLBands& operator=(const TGLBands&) = delete;
    // Rasteriser threads of a band when not told: none (each band rasterises what it flushes on its
    // own thread), so that bands and threads are as many as the cores.
    static int DefaultRasteriserThreads();

    // A draw of a picture of width x height begins, the recording context current and in the
    // state it had when new (with the textures it holds): everything drawn from now on is
    // recorded until Decide. The previous draw must have ended (EndDraw).
    void BeginDraw(int width, int height);
    // Whether the picture begun is drawn in bands (true when asked and they could be started;
    // they then draw everything recorded since BeginDraw) or by the recording context alone
    // (nothing more is recorded). Only the first call of a draw decides; later ones say what it
    // decided.
    bool Decide(bool inBands);
    // The same, the work expected in each column of whole tiles of the driver (TileSize pixels
    // wide, left to right) given: each band takes as much of it as the others; meanwhile (when
    // given) is called now and then while the bands start.
    bool Decide(bool inBands, const std::vector<double>& tileWork, const std::function<void()>& meanwhile);
    // The driver draws in square tiles of this many pixels: bands are of whole tiles, so that no
    // two write the same memory (a tile's blocks are read and written whole).
    static constexpr int TileSize = 64;
    // Whether the draw was decided yet.
    bool Decided() const { return mode_ != TMode::Prologue; }
    // Called (on the recording thread, its context current) once the bands draw a picture: the
    // recording context's own framebuffer is drawn into no more until the draw ends.
    std::function<void()> WhenBandsDraw;
    // The draw has ended, its picture taken: the bands go to sleep, giving back their framebuffer
    // and textures, until a picture needs them again.
    void EndDraw();

    // Whether the bands draw the picture (decided so, and not ended).
    bool Drawing() const { return mode_ == TMode::Banded; }
    // The bands drawing the picture now (0 when none).
    int Count() const { return Drawing() ? drawing_ : 0; }
    // Band threads started (drawing or asleep).
    int Threads() const { return static_cast<int>(bands_.size()); }
    // The bands the last picture ended was drawn in (0: by the recording context alone).
    int DrewLast() const { return drewLast_; }

    // While it lives, GL() on the recording thread goes through the bands' table: recorded while
    // the draw is undecided or drawn in bands, and set and asked of the recording context. With
    // no bands (nullptr) it draws through the loaded table. Scopes nest.
    class TRecording {
    public:
        explicit TRecording(TGLBands* bands);
        ~TRecording();
        TRecording(const TRecording&) = delete;
        TRecording& operator=(const TRecording&) = delete;

    private:
        TGLBands* previous_;
        TThreadGLTable table_;
    };

    // Records work for every band and has it prepared ahead; with no bands drawing it is
    // prepared and run at once by the recording context over the whole picture (and recorded
    // while the draw is undecided).
    void Submit(std::unique_ptr<TBandWork> work);
    // Drawing and work recorded so far in the draw (draw calls and works count one), and how much
    // of it every band has done.
    int64_t Recorded() const;
    int64_t DoneByAll() const;
    // Drawing and work recorded that some band has not done yet.
    int64_t Backlog() const { return Recorded() - DoneByAll(); }
    // Until done() says so (asked now and then, as the bands go on), calling meanwhile now and then.
    void WaitUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile);
    // Until Backlog() <= limit.
    void WaitForBacklog(int64_t limit, const std::function<void()>& meanwhile)
    {
        WaitUntil([&] { return Backlog() <= limit; }, meanwhile);
    }
    // The picture as drawn so far, once every band has drawn everything recorded (RGB, 24 bits);
    // meanwhile (when given) is called now and then while the bands finish. Null unless drawing.
    QImage Picture(const std::function<void()>& meanwhile = nullptr);
    // Asks the bands for a picture of what they have drawn when they reach this point of the
    // record; TakeSnapshot gives it once every band has read its part (false until then, or when
    // none was asked for since the last one taken).
    void RequestSnapshot();
    bool TakeSnapshot(QImage& picture);

    // The recording table and a band's thread.
    struct TRecorder;
    struct TShared;

private:
    enum class TMode { Off, Prologue, Banded };
    friend struct TRecorder;
    friend struct TBandThread;
    bool StartThreads(int count, const std::function<void()>& meanwhile);
    bool Resume(int count, const std::vector<double>& tileWork, const std::function<void()>& meanwhile);
    void WaitUntilParked();
    void Stop();
    void SnapshotTextures();
    // Appends a read of the picture as drawn at this point of the record into image.
    void AskForPicture(QImage& image, std::atomic<int>& reads);
    void WaitForReads(const std::atomic<int>& reads) const;

    int count_;
    TMode mode_ = TMode::Off;
    std::unique_ptr<TShared> shared_;
    std::vector<std::unique_ptr<TBandThread>> bands_;
    int drawing_ = 0, drewLast_ = 0;
    int width_ = 0, height_ = 0;
    GLint renderMode_ = GL_RENDER;
    // The recording context's textures, by name: whether what they hold was given (or only
    // their size), and their parameters as set.
    struct TTextureState {
        bool Content = false, PerDraw = false;
        std::map<GLenum, GLint> Parameters;
    };
    std::map<GLuint, TTextureState> textures_;
    // The textures as the draw found them are still to be copied for the bands: once the bands
    // are to draw, or before the draw first changes one. A draw by this context alone copies none.
    bool texturesPending_ = false;
    // The shared uploads of the draw (TShared::Slots): the upload each slot holds and the upload
    // that took its place for its texture (-1 while none has), and the slot of each texture's last.
    struct TSlotUse {
        int64_t Upload = -1, EndedBy = -1;
        GLsizei Width = 0, Height = 0;
        GLint InternalFormat = 0;
    };
    std::vector<TSlotUse> slotUses_;
    std::map<GLuint, int> slotOf_;
    int64_t sharedUploads_ = 0;
    // The slot of a shared upload into texture `name` (w x h, internal) and the uploads every band
    // must have let go of before it is made; false when no slot is free.
    bool PlanSharedUpload(GLuint name, GLsizei w, GLsizei h, GLint internal, int& slot, int64_t& released);
    bool listsMade_ = false;
    bool parking_ = false; // the bands go to sleep after the last draw
    bool unbandable_ = false; // this draw holds what the bands cannot make again
    QImage picture_, snapshot_;
    std::atomic<int> pictureReads_{0}, snapshotReads_{0};
    bool snapshotAsked_ = false;
    const TGLEntryPoints* gl_ = nullptr; // the loaded table
};

// The bands the calling thread records into now (the draw undecided or drawn in bands), or nullptr.
TGLBands* RecordingGLBands();
// The bands the calling thread records into now when they draw the picture, or nullptr.
TGLBands* DrawingGLBands();

// The window boxes (x0, y0, x1, y1 each) of the primitives of the next glDrawArrays or
// glDrawElements call made through GL() on this thread, one box for every primitivesPerBox
// triangles (GL_TRIANGLES only); a band draws only the primitives whose box touches it. The boxes
// must hold their primitives. Has no effect unless the thread records into bands.
void SetNextDrawBoxes(const float* boxes, size_t count, int primitivesPerBox);

// The primitives drawn from the next glTexSubImage2D made through GL() on this thread: primitive k
// has the window box boxes[4k .. 4k + 3] and reads rows rows[2k] .. rows[2k] + rows[2k + 1] - 1 of
// the sub-image (and no other texel of the texture changed by it). A band uploads only the rows of
// the primitives that reach it: the others are never read there. Has no effect unless the thread
// records into bands.
void SetNextUploadRows(const float* boxes, const int32_t* rows, size_t count);

// The texels of the next glTexSubImage2D made through GL() on this thread are read only by the
// draws that follow it before the texture changes again (SetNextUploadRows says as much): what the
// texture holds besides is nobody's business. Has no effect unless the thread records into bands.
void SetNextUploadReadByNextDraws();

// The pixels of the next glTexSubImage2D made through GL() on this thread stay as they are for as
// long as owner lives: the bands read them there instead of a copy. Has no effect unless the
// thread records into bands.
void SetNextUploadOwner(std::shared_ptr<const void> owner);

// The 2D texture `name` is read only by the draws that follow an upload into it made after
// SetNextUploadReadByNextDraws (all of its uploads are), with the parameters it has then: the bands
// keep no texels of their own for it, but share each upload, made once by the first band to reach
// it. Holds until the texture is deleted; has no effect unless the thread draws through the bands'
// table.
void SetTextureUploadedPerDraw(GLuint name);
