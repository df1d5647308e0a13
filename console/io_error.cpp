/*
 * Formats the report line: the code padded to three decimal digits, operation and line to four
 * hexadecimal ones.
 */
#include "console/io_error.h"

#include <cstdio>

namespace tovix {

std::string FormatRunErrorReport(const IoError& error) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error.code,
                static_cast<unsigned>(error.operation), static_cast<unsigned>(error.line));
  return text;
}

}  // namespace tovix
