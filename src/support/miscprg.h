#pragma once
// General utility functions of the runtime-support library. Text is bytes; positions count
// from 1; an argument with a default takes it when nil.

#include "runtime/value.h"

namespace rt {

Value STUF(const Value& text, const Value& position, const Value& count = {},
           const Value& insertion = {});
Value TSTR(const Value& number, const Value& decimals = {});
Value LSTR(const Value& number, const Value& decimals = {});
Value LTRIMS(const Value& text, const Value& set = {});
Value RTRIMS(const Value& text, const Value& set = {});
Value ALLTRIMS(const Value& text, const Value& set = {});
Value SPLIT(const Value& text, const Value& separator, const Value& trim_set = {},
            const Value& quote_set = {});
Value JOIN(const Value& elements, const Value& separator);
Value FGET(const Value& field_name);
Value FPUT(const Value& field_name, const Value& value);
Value WHEX2BYTE(const Value& text);
Value WHEX2STR(const Value& text);
Value FILELOG(const Value& file, const Value& text, const Value& no_newline = {});
Value FORMATSYSTEMTIME(const Value& record, const Value& format = {});
Value _FSTSTR(const Value& number, const Value& width, const Value& pad);
Value EATMESSAGES();
template <class... A>
Value _USEVAR(A&&...)
{
    return {};
}
Value DIREXIST(const Value& path);
Value FILEEXIST(const Value& path);
// A file handle as a number, or -1.
Value FOPENEX(const Value& name, const Value& mode, const Value& access = {},
              const Value& attributes = {});
Value NUMSORTKEY(const Value& number);

}  // namespace rt
