/*
 * Holds an INI text as a list of lines that keep their raw text, so saving writes comments, blank
 * lines and unrecognised lines back unchanged. Parse sorts the lines into section, key and other
 * lines. An index built on first use maps lower-cased section names, and section-plus-key names,
 * to line positions, so lookups ignore ASCII case. Reads find the key's stored value and parse it,
 * falling back to the caller's default. Writes either rewrite an existing line or insert a new one
 * and shift the index to match. Text joins the lines with the line ending the file used.
 */
#include "project/IniFile.h"

#include "project/ByteStream.h"
#include "project/SafeFile.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The space and every byte from 0 to 32 count as blank. The unsigned cast keeps bytes above 127,
// as in UTF-8 text, from comparing as negative and being trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Accepts a comma as the decimal mark and one leading plus sign, which from_chars alone would
// reject. For example " +1,5 " trims to "+1,5", loses the plus, becomes "1.5" and yields 1.5. An
// empty string, trailing text, infinity and NaN give no value.
std::optional<double> ParseReal(std::string_view text)
{
    std::string s(Trim(text));
    if (!s.empty() && s.front() == '+')
        s.erase(0, 1);
    if (s.empty())
        return std::nullopt;
    for (char& c : s)
        if (c == ',')
            c = '.';
    double v = 0;
    // The general format takes both fixed and exponent forms, such as "2.5e3".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// With allowHex, "0x" or "0X" followed by hex digits is read as a 32-bit pattern and
// reinterpreted, so "0xFFFFFFFF" gives -1; the hex form takes no sign. Otherwise the text must be
// a decimal with an optional sign. It gives no value when it is out of int32 range or followed by
// other characters.
std::optional<int32_t> ParseInteger(std::string_view text, bool allowHex)
{
    std::string_view s = Trim(text);
    if (allowHex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint32_t v = 0;
        auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return static_cast<int32_t>(v);
    }
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Writes 15 significant digits in the shorter of fixed or exponent form, so 0.1 is written as
// "0.1" and 1e20 as "1e+20". The "0" fallback covers a to_chars failure.
std::string FormatReal(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

// Drops a UTF-8 byte order mark, then records one line for each newline-ended piece. A final
// newline adds no empty line, because the loop stops at the end of the text. Clearing indexed_
// makes the next lookup rebuild the index from the new lines.
void TIniFile::Parse(std::string_view raw)
{
    indexed_ = false;
    lines_.clear();
    eol_.assign(1, '\n'); // assigning the literal makes GCC 12 warn falsely of an overlapping copy
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF")
        raw.remove_prefix(3);
    const std::string text = DecodeStoredText(raw);
    // One more than the newline count covers a last line that has no newline.
    lines_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    bool sawCrLf = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // A CR before each LF is stripped. If even one line had it, Text writes every line with
        // CRLF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            sawCrLf = true;
        }
        Line l;
        l.raw = std::string(line);
        std::string_view t = Trim(line);
        // A section line without a closing bracket still counts, and its name runs to the end of
        // the line: "[Water" names "Water".
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            l.kind = Line::Section;
            l.section = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        } else if (!t.empty() && t.front() != ';') {
            size_t eq = t.find('=');
            if (eq != std::string_view::npos) {
                l.kind = Line::Key;
                l.key = std::string(Trim(t.substr(0, eq)));
                std::string_view v = Trim(t.substr(eq + 1));
                // A matching pair of double or single quotes around a value is removed. For
                // example k = "  a  " reads as two blanks, a, then two blanks.
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                l.value = std::string(v);
            }
        }
        lines_.push_back(std::move(l));
        start = end + 1;
    }
    if (sawCrLf)
        eol_ = "\r\n";
}

// eol_ follows every line, the last included, so a parsed file that ended with a newline is
// written back the same way.
std::string TIniFile::Text() const
{
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += eol_;
    }
    return out;
}

// A missing file counts as success and leaves an empty list, so later writes start a new file. A
// failed open leaves the lines as they were and reports Qt's error text.
bool TIniFile::LoadFromFile(const std::string& fileName, std::string* error)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.exists()) {
        lines_.clear();
        indexed_ = false;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString().toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    Parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return true;
}

bool TIniFile::SaveToFile(const std::string& fileName, std::string* error) const
{
    const std::string text = Text();
    std::string reason;
    if (!WriteFileAtomically(fileName, text.data(), text.size(), reason)) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Index key of a key line: the section's and the key's names, lower case.
std::string KeyOf(std::string_view section, std::string_view key) { return Lower(section) + '\n' + Lower(key); }

} // namespace

// Runs in full only after Parse or a load has cleared indexed_; WriteString keeps the maps current
// itself. Key lines before the first section line are never indexed, because section is still
// null. lastSection_ records the last section line of any name.
void TIniFile::Index() const
{
    if (indexed_)
        return;
    sections_.clear();
    keys_.clear();
    lastSection_ = -1;
    // Only the first section of a name counts, and the first of equal keys in it.
    const std::string* section = nullptr;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Section) {
            lastSection_ = static_cast<int>(i);
            section = sections_.emplace(Lower(l.section), static_cast<int>(i)).second ? &l.section : nullptr;
        } else if (l.kind == Line::Key && section) {
            keys_.emplace(KeyOf(*section, l.key), static_cast<int>(i));
        }
    }
    indexed_ = true;
}

namespace {

void AppendLower(std::string& out, std::string_view s)
{
    for (char c : s)
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Builds the lower-cased name in the reusable probe_ buffer and looks it up as a string_view, so
// each lookup reuses one buffer.
int TIniFile::FindSection(std::string_view section) const
{
    Index();
    probe_.clear();
    AppendLower(probe_, section);
    auto it = sections_.find(std::string_view(probe_));
    return it == sections_.end() ? -1 : it->second;
}

// Uses the same layout as KeyOf: section, newline, key. Parsed names cannot contain a newline, so
// section "a" with key "bc" and section "ab" with key "c" stay apart.
int TIniFile::FindKey(std::string_view section, std::string_view key) const
{
    Index();
    probe_.clear();
    AppendLower(probe_, section);
    probe_ += '\n';
    AppendLower(probe_, key);
    auto it = keys_.find(std::string_view(probe_));
    return it == keys_.end() ? -1 : it->second;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const
{
    int k = FindKey(section, key);
    if (k < 0)
        return std::nullopt;
    return lines_[static_cast<size_t>(k)].value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const
{
    auto v = Value(section, key);
    return v ? *v : def;
}

// A key whose text is not an integer gives def, just as a missing key does. Hex is accepted here.
int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const
{
    auto v = Value(section, key);
    if (!v)
        return def;
    auto n = ParseInteger(*v, true);
    return n ? *n : def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    auto v = Value(section, key);
    if (!v)
        return def;
    auto x = ParseReal(*v);
    return x ? *x : def;
}

// Any nonzero integer reads as true. Text such as "true" is not an integer, so it gives def.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Line breaks in the value become spaces. A missing section is appended at the end of the file. An
// existing key is rewritten in place and keeps the spelling of its name; a new key is inserted
// into its section.
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Line l;
    l.kind = Line::Key;
    l.key = std::string(Trim(key));
    l.value = std::string(value);
    // A line break inside a value would end the line early and corrupt the file's structure.
    for (char& c : l.value)
        if (c == '\r' || c == '\n')
            c = ' ';
    // A value that reading would change (blanks at either end, or a pair of quotes around it) is
    // written in quotes, which reading takes off again: what is written reads back as it was.
    const std::string_view v = l.value;
    const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    // For example the value " a" is stored as " a" inside double quotes, and Parse strips the
    // quotes and gives back " a". The value 'x' in single quotes gets double quotes around it, so
    // it reads back still wrapped in its single quotes.
    const std::string stored = Trim(v) != v || quoted ? "\"" + l.value + "\"" : l.value;
    // FindSection has already built the index, so adding the new header to sections_ directly
    // keeps the index complete.
    int s = FindSection(section);
    if (s < 0) {
        Line header;
        header.kind = Line::Section;
        header.section = std::string(section);
        header.raw = "[" + header.section + "]";
        lines_.push_back(std::move(header));
        s = static_cast<int>(lines_.size()) - 1;
        sections_.emplace(Lower(section), s);
        lastSection_ = s;
    }
    int k = FindKey(section, key);
    // value takes the unquoted text and raw takes the quoted form, which is exactly what Parse
    // would produce from raw.
    if (k >= 0) {
        Line& existing = lines_[static_cast<size_t>(k)];
        existing.value = l.value;
        existing.raw = existing.key + "=" + stored;
        return;
    }
    l.raw = l.key + "=" + stored;
    // After the last key of the section (blank lines and comments that end it stay after it).
    size_t at = static_cast<size_t>(s) + 1;
    Index();
    // When this is the last section and the file ends in a key or header line, appending places
    // the new key after the section's last key. Otherwise the scan stops at the next header and
    // inserts after the last key it saw, or right after the header if there is none. With lines
    // [A], x=1, a blank line, then [B], the new key goes at 2, before the blank line.
    if (s == lastSection_ && lines_.back().kind != Line::Other) {
        at = lines_.size(); // the common case of a file being written from start to end
    } else {
        for (size_t i = at; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
            if (lines_[i].kind == Line::Key)
                at = i + 1;
    }
    // The index follows: lines after an insertion move down by one.
    if (at < lines_.size()) {
        // Every stored position at or after the insertion point moves down by one, so the index
        // still matches lines_ without a rebuild.
        for (auto& entry : sections_)
            entry.second += entry.second >= static_cast<int>(at) ? 1 : 0;
        for (auto& entry : keys_)
            entry.second += entry.second >= static_cast<int>(at) ? 1 : 0;
        lastSection_ += lastSection_ >= static_cast<int>(at) ? 1 : 0;
    }
    // KeyOf lower-cases the caller's spelling of the section, so this entry matches what FindKey
    // probes for.
    keys_.emplace(KeyOf(section, l.key), static_cast<int>(at));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
}

// Values outside int32 are written in full, but ReadInteger then fails to parse them and returns
// its default.
void TIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    WriteString(section, key, FormatReal(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}
