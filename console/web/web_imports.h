// What the page gives the program (console/web/library_tovix.js). A key is
// 0x10000 | scan << 8 | character, or 0 when there is none.
#pragma once

#include <cstdint>

extern "C" {
void tovix_present(const void* cells, int column, int row, int firstLine, int lastLine);
int tovix_key_waiting();
// Waits for a key (the program sleeps meanwhile) and takes it.
int tovix_take_key();
// Sleeps until the clock says the milliseconds have passed.
void tovix_wait(int milliseconds);
void tovix_bell();
void tovix_break_checking(int on);
void tovix_ended(int status, int byBreak);
}
