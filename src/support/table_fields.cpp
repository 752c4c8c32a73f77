// FGET and FPUT: field access without a table layer.

#include "rtserver/support/table_fields.h"

#include <source_location>

#include "rtserver/runtime/runtime_error.h"

namespace rt {

namespace {
Value no_table(const char* operation, Array arguments, std::source_location where)
{
    RuntimeError error;
    error.SubSystem = "ZELM";
    error.GenCode = gen::NOTABLE;
    error.Operation = operation;
    error.Description = "No table in use";
    error.Args = std::move(arguments);
    raise_error(std::move(error), where);
    return {};  // whatever the handler decided, there is still no field to give
}
}  // namespace

Value FGET(const Value& field_name)
{
    return no_table("FGET", Array{field_name}, std::source_location::current());
}

Value FPUT(const Value& field_name, const Value& value)
{
    return no_table("FPUT", Array{field_name, value}, std::source_location::current());
}

}  // namespace rt
