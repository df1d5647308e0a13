#include "console/terminal/renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/terminal/glyph_sets.h"

namespace tovix::terminal {

namespace {

// Hiding the cursor while a larger frame is drawn keeps it from flickering
// across the screen; a small change is not worth the bytes.
constexpr std::size_t kHideWhileDrawing = 64;
constexpr std::string_view kHideBytes = "\x1b[?25l";

// The most one frame can take: for every cell a move, a colour set from
// scratch, an erase and a glyph (at most 28 bytes); then the clear, the rows
// moved and blanked, and the cursor.
constexpr std::size_t kFrameBytes = kColumns * kRows * 32 + 256;

// Overwriting that took more bytes than this may lose to a clear.
constexpr std::size_t kTryClearing = 64;

std::array<uint8_t, 256> Lengths(const GlyphTable& glyphs) {
  std::array<uint8_t, 256> lengths{};
  for (std::size_t code = 0; code < glyphs.size(); ++code) lengths[code] = glyphs[code].length;
  return lengths;
}

}  // namespace

Renderer::Renderer(uint8_t startAttribute, CursorState startCursor)
    : start_(startAttribute & 0x7F),
      startCursor_(startCursor),
      diff_(start_),
      writer_(start_),
      buffers_(2 * (kHideBytes.size() + kFrameBytes)) {
  clearedRow_.fill(Cell{' ', start_});
  const GlyphTable glyphs = GlyphsFor(characters_);
  writer_.SetGlyphs(glyphs);
  diff_.SetGlyphBytes(Lengths(glyphs));
}

void Renderer::SetCharacters(TerminalCharacters characters) {
  if (characters == characters_) return;
  characters_ = characters;
  const GlyphTable glyphs = GlyphsFor(characters);
  writer_.SetGlyphs(glyphs);
  diff_.SetGlyphBytes(Lengths(glyphs));
  shifts_ = ShiftsToLineDrawing(glyphs);
  SetRepeat(repeat_);
  Invalidate();
}

void Renderer::Invalidate() {
  known_ = false;
  writer_.Forget();
  visible_ = -1;
  if (shapeSent_) style_ = -1;
}

void Renderer::DrawPcColours(bool on) {
  if (on == writer_.PcColours()) return;
  writer_.DrawPcColours(on);
  Invalidate();
}

void Renderer::SetBackColourErase(bool on) {
  if (on == writer_.BackColourErase()) return;
  writer_.SetBackColourErase(on);
  Invalidate();
}

void Renderer::SetRepeat(bool on) {
  repeat_ = on;
  // A repeat goes in the set in use after the glyph (ASCII): never for a
  // line-drawing one.
  writer_.SetRepeat(on && !shifts_);
}

int Renderer::CursorStyle(const CursorState& cursor) const {
  const int first = cursor.firstLine & 0x1F;
  const int last = cursor.lastLine & 0x1F;
  if (first == (startCursor_.firstLine & 0x1F) && last == (startCursor_.lastLine & 0x1F)) return 0;
  const int height = (first > 7 || last > 7) ? 14 : 8;
  if (last >= first && (last - first + 1) * 2 < height && first * 2 >= height) return 3;  // blinking underline
  return 1;                                                                              // blinking block
}

// ---- Whole rows: moved down and blanked by pushing them down inside a
// scrolling region of their own, so that every other row stays, the
// terminal's rows beyond 25 too, and no line leaves at the top for the
// terminal's scrollback.

bool Renderer::MoveRows(FrameBytes& out, RowSet changed) {
  const RowMove move = diff_.BestMove(changed);
  if (move.gain <= 0) return false;
  writer_.PushDown(out, move.top - move.by, move.bottom, move.by);
  diff_.Moved(move);
  return true;
}

// Runs of rows that turn blank: cheaper blanked as a whole than erased row
// by row when more than one of them shows something.
bool Renderer::BlankRows(FrameBytes& out, RowSet changed) {
  bool blanked = false;
  for (ClearedRun run = diff_.NextClearedRun(changed, 1); run.top != 0;
       run = diff_.NextClearedRun(changed, run.bottom + 1)) {
    // Erasing row by row takes a move and an EL each.
    if (run.showing > 1 && BlankRowsCost(run.top, run.bottom) < 5 * static_cast<std::size_t>(run.showing)) {
      writer_.BlankRows(out, run.top, run.bottom);
      diff_.Blanked(run.top, run.bottom);
      blanked = true;
    }
  }
  return blanked;
}

// The rows that changed, drawn over what the terminal shows.
bool Renderer::Overwrite(FrameBytes& out, RowSet changed) {
  bool linesChanged = false;
  if (std::popcount(changed) > 1 && writer_.MayMoveLines()) {
    linesChanged = MoveRows(out, changed);
    linesChanged = BlankRows(out, changed) || linesChanged;
  }
  // Rows moved or blanked may have changed rows that stayed.
  if (linesChanged) changed = diff_.Differing();
  const ScreenModel& shown = diff_.Shown();
  ForEachRow(changed, [&](int row) {
    const Cell* wanted = &diff_.Wanted().At(1, row);
    writer_.DrawRow(out, wanted, ChangedCells::Between(wanted, &shown.At(1, row)), row);
  });
  return linesChanged;
}

// A clear, then every row that is not blank.
void Renderer::ClearAndDraw(FrameBytes& out, const ScreenModel& screen) {
  writer_.ClearScreen(out);
  // The clear leaves the terminal's own background, which is no PC
  // colour: where those are drawn, every cell is.
  const bool clearedRight = !writer_.PcColours();
  for (int row = 1; row <= kRows; ++row) {
    const Cell* wanted = &screen.At(1, row);
    if (!clearedRight) {
      writer_.DrawRow(out, wanted, ChangedCells::Every(), row);
    } else if (!SameRow(wanted, clearedRow_.data())) {
      writer_.DrawRow(out, wanted, ChangedCells::Between(wanted, clearedRow_.data()), row);
    }
  }
}

// The cursor where the screen has it, in its shape, shown or hidden.
void Renderer::PlaceCursor(FrameBytes& out, const ScreenModel& screen) {
  const CursorState& cursor = screen.cursor;
  writer_.MoveToWriting(out, &screen.At(1, cursor.row), cursor.column, cursor.row);
  if (!cursor.Visible()) return;
  const int style = CursorStyle(cursor);
  if (style != style_) {
    out.Csi();
    out.Number(style);
    out.Bytes(" q");
    style_ = style;
    if (style != 0) shapeSent_ = true;
  }
  if (visible_ != 1) {
    out.Bytes("\x1b[?25h");
    visible_ = 1;
  }
}

// The least a clear and redraw can take: the clear, and the glyphs of each
// row reached by a CR LF at least. Counts no further than `enough`. The
// rows whose cost is known go first: the rows that stay (a frame's border)
// often reach `enough` before a changed row is looked at.
std::size_t Renderer::LeastForClearing(std::size_t enough) const {
  std::size_t bytes = 7;
  const auto add = [&](int row) {
    const std::size_t glyphs = diff_.DrawingCost(row) - 3;
    if (glyphs > 0) bytes += glyphs + 2;
  };
  for (int row = 1; row <= kRows && bytes < enough; ++row) {
    if (diff_.DrawingCostKnown(row)) add(row);
  }
  for (int row = 1; row <= kRows && bytes < enough; ++row) {
    if (!diff_.DrawingCostKnown(row)) add(row);
  }
  return bytes;
}

std::string_view Renderer::Frame(const ScreenModel& screen) {
  // Each frame's buffer keeps room in front for hiding the cursor, which is
  // decided once the body is made.
  char* buffers = buffers_.data();
  FrameBytes overwrite(buffers + kHideBytes.size());
  FrameBytes cleared(buffers + 2 * kHideBytes.size() + kFrameBytes);
  const FrameBytes* body = &cleared;
  // Rows not written since the frame made last stand as they were, when
  // this frame is the one that came next.
  const RowSet compared = screen.frame != 0 && screen.frame == diff_.Shown().frame + 1 ? screen.rowsWritten
                                                                                        : ScreenModel::kEveryRow;
  const RowSet changed = diff_.Begin(screen, compared, known_);
  bool whole = true;  // every row shown is to be made the frame's
  if (known_) {
    const Pen before = writer_.pen();
    const int count = std::popcount(changed);
    whole = count > 0 && Overwrite(overwrite, changed);
    body = &overwrite;
    // When most of the screen has changed, clearing and drawing may be
    // shorter.
    if (overwrite.size() > kTryClearing && count > 1 && diff_.MostlyChanged(changed) &&
        LeastForClearing(overwrite.size()) < overwrite.size()) {
      const Pen overwritten = writer_.pen();
      writer_.SetPen(before);
      ClearAndDraw(cleared, screen);
      if (cleared.size() < overwrite.size()) {
        body = &cleared;
        whole = true;
      } else {
        writer_.SetPen(overwritten);
      }
    }
  } else {
    // The sets as the line-drawing glyphs need them, whatever was left.
    if (shifts_) cleared.Bytes(kDesignateLineDrawing);
    ClearAndDraw(cleared, screen);
    known_ = true;
  }
  diff_.Shows(whole, changed);

  char* start = body->data();
  const bool visible = screen.cursor.Visible();
  if ((!visible && visible_ != 0) || (visible && visible_ == 1 && body->size() > kHideWhileDrawing)) {
    start -= kHideBytes.size();
    std::memcpy(start, kHideBytes.data(), kHideBytes.size());
    visible_ = 0;
  }
  FrameBytes end(body->data() + body->size());
  PlaceCursor(end, screen);
  return {start, static_cast<std::size_t>(end.data() + end.size() - start)};
}

}  // namespace tovix::terminal
