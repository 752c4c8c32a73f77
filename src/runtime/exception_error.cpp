/*
 * Turns the exception being handled into a RuntimeError by rethrowing it and sorting it by type,
 * with the class of a standard exception choosing the generic code.
 */
#include "runtime/exception_error.h"

#include <functional>
#include <new>
#include <stdexcept>

namespace rt {

namespace {
// The casts match derived classes too, so std::bad_array_new_length also gives gen::MEM.
int generic_code_of(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return gen::MEM;
    if (dynamic_cast<const std::out_of_range*>(&e))
        return gen::BOUND;
    if (dynamic_cast<const std::bad_function_call*>(&e))
        return gen::NOFUNC;
    return 0;
}
}  // namespace

RuntimeError error_from_current_exception(std::string operation, std::optional<Array> arguments)
{
    try {
        // With no exception being handled, this calls std::terminate.
        throw;
    } catch (const RuntimeError& error) {
        // operation and arguments are dropped here: the record keeps what its raiser filled in.
        return error;
    } catch (const std::exception& e) {
        RuntimeError error;
        error.SubSystem = "C++";
        error.GenCode = generic_code_of(e);
        error.Description = e.what();
        error.Operation = std::move(operation);
        error.Args = std::move(arguments);
        return error;
    } catch (...) {
        RuntimeError error;
        error.SubSystem = "C++";
        error.Description = "an exception that is no std::exception";
        error.Operation = std::move(operation);
        error.Args = std::move(arguments);
        return error;
    }
}

}  // namespace rt
