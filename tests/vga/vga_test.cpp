// Tests of the virtual VGA model: the defaults of each mode, the BIOS colour tables, processor
// writes through the map mask, the fill service and rendering to RGB.
#include "platform/vga/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<uint8_t, 3>;

// Drives the virtual VGA through its functions and checks the memory, registers and rendered
// colours they leave. The fixture resets one state to text mode for each test; a test then
// switches to the mode it needs, which clears memory and reloads defaults, so masks, palette and
// DAC changes must come after the switch. Refused calls are checked by comparing the whole state
// byte for byte with a copy taken before. Expected colours are written as six-bit DAC values and
// widened by the helpers below. This array holds the palette registers expected in modes 3 and 18.
constexpr uint8_t kEgaRegisters[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The table is flat with three bytes to an entry, so entry 2 lies at bytes 6 to 8. The index is
// not checked and must stay below 256.
Rgb dac_entry(const uint8_t *dac, int index) {
  return {dac[index * 3], dac[index * 3 + 1], dac[index * 3 + 2]};
}

// Reads the state's own DAC as the same flat table, which works because its entries of three bytes
// lie one after another.
Rgb dac_entry(const VgaState &vga, int index) {
  return dac_entry(&vga.dac[0][0], index);
}

// Widens six bits to eight by repeating the top two bits at the bottom, so that full scale stays
// full: 42 gives 168 + 2 = 170, and 63 gives 252 + 3 = 255. A plain shift would stop at 252.
uint8_t to_8_bits(uint8_t component) {
  return static_cast<uint8_t>((component << 2) | (component >> 4));
}

Rgb shown(const Rgb &six_bit) {
  return {to_8_bits(six_bit[0]), to_8_bits(six_bit[1]), to_8_bits(six_bit[2])};
}

// Rows run from the top without padding, three bytes to a pixel: in a picture 640 wide, pixel (16,
// 1) starts at byte (640 + 16) * 3 = 1968. The width must be the one the buffer was rendered with,
// or the wrong pixel is read.
Rgb pixel_at(const std::vector<uint8_t> &rgb, int width, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// A count of 0 is true. The caller keeps the range inside the array, since no bound is checked
// here.
bool all_bytes_are(const uint8_t *bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override { vga_reset(vga.get()); }

  // Leaves something in every part of the state that a mode switch must put back.
  void disturb() {
    // The fields are set directly, not through the vga_ functions, so the planes and the linear
    // memory are both marked whatever the mode and the map mask.
    VgaState &state = *vga;
    for (int plane = 0; plane < 4; ++plane)
      state.planes[plane][12345] = 0x5A;
    state.linear[777] = 0xA5;
    state.map_mask = 2;
    state.dac_mask = 0x0F;
    // Modes 3 and 18 load 14h into this register, so 06h must be gone after a switch to either.
    state.palette_registers[6] = 0x06;
    state.dac[0x14][0] = 1;
    state.dac[100][2] = 33;
  }

  // The buffer has the same size in every mode: mode 19 is scaled up to it and text mode fills it
  // with black.
  std::vector<uint8_t> render_640x480() {
    std::vector<uint8_t> rgb(640 * 480 * 3);
    vga_render_rgb_640x480(vga.get(), rgb.data());
    return rgb;
  }

  // The state holds four planes and a linear memory of 65536 bytes each, more than 320 KB, so it
  // is kept on the heap.
  std::unique_ptr<VgaState> vga{new VgaState};
};

// --- Mode switches and their defaults ---

struct ModeCase {
  int16_t mode;
  // Rows of text, which a successful mode switch returns. A refused mode returns 0 instead.
  int16_t rows;
  // Zero in text mode, which has no pixel screen.
  uint16_t width;
  uint16_t height;
};

class VgaModeTest : public VgaTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VgaModeTest, SwitchClearsMemoryAndLoadsDefaults) {
  const ModeCase &c = GetParam();
  // Starting from mode 19 makes the case for mode 19 a switch to the mode already set, which must
  // clear and reload just like any other.
  vga_set_mode(vga.get(), 19);
  disturb();
  EXPECT_EQ(vga_set_mode(vga.get(), c.mode), c.rows);
  EXPECT_EQ(vga->mode, c.mode);
  EXPECT_EQ(vga->map_mask, 15);
  EXPECT_EQ(vga->dac_mask, 0xFF);
  for (int plane = 0; plane < 4; ++plane) {
    EXPECT_TRUE(all_bytes_are(vga->planes[plane], kVgaPlaneSize, 0)) << "plane " << plane;
  }
  EXPECT_TRUE(all_bytes_are(vga->linear, kVgaPlaneSize, 0));
  for (int i = 0; i < 16; ++i) {
    // In mode 19 register i holds i; the other two modes hold the EGA values.
    EXPECT_EQ(vga->palette_registers[i], c.mode == 19 ? i : kEgaRegisters[i]) << "register " << i;
  }
  const uint8_t *dac = vga_default_dac(c.mode);
  ASSERT_NE(dac, nullptr);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(dac_entry(*vga, i), dac_entry(dac, i)) << "entry " << i;
  // The sizes start at 1 so that the zeros expected for text mode must really be written by the
  // call.
  uint16_t width = 1;
  uint16_t height = 1;
  vga_screen_size(vga.get(), &width, &height);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Modes, VgaModeTest,
                         ::testing::Values(ModeCase{3, 25, 0, 0}, ModeCase{18, 30, 640, 480},
                                           ModeCase{19, 25, 320, 200}),
                         [](const ::testing::TestParamInfo<ModeCase> &mode_case) {
                           // The name may hold only letters, digits and underscores and must
                           // differ for each case, which the mode number ensures.
                           return "Mode" + std::to_string(mode_case.param.mode);
                         });

TEST_F(VgaTest, ResetIsTextModeWithItsDefaults) {
  EXPECT_EQ(vga->mode, 3);
  EXPECT_EQ(vga->map_mask, 15);
  EXPECT_EQ(vga->dac_mask, 0xFF);
  // Register 6 tells the EGA defaults from plain numbering, which would put 6 here.
  EXPECT_EQ(vga->palette_registers[6], 0x14);
  // The parentheses are needed because the preprocessor would take the commas inside the braces
  // for commas between macro arguments.
  EXPECT_EQ(dac_entry(*vga, 0x3F), (Rgb{63, 63, 63}));
}

TEST_F(VgaTest, UnknownModesAreRefusedAndChangeNothing) {
  vga_set_mode(vga.get(), 18);
  // Without this the state would already hold the defaults, and a refused call that reloaded them
  // would go unnoticed.
  disturb();
  const std::unique_ptr<VgaState> before(new VgaState(*vga));
  // 103h has 3 as its low byte, so it would pass for text mode if the number were cut to eight
  // bits. The negative values check the signed end of the range.
  const int16_t unknown[] = {0, 1, 2, 4, 13, 16, 17, 20, 0x103, -1, -32768};
  for (int16_t mode : unknown) {
    EXPECT_EQ(vga_set_mode(vga.get(), mode), 0) << "mode " << mode;
    // The comparison takes in the change counter, so a refused call must not count as a change
    // either.
    EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0) << "mode " << mode;
  }
  EXPECT_EQ(vga_default_dac(13), nullptr);
  EXPECT_EQ(vga_default_palette_registers(4), nullptr);
}

TEST_F(VgaTest, PaletteRegistersBeyondTheSixteenAreIgnored) {
  vga_set_mode(vga.get(), 18);
  const std::unique_ptr<VgaState> before(new VgaState(*vga));
  // Cut to four bits, these indices would land on registers 0, 1, 0 and 15, so masking the index
  // instead of refusing it would show.
  for (int index : {16, 17, 0x80, 0xFF}) {
    vga_set_palette_register(vga.get(), static_cast<uint8_t>(index), 0x2A);
  }
  EXPECT_EQ(memcmp(vga.get(), before.get(), sizeof(VgaState)), 0);
}

// --- The BIOS colour tables ---

struct DacCase {
  int index;
  Rgb colour;
};

// Bits 0 to 2 of the index add 42 to blue, green and red, and bits 3 to 5 add 21 to them in the
// same order. Entry 14h has bits 2 and 4 set, so it is red 42 and green 21; entry 3Ch has bits 2
// to 5, which makes red 42 + 21 = 63 and green and blue 21.
TEST(VgaDefaultDac, TextAndPlanarModesLoadTheEga64ColourTable) {
  const DacCase cases[] = {
      {0x00, {0, 0, 0}},    {0x01, {0, 0, 42}},   {0x02, {0, 42, 0}},   {0x04, {42, 0, 0}},
      {0x07, {42, 42, 42}}, {0x08, {0, 0, 21}},   {0x14, {42, 21, 0}},  {0x20, {21, 0, 0}},
      {0x38, {21, 21, 21}}, {0x3C, {63, 21, 21}}, {0x3E, {63, 63, 21}}, {0x3F, {63, 63, 63}},
      {0x2A, {21, 42, 21}}, {0x15, {42, 21, 42}},
  };
  const int16_t modes[] = {3, 18};
  for (int16_t mode : modes) {
    const uint8_t *dac = vga_default_dac(mode);
    ASSERT_NE(dac, nullptr);
    for (const DacCase &c : cases) {
      EXPECT_EQ(dac_entry(dac, c.index), c.colour) << "mode " << mode << " entry " << c.index;
    }
    // Six bits reach only 64 entries, and the rest of the table must be black.
    for (int i = 64; i < 256; ++i)
      EXPECT_EQ(dac_entry(dac, i), (Rgb{0, 0, 0})) << "entry " << i;
  }
}

TEST(VgaDefaultDac, Mode19LoadsTheVga256ColourTable) {
  const uint8_t *dac = vga_default_dac(19);
  ASSERT_NE(dac, nullptr);
  // Many samples sit where one part of the table meets the next: 16 and 31 are the ends of the
  // grey ramp, 32 starts the hues, 55 and 56 are the last step of one ring and the first of the
  // next, and 247 and 248 separate the last hue from the black entries.
  const DacCase cases[] = {
      {0, {0x00, 0x00, 0x00}},   {6, {0x2A, 0x15, 0x00}},   {9, {0x15, 0x15, 0x3F}},
      {15, {0x3F, 0x3F, 0x3F}},  {16, {0x00, 0x00, 0x00}},  {23, {0x18, 0x18, 0x18}},
      {31, {0x3F, 0x3F, 0x3F}},  {32, {0x00, 0x00, 0x3F}},  {36, {0x3F, 0x00, 0x3F}},
      {40, {0x3F, 0x00, 0x00}},  {44, {0x3F, 0x3F, 0x00}},  {48, {0x00, 0x3F, 0x00}},
      {52, {0x00, 0x3F, 0x3F}},  {55, {0x00, 0x10, 0x3F}},  {56, {0x1F, 0x1F, 0x3F}},
      {80, {0x2D, 0x2D, 0x3F}},  {104, {0x00, 0x00, 0x1C}}, {112, {0x1C, 0x00, 0x00}},
      {176, {0x00, 0x00, 0x10}}, {247, {0x0B, 0x0C, 0x10}}, {248, {0x00, 0x00, 0x00}},
      {255, {0x00, 0x00, 0x00}},
  };
  for (const DacCase &c : cases)
    EXPECT_EQ(dac_entry(dac, c.index), c.colour) << c.index;
}

// The first 16 entries of the 256-colour table are the colours text mode shows for its 16
// attributes, so text and 256-colour pictures agree on them.
TEST(VgaDefaultDac, Mode19FirstSixteenMatchTheTextColours) {
  const uint8_t *ega = vga_default_dac(3);
  const uint8_t *vga = vga_default_dac(19);
  const uint8_t *registers = vga_default_palette_registers(3);
  for (int i = 0; i < 16; ++i) {
    // Text colours take one step more, through the palette register: attribute 6 goes to register
    // value 14h, whose entry is (42, 21, 0), the same as entry 6 of the mode 19 table.
    EXPECT_EQ(dac_entry(vga, i), dac_entry(ega, registers[i])) << "colour " << i;
  }
}

// Entries 32-247: nine rings of 24 hues, each walking blue, magenta, red, yellow, green, cyan
// through five levels.
TEST(VgaDefaultDac, Mode19HueRingsFollowTheirLevels) {
  // One row for each ring, its five levels rising from the lowest to the highest component. The
  // rows come in threes that share a highest level, 3Fh, 1Ch and then 10h, and within each three
  // the lowest level rises, so the hues get paler.
  const uint8_t levels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
      {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
      {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
      {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
  };
  // Level numbers (0 = a ... 4 = e) of red, green, blue for each step around a ring.
  const char *const steps[24] = {"aae", "bae", "cae", "dae", "eae", "ead", "eac", "eab",
                                 "eaa", "eba", "eca", "eda", "eea", "dea", "cea", "bea",
                                 "aea", "aeb", "aec", "aed", "aee", "ade", "ace", "abe"};
  const uint8_t *dac = vga_default_dac(19);
  for (int ring = 0; ring < 9; ++ring) {
    for (int step = 0; step < 24; ++step) {
      // The first ring starts at 32, and ring 8 with step 23 gives 32 + 192 + 23 = 247. Step 4 of
      // ring 0 is "eae", so entry 36 must be (3Fh, 00h, 3Fh).
      const int index = 32 + ring * 24 + step;
      Rgb expected;
      for (int c = 0; c < 3; ++c)
        expected[c] = levels[ring][steps[step][c] - 'a'];
      EXPECT_EQ(dac_entry(dac, index), expected) << "entry " << index;
    }
  }
}

// --- Processor writes ---

TEST_F(VgaTest, PlanarWritesReachOnlyTheEnabledPlanes) {
  const uint8_t bytes[2] = {0xAA, 0x55};
  // Goes through all sixteen masks, among them 0, with which no plane may change.
  for (uint8_t mask = 0; mask < 16; ++mask) {
    // The switch clears what the last mask let through. It also sets the map mask to 15, so the
    // mask under test has to be set after it.
    vga_set_mode(vga.get(), 18);
    vga_set_map_mask(vga.get(), mask);
    vga_write(vga.get(), 1000, bytes, 2);
    for (int plane = 0; plane < 4; ++plane) {
      const bool enabled = (mask >> plane) & 1;
      EXPECT_EQ(vga->planes[plane][1000], enabled ? 0xAA : 0) << "mask " << int{mask};
      EXPECT_EQ(vga->planes[plane][1001], enabled ? 0x55 : 0) << "mask " << int{mask};
      // The bytes on both sides of the two written stay clear, so a wrong offset or length shows.
      EXPECT_EQ(vga->planes[plane][999], 0);
      EXPECT_EQ(vga->planes[plane][1002], 0);
    }
    EXPECT_TRUE(all_bytes_are(vga->linear, kVgaPlaneSize, 0));
  }
}

// The low two bits of the address choose the plane a byte belongs to. With planes 1 and 2 enabled,
// 1001h, 1002h, 1005h and 1006h are stored and the four others dropped. A dropped byte still uses
// up its source byte, so 5 lands at 1005h and does not move down to 1003h.
TEST_F(VgaTest, LinearWritesDropBytesOfDisabledChain4Planes) {
  vga_set_mode(vga.get(), 19);
  vga_set_map_mask(vga.get(), 0x6);  // planes 1 and 2
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  vga_write(vga.get(), 0x1001, bytes, 8);                   // addresses 1001h to 1008h
  const uint8_t expected[9] = {0, 1, 2, 0, 0, 5, 6, 0, 0};  // from 1000h
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(vga->linear[0x1000 + i], expected[i]) << i;
  for (int plane = 0; plane < 4; ++plane) {
    EXPECT_TRUE(all_bytes_are(vga->planes[plane], kVgaPlaneSize, 0));
  }
  // With all planes enabled the same write stores every byte, so the gaps above came from the mask
  // alone.
  vga_set_map_mask(vga.get(), 15);
  vga_write(vga.get(), 0x1001, bytes, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(vga->linear[0x1001 + i], bytes[i]);
}

TEST_F(VgaTest, BytesPastTheEndOfDisplayMemoryAreDropped) {
  std::vector<uint8_t> bytes(300, 0xEE);
  vga_set_mode(vga.get(), 18);
  // Only plane 0 is enabled, so anything found in plane 1 can have come only from running over the
  // end of plane 0.
  vga_set_map_mask(vga.get(), 1);
  // Six of the 300 bytes fit, at 65530 to 65535.
  vga_write(vga.get(), 65530, bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(all_bytes_are(vga->planes[0] + 65530, 6, 0xEE));
  EXPECT_TRUE(all_bytes_are(vga->planes[1], kVgaPlaneSize, 0));  // the next plane in memory

  vga_set_mode(vga.get(), 19);
  vga_write(vga.get(), 65535, bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(vga->linear[65535], 0xEE);
  EXPECT_EQ(vga->linear[0], 0);  // no wrap to the start
  EXPECT_EQ(vga->map_mask, 15);  // the field after the linear memory
  // Mode 19 loads 0 here, so an EEh written past the linear memory would show.
  EXPECT_EQ(vga->palette_registers[0], 0);
}

TEST_F(VgaTest, TextModeIgnoresWrites) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  vga_write(vga.get(), 0, bytes, 4);
  EXPECT_TRUE(all_bytes_are(vga->linear, 4, 0));
  for (int plane = 0; plane < 4; ++plane)
    EXPECT_TRUE(all_bytes_are(vga->planes[plane], 4, 0));
}

// --- Fill ---

TEST_F(VgaTest, PlanarFillSetsEachPlaneFromItsColourBitAndEnablesAllPlanes) {
  vga_set_mode(vga.get(), 18);
  // A mask of 1 would let the fill reach only plane 0 if the fill obeyed it. Every plane must be
  // set all the same, and the mask is left at 15.
  vga_set_map_mask(vga.get(), 1);
  vga_fill(vga.get(), 0x16);  // only the low four bits count: colour 6
  EXPECT_EQ(vga->map_mask, 15);
  // Colour 6 is 0110b, so planes 1 and 2 are filled with ones and planes 0 and 3 with zeros.
  const uint8_t expected[4] = {0x00, 0xFF, 0xFF, 0x00};
  for (int plane = 0; plane < 4; ++plane) {
    // The screen takes 80 bytes for each of 480 rows, 38400 in a plane. The memory after it must
    // keep the zeros of the mode switch.
    EXPECT_TRUE(all_bytes_are(vga->planes[plane], 38400, expected[plane])) << "plane " << plane;
    EXPECT_TRUE(all_bytes_are(vga->planes[plane] + 38400, kVgaPlaneSize - 38400, 0));
  }
  const std::vector<uint8_t> rgb = render_640x480();
  // Colour 6 passes through palette register 6, which holds 14h, to DAC entry 14h.
  const Rgb brown = shown({42, 21, 0});
  for (int y : {0, 239, 479}) {
    for (int x : {0, 7, 8, 320, 639})
      EXPECT_EQ(pixel_at(rgb, 640, x, y), brown) << x << "," << y;
  }
}

TEST_F(VgaTest, LinearFillCoversTheScreenOnly) {
  vga_set_mode(vga.get(), 19);
  vga_set_map_mask(vga.get(), 2);
  // 300 - 256 is 44, whose default entry is (63, 63, 0).
  vga_fill(vga.get(), 300);  // only the low eight bits count: colour 44
  EXPECT_EQ(vga->map_mask, 15);
  EXPECT_TRUE(all_bytes_are(vga->linear, 64000, 44));
  EXPECT_TRUE(all_bytes_are(vga->linear + 64000, kVgaPlaneSize - 64000, 0));
  // vga_render_rgb draws at the mode's own size, so the buffer is 320 x 200 here and not the fixed
  // 640 x 480.
  std::vector<uint8_t> rgb(320 * 200 * 3);
  vga_render_rgb(vga.get(), rgb.data());
  EXPECT_EQ(pixel_at(rgb, 320, 0, 0), (Rgb{255, 255, 0}));
  EXPECT_EQ(pixel_at(rgb, 320, 319, 199), (Rgb{255, 255, 0}));
}

// --- Rendering ---

TEST_F(VgaTest, PlanarPixelsTakeBitSevenAsLeftmostAndPlanePAsBitP) {
  vga_set_mode(vga.get(), 18);
  const uint8_t leftmost = 0x80;
  const uint8_t rightmost = 0x01;
  vga_set_map_mask(vga.get(), 0x1);
  // Each row takes 80 bytes, so byte 80 + 2 is the third of row 1 and holds pixels 16 to 23.
  vga_write(vga.get(), 80 + 2, &leftmost, 1);  // pixel (16, 1) gets bit 0
  vga_set_map_mask(vga.get(), 0x8);
  vga_write(vga.get(), 80 + 2, &rightmost, 1);  // pixel (23, 1) gets bit 3
  vga_set_map_mask(vga.get(), 0x6);
  vga_write(vga.get(), 80 + 2, &rightmost, 1);  // and bits 1, 2: value 14
  // The result is a DAC index, taken after the palette register, not the raw value of the pixel.
  // Value 1 still gives 1, because register 1 holds 01h.
  EXPECT_EQ(vga_pixel_index(vga.get(), 16, 1), 0x01);
  EXPECT_EQ(vga_pixel_index(vga.get(), 17, 1), 0x00);
  EXPECT_EQ(vga_pixel_index(vga.get(), 23, 1), 0x3E);  // palette register 14
  EXPECT_EQ(vga_pixel_index(vga.get(), 16, 0), 0x00);
  EXPECT_EQ(vga_pixel_index(vga.get(), 640, 1), 0x00);  // outside the screen

  std::vector<uint8_t> rgb(640 * 480 * 3);
  vga_render_rgb(vga.get(), rgb.data());
  EXPECT_EQ(pixel_at(rgb, 640, 16, 1), shown({0, 0, 42}));
  EXPECT_EQ(pixel_at(rgb, 640, 23, 1), shown({63, 63, 21}));
  EXPECT_EQ(pixel_at(rgb, 640, 22, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(render_640x480(), rgb);  // mode 18 is already 640 x 480
}

TEST_F(VgaTest, PlanarColourGoesThroughPaletteRegisterAndDacMask) {
  vga_set_mode(vga.get(), 18);
  vga_fill(vga.get(), 5);
  vga_set_palette_register(vga.get(), 5, 0x6A);  // six bits kept: 2Ah
  // Both entries are prepared in advance: the same pixel reaches 2Ah while the DAC mask is FFh and
  // 0Ah once the mask is 0Fh, so changing the mask alone must change the colour shown.
  vga_set_dac_entry(vga.get(), 0x2A, 1, 2, 3);
  vga_set_dac_entry(vga.get(), 0x0A, 40, 50, 60);
  EXPECT_EQ(vga_pixel_index(vga.get(), 100, 100), 0x2A);
  EXPECT_EQ(pixel_at(render_640x480(), 640, 100, 100), (Rgb{4, 8, 12}));
  vga_set_dac_mask(vga.get(), 0x0F);
  EXPECT_EQ(vga_pixel_index(vga.get(), 100, 100), 0x0A);
  EXPECT_EQ(pixel_at(render_640x480(), 640, 100, 100), shown({40, 50, 60}));
}

TEST_F(VgaTest, LinearColourGoesThroughDacMaskOnly) {
  vga_set_mode(vga.get(), 19);
  // If the register were used, a pixel of value 3 would come out as entry 9.
  vga_set_palette_register(vga.get(), 3, 9);  // palette registers play no part in mode 19
  const uint8_t pixel = 0xF3;
  // Mode 19 keeps one byte for each pixel, so offset 5 * 320 + 7 = 1607 is pixel (7, 5).
  vga_write(vga.get(), 5 * 320 + 7, &pixel, 1);
  vga_set_dac_entry(vga.get(), 0xF3, 10, 20, 30);
  EXPECT_EQ(vga_pixel_index(vga.get(), 7, 5), 0xF3);
  std::vector<uint8_t> rgb(320 * 200 * 3);
  vga_render_rgb(vga.get(), rgb.data());
  EXPECT_EQ(pixel_at(rgb, 320, 7, 5), shown({10, 20, 30}));
  vga_set_dac_mask(vga.get(), 0x0F);
  EXPECT_EQ(vga_pixel_index(vga.get(), 7, 5), 0x03);
  vga_render_rgb(vga.get(), rgb.data());
  // F3h under the mask 0Fh is 3, and entry 3 still has its default cyan because only F3h was
  // changed.
  EXPECT_EQ(pixel_at(rgb, 320, 7, 5), shown({0x00, 0x2A, 0x2A}));
}

TEST_F(VgaTest, SixBitComponentsScaleToTheFullEightBitRange) {
  vga_set_mode(vga.get(), 19);
  // The eight-bit values are written out instead of computed by to_8_bits, so they also check the
  // rule that helper uses: 16 gives 64 + 1 = 65 and 62 gives 248 + 3 = 251. FFh is kept as 3Fh and
  // so gives 255.
  const struct {
    uint8_t six_bit;
    uint8_t eight_bit;
  } cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {42, 170}, {62, 251}, {63, 255}, {0xFF, 255}};
  for (const auto &c : cases) {
    vga_set_dac_entry(vga.get(), 0, c.six_bit, c.six_bit, c.six_bit);  // the DAC keeps six bits
    std::vector<uint8_t> rgb(320 * 200 * 3);
    vga_render_rgb(vga.get(), rgb.data());
    EXPECT_EQ(pixel_at(rgb, 320, 0, 0), (Rgb{c.eight_bit, c.eight_bit, c.eight_bit}))
        << int{c.six_bit};
  }
}

// Mode 19 at 4:3: window pixel (x, y) shows source pixel (x / 2, y * 200 / 480).
TEST_F(VgaTest, Mode19IsShownAtFourToThree) {
  vga_set_mode(vga.get(), 19);
  for (int i = 0; i < 256; ++i) {
    // Red takes the low six bits and green the top two, so each index has a colour of its own: 200
    // becomes (8, 3, 0). A pixel's colour then tells which byte of memory it was read from.
    vga_set_dac_entry(vga.get(), static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63),
                      static_cast<uint8_t>(i >> 6), 0);  // all distinct
  }
  std::vector<uint8_t> row_numbers(320);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      row_numbers[x] = static_cast<uint8_t>(y);
    // The last row starts at 199 * 320 = 63680, which still fits in sixteen bits.
    vga_write(vga.get(), static_cast<uint16_t>(y * 320), row_numbers.data(), 320);
  }
  auto colour_of = [](int i) { return shown({static_cast<uint8_t>(i & 63), uint8_t(i >> 6), 0}); };
  std::vector<uint8_t> rgb = render_640x480();
  // Pairs of window row and source row, with the division rounded down: 242 * 200 / 480 is 100.8
  // and shows row 100, while 243 gives 101.25 and shows row 101. Rounding to the nearest row would
  // fail at 242.
  const int rows[][2] = {{0, 0},     {1, 0},     {2, 0},     {3, 1},     {5, 2},
                         {7, 2},     {8, 3},     {239, 99},  {240, 100}, {242, 100},
                         {243, 101}, {477, 198}, {478, 199}, {479, 199}};
  for (const auto &r : rows) {
    for (int x : {0, 639})
      EXPECT_EQ(pixel_at(rgb, 640, x, r[0]), colour_of(r[1])) << "row " << r[0];
  }

  // A byte cannot number 320 columns, so columns from 256 on hold x - 200: column 319 holds 119.
  // Neighbouring columns still differ, so a picture shifted by one column shows.
  std::vector<uint8_t> column_numbers(320);
  for (int x = 0; x < 320; ++x)
    column_numbers[x] = static_cast<uint8_t>(x < 256 ? x : x - 200);
  for (int y = 0; y < 200; ++y) {
    vga_write(vga.get(), static_cast<uint16_t>(y * 320), column_numbers.data(), 320);
  }
  rgb = render_640x480();
  // Each source column covers two window columns, so 638 and 639 both show column 319.
  const int columns[][2] = {{0, 0},     {1, 0},     {2, 1},     {3, 1},
                            {255, 127}, {510, 255}, {638, 319}, {639, 319}};
  for (const auto &c : columns) {
    EXPECT_EQ(pixel_at(rgb, 640, c[0], 479), colour_of(column_numbers[c[1]])) << "column " << c[0];
  }
}

TEST_F(VgaTest, TextModeShowsNoPicture) {
  // The memory is set directly because vga_write does nothing in text mode. Even with data there,
  // no pixel may be read from it.
  vga->linear[0] = 7;
  vga->planes[0][0] = 0xFF;
  EXPECT_EQ(vga_pixel_index(vga.get(), 0, 0), 0);
  // The buffer starts at 11h, so the black has to be written by the render and cannot be left
  // over.
  std::vector<uint8_t> rgb(640 * 480 * 3, 0x11);
  vga_render_rgb_640x480(vga.get(), rgb.data());
  EXPECT_TRUE(all_bytes_are(rgb.data(), rgb.size(), 0));
}

// The rows of 32-bit pixels that the host's display frame is made of show what the RGB render
// shows, in both graphics modes with changed palette registers, DAC entries and DAC mask, and
// black in text mode.
TEST_F(VgaTest, RowsOfXrgbPixelsShowWhatTheRgbRenderShows) {
  struct Case {
    const char *name;
    int16_t mode;
    uint8_t dac_mask;
  } cases[] = {{"mode 18", 18, 0xFF},
               {"mode 18, DAC mask 0Fh", 18, 0x0F},
               {"mode 19", 19, 0xFF},
               {"mode 19, DAC mask 3Ch", 19, 0x3C},
               {"text mode", 3, 0xFF}};
  for (const Case &c : cases) {
    vga_set_mode(vga.get(), c.mode);
    // Fills all of memory, with a different pattern in each plane, so that planes taken in the
    // wrong order or rows read from the wrong offset give other pixels.
    for (uint32_t i = 0; i < kVgaPlaneSize; ++i) {
      for (int plane = 0; plane < 4; ++plane)
        vga->planes[plane][i] = static_cast<uint8_t>(i * (plane + 3) + i / 97);
      vga->linear[i] = static_cast<uint8_t>(i * 13 + i / 320);
    }
    // Pixel value 3 in mode 18 now leads to entry 2Dh, which the next line changes too, so both
    // the register and the entry have to be followed. The mode switch at the top of the loop puts
    // all of this back for the next case.
    vga_set_palette_register(vga.get(), 3, 0x2D);
    vga_set_dac_entry(vga.get(), 0x2D, 63, 1, 40);
    vga_set_dac_entry(vga.get(), 200, 7, 50, 21);
    vga_set_dac_mask(vga.get(), c.dac_mask);
    std::vector<uint8_t> rgb = render_640x480();
    VgaColours colours;
    // The colours are worked out once for all rows, so this comes after the last change to the
    // registers, the DAC entries and the mask. Rows drawn with colours taken earlier would not
    // match the RGB picture.
    vga_colours_xrgb(vga.get(), &colours);
    // The starting value matches no expected pixel, since its top byte is not 0, so a pixel the
    // row render leaves out is noticed.
    std::vector<uint32_t> row(640, 0x12345678);
    for (uint16_t y = 0; y < 480; ++y) {
      vga_render_row_xrgb(vga.get(), &colours, y, row.data());
      for (int x = 0; x < 640; ++x) {
        Rgb expected = pixel_at(rgb, 640, x, y);
        // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the unused top byte
        // must be 0.
        uint32_t xrgb = (uint32_t{expected[0]} << 16) | (uint32_t{expected[1]} << 8) | expected[2];
        ASSERT_EQ(row[static_cast<size_t>(x)], xrgb) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(VgaTest, EveryChangeIsCounted) {
  const uint8_t byte = 1;
  const struct {
    const char *name;
    // Lambdas that capture nothing convert to plain function pointers, so the state and the byte
    // to write are passed in as arguments.
    void (*change)(VgaState *, const uint8_t *);
  } changes[] = {
      {"mode", [](VgaState *v, const uint8_t *) { vga_set_mode(v, 19); }},
      {"fill", [](VgaState *v, const uint8_t *) { vga_fill(v, 3); }},
      {"map mask", [](VgaState *v, const uint8_t *) { vga_set_map_mask(v, 3); }},
      {"palette register", [](VgaState *v, const uint8_t *) { vga_set_palette_register(v, 1, 2); }},
      {"dac mask", [](VgaState *v, const uint8_t *) { vga_set_dac_mask(v, 0x7F); }},
      {"dac entry", [](VgaState *v, const uint8_t *) { vga_set_dac_entry(v, 9, 1, 2, 3); }},
      {"write", [](VgaState *v, const uint8_t *b) { vga_write(v, 0, b, 1); }},
  };
  // The order matters: the first change leaves text mode, in which the final write would be
  // ignored, and the map mask of 3 keeps plane 0 enabled for the write to address 0.
  for (const auto &c : changes) {
    const uint32_t before = vga->changes;
    c.change(vga.get(), &byte);
    EXPECT_NE(vga->changes, before) << c.name;
  }
  const uint32_t before = vga->changes;
  // Mode 4 is refused, so nothing changes and nothing is counted.
  vga_set_mode(vga.get(), 4);
  EXPECT_EQ(vga->changes, before);
}

TEST(VgaPpm, WritesABinaryPpm) {
  const std::string path = ::testing::TempDir() + "vga_test.ppm";
  const uint8_t rgb[6] = {1, 2, 3, 250, 251, 252};
  ASSERT_EQ(vga_write_ppm(path.c_str(), rgb, 2, 1), 1);
  std::FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Larger than the file expected, so surplus bytes would be read as well and make the comparison
  // fail.
  char contents[64] = {};
  const size_t size = std::fread(contents, 1, sizeof contents, file);
  std::fclose(file);
  std::remove(path.c_str());
  // The length of 17 is 11 bytes of header and two pixels of three bytes. The pixels follow the
  // header's last line break directly.
  EXPECT_EQ(std::string(contents, size), std::string("P6\n2 1\n255\n\x01\x02\x03\xFA\xFB\xFC", 17));
  // The folder does not exist, so the file cannot be opened and the result is 0.
  EXPECT_EQ(vga_write_ppm((::testing::TempDir() + "no-such-dir/x.ppm").c_str(), rgb, 2, 1), 0);
}

}  // namespace
