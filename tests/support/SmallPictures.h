#pragma once
// Picture files of a few hundred bytes that claim large pictures, made byte by byte: a JPEG whose
// headers and first scan are whole and whose data stops at once (libjpeg reads the rest as a
// premature end), and a GIF of frames with or without "restore to previous".
#include <cstdint>
#include <vector>

namespace qxtest {

using TPictureBytes = std::vector<std::uint8_t>;

namespace detail {

inline void PutBE16(TPictureBytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

inline void PutLE16(TPictureBytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

inline void Segment(TPictureBytes& b, std::uint8_t marker, const TPictureBytes& body)
{
    b.push_back(0xFF);
    b.push_back(marker);
    PutBE16(b, unsigned(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

} // namespace detail

// A JPEG of width x height pixels with one component per sampling byte (horizontal factor in the
// high nibble, vertical in the low one). Progressive: its first scan takes the DC of every
// component (SOF2); otherwise one baseline scan takes all (SOF0). Four components are CMYK.
inline TPictureBytes SmallJpeg(unsigned width, unsigned height, const std::vector<std::uint8_t>& sampling,
                               bool progressive)
{
    using namespace detail;
    TPictureBytes b = {0xFF, 0xD8};
    if (sampling.size() == 4) // Adobe's marker: the components are CMYK as stored
        Segment(b, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
    TPictureBytes table = {0};
    table.insert(table.end(), 64, 1);
    Segment(b, 0xDB, table);
    TPictureBytes frame = {8};
    PutBE16(frame, height);
    PutBE16(frame, width);
    frame.push_back(std::uint8_t(sampling.size()));
    for (std::size_t i = 0; i < sampling.size(); ++i)
        frame.insert(frame.end(), {std::uint8_t(i + 1), sampling[i], 0});
    Segment(b, progressive ? 0xC2 : 0xC0, frame);
    // One code of one bit for symbol 0, as DC table 0 and (baseline) AC table 0.
    TPictureBytes code(16, 0);
    code[0] = 1;
    for (std::uint8_t kind : {std::uint8_t(0x00), std::uint8_t(0x10)}) {
        if (progressive && kind == 0x10)
            continue;
        TPictureBytes huffman = {kind};
        huffman.insert(huffman.end(), code.begin(), code.end());
        huffman.push_back(0);
        Segment(b, 0xC4, huffman);
    }
    TPictureBytes scan = {std::uint8_t(sampling.size())};
    for (std::size_t i = 0; i < sampling.size(); ++i)
        scan.insert(scan.end(), {std::uint8_t(i + 1), 0x00});
    scan.insert(scan.end(), {0, std::uint8_t(progressive ? 0 : 63), 0});
    Segment(b, 0xDA, scan);
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

struct TGifFrame {
    unsigned Left, Top, Width, Height;
    int Disposal; // of the graphic control block before the frame; negative: none
};

// A GIF89a of a logical screen of width x height with a two-colour table and the given frames,
// each with a few bytes of picture data.
inline TPictureBytes SmallGif(unsigned width, unsigned height, const std::vector<TGifFrame>& frames)
{
    using namespace detail;
    TPictureBytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutLE16(b, width);
    PutLE16(b, height);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (const TGifFrame& f : frames) {
        if (f.Disposal >= 0)
            b.insert(b.end(), {0x21, 0xF9, 4, std::uint8_t(f.Disposal << 2), 0, 0, 0, 0});
        b.push_back(0x2C);
        PutLE16(b, f.Left);
        PutLE16(b, f.Top);
        PutLE16(b, f.Width);
        PutLE16(b, f.Height);
        b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0});
    }
    b.push_back(';');
    return b;
}

} // namespace qxtest
