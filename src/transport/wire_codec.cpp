#include "transport/wire_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rt::wire {

namespace {

constexpr double kFieldMax = 999999999999.0;
constexpr double kFieldMin = -99999999999.0;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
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

void append(std::string& out, const Value& value)
{
    out += static_cast<char>(value.kind());
    switch (value.kind()) {
    case Kind::String:
        out += number_field(static_cast<double>(value.string().size()));
        out += value.string();
        break;
    case Kind::Number:
        out += number_field(value.number());
        break;
    case Kind::Logical:
        out += value.logical() ? 'T' : 'F';
        break;
    case Kind::Array:
        out += number_field(static_cast<double>(value.array().size()));
        for (const Value& element : value.array())
            append(out, element);
        break;
    default:  // nil, date, callback and object travel as their letter alone
        break;
    }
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
    const double rounded = round_half_away_from_zero(value);
    if (!(rounded >= kFieldMin && rounded <= kFieldMax))
        return std::string(kNumberFieldWidth, '*');
    char text[32];
    std::snprintf(text, sizeof text, "%12lld", static_cast<long long>(rounded));
    return text;
}

double read_number_field(std::string_view field)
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
        if (c >= '0' && c <= '9') {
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

std::string encode(const Value& value)
{
    std::string out;
    append(out, value);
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
