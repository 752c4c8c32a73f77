#include "transport/wire_codec.h"

#include <algorithm>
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

// "00" "01" ... "99": two digits per division when writing a field.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 12-byte field of `value` at `out`, as "%12lld" of the value rounded half away
// from zero would, or twelve asterisks when the rounded value is out of range.
void write_number_field(char* out, double value)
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
    std::memset(out, ' ', kNumberFieldWidth);
    // The range above keeps every magnitude below 10^12: it fits in 64 bits unsigned.
    std::uint64_t magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole)
                                        : static_cast<std::uint64_t>(whole);
    char* p = out + kNumberFieldWidth;
    while (magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (magnitude >= 10) {
        const auto pair = static_cast<std::size_t>(magnitude) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    if (whole < 0)
        *--p = '-';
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
        if (++m_elements > kMaxDecodedElements) {
            fail("decode: more than " + std::to_string(kMaxDecodedElements) +
                 " values in one message");
            return {};
        }
        if (m_pos >= m_in.size())
            return {};
        switch (m_in[m_pos++]) {
        case 'C':
            return string();
        case 'N':
            return Value(field());
        case 'L':
            return logical();
        case 'A':
            return array(depth + 1);
        default:  // "U", "D", "B", "O" and unknown letters
            return {};
        }
    }

    std::size_t position() const { return m_pos; }
    const std::string& error() const { return m_error; }

private:
    std::size_t remaining() const { return m_in.size() - m_pos; }

    double field()
    {
        const std::size_t width = std::min(kNumberFieldWidth, remaining());
        const double n = read_number_field(m_in.substr(m_pos, width));
        m_pos += width;
        return n;
    }

    Value string()
    {
        const double length = field();
        const std::size_t take =
            length <= 0 ? 0 : static_cast<std::size_t>(std::min<double>(length, remaining()));
        Value v(std::string(m_in.substr(m_pos, take)));
        m_pos += take;
        return v;
    }

    Value logical()
    {
        if (m_pos >= m_in.size())
            return Value(true);
        return Value(m_in[m_pos++] != 'F');
    }

    Value array(int depth)
    {
        const double claimed = field();
        if (depth > kMaxNestingDepth) {
            fail("decode: nesting deeper than " + std::to_string(kMaxNestingDepth));
            return {};
        }
        Array elements;
        if (claimed >= 1) {
            const double whole = std::floor(claimed);
            if (whole > static_cast<double>(remaining() + kMaxMissingElements)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "decode: array claims %.0f elements but only %zu bytes remain",
                              whole, remaining());
                fail(text);
                return {};
            }
            const std::size_t budget_left = kMaxDecodedElements - m_elements;
            if (whole > static_cast<double>(budget_left)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "decode: array claims %.0f elements but only %zu more values "
                              "fit in one message",
                              whole, budget_left);
                fail(text);
                return {};
            }
            const auto count = static_cast<std::size_t>(whole);
            // NOTE: nothing is reserved from the claim: nested arrays would each reserve
            // for the same remaining bytes. Growing as elements arrive keeps the memory
            // within a small factor of the values actually decoded.
            for (std::size_t i = 0; i < count && m_error.empty(); ++i) {
                // NOTE: the claim was checked against the bytes left before the elements;
                // an element that takes many bytes must not leave room for as many nils.
                if (remaining() == 0 && count - i > kMaxMissingElements) {
                    fail("decode: array misses " + std::to_string(count - i) +
                         " elements at the end of the input");
                    break;
                }
                elements.push_back(value(depth));
            }
        }
        if (!m_error.empty())
            return {};
        return Value(std::move(elements));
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
};

// NOTE: the encoder tests the kinds with the inline is_...() checks, numbers first:
// Value::kind() is an out-of-line call, made here only for the letter-only kinds.

// The exact number of bytes that `value` takes on the wire.
std::size_t encoded_size(const Value& value)
{
    if (value.is_number())
        return 1 + kNumberFieldWidth;
    if (value.is_string())
        return 1 + kNumberFieldWidth + value.string().size();
    if (value.is_array()) {
        std::size_t size = 1 + kNumberFieldWidth;
        for (const Value& element : value.array())
            size += encoded_size(element);
        return size;
    }
    if (value.is_logical())
        return 2;
    return 1;  // nil, date, callback and object travel as their letter alone
}

// Writes the wire form of `value` at `out`, which has room for encoded_size(value) bytes;
// returns the end of what it wrote.
char* write_value(char* out, const Value& value)
{
    if (value.is_number()) {
        *out++ = static_cast<char>(Kind::Number);
        write_number_field(out, value.number());
        return out + kNumberFieldWidth;
    }
    if (value.is_string()) {
        const std::string& text = value.string();
        *out++ = static_cast<char>(Kind::String);
        write_number_field(out, static_cast<double>(text.size()));
        out += kNumberFieldWidth;
        if (!text.empty())
            std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    if (value.is_array()) {
        const Array& elements = value.array();
        *out++ = static_cast<char>(Kind::Array);
        write_number_field(out, static_cast<double>(elements.size()));
        out += kNumberFieldWidth;
        for (const Value& element : elements)
            out = write_value(out, element);
        return out;
    }
    if (value.is_logical()) {
        *out++ = static_cast<char>(Kind::Logical);
        *out++ = value.logical() ? 'T' : 'F';
        return out;
    }
    *out++ = static_cast<char>(value.kind());
    return out;
}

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

std::string encode(const Value& value)
{
    std::string out(encoded_size(value), '\0');
    write_value(out.data(), value);
    return out;
}

DecodeResult decode(std::string_view input)
{
    Decoder decoder(input);
    DecodeResult result;
    result.value = decoder.value(0);
    result.consumed = decoder.position();
    result.error = decoder.error();
    if (!result.ok())
        result.value = Value();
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
    input.erase(0, result.consumed);
    return std::move(result.value);
}

}  // namespace rt
