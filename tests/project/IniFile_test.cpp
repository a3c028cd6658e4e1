/*
 * Checks TIniFile: section and key lookups that ignore case, values that are trimmed and unquoted,
 * numbers read with defaults, edits that keep the rest of the text in place, quoting on write so
 * strings read back unchanged, FormatReal and ParseReal, and loading and saving files with their
 * encodings.
 */
#include "project/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Comment lines are skipped, blanks around keys and values are trimmed, and surrounding double
// quotes are removed.
TEST(IniFile, LookupIgnoresCaseAndValuesAreTrimmed)
{
    const TIniFile ini("; comment\n[Atmosphere]\n  FogDensity = 0.25 \nName=\"quoted\"\n[water]\nWaveHeight=3\n");
    EXPECT_EQ(ini.ReadFloat("atmosphere", "fogdensity", 0), 0.25);
    EXPECT_EQ(ini.ReadString("ATMOSPHERE", "name", ""), "quoted");
    EXPECT_EQ(ini.ReadInteger("Water", "WAVEHEIGHT", 0), 3);
    EXPECT_EQ(ini.ReadInteger("Water", "FogDensity", 7), 7); // keys belong to their own section
    EXPECT_TRUE(ini.SectionExists("WATER"));
    EXPECT_FALSE(ini.SectionExists("Cloud"));
}

// A comma works as a decimal point. Hex is read only as an integer. 99999999999 fits a real but
// not an int32, so the integer default is used. inf, words, empty and missing values give the
// default.
TEST(IniFile, NumbersAndTheirDefaults)
{
    const TIniFile ini("[S]\ncomma=12,5\ndot=-0.125\nhex=0x1F\nword=abc\nempty=\nbig=99999999999\n"
                       "inf=inf\nbool=2\nzero=0\n");
    struct Case {
        const char* key;
        double real;
        int32_t integer;
    } cases[] = {
        {"comma", 12.5, -1}, {"dot", -0.125, -1}, {"hex", -1, 31},  {"word", -1, -1}, {"empty", -1, -1},
        {"big", 99999999999.0, -1}, {"inf", -1, -1}, {"missing", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadFloat("S", c.key, -1), c.real) << c.key;
        EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.integer) << c.key;
    }
    // A non-zero number reads as true and 0 as false; a value that is not a number gives the
    // default.
    EXPECT_TRUE(ini.ReadBool("S", "bool", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
}

TEST(IniFile, WritingKeepsTheFileAndReplacesOrAddsKeys)
{
    // Replacing keeps the key's existing spelling. A new key goes after the section's last key,
    // before the blank line. New lines take the file's CRLF ending, and a line break inside a
    // value becomes a space.
    TIniFile ini("; settings\r\n[Water]\r\nWaveHeight=3\r\n\r\n[Atmosphere]\r\nAmbient=0.2\r\n");
    ini.WriteFloat("water", "waveheight", 4.5);  // replaced where it stands, spelling kept
    ini.WriteInteger("Water", "WindDirection", 45); // added after the section's last key
    ini.WriteString("Cloud", "Draw-0", "1");       // new section at the end
    ini.WriteString("Environment", "Name", "two\nlines");
    EXPECT_EQ(ini.Text(), "; settings\r\n[Water]\r\nWaveHeight=4.5\r\nWindDirection=45\r\n\r\n[Atmosphere]\r\n"
                          "Ambient=0.2\r\n[Cloud]\r\nDraw-0=1\r\n[Environment]\r\nName=two lines\r\n");
    // Lookups see every change, wherever it went.
    ini.WriteString("atmosphere", "Blueing", "0.5");
    ini.WriteString("Cloud", "Cover-0", "50");
    EXPECT_EQ(ini.ReadString("Water", "WindDirection", ""), "45");
    EXPECT_EQ(ini.ReadString("Atmosphere", "Ambient", ""), "0.2");
    EXPECT_EQ(ini.ReadString("Atmosphere", "blueing", ""), "0.5");
    EXPECT_EQ(ini.ReadString("cloud", "draw-0", ""), "1");
    EXPECT_EQ(ini.ReadString("Cloud", "Cover-0", ""), "50");
    EXPECT_EQ(ini.ReadString("Environment", "Name", ""), "two lines");
    // Parsing what was written gives the same file.
    EXPECT_EQ(TIniFile(ini.Text()).Text(), ini.Text());
}

// Values with blanks at either end, or with a quote at either end, are written in quotes. A value
// with inner quotes only, like "a \"b\" c", is written as it stands.
TEST(IniFile, AStringReadsBackAsItWasWritten)
{
    // Values that reading would trim or unquote are written in quotes.
    const std::string values[] = {"plain", "  lead", "trail  ", "\ttab", " ", "", "\"quoted\"", "'single'",
                                  "\"", "a \"b\" c", "'mixed\""};
    TIniFile ini;
    const auto key = [](size_t i) { return std::string("K").append(std::to_string(i)); };
    for (size_t i = 0; i < std::size(values); ++i)
        ini.WriteString("S", key(i), values[i]);
    ini.WriteString("S", "K0", "  again  "); // replaced where it stands
    const TIniFile read(ini.Text());
    EXPECT_EQ(read.ReadString("S", "K0", "?"), "  again  ");
    for (size_t i = 1; i < std::size(values); ++i)
        EXPECT_EQ(read.ReadString("S", key(i), "?"), values[i]) << i;
    EXPECT_NE(ini.Text().find("K1=\"  lead\"\n"), std::string::npos);
    EXPECT_NE(ini.Text().find("K9=a \"b\" c\n"), std::string::npos); // nothing to protect: as it stands
}

// Reals use fifteen significant digits, drop trailing zeros and switch to exponent form for large
// values. 1/3 gives fifteen threes.
TEST(IniFile, RealsAreWrittenWithAPointAndFifteenDigits)
{
    EXPECT_EQ(FormatReal(0.1), "0.1");
    EXPECT_EQ(FormatReal(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FormatReal(-250.0), "-250");
    EXPECT_EQ(FormatReal(1e20), "1e+20");
    EXPECT_EQ(ParseReal(FormatReal(1e20)), 1e20);
}

// The lone 0xE9 byte is not valid UTF-8, so the file is read as Windows-1252 and the byte stored
// in its two-byte UTF-8 form. Saving writes that UTF-8 text.
TEST(IniFile, FilesAreReadAsUtf8OrWindows1252)
{
    qxtest::TempDir dir;
    qxtest::WriteFileBytes(dir.file("a.ini"), {'[', 'S', ']', '\n', 'N', '=', 'C', 'a', 'f', 0xE9, '\n'});
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(dir.file("a.ini")));
    EXPECT_EQ(ini.ReadString("S", "N", ""), "Caf\xC3\xA9");
    // A missing file reads as empty.
    TIniFile none;
    // A missing file loads as an empty ini and still returns true.
    EXPECT_TRUE(none.LoadFromFile(dir.file("none.ini")));
    EXPECT_FALSE(none.SectionExists("S"));
    // Saving writes the whole text; a folder that does not exist is reported.
    ASSERT_TRUE(ini.SaveToFile(dir.file("b.ini")));
    EXPECT_EQ(qxtest::ReadFileText(dir.file("b.ini")), "[S]\nN=Caf\xC3\xA9\n");
    std::string error;
    // The optional error string receives the reason for the failure.
    EXPECT_FALSE(ini.SaveToFile(dir.file("no/b.ini"), &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
