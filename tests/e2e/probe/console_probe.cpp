// A small program on the console layer for the terminal's end-to-end tests.
// The first argument picks what it shows:
//   keys     every ReadKey code on row 2, until Ctrl-E; with TOVIX_PROBE_KEYS
//            set, also written to that file after each key (for terminals
//            whose screen a test cannot read)
//   colours  the viewer's colours over the start background, then a key
//   glyphs   every code that WriteText places, then a key
//   break    Ctrl-Break checking left on, waits for a key
//   error    the I/O-error stop with the cursor at column 1 of row 5
//   farewell a last screen with the cursor hidden, then shown at row 5
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "console/host.h"

using tovix::Console;

namespace {

void ReportKeys(const std::string& codes) {
  if (const char* file = std::getenv("TOVIX_PROBE_KEYS")) {
    const std::string part = std::string(file) + ".part";
    std::ofstream(part) << codes;
    std::rename(part.c_str(), file);
  }
}

void Keys(Console& c) {
  c.SetBreakChecking(false);
  c.ClearScreen();
  c.WriteText("Keys:");
  c.Flush();
  std::string codes;
  ReportKeys(codes);
  for (;;) {
    const uint8_t code = c.ReadKey();
    if (code == 5) return;
    codes += std::to_string(code) + " ";
    c.GotoXY(1, 2);
    c.WriteText(codes);
    ReportKeys(codes);
  }
}

void Colours(Console& c) {
  c.SetBreakChecking(false);
  c.ClearScreen();
  const struct {
    uint8_t colour;
    const char* text;
  } rows[] = {{1, "blue"}, {3, "cyan"}, {4, "red"}, {15, "white"}};
  uint8_t row = 1;
  for (const auto& r : rows) {
    c.GotoXY(1, row++);
    c.SetTextColor(r.colour);
    c.WriteText(r.text);
  }
  c.SetTextColor(7);
  c.GotoXY(1, 6);
  c.WriteText("Cmd> ");
  c.ReadKey();
}

void Glyphs(Console& c) {
  c.SetBreakChecking(false);
  c.ClearScreen();
  for (int code = 0; code < 256; ++code) {
    if (code != 7 && code != 8 && code != 10 && code != 13) c.WriteChar(static_cast<char>(code));
  }
  c.GotoXY(1, 6);
  c.WriteText("Cmd> ");
  c.ReadKey();
}

void Break(Console& c) {
  c.ClearScreen();
  c.WriteText("Waiting");
  const uint8_t code = c.ReadKey();
  c.GotoXY(1, 2);
  c.WriteText("Got " + std::to_string(code));
  c.ReadKey();
}

void Error(Console& c) {
  c.SetBreakChecking(false);
  c.ClearScreen();
  c.WriteText("Before the error");
  c.GotoXY(1, 5);
  c.IoErrorStop({5, tovix::FileOperation::Create, 0});
}

void Farewell(Console& c) {
  c.SetBreakChecking(false);
  c.SetCursorShape(0x20, 0x20);
  c.ClearScreen();
  c.GotoXY(30, 1);
  c.WriteText("Last screen");
  c.GotoXY(1, 25);
  c.WriteText("Cmd> ");
  c.ReadKey();
  c.WriteText("Q");
  c.Delay(100);
  c.ClearScreen();
  c.GotoXY(32, 4);
  c.WriteText("Have a nice day!");
  c.GotoXY(1, 5);
  c.SetCursorShape(6, 7);
  c.EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    void (*run)(Console&);
  } modes[] = {{"keys", Keys},   {"colours", Colours}, {"glyphs", Glyphs},
               {"break", Break}, {"error", Error},     {"farewell", Farewell}};
  for (const auto& m : modes) {
    if (argc > 1 && std::strcmp(argv[1], m.name) == 0) return tovix::RunOnHostConsole(m.run);
  }
  return 2;
}
