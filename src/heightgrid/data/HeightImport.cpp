/*
 * Parses height files (plain text, XYZ, plain PGM, pictures, NTF panorama profiles and Vistapro
 * DEM) into a fresh THeightImport that the caller commits. Each file-name entry point shows the
 * hourglass, reads the whole file with ReadWholeFile and hands the bytes to the matching Data
 * function, which can also be called on bytes directly. Failures go through Fail with a message;
 * success sets Ok. The grid is either new from StartNewGrid or a copy of the current one from
 * StartLoadInto; the options' AutoSize chooses where a format offers both. TLineReader,
 * TTokenReader and TIntRange are the shared parsing and range helpers.
 */
#include "heightgrid/data/HeightImport.h"

#include "heightgrid/data/NumberText.h"
#include "models/GraphicEx.h"
#include "platform/vpdem32.h"
#include "project/Messages.h"
#include "project/Project.h"
#include "project/StrStuff.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Start values of a running maximum and minimum: the largest starts at the lowest value and the
// smallest at the highest, so the first value added replaces both.
constexpr int32_t kTrackStartMax = -2147483647;
constexpr int32_t kTrackStartMin = 2147483647;

// Hourglass for the duration of one import.
using TBusy = THourglassScope;

// A failed result: Ok stays false and the grid is empty, so there is nothing to commit.
TImportResult Fail(std::string message)
{
    TImportResult r;
    r.Error = std::move(message);
    return r;
}

// Splits text into lines; a trailing carriage return is dropped.
class TLineReader {
public:
    explicit TLineReader(std::string_view data) : data_(data) {}
    // A text ending in '\n' yields no empty last line, because the position then equals the size;
    // blank lines inside the text do come back as empty lines.
    bool Next(std::string_view& line)
    {
        if (pos_ >= data_.size())
            return false;
        size_t end = data_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = data_.size();
        line = data_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Steps past the newline; after an unterminated last line this lands one past the size,
        // which Next and AtEnd both treat as the end.
        pos_ = end + 1;
        return true;
    }
    bool AtEnd() const { return pos_ >= data_.size(); }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

// White-space separated tokens.
class TTokenReader {
public:
    explicit TTokenReader(std::string_view data, bool comments = false) : data_(data), comments_(comments) {}
    bool Next(std::string_view& token)
    {
        for (;;) {
            while (pos_ < data_.size() && IsBlankChar(data_[pos_]))
                ++pos_;
            // With comments on, '#' starts a comment running to the end of the line and also ends
            // a token written against it: "12#x" gives "12".
            if (comments_ && pos_ < data_.size() && data_[pos_] == '#') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r')
                    ++pos_;
                continue;
            }
            break;
        }
        if (pos_ >= data_.size())
            return false;
        size_t start = pos_;
        while (pos_ < data_.size() && !IsBlankChar(data_[pos_]) && !(comments_ && data_[pos_] == '#'))
            ++pos_;
        token = data_.substr(start, pos_ - start);
        return true;
    }
    // Bytes not yet read; the PGM reader uses this as a cheap bound on how many samples can still
    // follow.
    size_t Remaining() const { return data_.size() - std::min(pos_, data_.size()); }

private:
    std::string_view data_;
    size_t pos_ = 0;
    bool comments_;
};

struct TIntRange {
    int32_t Largest = kTrackStartMax, Smallest = kTrackStartMin;
    // Tells a range that received values from an untouched one, whose start values are not
    // heights.
    bool Any = false;
    void Add(int32_t v)
    {
        Any = true;
        Largest = std::max(Largest, v);
        Smallest = std::min(Smallest, v);
    }
};

// A field of an XYZ line: cut to 14 characters, then a real number.
std::optional<double> XYZField(std::string_view text)
{
    // A field longer than 14 characters is read from its first 14 only.
    return ParseReal(text.substr(0, 14));
}

int32_t RoundForRange(double v)
{
    // Used only for the range; the cells keep the unrounded height.
    return RoundClamped(v, -2147483647, 2147483647);
}

} // namespace

bool ReadWholeFile(const std::string& fileName, std::string& data)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Files over 2 GiB, or of unknown size, are refused before any memory is reserved.
    if (size < 0 || size > std::streamoff(1) << 31)
        return false;
    in.seekg(0, std::ios::beg);
    data.resize(size_t(size));
    in.read(data.data(), size);
    // The read counts as good when the stream is still good or exactly size bytes arrived.
    return bool(in) || in.gcount() == size;
}

TFileView::~TFileView()
{
    // Only a mapped file is unmapped; the fallback copy is freed with the object.
    if (map_)
        ::munmap(map_, mapped_);
}

bool TFileView::Open(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Only non-empty regular files up to 2 GiB are mapped; anything else, or a failed map, falls
    // back to reading a copy. An empty file therefore gives an empty view and true.
    if (regular && info.st_size > 0 && info.st_size <= off_t(1) << 31) {
        void* p = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            // The mapping stays valid after its descriptor was closed just above.
            map_ = p;
            mapped_ = size_t(info.st_size);
            view_ = std::string_view(static_cast<const char*>(p), mapped_);
            return true;
        }
    }
    ::close(fd);
    if (!ReadWholeFile(fileName, copy_))
        return false;
    view_ = copy_;
    return true;
}

// Every format starts with a sample step of 1.
TImportOptions DefaultImportOptions(TImportFormat format)
{
    TImportOptions o;
    o.Sample = 1;
    // The USGS importer offers loading into the current map first; the others a new map.
    o.AutoSize = format != TImportFormat::USGS;
    return o;
}

// ---- Text ------------------------------------------------------------------------------------

TImportResult ImportTextData(std::string_view data, const TGridBlock& current)
{
    TImportResult res;
    THeightImport& g = res.Grid;
    // Text always loads into the current grid's size: its numbers fill that grid and nothing else.
    if (!StartLoadInto(g, current))
        return Fail(kMsgCreateMapFailed);
    // Cells that get no number stay null.
    g.FillHeights(NullHeight);
    TTokenReader tokens(data);
    std::string_view tok;
    double largest = kTrackStartMax, smallest = kTrackStartMin;
    bool any = false;
    const size_t total = size_t(g.SizeX) * size_t(g.SizeY);
    size_t k = 0;
    // Numbers fill the grid row by row: with 3 columns, the fifth number (k = 4) goes to x = 1, y
    // = 1. Numbers past SizeX x SizeY are ignored.
    while (k < total && tokens.Next(tok)) {
        const auto v = ParseReal(tok, true);
        if (!v)
            return Fail(std::string(kMsgInvalidText) + ": \"" + std::string(tok.substr(0, 40)) + "\"");
        // Heights below NullHeight are raised to it.
        const double h = std::max(*v, NullHeight);
        const int32_t x = int32_t(k % size_t(g.SizeX));
        const int32_t y = int32_t(k / size_t(g.SizeX));
        g.At(x, y) = h;
        largest = std::max(largest, h);
        smallest = std::min(smallest, h);
        any = true;
        ++k;
    }
    if (any) {
        g.RangeSet = true;
        g.MaxHeight = largest;
        // The range covers only the numbers read, and its low end is kept at or above
        // MinEditHeight.
        g.MinHeight = std::max(smallest, MinEditHeight);
    }
    res.Ok = true;
    return res;
}

TImportResult ImportText(const std::string& fileName, const TGridBlock& current)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportTextData(data, current);
}

// ---- XYZ -------------------------------------------------------------------------------------

namespace {

struct TStatusScope {
    TStatusScope(const char* operation, const char* step)
    {
        StatusSink().SetOperationText(operation);
        StatusSink().SetStepText(step);
        StatusSink().SetProgress(0);
    }
    ~TStatusScope()
    {
        StatusSink().SetProgress(0);
        StatusSink().SetOperationText("");
        StatusSink().SetStepText("");
    }
};

} // namespace

TImportResult ImportXYZData(std::string_view data, const TImportOptions& opt, const TGridBlock& current)
{
    TLineReader lines(data);
    std::string_view line;
    if (!lines.Next(line) || line.empty())
        return Fail(kMsgInvalidXYZ);
    const char unit = line[0];
    if (unit != 'M' && unit != 'm' && unit != 'I' && unit != 'i' && unit != 'U' && unit != 'u')
        return Fail(kMsgInvalidXYZ);
    // Six comma-separated reals from the third character on, then the attribute word.
    double head[6];
    std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
    for (double& field : head) {
        const size_t comma = rest.find(',');
        if (comma == std::string_view::npos)
            return Fail(kMsgInvalidXYZ);
        const auto v = XYZField(rest.substr(0, comma));
        if (!v)
            return Fail(kMsgInvalidXYZ);
        field = *v;
        rest = rest.substr(comma + 1);
    }
    const double x0 = head[0], y0 = head[1], x1 = head[2], y1 = head[3], dx = head[4], dy = head[5];
    // Zero spacings would divide by zero in the size and position computations below.
    if (dx == 0.0 || dy == 0.0)
        return Fail(kMsgInvalidXYZ);
    // The sample step keeps every s-th point in each direction and is held between 1 and
    // kImportSampleMax.
    const int32_t s = std::clamp(opt.Sample, 1, kImportSampleMax);
    // Each of them finite, the extents and spacings they make may still not be.
    if (!std::isfinite(x1 - x0))
        return Fail(NotFiniteImportText("the extent X1 - X0"));
    if (!std::isfinite(y1 - y0))
        return Fail(NotFiniteImportText("the extent Y1 - Y0"));

    TImportResult res;
    THeightImport& g = res.Grid;
    if (opt.AutoSize) {
        // Take x0 = 0, x1 = 1000, dx = 10, s = 2 and XOffset = 0: 1000 / 20 = 50 gaps, so 51
        // columns spaced 20 apart. A count that RoundToInt cannot give fails with the size
        // message.
        const auto cols = RoundToInt((x1 - x0) / (s * dx) - opt.XOffset);
        const auto rows = RoundToInt((y1 - y0) / (s * dy) - opt.YOffset);
        if (!cols || !rows)
            return Fail(kMsgInvalidMapSize);
        const std::string what = NonFiniteGridGeometry(int64_t(*cols) + 1, int64_t(*rows) + 1, s * dx, s * dy);
        if (!what.empty())
            return Fail(NotFiniteImportText(what));
        if (!StartNewGrid(g, int64_t(*cols) + 1, int64_t(*rows) + 1, s * dx, s * dy))
            return Fail(kMsgInvalidMapSize);
        // Later failures to make this new grid report the size message.
        g.NewGridError = kMsgInvalidMapSize;
    } else if (!StartLoadInto(g, current)) {
        return Fail(kMsgInvalidMapSize);
    }

    // Line 2 is free text; line 3 the number of attribute lines that follow it.
    if (!lines.Next(line) || !lines.Next(line))
        return Fail(kMsgInvalidXYZ);
    // Each attribute line is only checked for an integer before its first comma; the content is
    // not used.
    const auto attributes = ParseInt(line);
    if (!attributes)
        return Fail(kMsgInvalidXYZ);
    for (int64_t k = 0; k < *attributes; ++k) {
        if (!lines.Next(line))
            return Fail(kMsgInvalidXYZ);
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos || !ParseInt(line.substr(0, std::min<size_t>(comma, 14))))
            return Fail(kMsgInvalidXYZ);
    }

    // With Overwrite, every cell is filled first with the default or null height; without it,
    // points land on the heights already there.
    const double d = opt.UseNull ? NullHeight : opt.DefaultHeight;
    if (opt.Overwrite && !(g.MakeNewGrid && d == NullHeight)) // a new grid is null already
        g.FillHeights(d);

    // The scope's destructor resets the status texts and progress on every return below, failures
    // included.
    TStatusScope status("Importing XYZ", "Initializing");
    // The expected point count serves the progress bar only; it is at least 1, so the percentage
    // never divides by zero.
    double total = std::nearbyint(((x1 - x0) / dx) * ((y1 - y0) / dy));
    if (!(total >= 1.0))
        total = 1.0;
    const bool tenfold = unit == 'U' || unit == 'u';
    const double cellX = g.SpacingX / s, cellY = g.SpacingY / s;
    TIntRange range;
    int64_t count = 0;
    // Header, text line, count line and attribute lines come first, so the first data line is
    // numbered 4 + attributes.
    int64_t lineNumber = 3 + std::max<int64_t>(*attributes, 0);
    int lastPercent = -1;
    while (lines.Next(line)) {
        ++lineNumber;
        if (TrimBlanks(line).empty())
            continue;
        ++count;
        // Progress is capped at 100 and sent only when the percentage changes.
        const int percent = int(std::min(100.0, double(count) * 100.0 / total));
        if (percent != lastPercent) {
            StatusSink().SetProgress(percent);
            lastPercent = percent;
        }
        // Words between commas; the first three are X, Y and Z.
        const auto words = SplitWords(std::string(line), ",");
        if (!words || words->size() < 3)
            return Fail(kMsgInvalidXYZ);
        const auto px = XYZField((*words)[0]), py = XYZField((*words)[1]), pz = XYZField((*words)[2]);
        if (!px || !py || !pz)
            return Fail(kMsgInvalidXYZ);
        double z = *pz;
        // Null points are skipped before the tenfold scaling, so their cells keep what they held.
        if (z == NullHeight)
            continue;
        if (tenfold)
            z *= 10.0;
        if (!std::isfinite(z))
            return Fail(NotFiniteImportText("the height on line " + std::to_string(lineNumber) + " (times 10 for unit " +
                                            std::string(1, unit) + ")"));
        // Positions round to file steps: in the new-grid case cellX = s x dx / s = dx, so px = 40
        // with x0 = 0 and dx = 10 gives step 4.
        const auto cr = RoundToInt((*px - x0) / cellX);
        const auto rr = RoundToInt((*py - y0) / cellY);
        if (!cr || !rr)
            continue;
        int64_t c = int64_t(*cr) - opt.XOffset;
        int64_t r = int64_t(*rr) - opt.YOffset;
        // Only every s-th step is kept: with s = 2, step 4 becomes column 2 and step 3 is dropped.
        if (c % s != 0 || r % s != 0)
            continue;
        c /= s;
        r /= s;
        const int64_t x = int64_t(opt.XOrigin) + c;
        // File rows count up from the bottom: row 0 becomes the grid's last row, moved up by
        // YOrigin.
        const int64_t y = int64_t(g.SizeY) - 1 - r - opt.YOrigin;
        // A negative origin moves points past the grid's edges: those are dropped too.
        if (x < g.SizeX && y < int64_t(g.SizeY) - opt.YOrigin && x >= opt.XOrigin && x >= 0 && y >= 0 && y < g.SizeY) {
            g.At(int32_t(x), int32_t(y)) = z;
            range.Add(RoundForRange(z));
        }
    }
    if (range.Any) {
        g.RangeSet = true;
        // A top that rounds to 0 is given as 100.
        g.MaxHeight = range.Largest == 0 ? 100 : range.Largest;
        g.MinHeight = range.Smallest;
    }
    res.Ok = true;
    return res;
}

TImportResult ImportXYZ(const std::string& fileName, const TImportOptions& options, const TGridBlock& current)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportXYZData(data, options, current);
}

// ---- PGM -------------------------------------------------------------------------------------

TImportResult ImportPGMData(std::string_view data, const TPGMImportOptions& opt)
{
    // Comments may stand anywhere between tokens; the header may share one line.
    TTokenReader tokens(data, true);
    std::string_view tok;
    // Only the plain ASCII form "P2" is read.
    if (!tokens.Next(tok) || tok != "P2")
        return Fail(kMsgInvalidMapSize);
    std::optional<int64_t> width, height, maxval;
    if (tokens.Next(tok))
        width = ParseInt(tok);
    if (width && tokens.Next(tok))
        height = ParseInt(tok);
    // Both sizes must parse. The bound below works like this: 3 x 2 needs six samples, and "1 2 3
    // 4 5 6" is 11 bytes, so 11 / 2 + 1 = 6.5 passes. A header claiming far more samples than
    // bytes is refused before the grid is allocated.
    if (!width || !height)
        return Fail(kMsgInvalidMapSize);
    // Each sample takes at least two bytes (a digit and a separator), the last one at least one.
    if (*width < 1 || *height < 1 || *width > kMaxImportSide || *height > kMaxImportSide ||
        double(*width) * double(*height) > double(tokens.Remaining()) / 2.0 + 1.0)
        return Fail(kMsgInvalidMapSize);
    TImportResult res;
    THeightImport& g = res.Grid;
    if (!StartNewGrid(g, *width, *height, opt.XSpacing, opt.YSpacing))
        return Fail(kMsgInvalidMapSize);
    g.NewGridError = kMsgInvalidMapSize;
    if (tokens.Next(tok))
        maxval = ParseInt(tok);
    // The maximum grey value must be present, but it does not scale the heights.
    if (!maxval)
        return Fail(kMsgInvalidMapSize);
    TIntRange range;
    // Samples fill row by row from the grid's row 0, unlike the XYZ and Vistapro readers, which
    // flip rows.
    for (int32_t y = 0; y < g.SizeY; ++y)
        for (int32_t x = 0; x < g.SizeX; ++x) {
            if (!tokens.Next(tok))
                return Fail(kMsgInvalidMapSize);
            const auto v = ParseInt(tok);
            if (!v || *v > 2147483647 || *v < -2147483647)
                return Fail(kMsgInvalidMapSize);
            // Samples below -1000 become -1000.
            const int32_t h = int32_t(std::max<int64_t>(*v, -1000));
            g.At(x, y) = h;
            range.Add(h);
        }
    g.RangeSet = true;
    g.MaxHeight = range.Largest;
    g.MinHeight = std::max<double>(range.Smallest, MinEditHeight);
    res.Ok = true;
    return res;
}

TImportResult ImportPGM(const std::string& fileName, const TPGMImportOptions& options)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportPGMData(data, options);
}

// ---- BMP -------------------------------------------------------------------------------------

namespace {

// By content, whatever the file's name: a PNG or GIF named .bmp is still a picture. A picture
// with more cells than a grid may have is refused from its headers, before its pixels take any
// memory; one that cannot be read, with the message of an unreadable file.
bool DecodeHeightPicture(std::string_view data, QImage& picture, std::string& error)
{
    bool tooManyCells = false;
    // Receives the picture's size and records whether a refusal came from it, so the message can
    // tell too many cells from an unreadable file.
    const auto gridHolds = [&tooManyCells](const TPictureSize& size, std::string*) {
        tooManyCells = size.Width > uint64_t(kMaxImportSide) || size.Height > uint64_t(kMaxImportSide) ||
                       size.Pixels() > uint64_t(std::min(ImportCellLimit(), TProject::MaxGridCells));
        return !tooManyCells;
    };
    if (DecodePicture(reinterpret_cast<const uint8_t*>(data.data()), data.size(), "", picture, nullptr, gridHolds))
        return true;
    error = tooManyCells ? kMsgCreateMapFailed : kMsgCannotRead;
    return false;
}

} // namespace

TImportResult ImportBMPData(std::string_view data, const TBMPImportOptions& opt)
{
    QImage picture;
    std::string error;
    if (!DecodeHeightPicture(data, picture, error))
        return Fail(error);
    return ImportBMPPicture(picture, opt);
}

bool LoadBMPPicture(const std::string& fileName, QImage& picture, std::string& error)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data)) {
        error = kMsgCannotRead;
        return false;
    }
    return DecodeHeightPicture(data, picture, error);
}

TImportResult ImportBMPPicture(const QImage& source, const TBMPImportOptions& opt)
{
    if (source.isNull())
        return Fail(kMsgCannotRead);
    QImage picture = source;
    TImportResult res;
    THeightImport& g = res.Grid;
    if (!StartNewGrid(g, picture.width(), picture.height(), opt.XSpacing, opt.YSpacing))
        return Fail(kMsgCreateMapFailed);
    g.NewGridError = kMsgCreateMapFailed;
    // RGB32 gives one QRgb per pixel on each scan line, whatever the source's format.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return Fail(kMsgCreateMapFailed);
    const double m = opt.MaxHeight;
    TIntRange range;
    for (int32_t y = 0; y < g.SizeY; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int32_t x = 0; x < g.SizeX; ++x) {
            // The three channels form one 24-bit value in the chosen order; None gives 0
            // everywhere, so every cell gets MaxHeight.
            const uint32_t r = uint32_t(qRed(line[x])), gr = uint32_t(qGreen(line[x])), b = uint32_t(qBlue(line[x]));
            uint32_t v = 0;
            switch (opt.Order) {
            case TChannelOrder::RGB: v = r << 16 | gr << 8 | b; break;
            case TChannelOrder::RBG: v = r << 16 | b << 8 | gr; break;
            case TChannelOrder::GBR: v = gr << 16 | b << 8 | r; break;
            case TChannelOrder::GRB: v = gr << 16 | r << 8 | b; break;
            case TChannelOrder::BRG: v = b << 16 | r << 8 | gr; break;
            case TChannelOrder::BGR: v = b << 16 | gr << 8 | r; break;
            case TChannelOrder::None: v = 0; break;
            }
            // Brighter is lower. With MaxHeight 1000, white (16777215) gives 1000 - 1000 = 0,
            // black gives 1000, and 0x7F7F7F (8355711) gives 1000 - 498 = 502.
            const int32_t h = opt.MaxHeight - RoundClamped(m * (double(v) / 16777215.0), -2147483647, 2147483647);
            g.At(x, y) = h;
            range.Add(h);
        }
    }
    g.RangeSet = true;
    g.MaxHeight = range.Largest;
    g.MinHeight = std::max<double>(range.Smallest, MinEditHeight);
    res.Ok = true;
    return res;
}

TImportResult ImportBMP(const std::string& fileName, const TBMPImportOptions& options)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportBMPData(data, options);
}

// ---- NTF Panorama ----------------------------------------------------------------------------

namespace {

// Heights per profile and profiles per file.
constexpr int kNTFSize = 401;

// Field k (1-based) of an NTF record: four characters after the two-character descriptor.
std::optional<int64_t> NTFField(std::string_view record, int k)
{
    // Field k starts at 2 + 4(k - 1): field 19 covers characters 74 to 77, so its record needs at
    // least 78.
    const size_t at = 2 + 4 * size_t(k - 1);
    if (record.size() < at + 4)
        return std::nullopt;
    return ParseInt(record.substr(at, 4));
}

} // namespace

TImportResult ImportNTFData(std::string_view data, const TImportOptions& opt, const TGridBlock& current)
{
    const int32_t s = std::clamp(opt.Sample, 1, kImportSampleMax);
    TImportResult res;
    THeightImport& g = res.Grid;
    if (opt.AutoSize) {
        // Sampled side is 401 / s + 1: s = 2 gives 201 and s = 4 gives 101, each spaced s x 50.
        const int32_t side = s == 1 ? kNTFSize : kNTFSize / s + 1;
        if (!StartNewGrid(g, side, side, s * 50.0, s * 50.0))
            return Fail(kMsgCreateMapFailed);
        g.NewGridError = kMsgCreateMapFailed;
    } else if (!StartLoadInto(g, current)) {
        return Fail(kMsgCreateMapFailed);
    }
    if (opt.Overwrite)
        g.FillHeights(opt.DefaultHeight);

    TLineReader lines(data);
    std::string_view rec;
    // A record is at most 81 characters of its line.
    auto next = [&](std::string_view& r) {
        if (!lines.Next(r))
            return false;
        r = r.substr(0, 81);
        return true;
    };
    bool found = false;
    // Records before the first one starting with "51" are skipped; a file without one fails.
    while (next(rec))
        if (rec.substr(0, 2) == "51") {
            found = true;
            break;
        }
    if (!found)
        return Fail(std::string(kMsgInvalidNTF) + ": no grid records");

    TIntRange range;
    int32_t n = 1;
    bool ended = false;
    for (int32_t j = 1; j <= kNTFSize && !ended; ++j) {
        // Each profile begins with one record that is read but not parsed; a file that ends there
        // keeps what was read.
        if (!next(rec))
            break; // the file ends: keep what was read
        int32_t i = 1, r = 1;
        for (int32_t record = 0; record < 22 && !ended; ++record) {
            if (!next(rec)) {
                ended = true;
                break;
            }
            // 21 records of 19 heights and one of 2 make the 401 heights of a profile, which i
            // counts from 1.
            const int fields = record < 21 ? 19 : 2;
            for (int k = 1; k <= fields; ++k) {
                // A height is kept when it lies past both offsets, falls on the sample step in
                // both directions, and its column n and row r are inside the grid. r counts only
                // kept heights.
                if (opt.YOffset < i && opt.XOffset < j && (i - 1) % s == 0 && (j - 1) % s == 0 && n <= g.SizeX &&
                    r <= g.SizeY) {
                    const auto v = NTFField(rec, k);
                    if (!v || *v < -99999 || *v > 99999)
                        return Fail(std::string(kMsgInvalidNTF) + ": height field in profile " + std::to_string(j));
                    // Heights below -1000 become -1001.
                    const int32_t h = *v < -1000 ? -1001 : int32_t(*v);
                    const int64_t x = int64_t(opt.XOrigin) + n - 1;
                    // Row r = 1 goes to the grid's bottom row, moved up by YOrigin.
                    const int64_t y = int64_t(g.SizeY) - r - opt.YOrigin;
                    if (opt.XOrigin <= x && x < g.SizeX && x >= 0 && 0 <= y && y < int64_t(g.SizeY) - opt.YOrigin &&
                        y < g.SizeY) {
                        g.At(int32_t(x), int32_t(y)) = h;
                        range.Add(h);
                    }
                    ++r;
                }
                ++i;
            }
        }
        // The column advances after each s-th profile past the X offset: with s = 2 and no offset,
        // profiles 1 and 3 go to columns 1 and 2.
        if (j % s == 0 && opt.XOffset < j)
            ++n;
        // After its data records, each profile consumes one more record.
        if (!ended && !next(rec))
            ended = true; // the next profile's header record
    }
    if (range.Any) {
        g.RangeSet = true;
        g.MaxHeight = range.Largest == 0 ? 100 : range.Largest;
        g.MinHeight = range.Smallest;
    }
    res.Ok = true;
    return res;
}

TImportResult ImportNTF(const std::string& fileName, const TImportOptions& options, const TGridBlock& current)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportNTFData(data, options, current);
}

// ---- Vistapro --------------------------------------------------------------------------------

TImportResult ImportVistaDEMData(std::string_view data)
{
    std::vector<uint8_t> bytes(data.begin(), data.end());
    std::vector<int16_t> values;
    std::string why;
    constexpr int N = vpdem::kDEMSize;
    // DecodeDEM is asked for kDEMSize x kDEMSize values; its reason for a failure is appended to
    // the message.
    if (!vpdem::DecodeDEM(bytes, N, N, values, why))
        return Fail(std::string(kMsgInvalidVista) + ": " + why);
    TImportResult res;
    THeightImport& g = res.Grid;
    if (!StartNewGrid(g, N, N, 30.0, 30.0))
        return Fail(kMsgInvalidMapSize);
    g.NewGridError = kMsgInvalidMapSize;
    TIntRange range;
    for (size_t k = 0; k < values.size(); ++k) {
        // Values below -1000 become -1001.
        const int32_t v = values[k] < -1000 ? -1001 : values[k];
        // The file's first row is the grid's bottom row.
        g.At(int32_t(k % N), int32_t(N - 1 - int32_t(k / N))) = v;
        range.Add(v);
    }
    g.RangeSet = true;
    // A top of 0 is given as 100.
    g.MaxHeight = range.Largest == 0 ? 100 : range.Largest;
    g.MinHeight = range.Smallest;
    res.Ok = true;
    return res;
}

TImportResult ImportVistaDEM(const std::string& fileName)
{
    TBusy busy;
    std::string data;
    if (!ReadWholeFile(fileName, data))
        return Fail(kMsgCannotRead);
    return ImportVistaDEMData(data);
}
