/*
 * Converts IP addresses between text and numbers. For IPv4, ends_in_a_number decides whether a
 * host must be an address at all, and parse_ipv4 then reads one to four parts through the shared
 * number parser. The IPv6 parser fills eight pieces from left to right, remembers where "::" stood
 * and moves the later pieces to the end once the input is used up. The append functions write the
 * canonical text after whatever the output already holds.
 */
#include "platform/url/ip_address.hpp"

#include <charconv>
#include <optional>

#include "platform/url/percent_encoding.hpp"

namespace platform::url {
namespace {

// Any value above this is out of range for every IPv4 part, so parsing saturates here
// instead of overflowing on long digit runs.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

// One dot-separated part in decimal, octal ("0" prefix) or hex ("0x" prefix); nullopt when
// it is not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix needs two characters, so a lone "0" stays decimal. A bare "0x" leaves no digits
    // and yields 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (c >= '0' && c <= '9' && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        // Below the cap, value * 16 + 15 still fits easily in 64 bits. Once capped, the loop goes
        // on so that a later bad digit still makes the part not a number.
        value = value >= saturated ? saturated : value * radix + digit;
    }
    return value;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

bool ends_in_a_number(std::string_view domain) noexcept {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty()) return false;  // the domain was only "."
    }
    const auto dot = domain.rfind('.');
    const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // A number ends in a digit, a hex digit or the "x" of a bare "0x".
    if (last.empty() || !(is_ascii_hex_digit(last.back()) || last.back() == 'x' || last.back() == 'X')) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    // The digit test stands apart from the parser because "08" is no valid octal number yet must
    // count as numeric; parse_ipv4 then refuses it, and it doesn't pass as a domain.
    return all_digits || parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) noexcept {
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    for (;;) {
        const auto dot = input.find('.');
        const auto part = input.substr(0, dot);
        // Checked before parsing, so a fifth part is refused and the array is never overrun.
        if (count == numbers.size()) return std::unexpected(ParseError::InvalidIpv4Address);
        const auto number = parse_ipv4_number(part);
        if (!number) return std::unexpected(ParseError::InvalidIpv4Address);
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        input.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return std::unexpected(ParseError::InvalidIpv4Address);
    const std::uint64_t last = numbers[count - 1];
    // The last part fills all the bytes the earlier ones leave: with two parts it may reach 2^24 -
    // 1, with four only 255.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::unexpected(ParseError::InvalidIpv4Address);
    std::uint64_t address = last;
    // For "1.256" the sum is 256 + (1 << 24), which is 1.0.1.0.
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) noexcept {
    const auto fail = std::unexpected(ParseError::InvalidIpv6Address);
    Ipv6Address address{};
    std::size_t piece = 0;
    // Index of the piece after the "::" gap; unset while none has been seen.
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives NUL, so looking ahead needs no bounds check.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto at_end = [&] { return p >= input.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        // The gap itself takes up one piece, left at zero, so "::" stands for at least one zero
        // piece.
        compress = ++piece;
    }
    while (!at_end()) {
        if (piece == 8) return fail;
        if (at(p) == ':') {
            if (compress) return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !at_end() && is_ascii_hex_digit(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.' && !at_end()) {
            if (length == 0) return fail;
            // The digits just read as hex were the first decimal part; step back to read them
            // again.
            p -= length;
            // The dotted tail fills two pieces, so at least two must be free.
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return fail;
                }
                if (at_end() || !is_ascii_digit(at(p))) return fail;
                while (!at_end() && is_ascii_digit(at(p))) {
                    const auto number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) ipv4_piece = number;
                    else if (*ipv4_piece == 0) return fail;
                    else ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return fail;
                    ++p;
                }
                // Two decimal parts share a piece, the first in the high byte: 192.168 gives
                // 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        }
        if (!at_end() && at(p) == ':') {
            ++p;
            // A single colon can't end the address. In "1::" the second colon is still unread
            // here, so that form passes.
            if (at_end()) return fail;
        } else if (!at_end()) {
            return fail;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after the gap to the end, last one first. For "1::2" compress is 2 and
        // piece is 3, so one swap takes the 2 from index 2 to index 7 and leaves zeros between.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }
    return address;
}

void append_ipv4(std::string& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        char part[4];
        const auto end = std::to_chars(part, part + sizeof part, (address >> shift) & 0xFF).ptr;
        out.append(part, end);
        if (shift != 0) out.push_back('.');
    }
}

void append_ipv6(std::string& out, const Ipv6Address& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a lone zero piece written as "0", and the strict comparison below lets
    // the earlier of two equal runs win: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // Past the first piece, the one before has already written its colon, so one more
            // completes "::".
            out.append(i == 0 ? "::" : ":");
            i += best - 1;
            continue;
        }
        char text[4];
        const auto end = std::to_chars(text, text + sizeof text, address[i], 16).ptr;
        out.append(text, end);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
}

}  // namespace platform::url
