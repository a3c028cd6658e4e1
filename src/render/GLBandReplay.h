#pragma once
// A band's thread (GLBands.h): its context, and the replay of the record in it. Also what the
// bands share with the recording thread.
#include "platform/OwnGLContext.h"
#include "render/GLBands.h"
#include "render/GLBandsRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// A texture the recording context held when the draw began, as a band makes it again: its
// parameters and its levels, with what they hold when that was given (else only their size).
struct TTextureCopy {
    struct TLevel {
        GLint Level = 0, InternalFormat = 0, Border = 0;
        GLsizei Width = 0, Height = 0;
        GLenum Format = GL_RGBA, Type = GL_UNSIGNED_BYTE;
        std::vector<unsigned char> Texels; // empty: only the size
    };
    GLuint Name = 0;
    bool PerDraw = false; // uploaded for the draws that follow (SetTextureUploadedPerDraw): no levels
    std::vector<std::pair<GLenum, GLint>> Parameters;
    std::vector<TLevel> Levels;
};

// Until `value` holds `wanted`.
template <typename T>
void WaitUntilEqual(const std::atomic<T>& value, T wanted)
{
    for (T now = value.load(std::memory_order_acquire); now != wanted; now = value.load(std::memory_order_acquire))
        value.wait(now, std::memory_order_acquire);
}

// The bands' threads and those that prepare for them work for the drawing thread, which runs the
// window and plans what comes next: they let it and its helpers have a core first when there are
// not cores enough for all.
void YieldToTheDrawingThread();

// A work and whether it is prepared: by whichever thread claims it first.
struct TPreparedWork {
    std::unique_ptr<TBandWork> Work;
    // Bands yet to run it: the last one lets it go at once (its record may stay behind much
    // longer, with the others of its chunk).
    std::atomic<int> Bands{0};
    std::mutex Lock;
    std::condition_variable Done;
    int State = 0; // 0 waiting, 1 being prepared, 2 prepared

    bool Claim();
    void Prepare();
    // Prepared, by the calling thread unless another has done or is doing it.
    void Ready();
};

// Threads that prepare the works in the order they are recorded.
class TWorkPreparing {
public:
    explicit TWorkPreparing(int threads);
    ~TWorkPreparing();
    void Add(std::shared_ptr<TPreparedWork> work);

private:
    void Run();
    std::mutex lock_;
    std::condition_variable waiting_;
    std::deque<std::shared_ptr<TPreparedWork>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// What the recording thread and the bands share.
struct TGLBands::TShared {
    TRecord Record;
    std::unique_ptr<TWorkPreparing> Preparing;
    GLenum ColourFormat = GL_RGBA8, DepthFormat = GL_DEPTH_COMPONENT;
    int RasteriserThreads = 0;
    // The draw: the picture's size, the bands drawing it, and the recording context's state when
    // it began (viewport, scissor, framebuffer bits, textures).
    int Width = 0, Height = 0, Bands = 0;
    GLint Viewport[4] = {0, 0, 1, 1}, ScissorBox[4] = {0, 0, 1, 1};
    bool ScissorOn = false;
    // Bits (red, green, blue, alpha, depth) of the recording context's framebuffer, which the
    // bands' must have to give the same pixels.
    GLint Bits[5] = {0, 0, 0, 0, 0};
    std::vector<TTextureCopy> Textures;
    // The framebuffer the bands draw into: made by band 0 when the bands wake for a draw (the
    // draw's number is then published), attached by each, given back when they go to sleep.
    TOwnGLContext::TFramebufferImages Framebuffer;
    std::atomic<uint32_t> FramebufferMade{0};
    uint32_t DrawNumber = 0;
    // Bands that have woken (ready to draw or failed to), failed, gone to sleep, and asleep again
    // (the last to go gives back what they shared).
    std::atomic<int> Answered{0}, Failed{0}, Leaving{0}, Parked{0};

    // Uploads made once for all bands (TGLBands::PlanSharedUpload): each goes into one of a few
    // textures of the share group, once every band has let go of what that texture held before.
    // A band lets go of an upload's texels when it has flushed past the upload that takes their
    // place; it flushes at once when some band waits for that (FlushWanted).
    static constexpr int MaxSharedSlots = 16;
    // A slot's texture holds the rows an upload gives, as many as the next power of two: what
    // draws with it read from the texture's rows is read from its own, their second texture
    // coordinate scaled by a power of two (Scale), which gives the same texels bit for bit.
    struct TSharedSlot {
        std::atomic<int64_t> Claimed{-1}, Uploaded{-1}; // the upload claimed, and the one it holds
        // Written by the band that uploads, before Uploaded.
        GLuint Texture = 0;
        GLsizei Width = 0, Height = 0;
        GLint InternalFormat = 0;
        float Scale = 1;
    };
    TSharedSlot Slots[MaxSharedSlots];
    std::atomic<int64_t> FlushWanted{0};
    std::atomic<uint32_t> Released{0}; // changes whenever a band lets go of more
    std::atomic<int> Waiting{0};       // bands waiting for that
    std::vector<TBandThread*> Drawing; // the bands drawing (set while none does)
};

struct TBandThread {
    // Wake for a draw (Resume), then draw it (Go) or not (Abort), or end the thread (Stop).
    enum class TRequest : uint8_t { None, Resume, Go, Abort, Stop };

    TGLBand Band;
    TGLBands::TShared* Shared = nullptr;
    const TOwnGLContext* ShareWith = nullptr; // band 0's context (none for band 0)
    std::thread Thread;
    std::promise<std::string> Started;
    // Requests of the recording thread: set, then Wake changed.
    std::atomic<uint32_t> Wake{0};
    TRequest Request = TRequest::None;
    // The record as read by the band, and the counted records it has done.
    TRecordChunk* Chunk = nullptr;
    size_t Position = 0;
    std::atomic<int64_t> Done{0};
    bool Parking = false;

    const TGLEntryPoints* Gl = nullptr;
    std::unique_ptr<TOwnGLContext> Context;
    // The band's own textures by the names the record gives them: the contexts of the bands
    // share their names, so each band's are its own. A texture uploaded per draw is the shared
    // texture of its last upload instead (none yet: a texture of no texels).
    std::unordered_map<GLuint, GLuint> Textures;
    std::unordered_map<GLuint, GLuint> PerDraw;
    GLuint NoTexels = 0;
    // Shared uploads passed, and the number passed when the band last had its drawing rasterised
    // (every texel it read before is let go of).
    int64_t Passed = 0;
    std::atomic<int64_t> Released{0};
    // The recording context's scissor, which the band's own is cut to.
    bool ScissorOn = false;
    GLint ScissorBox[4] = {0, 0, 0, 0};
    // Flushes since the rasteriser was last waited for.
    int Unfinished = 0;
    // What a draw of some of a call's primitives is made in (kept from draw to draw, given back
    // when the band sleeps).
    struct TDrawScratch {
        std::vector<GLuint> Kept, Used, Remap, Stamp;
        uint32_t Now = 0;
        std::vector<unsigned char> Copies[4];
    };
    TDrawScratch Scratch;

    static void Run(TBandThread& band);
    // The band's texture for a recorded name (made when first met; 0 stays 0).
    GLuint Texture(GLuint recorded);
    void ForgetTexture(GLuint recorded);
    // From now on the recorded texture is uploaded per draw.
    void UploadedPerDraw(GLuint recorded);
    // Whether the texture bound now is one uploaded per draw (shared: the band changes nothing of it).
    bool BoundPerDraw() const;
    // The scale of the second texture coordinate of what is drawn with the texture bound now (see
    // TShared::TSharedSlot), found again after the binding changed.
    float TexcoordScale = 1;
    void FindTexcoordScale();
    // What the band has drawn is rasterised (every texel it read is let go of).
    void Release();
    // Until every band drawing has let go of the uploads before `upload`.
    void WaitForReleases(int64_t upload);
    // The band's scissor: the recording context's cut to the band's columns.
    void ApplyScissor();
    // Draws what has been drawn so far once enough has gathered, or now (force).
    void Flush(bool force);
    // Leaves the chunk being read (the last band to leave it frees it).
    void LeaveChunk();

private:
    bool Resume();
    void Replay();
    void Park();
    // The driver lets go of what the last draw used (its textures, its framebuffer): it holds them
    // until it draws again.
    void LetGoOfDrawnObjects();
    void MakeTextures();
    void DropTextures();
    // The last band to go to sleep gives back what the bands shared in the draw.
    void GiveBackShared();
};
