/*
 * Reads a plant description written as an L-system, expands it and turns the result into triangles
 * in a caller's buffer. Parse drops '#' comments and blank lines, then reads the depth, angle,
 * thickness and axiom from the first four lines and rules of the form "X=..." up to a line "@".
 * Expand rewrites the axiom generation by generation. Where several rules share a symbol, it picks
 * among them with a local generator seeded by the caller. Interpret walks the result with a turtle
 * that emits crossed quads for stems, diamonds for leaves and fans for polygons. LParseText ties
 * these together and records the lowest and highest z, and getLParserData first reads the file.
 */
#include "platform/LSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// At most this many generations; the parsed depth is clamped to it.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxRules = 256;
// Deepest nesting of '[' that is saved; deeper pushes are only counted.
constexpr std::size_t kMaxStack = 1024;
// Points kept per '{...}' polygon; any further '.' in it is ignored.
constexpr std::size_t kMaxPolygonVertices = 64;

// Triangles each symbol can produce; the expansion stops before a generation would overflow.
int64_t PolygonCost(char symbol)
{
    // 'F' and 'G' draw two quads of two triangles each. A '.' adds a polygon vertex, and each
    // vertex past the second adds one fan triangle.
    switch (symbol) {
    case 'F': case 'G': return 4;
    case '~': return 2;
    case '.': return 1;
    default: return 0;
    }
}

// A symbol may have several rules; the expansion then picks one at random at each use.
struct TRule {
    char Predecessor = 0;
    std::string Successor;
};

struct TLSystem {
    int Depth = 0;
    double Angle = 0;
    double Thickness = 0;
    std::string Axiom;
    std::vector<TRule> Rules;
};

std::string Trim(const std::string& s)
{
    // Characters go through unsigned char because std::isspace on a negative char is undefined.
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string WithoutSpaces(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

// A real with '.' or ',' as the decimal mark; false unless the whole text is one finite number.
bool ParseReal(std::string text, double& value)
{
    // Turns "2,5" into "2.5"; the classic locale then reads '.' as the decimal mark whatever the
    // global locale is.
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty()) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    if (!in || !std::isfinite(value)) return false;
    in >> std::ws;
    // Only trailing blanks may follow the number: "2.5" passes, "2.5x" and "2 3" fail.
    return in.eof();
}

bool Parse(const std::string& text, TLSystem& ls)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (!line.empty()) lines.push_back(line);
    }
    // Depth, angle, thickness and axiom each need a line of their own after comments and blanks
    // are gone.
    if (lines.size() < 4) return false;
    double depth = 0;
    if (!ParseReal(lines[0], depth) || !ParseReal(lines[1], ls.Angle) || !ParseReal(lines[2], ls.Thickness))
        return false;
    // Clamped before the cast and truncated: "3.7" gives 3, "-2" gives 0 and "40" gives 16. NaN
    // cannot reach here because ParseReal refused it.
    ls.Depth = static_cast<int>(std::clamp(depth, 0.0, double(kMaxDepth)));
    ls.Thickness = std::clamp(ls.Thickness, 0.0, 1000.0);
    ls.Axiom = WithoutSpaces(lines[3]);
    // Only the axiom is checked here; overlong successors are caught when Expand builds a
    // generation.
    if (ls.Axiom.size() > kLSystemMaxExpanded) return false;
    for (std::size_t i = 4; i < lines.size(); ++i) {
        const std::string rule = WithoutSpaces(lines[i]);
        // Lines after "@" are ignored.
        if (rule == "@") break;
        // Spaces are already gone, so "F = FF" reads as "F=FF". "F=" is accepted with an empty
        // successor, which deletes F at each generation.
        if (rule.size() < 2 || rule[1] != '=') return false;
        if (ls.Rules.size() >= kMaxRules) return false;
        ls.Rules.push_back({rule[0], rule.substr(2)});
    }
    return true;
}

// The parser's own generator, so that reading a plant never disturbs the program's shared one.
struct TLocalRandom {
    uint32_t State;
    // The seed is multiplied and offset, so the starting state is not the seed itself.
    explicit TLocalRandom(int32_t seed) : State(static_cast<uint32_t>(seed) * 2654435761u + 12345u) {}
    uint32_t Below(uint32_t n)
    {
        // A linear congruential step. Below takes the high half of State*n, which lies in 0..n-1;
        // for example State = 2^31 and n = 3 gives (2^31*3)>>32 = 1.
        State = State * 1664525u + 1013904223u;
        return static_cast<uint32_t>((uint64_t(State) * n) >> 32);
    }
};

// Expands generation by generation; keeps the last generation that fits the limits.
std::string Expand(const TLSystem& ls, int32_t seed)
{
    // Each successor with what it costs, summed once rather than symbol by symbol at each use.
    struct TChoice {
        const std::string* Successor;
        int64_t Cost = 0;
    };
    // One list per byte value, indexed by the predecessor. The pointers point into ls.Rules, which
    // must outlive this function and stay unchanged.
    std::vector<std::vector<TChoice>> choices(256);
    for (const TRule& r : ls.Rules) {
        TChoice choice{&r.Successor};
        for (char s : r.Successor) choice.Cost += PolygonCost(s);
        choices[static_cast<unsigned char>(r.Predecessor)].push_back(choice);
    }
    TLocalRandom random(seed);
    std::string current = ls.Axiom;
    for (int generation = 0; generation < ls.Depth; ++generation) {
        std::string next;
        // The growth guess of twice the length is capped at the expansion limit.
        next.reserve(std::min(kLSystemMaxExpanded, current.size() * 2));
        int64_t cost = 0;
        bool fits = true;
        for (char c : current) {
            const auto& options = choices[static_cast<unsigned char>(c)];
            const TChoice* piece = nullptr;
            // A draw is made only when a symbol has two or more rules, so single-rule systems use
            // no random numbers and give the same result for every seed.
            if (!options.empty())
                piece = options.size() == 1 ? &options[0] : &options[random.Below(uint32_t(options.size()))];
            // A symbol without a rule is copied as it is, adding one character.
            const std::size_t add = piece ? piece->Successor->size() : 1;
            // A generation that would pass the length or polygon limit is dropped whole, and the
            // previous one is returned.
            if (next.size() + add > kLSystemMaxExpanded) {
                fits = false;
                break;
            }
            if (piece) {
                next += *piece->Successor;
                cost += piece->Cost;
            } else {
                next.push_back(c);
                cost += PolygonCost(c);
            }
            // The cost is a running sum over the new string. For example, with F=FF each F costs
            // 8, so 2,000 F's give 16,000.
            if (cost > kLParserMaxPolygons) {
                fits = false;
                break;
            }
        }
        if (!fits) break;
        // A fixed point: further generations would give the same string.
        if (next == current) break; // nothing changes any more
        current.swap(next);
    }
    return current;
}

struct TVec {
    double X = 0, Y = 0, Z = 0;
};
TVec operator+(TVec a, TVec b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TVec operator-(TVec a, TVec b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
TVec operator*(TVec a, double k) { return {a.X * k, a.Y * k, a.Z * k}; }
TVec Cross(TVec a, TVec b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }

// A turn by an angle: its cosine and sine, worked out once for all the turns by it.
struct TTurn {
    double C, S;
    explicit TTurn(double angle) : C(std::cos(angle)), S(std::sin(angle)) {}
};

// v rotated about the unit axis by the turn.
TVec Rotate(TVec v, TVec axis, const TTurn& turn)
{
    const double c = turn.C, s = turn.S;
    const double d = v.X * axis.X + v.Y * axis.Y + v.Z * axis.Z;
    // Rodrigues' rotation: v·cosθ + (axis×v)·sinθ + axis·(axis·v)(1−cosθ). It needs a unit axis,
    // which Orthonormalise keeps after every turn.
    return v * c + Cross(axis, v) * s + axis * (d * (1 - c));
}

TVec Normalised(TVec v, TVec fallback)
{
    const double len = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    // Zero, tiny or non-finite lengths give the fallback instead of dividing by them.
    return len > 1e-12 && std::isfinite(len) ? v * (1.0 / len) : fallback;
}

struct TTurtle {
    TVec Position;
    // The plant grows along +z from the origin, which is why LParseText measures the z range. Up =
    // Heading × Left holds here: z × x = y.
    TVec Heading{0, 0, 1}, Left{1, 0, 0}, Up{0, 1, 0};
    double Length = 1.0;
    double Thickness = 0.1; // fraction of the length
    int Colour = 0;

    // A unit vector across the heading.
    TVec AnySide() const
    {
        // The reference axis is one not nearly parallel to the heading, so the cross product
        // cannot vanish.
        return std::fabs(Heading.X) < 0.9 ? Normalised(Cross({1, 0, 0}, Heading), {0, 1, 0})
                                          : Normalised(Cross({0, 1, 0}, Heading), {1, 0, 0});
    }

    // Rounding in thousands of turns would let the frame drift from unit length and grow without
    // bound; it is made orthonormal again after every turn.
    void Orthonormalise()
    {
        Heading = Normalised(Heading, {0, 0, 1});
        const double d = Left.X * Heading.X + Left.Y * Heading.Y + Left.Z * Heading.Z;
        const TVec side = Left - Heading * d;
        const double len = std::sqrt(side.X * side.X + side.Y * side.Y + side.Z * side.Z);
        // As Normalised does; a frame folded flat (no side left) takes any unit vector across the
        // heading, worked out only then rather than for every turn.
        Left = len > 1e-12 && std::isfinite(len) ? side * (1.0 / len) : AnySide();
        // Up is rebuilt from the other two, so the frame stays right-handed.
        Up = Cross(Heading, Left);
    }
};

class TBuilder {
public:
    // Every interpretation starts from an empty buffer.
    explicit TBuilder(TLParserBuffer& buffer) : buffer_(buffer) { buffer_.Count = 0; }

    void Triangle(TVec a, TVec b, TVec c, int colour)
    {
        // Once Count reaches kLParserMaxPolygons, further triangles are dropped silently.
        if (buffer_.Count >= kLParserMaxPolygons) return;
        const TVec v[3] = {a, b, c};
        for (const TVec& p : v)
            if (!(std::fabs(p.X) < 1e30 && std::fabs(p.Y) < 1e30 && std::fabs(p.Z) < 1e30)) return; // NaN too
        TLParserPolygon& poly = buffer_.Polygons[buffer_.Count++];
        poly.Colour = colour;
        for (int k = 0; k < 3; ++k) {
            poly.Vertices[k][0] = float(v[k].X);
            poly.Vertices[k][1] = float(v[k].Y);
            poly.Vertices[k][2] = float(v[k].Z);
        }
    }
    void Quad(TVec a, TVec b, TVec c, TVec d, int colour)
    {
        Triangle(a, b, c, colour);
        // Split along the a-c diagonal.
        Triangle(a, c, d, colour);
    }

private:
    TLParserBuffer& buffer_;
};

void Interpret(const TLSystem& ls, const std::string& symbols, TLParserBuffer& buffer)
{
    TBuilder out(buffer);
    const double radians = ls.Angle * M_PI / 180.0;
    const TTurn angle(radians), back(-radians);
    TTurtle t;
    // The thickness is read as a percent of the segment length: 10 gives 0.1.
    t.Thickness = ls.Thickness / 100.0;
    std::vector<TTurtle> stack;
    std::size_t ignoredPushes = 0;
    std::vector<TVec> polygon;
    bool inPolygon = false;
    for (char c : symbols) {
        switch (c) {
        case 'F': case 'G': {
            const TVec end = t.Position + t.Heading * t.Length;
            // w is half the width: Length 1 and Thickness 0.1 give w = 0.05, a quad 0.1 wide. The
            // two quads cross along Left and Up, so the stem shows from any side.
            const double w = t.Thickness * t.Length / 2;
            const TVec l = t.Left * w, u = t.Up * w;
            out.Quad(t.Position - l, t.Position + l, end + l, end - l, t.Colour);
            out.Quad(t.Position - u, t.Position + u, end + u, end - u, t.Colour);
            t.Position = end;
            break;
        }
        case 'f': case 'g': t.Position = t.Position + t.Heading * t.Length; break;
        case '+': t.Heading = Rotate(t.Heading, t.Up, angle); t.Left = Rotate(t.Left, t.Up, angle); t.Orthonormalise(); break;
        case '-': t.Heading = Rotate(t.Heading, t.Up, back); t.Left = Rotate(t.Left, t.Up, back); t.Orthonormalise(); break;
        case '&': t.Heading = Rotate(t.Heading, t.Left, angle); t.Up = Rotate(t.Up, t.Left, angle); t.Orthonormalise(); break;
        case '^': t.Heading = Rotate(t.Heading, t.Left, back); t.Up = Rotate(t.Up, t.Left, back); t.Orthonormalise(); break;
        case '\\': t.Left = Rotate(t.Left, t.Heading, angle); t.Up = Rotate(t.Up, t.Heading, angle); t.Orthonormalise(); break;
        case '/': t.Left = Rotate(t.Left, t.Heading, back); t.Up = Rotate(t.Up, t.Heading, back); t.Orthonormalise(); break;
        // Heading and Left are reversed while Up stays. Up = (−H)×(−L) still holds, so no
        // re-orthonormalising is needed.
        case '|': t.Heading = t.Heading * -1.0; t.Left = t.Left * -1.0; break;
        case '[':
            // Pushes past kMaxStack are counted, so their matching ']' are used up first and do
            // not pop a state saved earlier. A ']' with an empty stack is ignored.
            if (stack.size() < kMaxStack) stack.push_back(t);
            else ++ignoredPushes;
            break;
        case ']':
            if (ignoredPushes > 0) --ignoredPushes;
            else if (!stack.empty()) {
                t = stack.back();
                stack.pop_back();
            }
            break;
        // Each '!' thins to 70% and each '"' shortens to 80%. Both last until a ']' restores the
        // saved turtle.
        case '!': t.Thickness *= 0.7; break;
        case '"': t.Length *= 0.8; break;
        // The colour cycles through 0..15.
        case '\'': t.Colour = (t.Colour + 1) % 16; break;
        case '~': {
            // The leaf is a diamond: half a length along the heading, a quarter length out to each
            // side, with its tip one length ahead. The turtle does not move.
            const TVec mid = t.Position + t.Heading * (t.Length * 0.5) + t.Left * (t.Length * 0.25);
            const TVec mid2 = t.Position + t.Heading * (t.Length * 0.5) - t.Left * (t.Length * 0.25);
            const TVec tip = t.Position + t.Heading * t.Length;
            out.Quad(t.Position, mid, tip, mid2, t.Colour);
            break;
        }
        case '{': inPolygon = true; polygon.clear(); break;
        case '.':
            // '.' outside braces records nothing.
            if (inPolygon && polygon.size() < kMaxPolygonVertices) polygon.push_back(t.Position);
            break;
        case '}':
            // Fan triangulation from the first point: 5 points give 3 triangles, and fewer than 3
            // give none. A '}' without '{' draws nothing.
            for (std::size_t k = 2; inPolygon && k < polygon.size(); ++k)
                out.Triangle(polygon[0], polygon[k - 1], polygon[k], t.Colour);
            inPolygon = false;
            polygon.clear();
            break;
        default: break;
        }
    }
}

} // namespace

bool LParseText(const std::string& text, int32_t seed, TLParserBuffer& buffer)
{
    // The buffer is reset even when parsing later fails.
    buffer.Count = 0;
    buffer.Lowest = buffer.Highest = 0;
    TLSystem ls;
    if (text.size() > kLSystemMaxFileBytes || !Parse(text, ls)) return false;
    Interpret(ls, Expand(ls, seed), buffer);
    // A plant that draws nothing, such as an axiom of turns only, counts as a failure.
    if (buffer.Count <= 0) return false;
    // The z range runs over every vertex of every stored triangle.
    float lowest = buffer.Polygons[0].Vertices[0][2], highest = lowest;
    for (int k = 0; k < buffer.Count; ++k)
        for (const auto& v : buffer.Polygons[k].Vertices) {
            lowest = std::min(lowest, v[2]);
            highest = std::max(highest, v[2]);
        }
    buffer.Lowest = lowest;
    buffer.Highest = highest;
    return true;
}

bool LSystemUsesSeed(const std::string& text)
{
    TLSystem ls;
    if (text.size() > kLSystemMaxFileBytes || !Parse(text, ls)) return false;
    int rules[256] = {};
    for (const TRule& r : ls.Rules)
        if (++rules[static_cast<unsigned char>(r.Predecessor)] > 1) return true;
    return false;
}

bool getLParserData(const char* fileName, int32_t seed, int32_t reserved, TLParserBuffer* buffer)
{
    if (!buffer) return false;
    buffer->Count = 0;
    buffer->Lowest = buffer->Highest = 0;
    // reserved must be 0, and the name must not be empty.
    if (!fileName || reserved != 0 || !*fileName) return false;
    const std::string name(fileName);
    // The exact name is tried first, then with ".ls". A file that opens is parsed even if parsing
    // fails; the other name is not tried then.
    for (const std::string& candidate : {name, name + ".ls"}) {
        std::ifstream in(candidate, std::ios::binary);
        if (!in) continue;
        std::string text;
        char chunk[65536];
        // The last partial chunk makes read() fail but leaves gcount() above zero, so it is still
        // appended.
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            text.append(chunk, static_cast<std::size_t>(in.gcount()));
            // Reading stops as soon as the text passes the limit, rather than reading a large file
            // to its end.
            if (text.size() > kLSystemMaxFileBytes) return false;
        }
        return LParseText(text, seed, *buffer);
    }
    return false;
}
