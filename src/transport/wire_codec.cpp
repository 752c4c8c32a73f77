#include "transport/wire_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt::wire {

namespace {

constexpr double kFieldMax = 999999999999.0;
constexpr double kFieldMin = -99999999999.0;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// NOTE: the word tricks below read and write text as little-endian words (both targets
// are; the 32-bit one just takes a few more instructions per 64-bit word).
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kZeroBytes = 0x30 * kEachByte;   // "00000000"
constexpr std::uint64_t kBlankBytes = 0x20 * kEachByte;  // "        "
constexpr std::uint64_t kBlankValues = kBlankBytes ^ kZeroBytes;  // blanks XOR-ed with '0'
constexpr std::uint32_t kBlankWord = 0x20202020;         // "    "
// OR-ed into the text of a group, turns its leading blanks into zeros ('0' is ' ' | 0x10).
constexpr std::uint32_t kBlanksToZeros = 0x00101010;

// The text of 0 .. 999 right-aligned in the first three bytes, blanks before: "  7", " 42",
// "999". A field is four such groups, written with one table load each.
constexpr auto kGroupText = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t n = 0; n < 1000; ++n) {
        std::uint32_t text = 0x00202020;
        std::uint32_t rest = n;
        for (int byte = 2; byte >= 0; --byte) {
            text &= ~(std::uint32_t{0xFF} << (8 * byte));
            text |= (std::uint32_t{'0'} + rest % 10) << (8 * byte);
            rest /= 10;
            if (rest == 0)
                break;
        }
        table[n] = text;
    }
    return table;
}();

// Writes a whole number within the field's range as "%12lld" would.
[[gnu::noinline]] void write_whole_field(char* out, long long whole)
{
    const std::uint64_t magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole)
                                              : static_cast<std::uint64_t>(whole);
    const std::uint32_t groups[4] = {
        static_cast<std::uint32_t>(magnitude / 1000000000),
        static_cast<std::uint32_t>(magnitude / 1000000 % 1000),
        static_cast<std::uint32_t>(magnitude / 1000 % 1000),
        static_cast<std::uint32_t>(magnitude % 1000),
    };
    bool started = false;
    for (int g = 0; g < 4; ++g) {
        char text[4] = {' ', ' ', ' ', ' '};
        if (started || groups[g] != 0 || g == 3) {
            const std::uint32_t word =
                started ? kGroupText[groups[g]] | kBlanksToZeros : kGroupText[groups[g]];
            std::memcpy(text, &word, sizeof word);
            started = true;
        }
        std::memcpy(out + 3 * g, text, 3);
    }
    if (whole < 0) {
        // The range leaves at least one blank before the digits of a negative number.
        std::size_t first_digit = 0;
        while (out[first_digit] == ' ')
            ++first_digit;
        out[first_digit - 1] = '-';
    }
}

// Writes the 12-byte field of `value` at `out`, as "%12lld" of the value rounded half away
// from zero would, or twelve asterisks when the rounded value is out of range.
[[gnu::noinline]] void write_rounded_field(char* out, double value)
{
    // NOTE: not round_half_away_from_zero: std::trunc is a library call on baseline x86-64.
    // Within the widened range the conversion truncates exactly, and the difference between
    // the value and its whole part is exact, so this rounds as that function does. Outside
    // it (and for NaN) the rounded value is out of range too.
    if (!(value > kFieldMin - 1 && value < kFieldMax + 1)) {
        std::memset(out, '*', kNumberFieldWidth);
        return;
    }
    auto whole = static_cast<long long>(value);
    const double fraction = value - static_cast<double>(whole);
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    if (whole < static_cast<long long>(kFieldMin) || whole > static_cast<long long>(kFieldMax)) {
        std::memset(out, '*', kNumberFieldWidth);
        return;
    }
    write_whole_field(out, whole);
}

constexpr std::uint32_t kSmallWholeLimit = 1000000;

// The field of a whole number below kSmallWholeLimit: six blanks and two groups, composed
// in registers and stored as two words.
inline void write_small_whole_field(char* out, std::uint32_t n)
{
    const std::uint32_t high = n / 1000;
    const std::uint32_t low = n % 1000;
    const std::uint32_t high_text = high == 0 ? 0x00202020 : kGroupText[high];
    const std::uint32_t low_text = high == 0 ? kGroupText[low] : kGroupText[low] | kBlanksToZeros;
    const std::uint64_t first = 0x0000202020202020 | std::uint64_t{high_text} << 48;
    const std::uint32_t last = high_text >> 16 | low_text << 8;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + sizeof first, &last, sizeof last);
}

// The number field of `value` at `out`. Small whole numbers, the commonest by far, are
// written inline; all else the rounding way.
inline void write_number_field(char* out, double value)
{
    if (value >= 0 && value < kSmallWholeLimit) {
        const auto n = static_cast<std::uint32_t>(value);
        if (static_cast<double>(n) == value) {
            write_small_whole_field(out, n);
            return;
        }
    }
    write_rounded_field(out, value);
}

// The field of a length or a count.
inline void write_count_field(char* out, std::size_t n)
{
    if (n < kSmallWholeLimit)
        write_small_whole_field(out, static_cast<std::uint32_t>(n));
    else
        write_rounded_field(out, static_cast<double>(n));
}

// Reads the field shape that the encoder writes for 0 .. 99999999, four blanks, more
// blanks and then up to eight digits, from the 12 bytes at `field`. Returns false, having
// read nothing, for any other shape.
bool read_plain_field(const char* field, std::uint32_t& number)
{
    std::uint32_t head;
    std::memcpy(&head, field, sizeof head);
    if (head != kBlankWord)
        return false;
    std::uint64_t tail;
    std::memcpy(&tail, field + sizeof head, sizeof tail);
    // Digits become 0..9 and blanks 0x10. A byte is a digit exactly when neither it nor it
    // plus 0x76 reaches 0x80. (A byte that carries into its neighbour is no digit itself,
    // so the field fails whatever the carry does there.)
    const std::uint64_t values = tail ^ kZeroBytes;
    const std::uint64_t top_bits = 0x80 * kEachByte;
    const std::uint64_t not_digit = ((values + 0x76 * kEachByte) | values) & top_bits;
    const std::uint64_t digits = not_digit ^ top_bits;
    if (digits == 0)
        return false;
    // From the first digit to the end only digits, and only blanks before it.
    const int lead = std::countr_zero(digits) / 8;
    const std::uint64_t number_bytes = ~std::uint64_t{0} << (8 * lead);
    if ((not_digit & number_bytes) != 0 ||
        (values & ~number_bytes) != (kBlankValues & ~number_bytes))
        return false;
    // Joins neighbouring lanes: digits into pairs, pairs into fours, fours into eight.
    std::uint64_t x = values & number_bytes;
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
    x = (x * 10000 + (x >> 32)) & 0xFFFFFFFF;
    number = static_cast<std::uint32_t>(x);
    return true;
}

// Reads a field that holds a point, or anything else the whole-number path leaves alone:
// the digits, sign and first point copied out and handed to strtod.
double read_decimal_field(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && is_space(field[i]))
        ++i;
    std::string number;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        number += field[i++];
    bool digits = false;
    bool point = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (is_digit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += c;
    }
    if (!digits)
        return 0;
    return std::strtod(number.c_str(), nullptr);
}

class Decoder {
public:
    explicit Decoder(std::string_view input) : m_in(input) {}

    Value value(int depth)
    {
        if (!count_value() || m_pos >= m_in.size())
            return {};
        switch (m_in[m_pos++]) {
        case 'C':
            return Value(string_text());
        case 'N':
            return Value(field());
        case 'L':
            return Value(logical());
        case 'A':
            if (ArrayRef elements = array(depth + 1))
                return Value(std::move(elements));
            return {};
        default:  // "U", "D", "B", "O" and unknown letters
            return {};
        }
    }

    std::size_t position() const { return m_pos; }
    const std::string& error() const { return m_error; }

private:
    std::size_t remaining() const { return m_in.size() - m_pos; }

    // Counts one more value against kMaxDecodedElements; false (and failed) past it.
    bool count_value()
    {
        if (++m_elements <= kMaxDecodedElements) [[likely]]
            return true;
        fail_too_many_values();
        return false;
    }

    [[gnu::noinline, gnu::cold]] void fail_too_many_values()
    {
        fail("decode: more than " + std::to_string(kMaxDecodedElements) +
             " values in one message");
    }

    double field()
    {
        if (remaining() >= kNumberFieldWidth) {
            const char* text = m_in.data() + m_pos;
            m_pos += kNumberFieldWidth;
            std::uint32_t n;
            if (read_plain_field(text, n))
                return n;
            return read_number_field({text, kNumberFieldWidth});
        }
        const double n = read_number_field(m_in.substr(m_pos));
        m_pos = m_in.size();
        return n;
    }

    // The bytes of a string; a length beyond the input takes what there is.
    std::string_view string_text()
    {
        std::uint32_t plain;
        std::size_t take;
        if (remaining() >= kNumberFieldWidth && read_plain_field(m_in.data() + m_pos, plain)) {
            m_pos += kNumberFieldWidth;
            take = std::min<std::size_t>(plain, remaining());
        } else {
            const double length = field();
            take = length <= 0 ? 0
                               : static_cast<std::size_t>(std::min<double>(length, remaining()));
        }
        const std::string_view text = m_in.substr(m_pos, take);
        m_pos += take;
        return text;
    }

    bool logical()
    {
        if (m_pos >= m_in.size())
            return true;
        return m_in[m_pos++] != 'F';
    }

    // Reads one element into the end of `elements`, built in place. (Past a limit the
    // element is nil; the decoder has failed and the whole message is dropped.)
    void append_value(Array& elements, int depth)
    {
        if (!count_value() || m_pos >= m_in.size()) {
            elements.emplace_back();
            return;
        }
        switch (m_in[m_pos++]) {
        case 'C':
            elements.emplace_back(string_text());
            return;
        case 'N':
            elements.emplace_back(field());
            return;
        case 'L':
            elements.emplace_back(logical());
            return;
        case 'A':
            if (ArrayRef inner = array(depth + 1))
                elements.emplace_back(std::move(inner));
            else
                elements.emplace_back();
            return;
        default:  // "U", "D", "B", "O" and unknown letters
            elements.emplace_back();
            return;
        }
    }

    // The elements of an array, or null when the input broke a limit.
    ArrayRef array(int depth)
    {
        const double claimed = field();
        if (depth > kMaxNestingDepth) {
            fail("decode: nesting deeper than " + std::to_string(kMaxNestingDepth));
            return nullptr;
        }
        auto elements = std::make_shared<Array>();
        if (claimed >= 1) {
            // Whole part of a positive count (std::floor is a library call on baseline
            // x86-64); from 2^52 on, every double is whole.
            const double whole = claimed < 0x1p52
                                     ? static_cast<double>(static_cast<long long>(claimed))
                                     : claimed;
            if (whole > static_cast<double>(remaining() + kMaxMissingElements)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "decode: array claims %.0f elements but only %zu bytes remain",
                              whole, remaining());
                fail(text);
                return nullptr;
            }
            const std::size_t budget_left = kMaxDecodedElements - m_elements;
            if (whole > static_cast<double>(budget_left)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "decode: array claims %.0f elements but only %zu more values "
                              "fit in one message",
                              whole, budget_left);
                fail(text);
                return nullptr;
            }
            const auto count = static_cast<std::size_t>(whole);
            // NOTE: nested arrays may all claim the same remaining bytes, so the claims of
            // one message are reserved from one shared budget of kMaxDecodedElements; an
            // array whose claim no longer fits grows as its elements arrive.
            const std::size_t reserved = std::min(count, m_reservable);
            m_reservable -= reserved;
            elements->reserve(reserved);
            std::size_t i = 0;
            while (i < count && m_error.empty()) {
                // NOTE: the claim was checked against the bytes left before the elements;
                // an element that takes many bytes must not leave room for as many nils.
                if (remaining() == 0 && count - i > kMaxMissingElements) {
                    fail("decode: array misses " + std::to_string(count - i) +
                         " elements at the end of the input");
                    break;
                }
                const std::size_t numbers = read_number_run(*elements, count - i);
                if (numbers > 0) {
                    i += numbers;
                    continue;
                }
                append_value(*elements, depth);
                ++i;
            }
        }
        if (!m_error.empty())
            return nullptr;
        return elements;
    }

    // Reads up to `most` elements that are numbers in the encoder's own form, the commonest
    // content of long arrays, in a loop of its own; returns how many it read.
    std::size_t read_number_run(Array& elements, std::size_t most)
    {
        constexpr std::size_t kElementBytes = 1 + kNumberFieldWidth;
        const char* const begin = m_in.data() + m_pos;
        // Every other element comes here first, and leaves at this test.
        if (remaining() < kElementBytes || *begin != 'N')
            return 0;
        // As many as are whole in the input and fit the budget: the loop tests neither.
        const std::size_t limit =
            std::min({most, kMaxDecodedElements - m_elements, remaining() / kElementBytes});
        const char* const stop = begin + limit * kElementBytes;
        const char* next = begin;
        std::uint32_t number;
        while (next != stop && *next == 'N' && read_plain_field(next + 1, number)) {
            elements.emplace_back(number);
            next += kElementBytes;
        }
        const auto read = static_cast<std::size_t>(next - begin) / kElementBytes;
        m_pos += read * kElementBytes;
        m_elements += read;
        return read;
    }

    void fail(std::string text)
    {
        if (m_error.empty())
            m_error = std::move(text);
        m_pos = m_in.size();
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    std::string m_error;
    std::size_t m_elements = 0;  // values decoded so far, against kMaxDecodedElements
    std::size_t m_reservable = kMaxDecodedElements;  // elements arrays may still reserve
};

}  // namespace

double round_half_away_from_zero(double value)
{
    // NOTE: not std::round: MinGW's rounds 0.49999999999999994 up to 1. The difference
    // between a double and its whole part is exact, so this compares the true fraction.
    const double whole = std::trunc(value);
    return std::fabs(value - whole) >= 0.5 ? whole + std::copysign(1.0, value) : whole;
}

std::string number_field(double value)
{
    std::string field(kNumberFieldWidth, ' ');
    write_number_field(field.data(), value);
    return field;
}

double read_number_field(std::string_view field)
{
    // Whole numbers, the fields the encoder writes, are read here without strtod: at most
    // 12 digits are below 2^53, so the double is exact, as strtod's would be. Anything with
    // a point goes the decimal way.
    std::size_t i = 0;
    while (i < field.size() && is_space(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    const std::size_t first_digit = i;
    std::uint64_t whole = 0;
    for (; i < field.size() && is_digit(field[i]); ++i)
        whole = whole * 10 + static_cast<std::uint64_t>(field[i] - '0');
    // NOTE: more than 15 digits (only from a caller passing a longer field) could overflow
    // or lose exactness here; strtod reads them.
    if ((i < field.size() && field[i] == '.') || i - first_digit > 15)
        return read_decimal_field(field);
    if (i == first_digit)
        return 0;
    const double magnitude = static_cast<double>(whole);
    return negative ? -magnitude : magnitude;  // "-0" reads as -0.0, as strtod reads it
}

// NOTE: the encoder tests the kinds with the inline is_...() checks, numbers first:
// Value::kind() is an out-of-line call, made here only for the letter-only kinds. Numbers
// and strings, the elements of nearly every array, are handled in the array's own loop.

namespace {

// ENSTREAM writes a message into this buffer, kept per thread, and copies it out: one walk
// of the value instead of one to size the result and one to write it. The messages of this
// system take a few hundred bytes; a larger one is sized first and written in place.
constexpr std::size_t kScratchBytes = 16 * 1024;

std::size_t element_size(const Value& element)
{
    if (element.is_number())
        return 1 + kNumberFieldWidth;
    if (element.is_string())
        return 1 + kNumberFieldWidth + element.string().size();
    return encoded_size(element);
}

// Copies `n` bytes; short texts, the most of a message's strings, with two overlapping
// loads and stores of one width instead of a call.
inline void copy_text(char* out, const char* in, std::size_t n)
{
    if (n >= 8 && n <= 16) {
        std::uint64_t first, last;
        std::memcpy(&first, in, 8);
        std::memcpy(&last, in + n - 8, 8);
        std::memcpy(out, &first, 8);
        std::memcpy(out + n - 8, &last, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t first, last;
        std::memcpy(&first, in, 4);
        std::memcpy(&last, in + n - 4, 4);
        std::memcpy(out, &first, 4);
        std::memcpy(out + n - 4, &last, 4);
    } else {
        std::memcpy(out, in, n);
    }
}

// True when `bytes` more fit before `limit` (always, when unbounded).
template <bool kBounded>
bool has_room(const char* out, const char* limit, std::size_t bytes)
{
    return !kBounded || static_cast<std::size_t>(limit - out) >= bytes;
}

// Writes the wire form of `value` at `out` and returns its end. Bounded, it returns null
// instead where the form would pass `limit`; unbounded, `out` must have room for it.
template <bool kBounded>
char* write_value(char* out, const char* limit, const Value& value);

template <bool kBounded>
char* write_element(char* out, const char* limit, const Value& element)
{
    if (element.is_number()) {
        if (!has_room<kBounded>(out, limit, 1 + kNumberFieldWidth))
            return nullptr;
        // Read before the letter is stored: a char store may alias the value, and the
        // number read after it would test the value's kind once more.
        const double number = element.number();
        *out = static_cast<char>(Kind::Number);
        write_number_field(out + 1, number);
        return out + 1 + kNumberFieldWidth;
    }
    if (element.is_string()) {
        const std::string& text = element.string();
        if (!has_room<kBounded>(out, limit, 1 + kNumberFieldWidth + text.size()))
            return nullptr;
        *out = static_cast<char>(Kind::String);
        write_count_field(out + 1, text.size());
        copy_text(out + 1 + kNumberFieldWidth, text.data(), text.size());
        return out + 1 + kNumberFieldWidth + text.size();
    }
    return write_value<kBounded>(out, limit, element);
}

template <bool kBounded>
char* write_value(char* out, const char* limit, const Value& value)
{
    if (value.is_array()) {
        const Array& elements = value.array();
        if (!has_room<kBounded>(out, limit, 1 + kNumberFieldWidth))
            return nullptr;
        *out = static_cast<char>(Kind::Array);
        write_count_field(out + 1, elements.size());
        out += 1 + kNumberFieldWidth;
        for (const Value& element : elements) {
            out = write_element<kBounded>(out, limit, element);
            if (kBounded && out == nullptr)
                return nullptr;
        }
        return out;
    }
    if (value.is_number() || value.is_string())
        return write_element<kBounded>(out, limit, value);
    if (!has_room<kBounded>(out, limit, 2))
        return nullptr;
    if (value.is_logical()) {
        *out++ = static_cast<char>(Kind::Logical);
        *out++ = value.logical() ? 'T' : 'F';
        return out;
    }
    *out++ = static_cast<char>(value.kind());
    return out;
}

}  // namespace

std::size_t encoded_size(const Value& value)
{
    if (value.is_array()) {
        std::size_t size = 1 + kNumberFieldWidth;
        for (const Value& element : value.array())
            size += element_size(element);
        return size;
    }
    if (value.is_number())
        return 1 + kNumberFieldWidth;
    if (value.is_string())
        return 1 + kNumberFieldWidth + value.string().size();
    if (value.is_logical())
        return 2;
    return 1;  // nil, date, callback and object travel as their letter alone
}

char* encode_into(char* out, const Value& value)
{
    // Numbers and strings first: nearly every element of a message is one.
    return write_element<false>(out, nullptr, value);
}

char* encode_array_header(char* out, std::size_t count)
{
    *out++ = static_cast<char>(Kind::Array);
    write_count_field(out, count);
    return out + kNumberFieldWidth;
}

std::string encode(const Value& value)
{
    thread_local char scratch[kScratchBytes];
    if (const char* end = write_value<true>(scratch, scratch + kScratchBytes, value))
        return std::string(scratch, static_cast<std::size_t>(end - scratch));
    std::string out(encoded_size(value), '\0');
    encode_into(out.data(), value);
    return out;
}

DecodeResult decode(std::string_view input)
{
    Decoder decoder(input);
    DecodeResult result{decoder.value(0), decoder.position(), {}};
    if (!decoder.error().empty()) {
        result.value = Value();
        result.error = decoder.error();
    }
    return result;
}

}  // namespace rt::wire

namespace rt {

std::string ENSTREAM(const Value& value)
{
    return wire::encode(value);
}

Value DESTREAM(std::string& input)
{
    wire::DecodeResult result = wire::decode(input);
    if (result.consumed == input.size())
        input.clear();
    else
        input.erase(0, result.consumed);
    return std::move(result.value);
}

}  // namespace rt
