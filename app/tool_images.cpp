/*
 * Builds the tool-bar image list from pictures kept as sixteen rows of sixteen letters each, plus
 * a small table of letter-to-colour inks for each picture. AddToolImages walks kPictures in order,
 * paints each letter as one pixel with the colour InkOf finds for it, and adds the bitmap with
 * kGround as its mask colour. Any letter without an ink, such as '.', falls to kGround and so
 * comes out transparent. The list's indices therefore follow kPictures' order.
 */
#include "app/tool_images.h"

namespace {

// A picture's colours by the letters its rows use; '.' is the ground.
struct Ink {
  // Each letter should appear once per picture, because InkOf returns the first entry that
  // matches.
  char letter;
  TColor color;
};

struct Picture {
  // Every row must hold at least 16 letters, because AddToolImages reads columns 0 to 15 of rows 0
  // to 15.
  const char* rows[16];
  // Entries that are not written are zero-filled, so their letter is 0; the help picture uses 25
  // of the 26 slots.
  Ink inks[26];  // up to the first of letter 0
};

// The ground the pictures are laid on and that the list makes transparent.
constexpr TColor kGround = clFuchsia;

// In the order new, open, save, preview, print, help: a page with a yellow
// spark; a folder; a diskette; a page under a magnifier; a printer; a
// question mark on a navy disc (its anti-aliased shades kept).
const Picture kPictures[] = {
    // new
    {{
         "................",
         "...########.....",
         "...#wwwwww##....",
         "...#wwwwww#w#...",
         "...#wwwwww####..",
         "...#wwwwwwwww#..",
         "...#wwwwwwwww#..",
         "...#wwwwwwwww#..",
         "...#wwwwwwwwwy..",
         "...#wwwwwwwwyyyy",
         "...#wwwwwwwwwy..",
         "...#wwwwwwwwwy..",
         "...#wwwwwwwww#..",
         "...#wwwwwwwww#..",
         "...###########..",
         "................",
     },
     {{'#', clBlack}, {'y', clYellow}, {'w', clWhite}}},
    // open
    {{
         "................",
         "................",
         "................",
         "................",
         ".############...",
         ".#oooooooooo#...",
         ".#oooooooooo#...",
         ".#o#############",
         ".##lllllllllll#.",
         ".##lllllllllll#.",
         ".##lllllllllll#.",
         ".#lllllllllll#..",
         ".#lllllllllll#..",
         ".############...",
         "................",
         "................",
     },
     {{'#', clBlack}, {'o', RGB(230, 200, 90)}, {'l', RGB(250, 225, 120)}}},
    // save
    {{
         "................",
         ".##############.",
         ".#nn########nn#.",
         ".#nn#wwwwww#nn#.",
         ".#nn#wwwwww#nn#.",
         ".#nn#wwwwww#nn#.",
         ".#nn#wwwwww#nn#.",
         ".#nn########nn#.",
         ".#nnnnnnnnnnnn#.",
         ".#nnnnnnnnnnnn#.",
         ".#nnn######nnn#.",
         ".#nnn#ssss#nnn#.",
         ".#nnn#ssss#nnn#.",
         ".#nnn#ssss#nnn#.",
         ".##############.",
         "................",
     },
     {{'#', clBlack}, {'n', clNavy}, {'s', clSilver}, {'w', clWhite}}},
    // preview
    {{
         "................",
         ".########.......",
         ".#wwwwww##......",
         ".#wwwwww#w#.....",
         ".#wwwwww####....",
         ".#wwwwww####....",
         ".#wwwww#bbb#....",
         ".#wwww#bbbbb#...",
         ".#wwww#bbbbb#...",
         ".#wwww#bbbbb#...",
         ".#wwwww#bbb##...",
         ".#wwwwww######..",
         ".#wwwwwwwww####.",
         ".#wwwwwwwww#.###",
         ".###########..##",
         "................",
     },
     {{'#', clBlack}, {'b', RGB(200, 230, 255)}, {'w', clWhite}}},
    // print
    {{
         "................",
         "....########....",
         "....#wwwwww#....",
         "....#wwwwww#....",
         "....#wwwwww#....",
         "....#wwwwww#....",
         ".##############.",
         ".#ssssssssssss#.",
         ".#ssssssssssgs#.",
         ".#ssssssssssss#.",
         ".#ss########ss#.",
         ".####wwwwww####.",
         "....#wwwwww#....",
         "....#wwwwww#....",
         "....########....",
         "................",
     },
     {{'#', clBlack}, {'g', clLime}, {'s', clSilver}, {'w', clWhite}}},
    // help
    {{
         "................",
         ".....######.....",
         "...##nnnnnn##...",
         "..#nnnABCDEnn#..",
         "..#nnFGHIJKLn#..",
         ".#nnnnnnnMNOnn#.",
         ".#nnnnnPQRSnnn#.",
         ".#nnnnnTNUnnnn#.",
         ".#nnnnnnnnnnnn#.",
         ".#nnnnnVWnnnnn#.",
         ".#nnnnnVWnnnnn#.",
         "..#nnnnnnnnnn#..",
         "..#nnnnnnnnnn#..",
         "...##nnnnnn##...",
         ".....######.....",
         "................",
     },
     {{'#', clBlack}, {'n', clNavy}, {'L', RGB(3, 3, 129)}, {'O', RGB(5, 5, 130)}, {'P', RGB(7, 7, 131)},
      {'I', RGB(11, 11, 133)}, {'U', RGB(29, 29, 142)}, {'E', RGB(69, 69, 162)}, {'S', RGB(71, 71, 163)},
      {'F', RGB(80, 80, 168)}, {'H', RGB(90, 90, 173)}, {'T', RGB(117, 117, 186)}, {'A', RGB(123, 123, 189)},
      {'M', RGB(159, 159, 207)}, {'Q', RGB(162, 162, 209)}, {'V', RGB(164, 164, 210)},
      {'J', RGB(171, 171, 213)}, {'D', RGB(208, 208, 232)}, {'B', RGB(225, 225, 240)},
      {'W', RGB(232, 232, 244)}, {'R', RGB(235, 235, 245)}, {'K', RGB(240, 240, 248)},
      {'N', RGB(242, 242, 249)}, {'C', RGB(247, 247, 251)}, {'G', RGB(252, 252, 254)}}},
};

// Searches the inks in order and skips the zero-filled slots. For example, 'y' in the new picture
// gives clYellow, while '.' matches nothing and gives kGround.
TColor InkOf(const Picture& picture, char letter) {
  for (const Ink& ink : picture.inks)
    if (ink.letter != 0 && ink.letter == letter) return ink.color;
  return kGround;
}

}  // namespace

// Each call appends six more images; calling it twice on one list would give twelve.
void AddToolImages(TImageList& images) {
  for (const Picture& picture : kPictures) {
    TBitmap bitmap;
    bitmap.SetSize(16, 16);
    TCanvas& canvas = bitmap.Canvas();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) canvas.SetPixel(x, y, InkOf(picture, picture.rows[y][x]));
    // Pixels of exactly kGround become the transparent part, so no ink may use that colour without
    // also turning transparent.
    images.AddMasked(bitmap, kGround);
  }
}
