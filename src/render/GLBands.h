#pragma once
// A picture drawn in bands side by side, each band by an OpenGL context of its own on a thread of
// its own, the bands' parts then joined into the picture.
//
// Mesa's software driver does the vertex work, clipping and binning of a context on the thread that
// draws with it, and rasterises one context's scene at a time: one context keeps about one core
// busy, however many there are. Here the thread that draws (the recording thread) keeps its own
// context, which takes every call that sets or asks for state, so that whatever the drawing code
// asks of OpenGL is answered as before. Every call is also recorded, in order, and each band
// replays the record on a context of its own (on a connection of its own, with a rasteriser of its
// own) into a framebuffer of the picture's size, with the same viewport and matrices and a scissor
// around its band. Drawing calls are recorded only, their data copied; a band leaves out the
// primitives whose window box lies off it. Every pixel is drawn by one band from the same
// primitives in the same order and state as the one context draws it: the same picture. A picture
// with little to draw may be left to the recording context alone, the bands only following the
// state (SetActiveBands).
//
// Work of the caller's own can be recorded too (TBandWork): it is prepared once, on threads of the
// bands' own ahead of them, and every band runs it at its place in the record, so that the work a
// picture needs per primitive (the plants' shapes grown and their triangles made) is spread over
// the cores as the driver's work is.
#include "platform/GLEntryPoints.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TPointProjector;

// One band as the work replayed in it sees it.
class TGLBand {
public:
    int Index = 0;
    bool Active = true;        // the band draws (see TGLBands::SetActiveBands)
    int Left = 0, Right = 0;   // the band's columns, Left <= x < Right
    int Width = 0, Height = 0; // the picture's size
    // The matrices, viewport and depth range the band's context draws with at this point.
    const TPointProjector& Projector();
    // Whether something whose window box is (x0, y0, x1, y1) can put a pixel in the band: the box
    // touches the band with a margin of two pixels (the driver's rounding is far below a pixel).
    // A box that is not a number anywhere touches every band.
    bool Touches(double x0, double y0, double x1, double y1) const
    {
        constexpr double margin = 2.0;
        return Active && !(x1 + margin < Left || x0 - margin >= Right || y1 + margin < 0 || y0 - margin >= Height);
    }

private:
    friend class TGLBands;
    std::unique_ptr<TPointProjector> projector_;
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
    // The bands a picture is drawn in when not told: one per core, at most 16. Each band holds a
    // context of its own (some 60 MB, and the driver's rasteriser threads, one per core): past a
    // few bands the picture comes no faster, so many cores must not cost gigabytes.
    static int DefaultCount();

    TGLBands();
    ~TGLBands();
    TGLBands(const TGLBands&) = delete;
    TGLBands& operator=(const TGLBands&) = delete;

    // Starts `bands` band threads and their contexts, whose framebuffers have the internal formats
    // given. Called on the recording thread, with the recording context current and as new (every
    // call made in it from now on must be recorded): the bands start from the state it has. False
    // (*error says why) when they cannot be made; nothing is then started.
    bool Start(int bands, GLenum colourFormat, GLenum depthFormat, std::string* error);
    int Count() const { return static_cast<int>(bands_.size()); }

    // While it lives, GL() on the recording thread records into the bands (and sets and asks the
    // recording context); with no bands (nullptr, or bands not started) it draws through the loaded
    // table, recording nothing. Scopes nest.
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

    // The size of the picture drawn from now on (the bands' framebuffers follow).
    void SetPictureSize(int width, int height);
    // The picture drawn from now on is cut among the first count bands only: the others follow
    // the state and draw nothing. With count 0 the recording context draws it alone, as it would
    // without bands, and the bands only follow the state: a picture with little to draw is drawn
    // best there (each band has a cost of its own: the calls every band repeats, the copies of
    // what they draw, the driver's threads). Set before the picture is cleared; it holds until set
    // again.
    void SetActiveBands(int count);
    // Whether the recording context draws the picture alone (SetActiveBands(0)).
    bool Alone() const { return activeBands_ == 0; }
    // Records work for every band, and has it prepared ahead.
    void Submit(std::unique_ptr<TBandWork> work);

    // Drawing and work recorded that some band has not done yet (draw calls and works count one).
    int64_t Backlog() const;
    // Until Backlog() <= limit, calling meanwhile now and then.
    void WaitForBacklog(int64_t limit, const std::function<void()>& meanwhile);
    // The picture as drawn so far, once every band has drawn everything recorded (RGB, 24 bits);
    // meanwhile (when given) is called now and then while the bands finish.
    QImage Picture(const std::function<void()>& meanwhile = nullptr);
    // Asks the bands for a picture of what they have drawn when they reach this point of the
    // record; TakeSnapshot gives it once every band has read its part (false until then, or when
    // none was asked for since the last one taken).
    void RequestSnapshot();
    bool TakeSnapshot(QImage& picture);

    // For the recording table.
    struct TRecorder;

private:
    struct TChunk;
    struct TBandThread;
    struct TPreparing;
    friend struct TRecorder;
    void Publish();
    void Stop();
    void WaitForReads(const std::atomic<int>& reads);
    QImage ToImage(const std::vector<unsigned char>& pixels) const;
    // The picture of the recording context's own framebuffer (drawn there alone).
    QImage RecordingPicture();

    std::vector<std::unique_ptr<TBandThread>> bands_;
    std::unique_ptr<TPreparing> preparing_;
    TChunk* writing_ = nullptr;
    std::atomic<uint32_t> signal_{0};
    std::atomic<int> waiting_{0}; // bands asleep or about to be
    int64_t submitted_ = 0;
    int width_ = 0, height_ = 0;
    int activeBands_ = 1;
    GLint renderMode_ = GL_RENDER;
    std::vector<unsigned char> picture_, snapshot_;
    std::atomic<int> pictureReads_{0}, snapshotReads_{0};
    bool snapshotAsked_ = false;
    bool snapshotAlone_ = false; // asked of the recording context
    const TGLEntryPoints* gl_ = nullptr; // the loaded table
};

// The bands the calling thread records into now, or nullptr.
TGLBands* RecordingGLBands();
// The bands the calling thread records into now when they draw the picture (not Alone()), or
// nullptr.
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
// draws that follow it before the texture changes again (SetNextUploadRows says as much): bands
// that follow a recording context drawing alone leave the upload out. Has no effect unless the
// thread records into bands.
void SetNextUploadReadByNextDraws();

// The pixels of the next glTexSubImage2D made through GL() on this thread stay as they are for as
// long as owner lives: the bands read them there instead of a copy. Has no effect unless the
// thread records into bands.
void SetNextUploadOwner(std::shared_ptr<const void> owner);
