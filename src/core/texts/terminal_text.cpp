/*
 * Turns outside text into one printable line, taking one character or one broken byte per turn of
 * the loop. ASCII is handled directly; anything higher goes through utf8_sequence(), whose result
 * decides between copying the sequence, writing its code point as an escape and escaping a single
 * byte.
 */
#include "core/texts/terminal_text.h"

#include <cstdint>

namespace lumiro {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

// Four digits are enough because the highest code point is_hidden_control() accepts is U+2069. For
// 0x202e the shifts 12, 8, 4 and 0 yield 2, 0, 2 and e.
void append_code_escape(std::string& out, std::uint32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
}

// Code points a terminal acts on rather than shows, beyond C0 and DEL.
bool is_hidden_control(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 for a byte that starts none (stray, overlong, surrogate, past U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: e2 80 ae starts as 2, becomes 0x80 and ends as
        // 0x202e.
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    // Catches what the lead byte alone does not show: e0 80 80 decodes to 0, below the 0x800 a
    // three-byte form must reach.
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

}  // namespace

std::string terminal_text(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    std::size_t shown = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested before the next character is taken, so the mark appears only when something is
        // left over: with limit 3, "abc" stays whole and "abcd" becomes "abc…". An escape counts
        // as one character, so the result can be longer than the limit.
        if (shown == limit) {
            out += "…";
            break;
        }
        ++shown;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            switch (lead) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (lead < 0x20 || lead == 0x7f)
                        append_byte_escape(out, lead);
                    else
                        out += static_cast<char>(lead);
            }
            ++at;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(text, at, code);
        if (length == 0) {
            append_byte_escape(out, lead);
            // Steps over one byte only, so a valid character right after a broken lead survives:
            // e2 28 gives \xe2 followed by "(".
            ++at;
        } else {
            if (is_hidden_control(code))
                append_code_escape(out, code);
            else
                out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace lumiro
