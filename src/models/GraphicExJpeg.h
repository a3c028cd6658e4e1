#pragma once
// The JPEG reader of the picture loader (libjpeg): its headers alone, then its pixels.
#include "models/GraphicEx.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the markers up to the first scan: size, components and, for a file of several scans
// (progressive or not interleaved), the coefficients libjpeg keeps for the whole picture.
bool MeasureJPEG(const std::uint8_t* data, std::size_t size, TPictureSize& out, std::string* error);

// Decodes the picture; libjpeg may hold at most workingBytes (and a little for its own tables)
// beside it and refuses the file rather than take more.
bool DecodeJPEG(const std::uint8_t* data, std::size_t size, QImage& image, std::string* error,
                std::uint64_t workingBytes);
