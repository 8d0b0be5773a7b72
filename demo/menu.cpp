// Writes the demo's picture: an 80 x 25 colour text menu as character and
// attribute pairs, row after row, ready for `screenfile make --raw`.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int COLUMNS = 80;
// The sizes fix the output at 80 * 25 * 2 = 4000 bytes, with no header before the first cell.
constexpr int ROWS = 25;

// Code page 437 box drawing.
constexpr uint8_t TOP_LEFT = 0xC9, TOP_RIGHT = 0xBB, BOTTOM_LEFT = 0xC8, BOTTOM_RIGHT = 0xBC;
// The tees join a double vertical to a single horizontal, so they fit only where the rule meets
// the frame's sides.
constexpr uint8_t DOUBLE_H = 0xCD, DOUBLE_V = 0xBA, TEE_LEFT = 0xC7, TEE_RIGHT = 0xB6;
constexpr uint8_t SINGLE_H = 0xC4, SHADE = 0xB1;

// An attribute holds the background in its high digit and the foreground in its low one: 0x4F is
// bright white on red, 0x08 dark grey on black.
constexpr uint8_t DESKTOP = 0x17, FRAME = 0x1F, TITLE = 0x1E, ITEM = 0x1F, KEY = 0x4F,
                  HINT = 0x1B, SHADOW = 0x08;

struct Picture {
    std::vector<uint8_t> cells = std::vector<uint8_t>(COLUMNS * ROWS * 2);
    // Cells outside the grid are dropped, so callers need not clip. Row 1, column 2 is cell 82:
    // its character goes to byte 164 and its attribute to byte 165.
    void put(int row, int col, uint8_t ch, uint8_t attr) {
        if (row < 0 || row >= ROWS || col < 0 || col >= COLUMNS) return;
        cells[(row * COLUMNS + col) * 2] = ch;
        cells[(row * COLUMNS + col) * 2 + 1] = attr;
    }
    void text(int row, int col, const char* s, uint8_t attr) {
        for (; *s; ++s) put(row, col++, uint8_t(*s), attr);
    }
    // An odd space left over falls on the right, since the division rounds down. The 16 characters
    // of the title start at column 32.
    void centre(int row, const char* s, uint8_t attr) {
        text(row, (COLUMNS - int(std::strlen(s))) / 2, s, attr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.RAW\n", argv[0]);
        return 2;
    }
    Picture p;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) p.put(r, c, SHADE, DESKTOP);

    // Both ends are inclusive: the box is 14 rows by 40 columns, with 20 columns free on either
    // side.
    const int top = 5, bottom = 18, left = 20, right = 59;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            bool edge_row = r == top || r == bottom;
            bool edge_col = c == left || c == right;
            // Corners lie on both edges, so they must be tested before either edge alone.
            uint8_t ch = edge_row && edge_col ? (r == top ? (c == left ? TOP_LEFT : TOP_RIGHT)
                                                         : (c == left ? BOTTOM_LEFT : BOTTOM_RIGHT))
                         : edge_row           ? DOUBLE_H
                         : edge_col           ? DOUBLE_V
                                              : ' ';
            p.put(r, c, ch, FRAME);
        }
    // The shadow is the box moved one cell down and right: column 60 on rows 6 to 19, then row 19
    // from column 21. It covers desktop cells, so it must come after the fill.
    for (int r = top + 1; r <= bottom + 1; ++r) p.put(r, right + 1, ' ', SHADOW);
    for (int c = left + 1; c <= right + 1; ++c) p.put(bottom + 1, c, ' ', SHADOW);

    p.centre(top + 1, "Screen file demo", TITLE);
    // These replace frame sides already drawn, so the frame loop has to run first.
    p.put(top + 2, left, TEE_LEFT, FRAME);
    p.put(top + 2, right, TEE_RIGHT, FRAME);
    for (int c = left + 1; c < right; ++c) p.put(top + 2, c, SINGLE_H, FRAME);

    struct Item {
        const char* key;
        const char* text;
    };
    const Item items[] = {
        {"1", "Show the weather"},
        {"2", "Play a game"},
        {"3", "Back up the disk"},
        {"Q", "Quit to DOS"},
    };
    // Four items two rows apart take rows 9, 11, 13 and 15, which leaves row 17 for the hint above
    // the bottom edge. A fifth item would land on the hint's row.
    int row = top + 4;
    for (const Item& item : items) {
        p.text(row, left + 8, " ", KEY);
        p.text(row, left + 9, item.key, KEY);
        p.text(row, left + 10, " ", KEY);
        p.text(row, left + 13, item.text, ITEM);
        row += 2;
    }
    p.centre(bottom - 1, "Press 1, 2, 3 or Q", HINT);
    p.centre(ROWS - 1, " The key's place in the list becomes the errorlevel ", 0x70);

    std::FILE* f = std::fopen(argv[1], "wb");
    // The close is tested too, because buffered bytes may reach the disk only then.
    if (!f || std::fwrite(p.cells.data(), 1, p.cells.size(), f) != p.cells.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: %s: cannot write\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
