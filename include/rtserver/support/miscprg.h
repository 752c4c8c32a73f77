#pragma once
/// @file
/// General utility functions of the runtime-support library. Text is bytes; positions count
/// from 1; an argument with a default takes it when nil. An argument of the wrong kind is
/// read as nil (a text as "", a number as its default) unless stated otherwise; none of these
/// functions raises an error except FGET and FPUT.
///
/// File handles (FOPENEX) are used with the operations of support/files.h.
///
/// Application code includes this header; each group of functions has its own:
/// - text_utils.h: STUF, LTRIMS, RTRIMS, ALLTRIMS, SPLIT, JOIN, WHEX2BYTE, WHEX2STR
/// - number_text.h: TSTR, LSTR, _FSTSTR, NUMSORTKEY
/// - system_time.h: FORMATSYSTEMTIME
/// - file_utils.h: FOPENEX, FILELOG, DIREXIST, FILEEXIST
/// - eat_messages.h: EATMESSAGES
/// - table_fields.h: FGET, FPUT
/// - use_var.h: _USEVAR

#include "rtserver/support/eat_messages.h"
#include "rtserver/support/file_utils.h"
#include "rtserver/support/number_text.h"
#include "rtserver/support/system_time.h"
#include "rtserver/support/table_fields.h"
#include "rtserver/support/text_utils.h"
#include "rtserver/support/use_var.h"
