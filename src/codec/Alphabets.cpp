#include "codec/Alphabets.h"

#include <array>
#include <cstddef>

#include "codec/Protocol.h"

namespace telvane::codec {

namespace {

// GSM 7-bit default alphabet, 3GPP TS 23.038 clause 6.2.1, indexed by septet. Position 0x1B is
// the escape to the extension table; on its own it shows as a non-breaking space. Position 0x09
// is the capital C with cedilla as the table gives it (some phones display the small one).
constexpr std::array<char32_t, 128> kGsm7Default = {
    U'@',      U'\u00A3', U'$',      U'\u00A5', U'\u00E8', U'\u00E9', U'\u00F9', U'\u00EC',
    U'\u00F2', U'\u00C7', U'\n',     U'\u00D8', U'\u00F8', U'\r',     U'\u00C5', U'\u00E5',
    U'\u0394', U'_',      U'\u03A6', U'\u0393', U'\u039B', U'\u03A9', U'\u03A0', U'\u03A8',
    U'\u03A3', U'\u0398', U'\u039E', U'\u00A0', U'\u00C6', U'\u00E6', U'\u00DF', U'\u00C9',
    U' ',      U'!',      U'"',      U'#',      U'\u00A4', U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'\u00A1', U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'\u00C4', U'\u00D6', U'\u00D1', U'\u00DC', U'\u00A7',
    U'\u00BF', U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'\u00E4', U'\u00F6', U'\u00F1', U'\u00FC', U'\u00E0',
};

struct ExtensionEntry {
    std::uint8_t septet;
    char32_t character;
};

// The GSM 7-bit default alphabet extension table, 3GPP TS 23.038 clause 6.2.1.1: the characters
// sent as the escape septet followed by one of these septets. Every other position is either
// reserved or a further escape; TS 23.038 asks a receiver to show such a septet as the character
// of the default alphabet, which is the decoder's business, not this table's.
constexpr std::array<ExtensionEntry, 10> kGsm7Extension = {{
    {0x0A, U'\f'},
    {0x14, U'^'},
    {0x28, U'{'},
    {0x29, U'}'},
    {0x2F, U'\\'},
    {0x3C, U'['},
    {0x3D, U'~'},
    {0x3E, U']'},
    {0x40, U'|'},
    {0x65, U'\u20AC'},
}};

// Windows-1251 bytes 0x80..0xFF (bytes below 0x80 are ASCII). 0x98 is unassigned in the code
// page; it maps to U+FFFD so that no byte is lost silently and none maps back to it.
constexpr std::array<char32_t, 128> kCp1251High = {
    // 0x80
    U'\u0402',
    U'\u0403',
    U'\u201A',
    U'\u0453',
    U'\u201E',
    U'\u2026',
    U'\u2020',
    U'\u2021',
    U'\u20AC',
    U'\u2030',
    U'\u0409',
    U'\u2039',
    U'\u040A',
    U'\u040C',
    U'\u040B',
    U'\u040F',
    // 0x90
    U'\u0452',
    U'\u2018',
    U'\u2019',
    U'\u201C',
    U'\u201D',
    U'\u2022',
    U'\u2013',
    U'\u2014',
    U'\uFFFD',
    U'\u2122',
    U'\u0459',
    U'\u203A',
    U'\u045A',
    U'\u045C',
    U'\u045B',
    U'\u045F',
    // 0xA0
    U'\u00A0',
    U'\u040E',
    U'\u045E',
    U'\u0408',
    U'\u00A4',
    U'\u0490',
    U'\u00A6',
    U'\u00A7',
    U'\u0401',
    U'\u00A9',
    U'\u0404',
    U'\u00AB',
    U'\u00AC',
    U'\u00AD',
    U'\u00AE',
    U'\u0407',
    // 0xB0
    U'\u00B0',
    U'\u00B1',
    U'\u0406',
    U'\u0456',
    U'\u0491',
    U'\u00B5',
    U'\u00B6',
    U'\u00B7',
    U'\u0451',
    U'\u2116',
    U'\u0454',
    U'\u00BB',
    U'\u0458',
    U'\u0405',
    U'\u0455',
    U'\u0457',
    // 0xC0..0xFF: А..я in Unicode order
    U'\u0410',
    U'\u0411',
    U'\u0412',
    U'\u0413',
    U'\u0414',
    U'\u0415',
    U'\u0416',
    U'\u0417',
    U'\u0418',
    U'\u0419',
    U'\u041A',
    U'\u041B',
    U'\u041C',
    U'\u041D',
    U'\u041E',
    U'\u041F',
    U'\u0420',
    U'\u0421',
    U'\u0422',
    U'\u0423',
    U'\u0424',
    U'\u0425',
    U'\u0426',
    U'\u0427',
    U'\u0428',
    U'\u0429',
    U'\u042A',
    U'\u042B',
    U'\u042C',
    U'\u042D',
    U'\u042E',
    U'\u042F',
    U'\u0430',
    U'\u0431',
    U'\u0432',
    U'\u0433',
    U'\u0434',
    U'\u0435',
    U'\u0436',
    U'\u0437',
    U'\u0438',
    U'\u0439',
    U'\u043A',
    U'\u043B',
    U'\u043C',
    U'\u043D',
    U'\u043E',
    U'\u043F',
    U'\u0440',
    U'\u0441',
    U'\u0442',
    U'\u0443',
    U'\u0444',
    U'\u0445',
    U'\u0446',
    U'\u0447',
    U'\u0448',
    U'\u0449',
    U'\u044A',
    U'\u044B',
    U'\u044C',
    U'\u044D',
    U'\u044E',
    U'\u044F',
};

constexpr char32_t kReplacementChar = U'\uFFFD';

}  // namespace

char32_t gsm7DefaultChar(std::uint8_t septet) { return kGsm7Default[septet & 0x7F]; }

std::optional<char32_t> gsm7ExtensionChar(std::uint8_t septet) {
    for (const ExtensionEntry& entry : kGsm7Extension) {
        if (entry.septet == septet) return entry.character;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> gsm7DefaultCode(char32_t c) {
    for (std::size_t i = 0; i < kGsm7Default.size(); ++i) {
        // The escape position has no character of its own; NBSP is not in the alphabet.
        if (i == kGsm7Escape) continue;
        if (kGsm7Default[i] == c) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> gsm7ExtensionCode(char32_t c) {
    for (const ExtensionEntry& entry : kGsm7Extension) {
        if (entry.character == c) return entry.septet;
    }
    return std::nullopt;
}

bool fitsGsm7(std::u32string_view text) {
    for (char32_t c : text) {
        if (!gsm7DefaultCode(c) && !gsm7ExtensionCode(c)) return false;
    }
    return true;
}

std::size_t gsm7SeptetCount(std::u32string_view text) {
    std::size_t count = 0;
    for (char32_t c : text) count += gsm7DefaultCode(c) ? 1 : 2;
    return count;
}

char32_t cp1251ToUnicode(std::uint8_t byte) {
    if (byte < 0x80) return byte;
    return kCp1251High[byte - 0x80];
}

std::u32string cp1251ToUnicode(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (char b : bytes) text.push_back(cp1251ToUnicode(static_cast<std::uint8_t>(b)));
    return text;
}

std::optional<std::uint8_t> unicodeToCp1251(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (c == kReplacementChar) return std::nullopt;
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
        if (kCp1251High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

std::string unicodeToCp1251Lossy(std::u32string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        const std::optional<std::uint8_t> byte = unicodeToCp1251(c);
        bytes.push_back(byte ? static_cast<char>(*byte) : kCp1251Replacement);
    }
    return bytes;
}

std::u32string utf8ToUnicode(std::string_view utf8) {
    std::u32string text;
    text.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        } else {
            text.push_back(kReplacementChar);  // stray continuation byte or invalid lead
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < utf8.size() &&
               (static_cast<std::uint8_t>(utf8[i + taken]) & 0xC0) == 0x80) {
            c = c << 6 | (static_cast<std::uint8_t>(utf8[i + taken]) & 0x3F);
            ++taken;
        }
        // A truncated sequence, an overlong form, a surrogate or a value beyond U+10FFFF is one
        // bad sequence: one replacement character for the bytes it took.
        const bool valid = taken == length && c >= minimum && isScalarValue(c);
        text.push_back(valid ? c : kReplacementChar);
        i += taken;
    }
    return text;
}

std::string unicodeToUtf8(std::u32string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char32_t c : text) {
        if (!isScalarValue(c)) c = kReplacementChar;
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | c >> 6));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | c >> 12));
            utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | c >> 18));
            utf8.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

namespace {

bool isValidUtf8(std::string_view bytes) { return unicodeToUtf8(utf8ToUnicode(bytes)) == bytes; }

bool hasCyrillic(std::u32string_view text) {
    for (char32_t c : text)
        if (c >= 0x0400 && c <= 0x04FF) return true;
    return false;
}

// The bytes 0x80-0xBF that Russian text in Windows-1251 uses: „ … ‘ ’ “ ” • – — NBSP Ё « ° №
// ё ». UTF-8 continuation bytes of most Cyrillic letters are other signs of that range.
bool plausibleCp1251(std::string_view bytes) {
    constexpr std::string_view kRussianSigns =
        "\x84\x85\x91\x92\x93\x94\x95\x96\x97\xA0\xA8\xAB\xB0\xB9\xB8\xBB";
    for (const char b : bytes) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (byte >= 0x80 && byte <= 0xBF && kRussianSigns.find(b) == std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

UserText readUserText(std::string_view bytes, TextEncoding configured) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.starts_with(kBom))
        return {utf8ToUnicode(bytes.substr(kBom.size())), TextEncoding::Utf8};
    if (isValidUtf8(bytes)) {
        std::u32string text = utf8ToUnicode(bytes);
        if (configured == TextEncoding::Utf8 || (hasCyrillic(text) && !plausibleCp1251(bytes)))
            return {std::move(text), TextEncoding::Utf8};
    }
    return {cp1251ToUnicode(bytes), TextEncoding::Cp1251};
}

std::string encodeText(std::u32string_view text, TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? unicodeToUtf8(text) : unicodeToCp1251Lossy(text);
}

}  // namespace telvane::codec
