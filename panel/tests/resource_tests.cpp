// The panel's resources in crazel.dll: template 101, bitmaps, help cursor, strings.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "panel/panel.h"
#include "panel/tests/panel_host.h"
#include "parms/parms.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

// Checks the resources inside the loaded module and the code that rewrites its dialog template.
// The tests read raw resource bytes with ResourceBytes and decode them by hand, and several then
// have Windows load the same item, so that both the layout and its acceptance are covered. For
// SetTemplateFont, templates are also built in memory with Writer, and the expected offsets are
// worked out independently of the function. Apart from the module itself, the state to watch is
// moduleHandle, which one test swaps and puts back.
const WORD kEnglishUs = 1033;

// Copies the resource out of the module. A resource that is missing or cannot be locked gives an
// empty vector, so a caller has to check the size before it indexes.
std::vector<uint8_t> ResourceBytes(LPCSTR type, int id) {
  HMODULE module = Crazel().handle;
  HRSRC resource = FindResourceExA(module, type, MAKEINTRESOURCEA(id), kEnglishUs);
  if (!resource) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
  return bytes ? std::vector<uint8_t>(bytes, bytes + SizeofResource(module, resource)) : std::vector<uint8_t>();
}

// ---- Template 101 ----

struct Writer {
  std::vector<uint8_t> bytes;
  void Word(uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  // The low word goes first, so 0x12345678 becomes the bytes 78 56 34 12, the order a template has
  // in memory.
  void Dword(uint32_t value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  void Text(const wchar_t* text) {
    for (; *text; ++text) Word(*text);
    Word(0);
  }
  // Pads with zeros to a multiple of four counted from the start of the vector, so the template
  // must be the first thing written to it.
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
};

// One control of a DLGTEMPLATE, as the panel's code finds it.
struct TemplateItem {
  int id;
  int x, y, cx, cy;
  DWORD style;
  std::wstring className;  // "#128" for a class by ordinal
};

// Reads a name-or-ordinal or a string at `at`; false past the end.
bool ReadField(const std::vector<uint8_t>& t, size_t& at, std::wstring* text) {
  auto word = [&](size_t i) { return static_cast<unsigned>(t[i] | t[i + 1] << 8); };
  if (at + 2 > t.size()) return false;
  // The word 0xFFFF announces an ordinal in the next word: FFFF 0082 reads as "#130" and moves on
  // by four bytes. Any other first word begins a string, and a lone 0 is an empty one.
  if (word(at) == 0xFFFF) {
    if (at + 4 > t.size()) return false;
    *text = L"#" + std::to_wstring(word(at + 2));
    at += 4;
    return true;
  }
  text->clear();
  for (; at + 2 <= t.size(); at += 2) {
    if (word(at) == 0) {
      at += 2;
      return true;
    }
    *text += static_cast<wchar_t>(word(at));
  }
  // The bytes ran out before the terminating zero word.
  return false;
}

// The controls of a (not extended) DLGTEMPLATE; empty when it is cut short.
std::vector<TemplateItem> TemplateItems(const std::vector<uint8_t>& t) {
  // Coordinates in a template are signed 16-bit values, hence the cast; ids and sizes are turned
  // back to unsigned where they are used.
  auto word = [&](size_t i) { return static_cast<int16_t>(t[i] | t[i + 1] << 8); };
  auto dword = [&](size_t i) { return static_cast<DWORD>(t[i] | t[i + 1] << 8 | t[i + 2] << 16 | t[i + 3] << 24); };
  // The fixed header takes 18 bytes: style and extended style with four each, then the item count,
  // x, y, width and height with two each.
  if (t.size() < 18) return {};
  const DWORD style = dword(0);
  const int count = word(8);
  size_t at = 18;
  std::wstring field;
  // Menu, window class and title follow in this order. Their contents do not matter here, but each
  // must be read to find where the next one starts.
  if (!ReadField(t, at, &field) || !ReadField(t, at, &field) || !ReadField(t, at, &field)) return {};
  // Only with DS_SETFONT is there a font block, a point size word and then the face. Reading it
  // without the flag would take the first item for a font.
  if (style & DS_SETFONT) {
    at += 2;
    if (!ReadField(t, at, &field)) return {};
  }
  std::vector<TemplateItem> items;
  for (int i = 0; i < count; ++i) {
    // Each item starts at a multiple of four from the template's start, so a field that ends at 58
    // is followed by an item at 60.
    at = (at + 3) & ~size_t(3);
    if (at + 18 > t.size()) return {};
    TemplateItem item = {static_cast<uint16_t>(word(at + 16)), word(at + 8), word(at + 10), word(at + 12),
                         word(at + 14), dword(at), L""};
    // An id of 0xFFFF is the usual -1 of a control that nobody looks up.
    if (item.id == 0xFFFF) item.id = -1;
    at += 18;
    if (!ReadField(t, at, &item.className) || !ReadField(t, at, &field) || at + 2 > t.size()) return {};
    // The size word does not count itself, so a size of 0 still moves on by two bytes.
    at += 2 + static_cast<uint16_t>(word(at));  // creation data
    items.push_back(item);
  }
  return items;
}

// The template's bytes are the generator's (make_template.py, whose
// --check test holds its committed output to it); what the panel's code
// relies on is checked here against the panel's own tables: every
// direction's button in its cell of the 3 x 3 grid, the centre in the
// middle, and the sliders and read-outs by their ids.
TEST(Template, PutsEachDirectionInItsCellOfTheGrid) {
  const std::vector<uint8_t> bytes = ResourceBytes(MAKEINTRESOURCEA(5), 101);  // RT_DIALOG, English (US)
  ASSERT_FALSE(bytes.empty()) << "no dialog 101 in language 1033";
  const std::vector<TemplateItem> items = TemplateItems(bytes);
  ASSERT_FALSE(items.empty()) << "template 101 cut short";
  // Gives the first item with the id. The pointers lead into items, which must therefore stay
  // unchanged while they are in use.
  auto find = [&](int id) -> const TemplateItem* {
    for (const TemplateItem& item : items)
      if (item.id == id) return &item;
    return nullptr;
  };
  // The centre's place and size are the measure for the other eight cells, so it has to be found
  // first.
  const TemplateItem* centre = find(IDB_BULB);
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->className, L"tvxicon");
  EXPECT_TRUE(centre->style & WS_DISABLED) << "the centre is no direction";
  for (const DirectionInfo& d : kDirections) {
    SCOPED_TRACE(d.name);
    const TemplateItem* button = find(d.value);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->className, L"tvxicon");
    EXPECT_EQ(button->style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | IBS_BITMAP));
    EXPECT_EQ(button->cx, centre->cx);
    EXPECT_EQ(button->cy, centre->cy);
    // Cells side by side: row 1, column 1 is the centre's.
    EXPECT_EQ(button->x, centre->x + (d.column - 1) * centre->cx);
    // Row 0 lies one cell height above the centre and row 2 one below it.
    EXPECT_EQ(button->y, centre->y + (d.row - 1) * centre->cy);
  }
  // The grid in the order of the direction table, row by row.
  std::vector<int> order;
  // The dialog manager takes the tab order from the order of the items, so the ids are collected
  // as they stand in the template.
  for (const TemplateItem& item : items)
    if (item.id == IDB_BULB || FindDirection(item.id)) order.push_back(item.id);
  std::vector<int> cells;
  // Cells count from 0 at the top left, as row * 3 + column: row 1, column 2 is cell 5. Cell 4 is
  // the centre, which comes from IDB_BULB and not from the direction table.
  for (int cell = 0; cell < 9; ++cell) {
    if (cell == 4) cells.push_back(IDB_BULB);
    for (const DirectionInfo& d : kDirections)
      if (d.row * 3 + d.column == cell) cells.push_back(d.value);
  }
  EXPECT_EQ(order, cells) << "tab order";
  for (int i = 0; i < kParmCount; ++i) {
    // The direction is set by the buttons checked above, and neither it nor the seed is looked up
    // by slider and read-out here.
    if (i == kParmDirection || i == kParmSeed) continue;
    SCOPED_TRACE(kParms[i].name);
    const TemplateItem* slider = find(kParms[i].sliderId);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->className, L"msctls_trackbar32");
    const TemplateItem* readout = find(kParms[i].readoutId);
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->className, L"#130");  // static
  }
}

// ---- SetTemplateFont ----

// A small template with every kind of menu, class and title field.
std::vector<uint8_t> SmallTemplate(bool setFont, int items, size_t* fontStart) {
  // The header, the empty menu, the class and the title take 18 + 2 + 14 + 12 bytes, so fontStart
  // is 46 with or without a font. With one, the block ends at 58 and the items start at 60;
  // without one they start at 48.
  Writer w;
  w.Dword(WS_POPUP | (setFont ? DS_SETFONT : 0));
  w.Dword(0);
  w.Word(items);
  for (int value : {0, 0, 60, 40}) w.Word(value);
  w.Word(0);                  // no menu
  w.Text(L"#32770");          // the dialog class by name
  w.Text(L"Small");           // title
  *fontStart = w.bytes.size();
  if (setFont) {
    w.Word(8);
    w.Text(L"Font");
  }
  for (int i = 0; i < items; ++i) {
    w.Align();
    w.Dword(WS_CHILD | WS_VISIBLE);
    w.Dword(0);
    for (int value : {2, 2 + 10 * i, 40, 8}) w.Word(value);
    // The ids 400 and 401 are what the font test uses to find the two texts in the finished
    // dialog.
    w.Word(400 + i);
    w.Word(0xFFFF);
    w.Word(0x82);
    w.Text(i == 0 ? L"one" : L"two");
    w.Word(0);
  }
  return w.bytes;
}

// One input for the font test. Where hadFont is false, fontStart is the place at which a font
// block has to be inserted.
struct TemplateCase {
  const char* name;
  std::vector<uint8_t> bytes;
  size_t fontStart;
  bool hadFont;
  int items;
};

// Rounds up to a multiple of four: 46 becomes 48, and 48 stays.
size_t AlignUp4(size_t n) { return (n + 3) & ~size_t(3); }

// Skips the point size and the face with its zero word, giving the offset just after the block, 58
// for a start of 46. There is no bounds check, so the face must be terminated within the bytes.
size_t FontEnd(const std::vector<uint8_t>& bytes, size_t fontStart) {
  size_t offset = fontStart + 2;
  while (bytes[offset] | bytes[offset + 1]) offset += 2;
  return offset + 2;
}

// Joins the bytes one pair at a time, so the text may start at any address. It stops only at a
// zero word.
std::wstring WideAt(const uint8_t* bytes) {
  std::wstring text;
  for (; bytes[0] | bytes[1]; bytes += 2) text += static_cast<wchar_t>(bytes[0] | bytes[1] << 8);
  return text;
}

// Returning FALSE leaves each message to the dialog manager's default handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST(SetTemplateFont, RewritesTheFontBlockAndKeepsTheItems) {
  // The offset 24 in template 101 is the 18-byte header followed by menu, class and title of one
  // word each. The remaining four are filled in by the loop below, which is why it starts at 1.
  TemplateCase templates[] = {
      {"template 101", ResourceBytes(MAKEINTRESOURCEA(5), 101), 24, true, 19},
      {"font, items", {}, 0, true, 2},
      {"no font, items", {}, 0, false, 2},
      {"font, no items", {}, 0, true, 0},
      {"no font, no items", {}, 0, false, 0},
  };
  for (size_t t = 1; t < 5; ++t)
    templates[t].bytes = SmallTemplate(templates[t].hadFont, templates[t].items, &templates[t].fontStart);

  struct Face {
    const char* name;
    char field[40];  // the host's 32 bytes, then bytes that are never part of the face
    UINT codePage;
    const wchar_t* expected;
  };
  // At most 31 bytes of the field count, and a double-byte character is kept whole or dropped.
  // After 30 letters its lead byte is number 31 and its trail byte number 32, so only the letters
  // are expected. A code page that does not exist should give an empty face, not a refusal.
  const Face faces[] = {
      {"empty", "", CP_ACP, L""},
      {"short", "Ab", CP_ACP, L"Ab"},
      {"as long as the placeholder", "ABCDEFGHIJKLMNOPQRSTUV", CP_ACP, L"ABCDEFGHIJKLMNOPQRSTUV"},
      {"31 characters", "abcdefghijklmnopqrstuvwxyz01234", CP_ACP, L"abcdefghijklmnopqrstuvwxyz01234"},
      {"32 bytes without NUL", "abcdefghijklmnopqrstuvwxyz012345X", CP_ACP, L"abcdefghijklmnopqrstuvwxyz01234"},
      {"Gothic", "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", 932,
       L"\xFF2D\xFF33\x0020\x30B4\x30B7\x30C3\x30AF"},
      {"double-byte character across byte 31", "abcdefghijklmnopqrstuvwxyz0123\x82\x6CX", 932,
       L"abcdefghijklmnopqrstuvwxyz0123"},
      {"lone lead byte at the end", "ab\x82", 932, L"ab"},
      {"code page that does not exist", "Ab", 12345, L""},
  };
  const size_t kSlack = 64, kGuard = 16;
  const WORD kPoints = 11;

  // Template 101 has the WS_CHILD style, and a child dialog cannot be created without a parent
  // window.
  HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The direction buttons in template 101 need their window class registered in this program, or
  // the dialog could not be created from it.
  RegisterDirectionButtonClass(GetModuleHandleA(nullptr), 0);
  int fitted = 0, refused = 0;
  for (const TemplateCase& t : templates) {
    ASSERT_FALSE(t.bytes.empty()) << t.name;
    // Without a font block the old end is the start, so the same arithmetic covers inserting and
    // replacing.
    const size_t oldFontEnd = t.hadFont ? FontEnd(t.bytes, t.fontStart) : t.fontStart;
    const size_t oldItems = AlignUp4(oldFontEnd);
    // The item bytes as they must turn up again after the move. A template without items ends at
    // 46 or 58, where the rounded offset would lie past the end, so an empty range is taken
    // instead.
    const std::vector<uint8_t> items(t.bytes.begin() + (t.items ? oldItems : t.bytes.size()), t.bytes.end());
    for (size_t slack : {kSlack, size_t(0)})
    for (const Face& face : faces) {
      SCOPED_TRACE(std::string(t.name) + ", " + face.name + ", room to grow " + std::to_string(slack));
      // The block is the template, then the zeroed room to grow, then guard bytes that the
      // function is not told about.
      std::vector<uint8_t> block(t.bytes);
      block.resize(t.bytes.size() + slack, 0);
      block.resize(block.size() + kGuard, 0xCC);
      // Point size word, face and its zero word: from 46, the face "Ab" ends at 54 and the items
      // go to 56.
      const size_t newFontEnd = t.fontStart + 2 + 2 * (std::wcslen(face.expected) + 1);
      const size_t newItems = AlignUp4(newFontEnd);
      // With items, the rounded offset and all of their bytes must fit; without items no padding
      // is needed after the face. With no room to grow, the small template's items may start at 60
      // at the latest: "Ab" fits, but the seven characters of the Gothic face would push them to
      // 64.
      const bool fits = (t.items ? newItems + items.size() : newFontEnd) <= t.bytes.size() + slack;
      fitted += fits;
      refused += !fits;

      int result = SetTemplateFont(block.data(), t.bytes.size(), t.bytes.size() + slack, face.field,
                                   face.codePage, kPoints);
      // Checked before the result is looked at, so that a refused call is held to the guard as
      // well.
      for (size_t i = block.size() - kGuard; i < block.size(); ++i) ASSERT_EQ(block[i], 0xCC) << "guard byte " << i;
      if (!fits) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(std::equal(t.bytes.begin(), t.bytes.end(), block.begin())) << "nothing written";
        continue;
      }
      ASSERT_EQ(result, 1);
      DWORD style, oldStyle;
      std::memcpy(&style, block.data(), 4);
      std::memcpy(&oldStyle, t.bytes.data(), 4);
      EXPECT_EQ(style, oldStyle | DS_SETFONT);
      // Between the style and the font block nothing may change, neither the item count nor menu,
      // class and title.
      EXPECT_TRUE(std::equal(t.bytes.begin() + 4, t.bytes.begin() + t.fontStart, block.begin() + 4));
      EXPECT_EQ(block[t.fontStart] | block[t.fontStart + 1] << 8, kPoints);
      EXPECT_EQ(WideAt(&block[t.fontStart + 2]), face.expected);
      if (t.items) {
        // The gap left by rounding must be cleared, as bytes of the old face or the old items
        // could still stand there.
        EXPECT_TRUE(std::all_of(block.begin() + newFontEnd, block.begin() + newItems, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(items.begin(), items.end(), block.begin() + newItems)) << "items moved intact";
      }
      // Windows itself parses the result, which would show up an item count or alignment that the
      // byte comparisons take for granted.
      HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                               reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), owner,
                                               QuietDialogProc, 0);
      ASSERT_NE(dialog, nullptr) << "the dialog manager takes the result";
      if (t.items == 2) {
        EXPECT_EQ(WindowText(GetDlgItem(dialog, 400)), "one");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, 401)), "two");
      }
      if (t.items == 19) {
        EXPECT_EQ(WindowText(GetDlgItem(dialog, 220)), "0 0 100 4 10 0");
      }
      LOGFONTW font{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
      // With an empty face the system picks a font of its own, so there is no name to compare.
      if (face.expected[0]) {
        EXPECT_STREQ(font.lfFaceName, face.expected);
      }
      DestroyWindow(dialog);
    }
  }
  UnregisterDirectionButtonClass(GetModuleHandleA(nullptr));
  DestroyWindow(owner);
  // Both counts must be above zero, or one of the two branches in the loop would have passed
  // without ever running.
  EXPECT_GT(fitted, 0);
  EXPECT_GT(refused, 0) << "the table has results that would not fit";
}

TEST(SetTemplateFont, RefusesMalformedTemplatesAndWritesNothing) {
  size_t fontStart;
  const std::vector<uint8_t> good = SmallTemplate(true, 2, &fontStart);
  struct Malformed {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each case cuts the good template at a different field. 17 bytes are one short of the header,
  // 24 end after two characters of the class, and fontStart + 6 ends after two characters of the
  // face. The last stops at 58, while its items should start at 60.
  std::vector<Malformed> cases = {
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
      {"menu ordinal cut off", {}},
      {"class without its end", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
      {"font face without its end", std::vector<uint8_t>(good.begin(), good.begin() + fontStart + 6)},
      {"items start past the end", std::vector<uint8_t>(good.begin(), good.begin() + FontEnd(good, fontStart))},
  };
  // The 20 bytes end right after the menu word. Setting that word to 0xFFFF promises an ordinal
  // for which no bytes are left.
  cases[1].bytes = std::vector<uint8_t>(good.begin(), good.begin() + 20);
  cases[1].bytes[18] = 0xFF;
  cases[1].bytes[19] = 0xFF;
  if (FontEnd(good, fontStart) % 4 == 0) cases.pop_back();  // the items would start right at the end
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block(c.bytes);
    // The capacity is 64 bytes above the size, so a refusal must come from the malformed template
    // and not from a lack of room.
    block.resize(c.bytes.size() + 64, 0xAB);
    // The comparison takes in the spare bytes too, so a write past the template's end would also
    // be noticed.
    const std::vector<uint8_t> before(block);
    EXPECT_EQ(SetTemplateFont(block.data(), c.bytes.size(), block.size(), "Face", CP_ACP, 9), 0);
    EXPECT_EQ(block, before);
  }
  std::vector<uint8_t> block(good);
  EXPECT_EQ(SetTemplateFont(nullptr, good.size(), good.size(), "Face", CP_ACP, 9), 0);
  EXPECT_EQ(SetTemplateFont(block.data(), good.size(), good.size() - 1, "Face", CP_ACP, 9), 0) << "capacity below size";
  // A null face counts as an empty one, unlike a null template, which is refused.
  EXPECT_EQ(SetTemplateFont(block.data(), good.size(), good.size() + 8, nullptr, CP_ACP, 9), 1) << "no face: empty";
}

TEST(LoadPanelTemplate, GivesTheTemplateWithThePanelsFontAndStyle) {
  // Declared outside the inner scope, because the block is examined after moduleHandle has been
  // put back.
  HGLOBAL block = nullptr;
  {
    // moduleHandle is the module's own in crazel.dll; here it names the loaded module.
    struct UseModule {
      // The member is initialised before the constructor's body runs, so it holds the old handle.
      // The destructor restores it at the end of the scope, and later tests see the value they
      // would have seen without this one.
      void* saved = moduleHandle;
      UseModule() { moduleHandle = Crazel().handle; }
      ~UseModule() { moduleHandle = saved; }
    } use;
    char face[kFaceFieldSize] = "Tahoma";
    block = LoadPanelTemplate(101, face, 10);
    EXPECT_EQ(LoadPanelTemplate(4242, face, 10), nullptr) << "no such template";
  }
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> original = ResourceBytes(MAKEINTRESOURCEA(5), 101);
  // The block is 64 bytes larger than the resource, which leaves room for a face longer than the
  // one in the template.
  EXPECT_EQ(GlobalSize(block), original.size() + 64);
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  DWORD style;
  std::memcpy(&style, bytes, 4);
  EXPECT_EQ(style, 0x54000040u | 0x00082040u);
  const bool doubleByte = GetSystemMetrics(SM_DBCSENABLED) != 0;
  // On a double-byte system the size and face passed in are both overridden: 10 points of Tahoma
  // become 9 points of the Gothic face. The size is at offset 24 and the face follows at 26.
  EXPECT_EQ(bytes[24] | bytes[25] << 8, doubleByte ? 9 : 10);
  EXPECT_EQ(WideAt(bytes + 26), doubleByte ? L"\xFF2D\xFF33\x0020\x30B4\x30B7\x30C3\x30AF" : L"Tahoma");
  GlobalUnlock(block);
  // The block belongs to the caller, which has to free it.
  GlobalFree(block);
}

// ---- Bitmaps ----

const uint32_t kStandardPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A 4-bit bitmap resource as 0xRRGGBB pixels, top row first.
struct Picture {
  // Both stay 0 when the bitmap is missing, and the callers' size assertions then end the test.
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Failures are recorded with ADD_FAILURE and EXPECT, because the ASSERT macros work only in
// functions that return nothing.
Picture ReadBitmap(int id) {
  std::vector<uint8_t> bytes = ResourceBytes(MAKEINTRESOURCEA(2), id);  // RT_BITMAP
  Picture picture;
  // The header must be followed by 16 palette entries of four bytes, so anything below 40 + 64
  // bytes cannot be read.
  if (bytes.size() < sizeof(BITMAPINFOHEADER) + 64) {
    ADD_FAILURE() << "bitmap " << id << " missing";
    return picture;
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.biSize, sizeof header);
  EXPECT_EQ(header.biBitCount, 4);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_TRUE(header.biClrUsed == 0 || header.biClrUsed == 16);
  const uint8_t* palette = bytes.data() + header.biSize;
  for (int i = 0; i < 16; ++i) {
    // Palette entries are stored as blue, green, red and an unused byte, so the order is turned
    // round for 0xRRGGBB.
    uint32_t colour = palette[4 * i + 2] << 16 | palette[4 * i + 1] << 8 | palette[4 * i];
    EXPECT_EQ(colour, kStandardPalette[i]) << "palette entry " << i;
  }
  picture.width = header.biWidth;
  picture.height = header.biHeight;
  // Rows are padded to whole groups of four bytes: 16 pixels of 4 bits take 8 bytes, 32 pixels
  // take 16.
  const size_t stride = ((picture.width * 4 + 31) / 32) * 4;
  const uint8_t* bits = palette + 64;
  // A negative height would mean rows stored top first, which the loop below does not handle, so
  // it is reported along with missing data.
  if (picture.height <= 0 || bits + stride * picture.height > bytes.data() + bytes.size()) {
    ADD_FAILURE() << "bitmap " << id << " is cut short";
    return picture;
  }
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = bits + stride * (picture.height - 1 - y);  // bottom-up
    // Each byte holds two pixels, the left one in the upper four bits: x = 5 is the lower half of
    // row[2].
    for (int x = 0; x < picture.width; ++x)
      picture.pixels.push_back(kStandardPalette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]);
  }
  // The decoding above does not show that Windows accepts the bitmap, so it is loaded once through
  // the system too.
  HBITMAP loaded = LoadBitmapA(Crazel().handle, MAKEINTRESOURCEA(id));
  EXPECT_NE(loaded, nullptr) << "the system loads bitmap " << id;
  DeleteObject(loaded);
  return picture;
}

const uint32_t kLightGrey = 0xC0C0C0;

void ExpectLightGreyCorners(const Picture& p) {
  for (int x : {0, p.width - 1})
    for (int y : {0, p.height - 1}) EXPECT_EQ(p.At(x, y), kLightGrey) << x << "," << y;
}

TEST(Bitmaps, ArrowsPointFromTheirCellTowardsTheCentre) {
  struct Arrow {
    int id, dx, dy;  // where the tip points
  };
  // The y axis points down, as in the bitmap, so 1, 1 means right and down, from the top left cell
  // to the centre.
  const Arrow arrows[] = {{210, 1, 1},  {211, 0, 1},  {212, -1, 1}, {213, 1, 0},
                          {214, -1, 0}, {215, 1, -1}, {216, 0, -1}, {217, -1, -1}};
  for (const Arrow& arrow : arrows) {
    SCOPED_TRACE(arrow.id);
    Picture p = ReadBitmap(arrow.id);
    ASSERT_EQ(p.width, 32);
    ASSERT_EQ(p.height, 32);
    ExpectLightGreyCorners(p);
    // The glyph: every pixel that is not background, all in the middle 8 x 8.
    std::vector<POINT> glyph;
    bool black = false, darkGrey = false;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint32_t colour = p.At(x, y);
        if (colour == kLightGrey) continue;
        EXPECT_TRUE(x >= 12 && x < 20 && y >= 12 && y < 20) << "pixel outside the middle at " << x << "," << y;
        EXPECT_TRUE(colour == 0x000000 || colour == 0x808080) << "outline black, fill dark grey";
        black |= colour == 0x000000;
        darkGrey |= colour == 0x808080;
        glyph.push_back({x, y});
      }
    // Besides checking the colours, this guarantees that the glyph has pixels; the code below
    // reads glyph[0] and divides by the count.
    ASSERT_TRUE(black && darkGrey);
    // The tip is a point at the far end in the direction, with an edge opposite;
    // seen from the glyph's centroid the tip lies in that direction.
    auto along = [&](const POINT& q) { return static_cast<int>(q.x * arrow.dx + q.y * arrow.dy); };
    int tipSide = along(glyph[0]), baseSide = along(glyph[0]);
    double cx = 0, cy = 0;
    for (const POINT& q : glyph) {
      tipSide = std::max(tipSide, along(q));
      baseSide = std::min(baseSide, along(q));
      cx += q.x;
      cy += q.y;
    }
    cx /= glyph.size();
    cy /= glyph.size();
    // At least one pixel reaches tipSide, so tipCount is never 0 when the tip's mean position is
    // worked out.
    int tipCount = 0, baseCount = 0;
    double tx = 0, ty = 0;
    for (const POINT& q : glyph) {
      if (along(q) == tipSide) {
        ++tipCount;
        tx += q.x;
        ty += q.y;
      }
      baseCount += along(q) == baseSide;
    }
    tx /= tipCount;
    ty /= tipCount;
    EXPECT_LE(tipCount, 2) << "the tip is a point";
    EXPECT_GE(baseCount, 6) << "an edge faces away from the tip";
    const double vx = tx - cx, vy = ty - cy;
    // The scalar product divided by both lengths is the cosine of the angle between them. The
    // eight directions are 45 degrees apart, so half of that, a cosine of about 0.924, tells each
    // from its neighbours.
    const double cosine = (vx * arrow.dx + vy * arrow.dy) / (std::hypot(vx, vy) * std::hypot(arrow.dx, arrow.dy));
    EXPECT_GT(cosine, std::cos(3.14159265 / 8)) << "centroid to tip within 22.5 degrees of the direction";
  }
}

TEST(Bitmaps, BulbIsALightBulbOnLightGrey) {
  Picture p = ReadBitmap(201);
  ASSERT_EQ(p.width, 16);
  ASSERT_EQ(p.height, 16);
  ExpectLightGreyCorners(p);
  auto has = [&](uint32_t colour) { return std::count(p.pixels.begin(), p.pixels.end(), colour) > 0; };
  EXPECT_TRUE(has(0xFFFF00) && has(0xFFFFFF)) << "yellow and white glass";
  EXPECT_TRUE(has(0x000000) && has(0x808080)) << "black outline and base with a grey band";
}

// ---- Help cursor ----

TEST(HelpCursor, IsAMonochrome32By32CursorWithItsHotSpotAtTheTail) {
  // The cursor directory names one 32 x 32 image of 1 bit (height doubled for the two masks).
  std::vector<uint8_t> group = ResourceBytes(MAKEINTRESOURCEA(12), 30000);  // RT_GROUP_CURSOR
  // A directory header of 6 bytes and one entry of 14 bytes.
  ASSERT_GE(group.size(), 6u + 14u);
  EXPECT_EQ(group[2] | group[3] << 8, 2) << "cursor type";
  EXPECT_EQ(group[4] | group[5] << 8, 1) << "one image";
  EXPECT_EQ(group[6] | group[7] << 8, 32);
  EXPECT_EQ(group[8] | group[9] << 8, 64);
  EXPECT_EQ(group[12] | group[13] << 8, 1) << "bit count";
  // The entry's last word is the id of the RT_CURSOR resource that holds the image, so the id is
  // followed and not assumed.
  const int imageId = group[18] | group[19] << 8;
  std::vector<uint8_t> image = ResourceBytes(MAKEINTRESOURCEA(1), imageId);  // RT_CURSOR
  // Hot spot 4 bytes, bitmap header 40, two palette entries 8, and two masks of 32 rows with 4
  // bytes each, 256 together.
  ASSERT_GE(image.size(), 4u + 40u + 8u + 256u);
  EXPECT_EQ(image[0] | image[1] << 8, 3) << "hot spot x";
  EXPECT_EQ(image[2] | image[3] << 8, 28) << "hot spot y";
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data() + 4, sizeof header);
  EXPECT_EQ(header.biWidth, 32);
  EXPECT_EQ(header.biHeight, 64);
  EXPECT_EQ(header.biBitCount, 1);
  // Pixel (x, y) of each mask, rows bottom-up: XOR first, then AND.
  const uint8_t* xorMask = image.data() + 4 + 40 + 8;
  const uint8_t* andMask = xorMask + 128;
  // The leftmost pixel is the highest bit of its byte. Pixel 3, 28 is in stored row 3, so it is
  // bit 4 of byte 12.
  auto bit = [](const uint8_t* mask, int x, int y) { return (mask[(31 - y) * 4 + x / 8] >> (7 - x % 8)) & 1; };
  // A 0 in both masks paints black. A 1 in the AND mask keeps what is on the screen, which the XOR
  // mask can then invert.
  EXPECT_EQ(bit(andMask, 3, 28), 0) << "the hot spot is drawn";
  EXPECT_EQ(bit(xorMask, 3, 28), 0) << "in black";
  EXPECT_EQ(bit(andMask, 0, 0), 1) << "the corner is transparent";
  EXPECT_EQ(bit(andMask, 31, 31), 1);

  HCURSOR cursor = LoadCursorA(Crazel().handle, MAKEINTRESOURCEA(30000));
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  // GetIconInfo makes new bitmaps for the caller, which is why they are deleted at the end.
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 28u);
  EXPECT_EQ(info.hbmColor, nullptr) << "monochrome";
  BITMAP mask{};
  // Without a colour bitmap the mask holds both the AND and the XOR part, one above the other,
  // hence 64 rows for a cursor of 32.
  GetObjectA(info.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(mask.bmWidth, 32);
  EXPECT_EQ(mask.bmHeight, 64);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
}

// ---- Strings ----

TEST(Strings, HelpCaptionAndTextAreTheModulesOwnByteForByte) {
  const std::string text =
      "The Crazel effect creates the impression of texturizing the image with a \n"
      "crazel, or plastered, effect by simulating cracks along the contours of \n"
      "the image. To change the lighting direction, click a direction button. \n"
      "Drag the Brightness slider to adjust the brightness of the effect. Drag \n"
      "the Crack Spacing slider to change the spacing of the cracks. Drag the \n"
      "Crack Depth slider to change the depth of the cracks.";
  char buffer[4096];
  // The length leaves out the terminating zero. A missing string gives 0, so the comparison fails
  // with an empty text.
  int length = LoadStringA(Crazel().handle, 30001, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), "Crazel");
  length = LoadStringA(Crazel().handle, 30002, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), text);
  // Guards the expected text itself: six lines joined by five line feeds.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  // Both sit in the English (US) string table block of 30001 and 30002.
  EXPECT_FALSE(ResourceBytes(MAKEINTRESOURCEA(6), 30002 / 16 + 1).empty());
}

}  // namespace
