// Makes the shipped example pictures: a 2-colour 640 x 480 picture (one plane), a 16-colour 640 x
// 480 picture (four planes, palette in the header) and a 256-colour 320 x 200 picture (palette
// block at the end), each showing the word STARTPIC on a gradient. Usage: make_examples DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/pcx_writer.h"

namespace {

// 5 x 7 glyphs of the letters the pictures use.
const char *glyph(char letter) {
  // Each glyph is 35 characters, seven rows of five from the top down, with '#' for a set pixel.
  // The blank default has the same length, so draw_word can index an unknown letter like the
  // others.
  switch (letter) {
    case 'S':
      return ".#####....#.....###.....#....#####.";
    case 'T':
      return "#####..#....#....#....#....#....#..";
    case 'A':
      return ".###.#...##...#######...##...##...#";
    case 'R':
      return "####.#...##...#####.#.#..#..#.#...#";
    case 'P':
      return "####.#...##...#####.#....#....#....";
    case 'I':
      return ".###...#....#....#....#....#...###.";
    case 'C':
      return ".###.#...##....#....#....#...#.###.";
    default:
      return "...................................";
  }
}

using Canvas = std::vector<std::vector<uint8_t>>;

// Letters advance by 6 * scale pixels, five glyph columns and one blank; each '#' becomes a scale
// x scale block, and the other pixels keep what the canvas already holds.
void draw_word(Canvas &canvas, const char *word, int left, int top, int scale, uint8_t colour) {
  for (int n = 0; word[n] != '\0'; ++n) {
    const char *g = glyph(word[n]);
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < 5; ++gx) {
        if (g[gy * 5 + gx] != '#') continue;
        for (int y = 0; y < scale; ++y) {
          for (int x = 0; x < scale; ++x) {
            int px = left + n * 6 * scale + gx * scale + x;
            int py = top + gy * scale + y;
            // Pixels outside the canvas are dropped. The row test comes first, so canvas[0] is
            // read only when a row exists.
            if (py >= 0 && py < static_cast<int>(canvas.size()) && px >= 0 &&
                px < static_cast<int>(canvas[0].size())) {
              canvas[py][px] = colour;
            }
          }
        }
      }
    }
  }
}

// Each row holds one index. Multiplying before dividing spreads count bands over the height: with
// 13 over 480 rows, row 36 still gives first + 0 and row 37 gives first + 1.
Canvas gradient_canvas(int width, int height, int first, int count) {
  Canvas canvas(height, std::vector<uint8_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      canvas[y][x] = static_cast<uint8_t>(first + y * count / height);
  }
  return canvas;
}

// Centres the word; the - 1 leaves out the blank column after the last letter. At scale 10 on 640
// x 480 it is 470 wide and starts at (85, 205), its shadow at (90, 210). The shadow goes first so
// that the face covers it.
void decorate(Canvas &canvas, int scale, uint8_t shadow, uint8_t face) {
  int width = static_cast<int>(canvas[0].size());
  int height = static_cast<int>(canvas.size());
  int word_width = (8 * 6 - 1) * scale;
  int left = (width - word_width) / 2;
  int top = (height - 7 * scale) / 2;
  draw_word(canvas, "STARTPIC", left + scale / 2, top + scale / 2, scale, shadow);
  draw_word(canvas, "STARTPIC", left, top, scale, face);
}

bool save(const std::string &path, const std::string &bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands before ok so that the file is closed even after a short write; it can also
  // report a failure of buffered output.
  return std::fclose(out) == 0 && ok;
}

std::string sixteen_colour_picture() {
  const int width = 640, height = 480;
  Canvas canvas = gradient_canvas(width, height, 1, 13);  // indexes 1 to 13, top to bottom
  decorate(canvas, 10, 14, 15);
  pcx::Picture p;
  p.bits_per_pixel = 1;
  p.planes = 4;
  p.xmax = width - 1;
  p.ymax = height - 1;
  p.bytes_per_line = width / 8;
  // 1..13: deep blue to teal; 14: shadow; 15: white.
  for (int i = 0; i < 16; ++i) {
    // Entries 14 and 15 repeat 13 here and are overwritten below. The largest component is 80 + 13
    // * 12 = 236, which fits a byte.
    int t = i <= 13 ? i : 13;
    p.colormap[3 * i] = static_cast<uint8_t>(8 + t * 4);
    p.colormap[3 * i + 1] = static_cast<uint8_t>(16 + t * 12);
    p.colormap[3 * i + 2] = static_cast<uint8_t>(80 + t * 12);
  }
  p.colormap[0] = p.colormap[1] = p.colormap[2] = 0;
  // Offsets 42 and 45 are 3 * 14 and 3 * 15, the shadow and face indexes given to decorate.
  p.colormap[42] = 10, p.colormap[43] = 20, p.colormap[44] = 40;
  p.colormap[45] = p.colormap[46] = p.colormap[47] = 255;
  for (int y = 0; y < height; ++y) {
    // A line holds its four planes one after another, 80 bytes each, leftmost pixel in the top
    // bit. Index 5 at x = 10 sets 0x20 in bytes 1 (plane 0) and 161 (plane 2).
    std::vector<uint8_t> line(p.bytes_per_line * 4, 0);
    for (int x = 0; x < width; ++x) {
      for (int plane = 0; plane < 4; ++plane) {
        if ((canvas[y][x] >> plane) & 1) {
          line[plane * p.bytes_per_line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    p.lines.push_back(line);
  }
  return pcx::write(p);
}

std::string two_colour_picture() {
  const int width = 640, height = 480;
  Canvas canvas(height, std::vector<uint8_t>(width, 0));
  for (int y = 0; y < height; ++y) {  // a frame two pixels wide
    for (int x = 0; x < width; ++x) {
      if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) canvas[y][x] = 1;
    }
  }
  // The same centring as decorate at scale 10, but without a shadow.
  draw_word(canvas, "STARTPIC", (width - 47 * 10) / 2, (height - 70) / 2, 10, 1);
  pcx::Picture p;
  p.bits_per_pixel = 1;
  p.planes = 1;
  p.xmax = width - 1;
  p.ymax = height - 1;
  p.bytes_per_line = width / 8;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> line(p.bytes_per_line, 0);
    for (int x = 0; x < width; ++x) {
      if (canvas[y][x]) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    p.lines.push_back(line);
  }
  return pcx::write(p);
}

std::string two_fifty_six_colour_picture() {
  const int width = 320, height = 200;
  Canvas canvas = gradient_canvas(width, height, 0, 200);  // one palette entry a row
  decorate(canvas, 5, 254, 255);
  pcx::Picture p;
  p.bits_per_pixel = 8;
  p.planes = 1;
  p.xmax = width - 1;
  p.ymax = height - 1;
  p.bytes_per_line = width;
  // At 8 bits a pixel in one plane, a canvas row already is the line's bytes.
  for (int y = 0; y < height; ++y)
    p.lines.push_back(canvas[y]);
  p.palette_block = true;
  // Dividing by 199 makes the last row's entry land exactly on the end colour, 255, 140, 20.
  for (int i = 0; i < 200; ++i) {  // dusk: violet at the top to amber at the bottom
    p.palette[3 * i] = static_cast<uint8_t>(40 + i * 215 / 199);
    p.palette[3 * i + 1] = static_cast<uint8_t>(10 + i * 130 / 199);
    p.palette[3 * i + 2] = static_cast<uint8_t>(120 - i * 100 / 199);
  }
  // Entries 254 and 255 lie beyond the gradient's 0 to 199, so the word's colours don't disturb
  // it.
  const uint8_t shadow[3] = {30, 10, 40}, face[3] = {255, 255, 240};
  for (int c = 0; c < 3; ++c) {
    p.palette[3 * 254 + c] = shadow[c];
    p.palette[3 * 255 + c] = face[c];
  }
  return pcx::write(p);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  // The first failure ends the chain: later pictures are not made, and files already written stay.
  // The directory must exist, as fopen doesn't create it.
  if (!save(dir + "/startpic-2.pcx", two_colour_picture()) ||
      !save(dir + "/startpic-16.pcx", sixteen_colour_picture()) ||
      !save(dir + "/startpic-256.pcx", two_fifty_six_colour_picture())) {
    std::perror("make_examples");
    return 1;
  }
  return 0;
}
