#include "console/terminal/renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "console/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovix::terminal {

namespace {

// PC colour number to ANSI colour number (PC: blue is 1, red 4; ANSI the
// other way round).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The codes that show as a blank, looked up rather than compared: every
// changed cell asks.
constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  blank[0] = blank[' '] = blank[255] = true;
  return blank;
}();

inline bool LooksBlank(uint8_t ch) { return kBlank[ch]; }

inline bool Alike(const Cell& a, const Cell& b) {
  return a == b || (LooksBlank(a.ch) && LooksBlank(b.ch) && Background(a.attr) == Background(b.attr));
}

// Hiding the cursor while a larger frame is drawn keeps it from flickering
// across the screen; a small change is not worth the bytes.
constexpr std::size_t kHideWhileDrawing = 64;
constexpr std::string_view kHideBytes = "\x1b[?25l";

// The most one frame can take: for every cell a move, a colour set from
// scratch, an erase and a glyph (at most 28 bytes); then the clear, the rows
// moved and blanked, and the cursor.
constexpr std::size_t kFrameBytes = kColumns * kRows * 32 + 256;

// Decimal digits of a row, column, count or SGR parameter (below 1000).
constexpr std::size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// Length of CSI n F, where n is left out when it is 1.
constexpr std::size_t CountedLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// A move straight down (`down` > 0) or up: line feeds where they are no
// longer than CUD (LF goes straight down: output processing is off), else
// CUD or CUU.
struct Vertical {
  bool lineFeeds;
  std::size_t cost;
};
constexpr Vertical PriceVertical(int down) {
  if (down > 0 && static_cast<std::size_t>(down) <= CountedLength(down)) return {true, static_cast<std::size_t>(down)};
  if (down == 0) return {false, 0};
  return {false, CountedLength(down > 0 ? down : -down)};
}

// Length of SGR parameters: colours take two digits, blink on (5) one, off
// (25) two.
constexpr std::size_t kColourParameter = 2;
constexpr std::size_t BlinkParameter(bool on) { return on ? 1 : 2; }

using GlyphTable = Utf8Glyphs;
inline const GlyphTable& Glyphs() { return Cp437Utf8Glyphs(); }

// What drawing a cell on a blank takes: its glyph's bytes, none for a blank.
struct DrawnTable {
  uint8_t bytes[256];
};
const DrawnTable& Drawn() {
  static const DrawnTable table = [] {
    DrawnTable t;
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<uint8_t>(code);
      t.bytes[code] = LooksBlank(c) ? 0 : Glyphs().Length(c);
    }
    return t;
  }();
  return table;
}

// A cheap sum of some of a row's cells, to find rows that may be the same
// (a comparison of the whole rows decides).
uint64_t Signature(const Cell* row) {
  uint64_t sum = 0;
  for (int c = 0; c < kColumns; c += 16) {
    uint64_t word;
    std::memcpy(&word, row + c, sizeof word);
    sum = (sum << 7 | sum >> 57) + word;
  }
  return sum;
}

// One comparison of both bytes.
inline bool SameCell(Cell a, Cell b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

// The last column of the cells from `column` on that are all `cell`
// (`column` is one of them).
inline int SameRunEnd(const Cell* wanted, int column, Cell cell) {
  int c = column;  // wanted[c] is the cell after column c
#if defined(__SSE2__)
  // Eight at a time.
  uint16_t lane;
  std::memcpy(&lane, &cell, sizeof lane);
  const __m128i eight = _mm_set1_epi16(static_cast<short>(lane));
  for (; c + 8 <= kColumns; c += 8) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wanted + c));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(cells, eight)));
    if (same != 0xFFFF) return c + std::countr_zero(~same) / 2;
  }
#endif
  while (c < kColumns && SameCell(wanted[c], cell)) ++c;
  return c;
}

bool SameRow(const Cell* a, const Cell* b) { return std::memcmp(a, b, sizeof(Cell) * kColumns) == 0; }

// Sets of rows: row r is bit r - 1.
constexpr uint32_t RowBit(int row) { return uint32_t{1} << (row - 1); }
constexpr bool HasRow(uint32_t rows, int row) { return (rows & RowBit(row)) != 0; }
// `visit(row)` for each row of the set, top to bottom.
template <class Visit>
void ForEachRow(uint32_t rows, Visit visit) {
  for (; rows != 0; rows &= rows - 1) visit(std::countr_zero(rows) + 1);
}

// The cells of a row that do not look as wanted, as bits: column c is bit
// c - 1.
constexpr int kMaskWords = (kColumns + 63) / 64;
inline bool Dirty(const uint64_t* mask, int column) { return (mask[(column - 1) >> 6] >> ((column - 1) & 63)) & 1; }
// The first column from `column` on whose cell does not look as wanted; 0
// when there is none.
inline int NextDirty(const uint64_t* mask, int column) {
  for (int i = column - 1; i < kColumns; i = (i | 63) + 1) {
    const uint64_t bits = mask[i >> 6] >> (i & 63);
    if (bits != 0) return i + std::countr_zero(bits) + 1;
  }
  return 0;
}

// The last column of the run of columns from `column` on whose cells do not
// look as wanted (`column` is one of them).
inline int DirtyRunEnd(const uint64_t* mask, int column) {
  int i = column - 1;
  for (;;) {
    const int offset = i & 63;
    const int n = std::countr_zero(~(mask[i >> 6] >> offset));
    if (n < 64 - offset || (i >> 6) + 1 == kMaskWords) return i + n;
    i = (i | 63) + 1;
  }
}

// Fills `dirty` (zeroed) with the cells of a row that do not look as
// wanted.
void FindDirty(const Cell* wanted, const Cell* shown, uint64_t* dirty) {
#if defined(__SSE2__)
  // Sixteen cells at a time, as two vectors of eight 16-bit lanes: the code
  // in the low byte, the colour in the high one (x86 is little-endian).
  static_assert(sizeof(Cell) == 2 && kColumns % 16 == 0);
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i notBit5 = _mm_set1_epi16(0x00DF);
  const __m128i backgrounds = _mm_set1_epi16(0x7000);
  const __m128i zero = _mm_setzero_si128();
  // Lanes of 0, 32 and 255, the codes that show as a blank: 0 and 32 are
  // the codes with no bit but bit 5.
  const auto blanks = [&](__m128i cells) {
    const __m128i code = _mm_and_si128(cells, lowBytes);
    return _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(code, notBit5), zero), _mm_cmpeq_epi16(code, lowBytes));
  };
  // One bit a cell, from lanes of all ones or none.
  const auto bits = [](__m128i low, __m128i high) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  };
  for (int c = 0; c < kColumns; c += 16) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wanted + c));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wanted + c + 8));
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + c));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + c + 8));
    unsigned differ = ~bits(_mm_cmpeq_epi16(w0, s0), _mm_cmpeq_epi16(w1, s1)) & 0xFFFF;
    if (differ == 0) continue;  // most of a changed row stays as it was
    // Most cells wanted are no blank: the rest is asked only where one is.
    const __m128i blank0 = blanks(w0), blank1 = blanks(w1);
    if ((bits(blank0, blank1) & differ) != 0) {
      const auto alike = [&](__m128i w, __m128i s, __m128i blank) {
        const __m128i sameBackground = _mm_cmpeq_epi16(_mm_and_si128(_mm_xor_si128(w, s), backgrounds), zero);
        return _mm_and_si128(_mm_and_si128(blank, blanks(s)), sameBackground);
      };
      differ &= ~bits(alike(w0, s0, blank0), alike(w1, s1, blank1));
    }
    dirty[c >> 6] |= uint64_t{differ} << (c & 63);
  }
#else
  for (int c = 0; c < kColumns; ++c) {
    if (!Alike(wanted[c], shown[c])) dirty[c >> 6] |= uint64_t{1} << (c & 63);
  }
#endif
}

// Roughly what drawing a row on a cleared one takes: its glyphs.
// `cleared`: the cleared row (one cell throughout), whose stretches are
// skipped.
std::size_t GlyphBytes(const Cell* row, const Cell* cleared) {
  const uint8_t* drawn = Drawn().bytes;
  uint64_t blank;
  std::memcpy(&blank, cleared, sizeof blank);
  std::size_t bytes = 0;
  for (int c = 0; c < kColumns; c += 4) {
    uint64_t word;
    std::memcpy(&word, row + c, sizeof word);
    if (word == blank) continue;
    bytes += drawn[row[c].ch] + drawn[row[c + 1].ch] + drawn[row[c + 2].ch] + drawn[row[c + 3].ch];
  }
  return bytes;
}

// A blank that is erased rather than written: `erasable` has bit b set
// where blanks on background b are.
inline bool Erased(Cell cell, unsigned erasable) {
  return LooksBlank(cell.ch) && (erasable >> Background(cell.attr) & 1) != 0;
}

// Decimal digits of `n` (below 1000) at `to`; returns the end.
inline char* PutNumber(char* to, int n) {
  if (n >= 100) {
    *to++ = static_cast<char>('0' + n / 100);
    n %= 100;
    *to++ = static_cast<char>('0' + n / 10);
    n %= 10;
  } else if (n >= 10) {
    *to++ = static_cast<char>('0' + n / 10);
    n %= 10;
  }
  *to++ = static_cast<char>('0' + n);
  return to;
}

// CSI n F at `to`, n left out when it is 1; returns the end.
inline char* PutCounted(char* to, int n, char final) {
  to[0] = '\x1b';
  to[1] = '[';
  to += 2;
  if (n != 1) to = PutNumber(to, n);
  *to++ = final;
  return to;
}

inline char* PutGlyph(char* to, uint8_t code) {
  // The four bytes as they stand, the length among them: the one past the
  // glyph is written over next.
  uint32_t four;
  std::memcpy(&four, Glyphs().bytes[code], sizeof four);
  std::memcpy(to, &four, sizeof four);
  return to + (std::endian::native == std::endian::little ? four >> 24 : four & 0xFF);
}

// Writes the cells of a row from `from` up to `column` again at `to`, where
// they look as wanted so in the colour `pen` (a blank needs its background,
// anything else the colour itself) and take `budget` bytes at most. Returns
// the end of the bytes, or null when they do not (what stands at `to` is
// then of no use). A glyph puts four bytes: one past the end may be
// written.
inline char* Rewrite(char* to, const Cell* wanted, int from, int column, uint8_t pen, std::size_t budget) {
  std::size_t bytes = 0;
  for (int c = from; c < column; ++c) {
    const Cell cell = wanted[c - 1];
    bytes += Glyphs().Length(cell.ch);
    if (bytes > budget || (LooksBlank(cell.ch) ? Background(cell.attr) != Background(pen) : cell.attr != pen)) {
      return nullptr;
    }
    to = PutGlyph(to, cell.ch);
  }
  return to;
}

// A REP of one cell is never shorter than the glyph: three bytes at most.
static_assert(CountedLength(1) >= 3);

// The glyphs of a run in the colour `pen`, from column `c` on: the cell
// there, then the changed cells that follow in that colour, single blanks
// between words among them. A few cells that look right already between
// such cells are written again where a move would have them written (see
// MoveToWriting), and the run goes on. With `Repeat`, a run of one cell
// goes as the cell and a count (REP) where that is shorter, as far as the
// last cell of it that does not look right yet (those before it that do
// are written as they are). `erasable`: as for Erased. Returns the last
// column written; `to` is moved past the bytes.
template <bool Repeat>
int PutRun(char*& out, const Cell* wanted, const uint64_t* dirty, int c, uint8_t pen, unsigned erasable) {
  // `next`, the cell after column `column`, is not written in this run:
  // another colour, or the first of two blanks.
  const auto endsRun = [wanted, pen](int column, Cell next) {
    return next.attr != pen ||
           (LooksBlank(next.ch) && (column + 1 >= kColumns || LooksBlank(wanted[column + 1].ch)));
  };
  char* to = out;
  int runEnd = DirtyRunEnd(dirty, c);
  Cell cell = wanted[c - 1];
  to = PutGlyph(to, cell.ch);
  for (;;) {
    // Most cells: changed, not the one before again, going on with the run.
    while (c < runEnd) {
      const Cell next = wanted[c];
      // The cell once again is never worth a REP.
      if ((Repeat && SameCell(next, cell) && c + 1 < kColumns && SameCell(wanted[c + 1], cell)) || endsRun(c, next)) {
        break;
      }
      to = PutGlyph(to, next.ch);
      cell = next;
      ++c;
    }
    if (c == kColumns) break;
    Cell next = wanted[c];
    if constexpr (Repeat) {
      if (SameCell(next, cell)) {
        int same = SameRunEnd(wanted, c + 1, cell) - c;
        while (same > 0 && !Dirty(dirty, c + same)) --same;
        if (same > 0 && CountedLength(same) < static_cast<std::size_t>(same) * Glyphs().Length(cell.ch)) {
          to = PutCounted(to, same, 'b');
          c += same;
          if (c == kColumns) break;
          next = wanted[c];
        }
      }
    }
    if (c >= runEnd) {
      const int dirtyNext = NextDirty(dirty, c + 1);
      if (dirtyNext == 0 || dirtyNext - c > 4) break;
      const Cell resumed = wanted[dirtyNext - 1];
      if (resumed.attr != pen || Erased(resumed, erasable)) break;
      char* const between = Rewrite(to, wanted, c + 1, dirtyNext, pen, 3);
      if (between == nullptr) break;
      to = PutGlyph(between, resumed.ch);
      c = dirtyNext;
      runEnd = DirtyRunEnd(dirty, c);
      cell = resumed;
      continue;
    }
    if (endsRun(c, next)) break;
    to = PutGlyph(to, next.ch);
    cell = next;
    ++c;
  }
  out = to;
  return c;
}

// Overwriting that took more bytes than this may lose to a clear.
constexpr std::size_t kTryClearing = 64;

}  // namespace

// Bytes of a frame, written into a buffer that is large enough for any.
class Renderer::Output {
 public:
  explicit Output(char* start) : start_(start), end_(start) {}
  void Byte(char c) { *end_++ = c; }
  void Bytes(std::string_view s) {
    std::memcpy(end_, s.data(), s.size());
    end_ += s.size();
  }
  void Csi() {
    end_[0] = '\x1b';
    end_[1] = '[';
    end_ += 2;
  }
  void Number(int n) { end_ = PutNumber(end_, n); }
  // CSI n F, n left out when it is 1.
  void Counted(int n, char final) { end_ = PutCounted(end_, n, final); }
  // For a run of glyphs written with the pointer kept at hand.
  char* end() const { return end_; }
  void SetEnd(char* end) { end_ = end; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }
  char* data() const { return start_; }

 private:
  char* start_;
  char* end_;
};

// One way to move the cursor: absolute (CUP), or a vertical part (LF, CUD,
// CUU) and a horizontal one (CR, BS, CUF, CUB, CHA).
struct Renderer::Move {
  enum class Across { None, Return, Backspaces, Forward, Back, ToColumn };
  bool absolute = false;
  int down = 0;  // rows; negative: up
  bool lineFeeds = false;
  Across across = Across::None;
  int amount = 0;  // columns for Backspaces, Forward, Back
  std::size_t cost = 0;
};

bool LooksAlike(const Cell& a, const Cell& b) { return Alike(a, b); }

Renderer::Renderer(uint8_t startAttribute, CursorState startCursor)
    : start_(startAttribute & 0x7F), startCursor_(startCursor), buffers_(2 * (kHideBytes.size() + kFrameBytes)) {
  clearedRow_.fill(Cell{' ', start_});
  shownCleared_.fill(-1);
  shownDrawingCost_.fill(-1);
  FindErasable();
}

void Renderer::FindErasable() {
  erasable_ = 0;
  for (uint8_t background = 0; background < 8; ++background) erasable_ |= (MayErase(background) ? 1u : 0u) << background;
}

void Renderer::Invalidate() {
  known_ = false;
  autowrapOff_ = false;
  pen_ = Pen{};
  visible_ = -1;
  if (shapeSent_) style_ = -1;
}

void Renderer::DrawPcColours(bool on) {
  if (on == pcColours_) return;
  pcColours_ = on;
  FindErasable();
  Invalidate();
}

void Renderer::SetBackColourErase(bool on) {
  if (on == backColourErase_) return;
  backColourErase_ = on;
  FindErasable();
  Invalidate();
}

void Renderer::SetRepeat(bool on) { repeat_ = on; }

int Renderer::CursorStyle(const CursorState& cursor) const {
  const int first = cursor.firstLine & 0x1F;
  const int last = cursor.lastLine & 0x1F;
  if (first == (startCursor_.firstLine & 0x1F) && last == (startCursor_.lastLine & 0x1F)) return 0;
  const int height = (first > 7 || last > 7) ? 14 : 8;
  if (last >= first && (last - first + 1) * 2 < height && first * 2 >= height) return 3;  // blinking underline
  return 1;                                                                              // blinking block
}

// ---- Cursor moves: each way priced by its length, the cheapest taken.

Renderer::Move Renderer::PlanMove(int column, int row) const {
  Move best;
  if (pen_.row == row && pen_.column == column) return best;
  best.absolute = true;
  best.cost = 3 + (row > 1 ? Digits(row) : 0) + (column > 1 ? 1 + Digits(column) : 0);
  if (pen_.row == 0) return best;

  Move relative;
  relative.down = row - pen_.row;
  const Vertical vertical = PriceVertical(relative.down);
  relative.lineFeeds = vertical.lineFeeds;
  relative.cost = vertical.cost;
  if (pen_.column != column) {
    std::size_t across;
    if (column == 1) {
      relative.across = Move::Across::Return;
      across = 1;
    } else {
      relative.across = Move::Across::ToColumn;  // needs no known column
      across = 3 + Digits(column);
      const int by = column - pen_.column;
      if (pen_.column != 0 && by > 0 && CountedLength(by) < across) {
        relative.across = Move::Across::Forward;
        relative.amount = by;
        across = CountedLength(by);
      } else if (pen_.column != 0 && by < 0) {
        const std::size_t back = CountedLength(-by);
        if (static_cast<std::size_t>(-by) <= std::min(back, across)) {
          relative.across = Move::Across::Backspaces;
          across = static_cast<std::size_t>(-by);
        } else if (back < across) {
          relative.across = Move::Across::Back;
          across = back;
        }
        relative.amount = -by;
      }
    }
    relative.cost += across;
  }
  return relative.cost < best.cost ? relative : best;
}

void Renderer::MoveTo(Output& out, int column, int row) { Go(out, PlanMove(column, row), column, row); }

void Renderer::GoVertically(Output& out, int down, bool lineFeeds) {
  if (lineFeeds) {
    for (int i = 0; i < down; ++i) out.Byte('\n');
  } else if (down > 0) {
    out.Counted(down, 'B');
  } else if (down < 0) {
    out.Counted(-down, 'A');
  }
}

void Renderer::Go(Output& out, const Move& move, int column, int row) {
  if (move.absolute) {
    out.Csi();
    if (row > 1) out.Number(row);
    if (column > 1) {
      out.Byte(';');
      out.Number(column);
    }
    out.Byte('H');
  } else {
    if (move.across == Move::Across::Return) out.Byte('\r');
    GoVertically(out, move.down, move.lineFeeds);
    switch (move.across) {
      case Move::Across::Backspaces:
        for (int i = 0; i < move.amount; ++i) out.Byte('\b');
        break;
      case Move::Across::Forward: out.Counted(move.amount, 'C'); break;
      case Move::Across::Back: out.Counted(move.amount, 'D'); break;
      case Move::Across::ToColumn: out.Counted(column, 'G'); break;
      case Move::Across::None:
      case Move::Across::Return: break;
    }
  }
  pen_.column = column;
  pen_.row = row;
}

// Moves to a cell of the row being drawn. Writing the cells before it
// again, from the cursor or from the row's start, may be shorter than a
// move; they look as wanted already and must look so again.
void Renderer::MoveToWriting(Output& out, const Cell* wanted, int column, int row) {
  if (column == 1 && pen_.row != 0 && pen_.row + 1 == row) {
    // The start of the next row: CR LF, or LF alone, is the shortest way.
    if (pen_.column != 1) out.Byte('\r');
    out.Byte('\n');
    pen_.column = 1;
    pen_.row = row;
    return;
  }
  // Cells that follow the cursor on its row: three bytes of them never cost
  // more than a move (every move forward takes three at least).
  if (pen_.row == row && pen_.column != 0 && pen_.column < column && column - pen_.column <= 3 &&
      pen_.attribute >= 0) {
    if (char* const end = Rewrite(out.end(), wanted, pen_.column, column, static_cast<uint8_t>(pen_.attribute), 3)) {
      out.SetEnd(end);
      pen_.column = column;
      return;
    }
  }
  const Move move = PlanMove(column, row);
  int from = 0;
  std::size_t budget = move.cost;
  if (pen_.attribute < 0 || move.cost == 0) {
    // Nothing to write with, or nothing to do.
  } else if (pen_.row == row && pen_.column != 0 && pen_.column < column) {
    from = pen_.column;
  } else if (pen_.row != row && column <= static_cast<int>(move.cost)) {
    const std::size_t toStart = PlanMove(1, row).cost;
    if (toStart < move.cost) {
      from = 1;
      budget = move.cost - toStart;
    }
  }
  if (from > 1) {
    if (char* const end = Rewrite(out.end(), wanted, from, column, static_cast<uint8_t>(pen_.attribute), budget)) {
      out.SetEnd(end);
      pen_.column = column;
      return;
    }
  } else if (from == 1) {
    // The cells go after the move to the row's start: written aside first.
    // The budget is below the longest move (CSI 25;80H).
    char aside[16];
    if (char* const end = Rewrite(aside, wanted, 1, column, static_cast<uint8_t>(pen_.attribute), budget)) {
      MoveTo(out, 1, row);
      out.Bytes(std::string_view(aside, static_cast<std::size_t>(end - aside)));
      pen_.column = column;
      return;
    }
  }
  Go(out, move, column, row);
}

// ---- Colours: the change from the colour in effect, or a reset and what
// differs from the terminal's default, whichever is shorter.

int Renderer::ForegroundCode(uint8_t attribute) const {
  const int f = Foreground(attribute);
  if (!pcColours_ && f == Foreground(start_)) return 39;
  return f < 8 ? 30 + kAnsi[f] : 90 + kAnsi[f - 8];
}

int Renderer::BackgroundCode(uint8_t attribute) const {
  if (!pcColours_ && Background(attribute) == Background(start_)) return 49;
  return 40 + kAnsi[Background(attribute)];
}

std::size_t Renderer::ColourCost(int from, uint8_t to) const {
  if (from == to) return 0;
  const int fg = ForegroundCode(to);
  const int bg = BackgroundCode(to);
  const bool blink = Blinking(to);
  // ESC [ m, or ESC [ 0 ; ... m
  const std::size_t reset = (fg == 39 && bg == 49 && !blink)
                                ? 3
                                : 4 + (fg != 39 ? 1 + kColourParameter : 0) + (bg != 49 ? 1 + kColourParameter : 0) +
                                      (blink ? 1 + BlinkParameter(true) : 0);
  if (from < 0) return reset;
  const auto old = static_cast<uint8_t>(from);
  std::size_t length = 0;
  int parameters = 0;
  if (ForegroundCode(old) != fg) length += kColourParameter, ++parameters;
  if (BackgroundCode(old) != bg) length += kColourParameter, ++parameters;
  if (Blinking(old) != blink) length += BlinkParameter(blink), ++parameters;
  if (parameters == 0) return 0;  // the same look by other bits
  return std::min(reset, 2 + length + static_cast<std::size_t>(parameters));
}

void Renderer::SetColour(Output& out, uint8_t attribute) {
  if (pen_.attribute == attribute) return;
  const int fg = ForegroundCode(attribute);
  const int bg = BackgroundCode(attribute);
  const bool blink = Blinking(attribute);
  const std::size_t cost = ColourCost(pen_.attribute, attribute);
  const std::size_t reset = ColourCost(-1, attribute);
  if (cost == 0) {
    // Nothing to send.
  } else if (cost < reset) {
    const auto old = static_cast<uint8_t>(pen_.attribute);
    out.Csi();
    bool first = true;
    auto parameter = [&](int n) {
      if (!first) out.Byte(';');
      out.Number(n);
      first = false;
    };
    if (ForegroundCode(old) != fg) parameter(fg);
    if (BackgroundCode(old) != bg) parameter(bg);
    if (Blinking(old) != blink) parameter(blink ? 5 : 25);
    out.Byte('m');
  } else {
    out.Csi();
    if (fg != 39 || bg != 49 || blink) out.Byte('0');
    if (fg != 39) out.Byte(';'), out.Number(fg);
    if (bg != 49) out.Byte(';'), out.Number(bg);
    if (blink) out.Bytes(";5");
    out.Byte('m');
  }
  pen_.attribute = attribute;
}

// A blank needs only the background: keep the rest of the colour in effect,
// or reset to the start colour's foreground, whichever is shorter.
void Renderer::SetBackground(Output& out, uint8_t attribute) {
  const int background = attribute & 0x70;
  if (pen_.attribute >= 0 && Background(static_cast<uint8_t>(pen_.attribute)) == Background(attribute)) return;
  const auto fromStart = static_cast<uint8_t>((start_ & 0x0F) | background);
  if (pen_.attribute < 0) return SetColour(out, fromStart);
  const auto keeping = static_cast<uint8_t>((pen_.attribute & 0x8F) | background);
  SetColour(out, ColourCost(pen_.attribute, keeping) <= ColourCost(pen_.attribute, fromStart) ? keeping : fromStart);
}

// ---- Erasing: only where the erase leaves the background wanted.

bool Renderer::MayErase(uint8_t background) const {
  // The start background is the terminal's own (SGR 49), which every
  // terminal erases with.
  return backColourErase_ || (!pcColours_ && background == Background(start_));
}

bool Renderer::MayEraseLine(uint8_t background) const {
  // EL erases to the terminal's last column, which may lie beyond column
  // 80: only in the colour that the clear left there.
  return background == Background(start_) && MayErase(background);
}

// At a changed blank: erases the changed cells of the stretch of blanks of
// the same background that starts here, when that is shorter than writing
// them. Returns the column after the erased cells, or 0 when nothing was
// erased.
int Renderer::EraseStretch(Output& out, const Cell* wanted, const uint64_t* dirty, int column, int last, int row,
                           int& end) {
  const uint8_t background = Background(wanted[column - 1].attr);
  if (end < column) {
    // Several cells at a time while they are this blank again, then one
    // at a time while they are a blank on this background.
    end = SameRunEnd(wanted, column, wanted[column - 1]);
    while (end < kColumns && LooksBlank(wanted[end].ch) && Background(wanted[end].attr) == background) ++end;
  }
  int lastChanged = std::min(end, last);
  while (!Dirty(dirty, lastChanged)) --lastChanged;
  const int count = lastChanged - column + 1;
  const bool toEnd = end == kColumns && MayEraseLine(background);
  // A blank written takes a byte.
  if ((toEnd ? 3 : CountedLength(count)) >= static_cast<std::size_t>(count)) return 0;
  MoveToWriting(out, wanted, column, row);
  SetBackground(out, wanted[column - 1].attr);
  if (toEnd) {
    out.Csi();
    out.Byte('K');
    return kColumns + 1;
  }
  out.Counted(count, 'X');
  return lastChanged + 1;
}

// ---- Frames.

// One row: the cells that do not look as wanted, left to right. `shown`:
// what the row shows, or null when no cell of it is known to look right.
void Renderer::DrawRow(Output& out, const Cell* wanted, const Cell* shown, int row) {
  uint64_t dirty[kMaskWords] = {};
  if (shown == nullptr) {
    for (int c = 1; c <= kColumns; ++c) dirty[(c - 1) >> 6] |= uint64_t{1} << ((c - 1) & 63);
  } else {
    FindDirty(wanted, shown, dirty);
  }
  int last = 0;
  for (int w = kMaskWords - 1; w >= 0 && last == 0; --w) {
    if (dirty[w] != 0) last = w * 64 + 64 - std::countl_zero(dirty[w]);
  }
  if (last == 0) return;
  int stretchEnd = 0;  // the last column of the blank stretch looked at last
  const unsigned erasable = erasable_;
  for (int c = NextDirty(dirty, 1); c != 0; c = c < kColumns ? NextDirty(dirty, c + 1) : 0) {
    const Cell first = wanted[c - 1];
    const bool blank = LooksBlank(first.ch);
    if (Erased(first, erasable)) {
      if (const int next = EraseStretch(out, wanted, dirty, c, last, row, stretchEnd)) {
        c = next - 1;
        continue;
      }
    }
    if (pen_.column != c || pen_.row != row) MoveToWriting(out, wanted, c, row);
    if (pen_.attribute != first.attr) {
      if (blank) {
        SetBackground(out, first.attr);
      } else {
        SetColour(out, first.attr);
      }
    }
    char* to = out.end();
    const auto pen = static_cast<uint8_t>(pen_.attribute);
    c = repeat_ ? PutRun<true>(to, wanted, dirty, c, pen, erasable) : PutRun<false>(to, wanted, dirty, c, pen, erasable);
    out.SetEnd(to);
    // With autowrap off the cursor stops at the terminal's last column,
    // which may or may not be column 80.
    pen_.column = c == kColumns ? 0 : c + 1;
  }
}

// Clears the terminal in the start colour; the cursor ends at the top left.
void Renderer::Clear(Output& out) {
  SetBackground(out, start_);  // the clear takes the pen's background
  // Autowrap off, and no scrolling region left by an earlier program: line
  // feeds and line insertions and deletions reach the whole screen.
  if (!autowrapOff_) out.Bytes("\x1b[?7l\x1b[r");
  autowrapOff_ = true;
  out.Bytes("\x1b[H\x1b[2J");
  pen_.column = pen_.row = 1;
}

// What drawing a row of the frame on a cleared row takes: its glyphs and a
// move of 3 bytes. Counted once a frame.
std::size_t Renderer::DrawingCost(const ScreenModel& screen, int row) const {
  if (drawingCost_[row] < 0) {
    // A cleared row has no glyph to draw.
    drawingCost_[row] =
        wantedCleared_[row] == 1 ? 0 : static_cast<int>(GlyphBytes(&screen.At(1, row), clearedRow_.data()));
  }
  return static_cast<std::size_t>(drawingCost_[row]) + 3;
}

// ---- Whole rows: moved by deleting and inserting lines (DL, IL), blanked
// by deleting and inserting the same number. A deletion pulls up the rows
// below it, the terminal's rows beyond 25 too, and an insertion pushes them
// back, so each pair leaves every other row as it was.

bool Renderer::MayUseLines() const { return MayEraseLine(Background(start_)); }

// A row of nothing but blanks on the start background, as a clear leaves.
bool Renderer::LooksCleared(const Cell* row) const {
  const Cell* cleared = clearedRow_.data();
  if (SameRow(row, cleared)) return true;
  for (int c = 0; c < kColumns; c += 4) {
    if (std::memcmp(row + c, cleared + c, 4 * sizeof(Cell)) == 0) continue;
    for (int k = c; k < c + 4; ++k) {
      if (!LooksBlank(row[k].ch) || Background(row[k].attr) != Background(start_)) return false;
    }
  }
  return true;
}

// The same for a row of the frame being made, and for a row shown; each
// looked at once.
bool Renderer::WantedCleared(const ScreenModel& screen, int row) const {
  if (wantedCleared_[row] < 0) wantedCleared_[row] = LooksCleared(&screen.At(1, row));
  return wantedCleared_[row] != 0;
}

bool Renderer::ShownCleared(int row) const {
  if (shownCleared_[row] < 0) shownCleared_[row] = LooksCleared(&shown_.At(1, row));
  return shownCleared_[row] != 0;
}

void Renderer::MoveToRow(Output& out, int row) {
  // Lines are inserted and deleted whatever the column: only the row counts.
  if (pen_.row == row) return;
  const std::size_t absolute = row > 1 ? 3 + Digits(row) : 3;
  const int down = row - pen_.row;
  const Vertical vertical = PriceVertical(down);
  if (pen_.row == 0 || absolute < vertical.cost) {
    MoveTo(out, 1, row);
    return;
  }
  GoVertically(out, down, vertical.lineFeeds);
  pen_.row = row;
}

void Renderer::Lines(Output& out, int row, int count, char final) {
  MoveToRow(out, row);
  SetBackground(out, start_);  // the new lines take the pen's background
  out.Counted(count, final);
  pen_.column = 0;  // most terminals go to the first column; not all
}

// The shown rows [from, from + count) stand at [to, to + count) now; the
// rows uncovered are blank.
void Renderer::ShiftShown(int from, int to, int count) {
  Cell* cells = shown_.cells.data();
  std::memmove(cells + (to - 1) * kColumns, cells + (from - 1) * kColumns, sizeof(Cell) * kColumns * count);
  const int blankFrom = to > from ? from : to + count;
  const int blankCount = to > from ? to - from : from - to;
  for (int r = blankFrom; r < blankFrom + blankCount; ++r) {
    std::memcpy(&shown_.At(1, r), clearedRow_.data(), sizeof(Cell) * kColumns);
  }
  shownCleared_.fill(-1);
}

// The best block of rows that the terminal shows elsewhere: moved when that
// saves more than the moving and the redrawing of what it uncovers cost.
bool Renderer::MoveRows(Output& out, const ScreenModel& screen, uint32_t changed) {
  int bestTop = 0, bestBottom = 0, bestBy = 0;
  long bestGain = 0;
  // The shown rows by signature, the first of each: a table of 64 places
  // taken in turn from the one the signature picks.
  constexpr int kPlaces = 64;
  uint64_t shownSignature[kRows + 1];
  uint64_t placeSignature[kPlaces];
  int8_t placeRow[kPlaces] = {};  // 0: free
  // The place of a signature, or the free one where it would go.
  const auto placeOf = [&](uint64_t signature) {
    int place = static_cast<int>((signature * 0x9E3779B97F4A7C15u) >> 58);
    while (placeRow[place] != 0 && placeSignature[place] != signature) place = (place + 1) % kPlaces;
    return place;
  };
  bool signed_ = false;
  for (int row = 1; row <= kRows; ++row) {
    const Cell* wanted = &screen.At(1, row);
    if (!HasRow(changed, row) || WantedCleared(screen, row)) continue;
    if (!signed_) {
      for (int r = 1; r <= kRows; ++r) {
        const uint64_t signature = shownSignature[r] = Signature(&shown_.At(1, r));
        const int place = placeOf(signature);
        if (placeRow[place] == 0) placeSignature[place] = signature, placeRow[place] = static_cast<int8_t>(r);
      }
      signed_ = true;
    }
    const uint64_t signature = Signature(wanted);
    const int place = placeOf(signature);
    if (placeRow[place] == 0) continue;  // shown nowhere
    // The first shown row like it, but for the row itself.
    int from = placeRow[place];
    if (from == row || !SameRow(wanted, &shown_.At(1, from))) {
      from = 0;
      for (int r = 1; r <= kRows && from == 0; ++r) {
        if (r != row && shownSignature[r] == signature && SameRow(wanted, &shown_.At(1, r))) from = r;
      }
    }
    if (from == 0) continue;
    const int by = row - from;
    int top = row, bottom = row;
    auto shownAt = [&](int r) { return &shown_.At(1, r - by); };
    while (top > 1 && top - 1 - by >= 1 && SameRow(&screen.At(1, top - 1), shownAt(top - 1))) --top;
    while (bottom < kRows && bottom + 1 - by <= kRows && SameRow(&screen.At(1, bottom + 1), shownAt(bottom + 1))) {
      ++bottom;
    }
    long gain = -18;  // the two moves and the two sequences
    for (int r = top; r <= bottom; ++r) {
      if (HasRow(changed, r)) gain += static_cast<long>(DrawingCost(screen, r));
    }
    // The rows uncovered turn blank; those that stood right are redrawn.
    const int uncovered = by > 0 ? top - by : bottom + 1;
    for (int r = uncovered; r < uncovered + (by > 0 ? by : -by); ++r) {
      if (!HasRow(changed, r)) gain -= static_cast<long>(DrawingCost(screen, r));
    }
    if (gain > bestGain) bestGain = gain, bestTop = top, bestBottom = bottom, bestBy = by;
    row = bottom;
  }
  if (bestGain <= 0) return false;
  const int count = bestBottom - bestTop + 1;
  if (bestBy > 0) {
    Lines(out, bestBottom - bestBy + 1, bestBy, 'M');
    Lines(out, bestTop - bestBy, bestBy, 'L');
  } else {
    Lines(out, bestTop, -bestBy, 'M');
    Lines(out, bestBottom + 1, -bestBy, 'L');
  }
  ShiftShown(bestTop - bestBy, bestTop, count);
  return true;
}

// Runs of rows that turn blank: cheaper blanked as a whole than erased row
// by row when more than one of them shows something.
bool Renderer::BlankRows(Output& out, const ScreenModel& screen, uint32_t changed) {
  bool blanked = false;
  for (int row = 1; row <= kRows; ++row) {
    if (!HasRow(changed, row) || !WantedCleared(screen, row)) continue;
    int end = row;
    int showing = 1;
    while (end < kRows && WantedCleared(screen, end + 1)) {
      ++end;
      if (!ShownCleared(end)) ++showing;
    }
    const int count = end - row + 1;
    // Erasing row by row takes a move and an EL each.
    if (showing > 1 && 2 * CountedLength(count) < static_cast<std::size_t>(5 * showing)) {
      Lines(out, row, count, 'M');
      Lines(out, row, count, 'L');
      for (int r = row; r <= end; ++r) {
        std::memcpy(&shown_.At(1, r), clearedRow_.data(), sizeof(Cell) * kColumns);
        shownCleared_[r] = 1;
      }
      blanked = true;
    }
    row = end;
  }
  return blanked;
}

// The rows that changed, drawn over what the terminal shows.
bool Renderer::Overwrite(Output& out, const ScreenModel& screen, uint32_t changed) {
  bool linesChanged = false;
  if (std::popcount(changed) > 1 && MayUseLines()) {
    linesChanged = MoveRows(out, screen, changed);
    linesChanged = BlankRows(out, screen, changed) || linesChanged;
  }
  // Rows moved or blanked may have changed rows that stayed.
  if (linesChanged) {
    changed = 0;
    for (int row = 1; row <= kRows; ++row) {
      if (!SameRow(&screen.At(1, row), &shown_.At(1, row))) changed |= RowBit(row);
    }
  }
  ForEachRow(changed, [&](int row) { DrawRow(out, &screen.At(1, row), &shown_.At(1, row), row); });
  return linesChanged;
}

// A clear, then every row that is not blank.
void Renderer::ClearAndDraw(Output& out, const ScreenModel& screen) {
  Clear(out);
  // Without back-colour erase the clear leaves the terminal's own
  // background, which is no PC colour: every cell is drawn.
  const Cell* cleared = pcColours_ && !backColourErase_ ? nullptr : clearedRow_.data();
  for (int row = 1; row <= kRows; ++row) {
    const Cell* wanted = &screen.At(1, row);
    if (cleared != nullptr && SameRow(wanted, cleared)) continue;
    DrawRow(out, wanted, cleared, row);
  }
}

// The cursor where the screen has it, in its shape, shown or hidden.
void Renderer::PlaceCursor(Output& out, const ScreenModel& screen) {
  const CursorState& cursor = screen.cursor;
  MoveToWriting(out, &screen.At(1, cursor.row), cursor.column, cursor.row);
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

// Few of the rows that show something stay as the terminal shows them.
// The least a clear and redraw can take: the clear, and the glyphs of each
// row reached by a CR LF at least.
// Counts no further than `enough`.
std::size_t Renderer::LeastForClearing(const ScreenModel& screen, std::size_t enough) const {
  std::size_t bytes = 7;
  for (int row = 1; row <= kRows && bytes < enough; ++row) {
    const std::size_t glyphs = DrawingCost(screen, row) - 3;
    if (glyphs > 0) bytes += glyphs + 2;
  }
  return bytes;
}

bool Renderer::MostlyChanged(const ScreenModel& screen, uint32_t changed) const {
  int staying = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (!HasRow(changed, row) && !WantedCleared(screen, row) && ++staying > 2) return false;
  }
  return true;
}

std::string_view Renderer::Frame(const ScreenModel& screen) {
  // Each frame's buffer keeps room in front for hiding the cursor, which is
  // decided once the body is made.
  char* buffers = buffers_.data();
  Output overwrite(buffers + kHideBytes.size());
  Output cleared(buffers + 2 * kHideBytes.size() + kFrameBytes);
  const Output* body = &overwrite;
  uint32_t changed = 0;  // the rows that differ from what the terminal shows
  bool whole = true;  // every row of shown_ is to be made the frame's
  if (known_) {
    // A row that stays is as cleared, and as costly to draw, as it was.
    wantedCleared_ = shownCleared_;
    drawingCost_ = shownDrawingCost_;
    // Rows not written since the frame made last stand as they were, when
    // this frame is the one that came next.
    const uint32_t compared =
        screen.frame != 0 && screen.frame == shown_.frame + 1 ? screen.rowsWritten : ScreenModel::kEveryRow;
    ForEachRow(compared, [&](int row) {
      if (SameRow(&screen.At(1, row), &shown_.At(1, row))) return;
      changed |= RowBit(row);
      wantedCleared_[row] = -1;
      drawingCost_[row] = -1;
    });
    const Pen before = pen_;
    const int count = std::popcount(changed);
    whole = count > 0 && Overwrite(overwrite, screen, changed);
    // When most of the screen has changed, clearing and drawing may be
    // shorter.
    if (overwrite.size() > kTryClearing && count > 1 && MostlyChanged(screen, changed) &&
        LeastForClearing(screen, overwrite.size()) < overwrite.size()) {
      const Pen overwritten = pen_;
      pen_ = before;
      ClearAndDraw(cleared, screen);
      if (cleared.size() < overwrite.size()) {
        body = &cleared;
        whole = true;
      } else {
        pen_ = overwritten;
      }
    }
  } else {
    drawingCost_.fill(-1);
    wantedCleared_.fill(-1);
    ClearAndDraw(cleared, screen);
    body = &cleared;
    known_ = true;
  }
  if (whole) {
    std::memcpy(shown_.cells.data(), screen.cells.data(), sizeof(Cell) * kColumns * kRows);
  } else {
    ForEachRow(changed, [&](int row) { std::memcpy(&shown_.At(1, row), &screen.At(1, row), sizeof(Cell) * kColumns); });
  }
  shown_.cursor = screen.cursor;
  shown_.frame = screen.frame;
  shownCleared_ = wantedCleared_;
  shownDrawingCost_ = drawingCost_;

  const CursorState& cursor = screen.cursor;
  char* start = body->data();
  const bool visible = cursor.Visible();
  if ((!visible && visible_ != 0) || (visible && visible_ == 1 && body->size() > kHideWhileDrawing)) {
    start -= kHideBytes.size();
    std::memcpy(start, kHideBytes.data(), kHideBytes.size());
    visible_ = 0;
  }
  Output end(body->data() + body->size());
  PlaceCursor(end, screen);
  return {start, static_cast<std::size_t>(end.data() + end.size() - start)};
}

}  // namespace tovix::terminal
