/*
 * Checks operands before an operation uses them and reports a bad one as a runtime error that
 * carries the operands and the caller's position. The expect functions test one kind and hand out
 * the content, and element() builds on them. Their failures go through raise_final, so the code
 * after a failed check is not reached. Only a zero divisor uses raise_error and can continue with
 * the handler's answer.
 */
#include "runtime/value_ops.h"

#include "rtserver/runtime/program.h"
#include "rtserver/runtime/runtime_error.h"

namespace rt {

namespace {
constexpr const char* kSubSystem = "BASE";

RuntimeError base_error(int generic_code, const char* operation, const char* description,
                        Array arguments)
{
    // Fields not set here keep their defaults, so an error offers no retry, default or substitute
    // unless the caller switches that on.
    RuntimeError error;
    error.SubSystem = kSubSystem;
    error.GenCode = generic_code;
    error.Operation = operation;
    error.Description = description;
    error.Args = std::move(arguments);
    return error;
}

[[noreturn]] void argument_error(const Value& value, const char* operation,
                                 std::source_location where)
{
    raise_final(base_error(gen::ARG, operation, "Argument error", Array{value}), where);
}
}  // namespace

double expect_number(const Value& value, const char* operation, std::source_location where)
{
    if (!value.is_number())
        argument_error(value, operation, where);
    return value.number();
}

const std::string& expect_string(const Value& value, const char* operation,
                                 std::source_location where)
{
    if (!value.is_string())
        argument_error(value, operation, where);
    return value.string();
}

Array& expect_array(const Value& value, const char* operation, std::source_location where)
{
    if (!value.is_array())
        argument_error(value, operation, where);
    // The array is mutable although the value is const, so a caller can change the elements in
    // place.
    return value.array();
}

Value element(const Value& array, const Value& k, std::source_location where)
{
    const Array& elements = expect_array(array, "[]", where);
    const double index = expect_number(k, "[]", where);
    // The range test is negated so that a NaN index fails too. Fractions within range are cut off:
    // in an array of three, 2.7 reads elements[1], while 0.5 and 3.5 are bound errors.
    if (!(index >= 1 && index <= static_cast<double>(elements.size())))
        raise_final(base_error(gen::BOUND, "[]", "Bound error: array access", Array{array, k}),
                    where);
    return elements[static_cast<std::size_t>(index) - 1];
}

Value divide(const Value& a, const Value& b, std::source_location where)
{
    // Both operands are tested together so that the report shows the pair, whichever one is wrong.
    if (!a.is_number() || !b.is_number())
        raise_final(base_error(gen::ARG, "/", "Argument error", Array{a, b}), where);
    // Negative zero compares equal to 0 and is raised as well; a NaN divisor passes and gives NaN.
    if (b.number() != 0)
        return a.number() / b.number();
    RuntimeError error = base_error(gen::ZERODIV, "/", "Zero divisor", Array{a, b});
    error.CanSubstitute = true;
    const Value substitute = raise_error(std::move(error), where);
    // Any number from the handler becomes the quotient, not just 0; nil, a logical or another kind
    // ends the program with code 1.
    if (!substitute.is_number())
        end_program(1);
    return substitute;
}

Value call(const Value& callback, std::span<const Value> arguments, std::source_location where)
{
    if (!callback.is_callback())
        raise_final(base_error(gen::NOFUNC, "EVAL", "Not a callback", Array{callback}), where);
    return callback.function()(arguments);
}

}  // namespace rt
