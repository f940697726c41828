// Files written and read by an independent tool, ImageMagick: the loader must
// agree with its decode of every form it writes, and what the saver writes
// must open in it with the same pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/init.h"
#include "tests/support/capture.h"
#include "tests/support/surfaces.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

using zan_test::Error;
using zan_test::ReadFile;
using zan_test::Row;

// Must agree with the 33x5 source image, as the crop takes full height and the file checks expect
// this value.
constexpr int kHeight = 5;
// Odd widths make rows end off a four-byte boundary: at 24 bits the rows hold 3, 9, 27 and 99
// bytes and need 1, 3, 1 and 1 bytes of padding. At one bit, 9 and 33 pixels spill one bit into a
// new byte. None may exceed the source's 33 columns.
constexpr int kWidths[] = {1, 3, 9, 33};

Uint32 Le16(const std::string& b, std::size_t at) {
  // Each char is made a Uint8 first, since a signed char such as 0xF8 would otherwise widen to a
  // negative number and set all the higher bits. The caller must have checked that the string is
  // long enough.
  return static_cast<Uint8>(b[at]) | (static_cast<Uint32>(static_cast<Uint8>(b[at + 1])) << 8);
}
Uint32 Le32(const std::string& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The header fields that say what a file really holds.
struct Header {
  Uint32 header_size = 0;
  Sint32 width = 0;
  Sint32 height = 0;
  Uint32 bits = 0;
  // Stays 0 for the 12-byte header, which has no such field.
  Uint32 compression = 0;
};

// Returns false for a file too short to hold the fields read, or without the BM mark. The info
// header follows the 14-byte file header, and its first field, its own size, decides the layout of
// the rest.
bool ReadHeader(const std::string& file, Header* h) {
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return false;
  h->header_size = Le32(file, 14);
  // This old form stores width and height in 16 bits each, so its depth sits at 24 and 26 bytes
  // are enough.
  if (h->header_size == 12) {
    h->width = static_cast<Sint32>(Le16(file, 18));
    h->height = static_cast<Sint32>(Le16(file, 20));
    h->bits = Le16(file, 24);
    return true;
  }
  // 14 bytes of file header and 40 of info header. Longer headers begin with the same 40 bytes, so
  // they are read the same way.
  if (file.size() < 54) return false;
  h->width = static_cast<Sint32>(Le32(file, 18));
  h->height = static_cast<Sint32>(Le32(file, 22));
  h->bits = Le16(file, 28);
  h->compression = Le32(file, 30);
  return true;
}

// Gives the command, its status and its error output in one text, so a failed test shows what was
// run.
std::string Describe(const std::vector<std::string>& argv, const zan_test::RunResult& r) {
  std::ostringstream text;
  for (const std::string& a : argv) text << a << ' ';
  text << "\nstatus " << r.status << "\nstderr: " << r.err;
  return text.str();
}

// ImageMagick is a declared test dependency, so its absence is a failure.
// Only the absolute paths are trusted: an unrelated `convert` may come first
// on PATH.
struct Tools {
  std::string convert;
  std::string identify;
  std::string problem;  // empty when both are usable

  // Runs the tool and gives its output, or records why it failed.
  bool Run(const std::string& tool, const std::vector<std::string>& args, std::string* out,
           std::string* why) const {
    // A tool ended by a signal counts as failed, like one with a non-zero exit code. `out` may be
    // null when the output is not wanted, but `why` must point to a string; it is left alone on
    // success.
    const zan_test::RunResult r = zan_test::Run(tool, args);
    if (r.exited() && r.exit_code() == 0) {
      if (out != nullptr) *out = r.out;
      return true;
    }
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    *why = Describe(argv, r);
    return false;
  }
};

// Tries the path from the environment first and then the fixed one, and returns the first that can
// be executed. An empty variable counts as unset. On failure it returns an empty path and appends
// to `problem`, so missing tools are all reported together.
std::string FindTool(const char* variable, const char* fallback, std::string* problem) {
  std::vector<std::string> tried;
  const char* set = std::getenv(variable);
  if (set != nullptr && set[0] != '\0') tried.emplace_back(set);
  tried.emplace_back(fallback);
  for (const std::string& path : tried) {
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  std::string names;
  for (const std::string& path : tried) names += " " + path;
  *problem += std::string("ImageMagick not found (set ") + variable + " to its full path; tried" + names +
              "); scripts/bootstrap installs it\n";
  return "";
}

Tools FindTools() {
  Tools t;
  t.convert = FindTool("ZAN_IMAGEMAGICK_CONVERT", "/usr/bin/convert", &t.problem);
  t.identify = FindTool("ZAN_IMAGEMAGICK_IDENTIFY", "/usr/bin/identify", &t.problem);
  // An empty path cannot be run, so the version check waits until both tools are found.
  if (!t.problem.empty()) return t;
  for (const std::string* tool : {&t.convert, &t.identify}) {
    std::string out;
    std::string why;
    if (!t.Run(*tool, {"-version"}, &out, &why)) {
      t.problem += *tool + " -version failed: " + why + "\n";
    } else if (out.find("ImageMagick") == std::string::npos) {
      // A program that runs but does not name itself ImageMagick is turned down, since its decode
      // would be no valid reference.
      t.problem += *tool + " is not ImageMagick: " + out + "\n";
    }
  }
  return t;
}

// A pattern with every channel varying independently along both axes, so a
// swapped channel, a mirrored row or a shifted column all change the result.
std::vector<std::string> SourceImage() {
  // The expressions work in the range 0 to 1, hence the division by 255. Pixel (1, 0) is red 53,
  // green 29 + 7 = 36 and blue 71 + 100 = 171. The closing +channel lifts the limit to one
  // channel, so later options act on the whole image.
  return {"-size",
          "33x5",
          "xc:black",
          "-channel",
          "R",
          "-fx",
          "((i*53+j*17)%256)/255",
          "-channel",
          "G",
          "-fx",
          "((i*29+j*101+7)%256)/255",
          "-channel",
          "B",
          "-fx",
          "((i*71+j*43+100)%256)/255",
          "+channel"};
}

// One file ImageMagick writes: the output form, the depth it must have, and
// the options that get it there. `before_crop` runs on the whole 33-column
// source, so a narrow image can keep a palette of more than 16 colours.
struct DecodeCase {
  std::string name;
  std::string form;  // BMP2 (12-byte header), BMP3 (40), BMP (124)
  Uint32 header_size;
  int bits;
  Uint32 compression;
  int width;
  std::vector<std::string> before_crop;
  std::vector<std::string> after_crop;
  Uint32 r_mask = 0, g_mask = 0, b_mask = 0;  // the channel fields of a 16-bit file
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// Called twice, once to write the files and once to name the test cases. Both calls must give the
// same list, because a test finds its file by the case's name. Each width adds 4 cases for each of
// 3 forms and 5 special ones, so there are 17 * 4 = 68.
std::vector<DecodeCase> DecodeCases() {
  struct Form {
    const char* form;
    Uint32 header_size;
  };
  const Form forms[] = {{"BMP3", 40}, {"BMP2", 12}, {"BMP", 124}};
  // Gives alpha a pattern of its own, so that alpha read in place of a colour channel would show.
  // Pixel (1, 0) gets 13.
  const std::vector<std::string> alpha = {"-alpha",  "set", "-channel", "A", "-fx", "((i*13+j*61)%256)/255",
                                          "+channel"};
  std::vector<DecodeCase> cases;
  for (int w : kWidths) {
    const std::string width = "Width" + std::to_string(w);
    for (const Form& f : forms) {
      const std::string stem = std::string(f.form) + "_";
      cases.push_back(
          {stem + "OneBit" + width, f.form, f.header_size, 1, 0, w, {}, {"-dither", "None", "-colors", "2"}});
      // Even the narrowest crop needs this depth: its five pixels have red 0, 17, 34, 51 and 68,
      // more colours than one bit can hold.
      cases.push_back({stem + "FourBit" + width,
                       f.form,
                       f.header_size,
                       4,
                       0,
                       w,
                       {},
                       {"-dither", "None", "-colors", "16"}});
      // The reduction runs on all 33 * 5 = 165 pixels. A crop of width 1 has five pixels, and a
      // palette built from those alone would fit in 4 bits.
      cases.push_back({stem + "EightBit" + width,
                       f.form,
                       f.header_size,
                       8,
                       0,
                       w,
                       {"-dither", "None", "-colors", "256"},
                       {}});
      cases.push_back(
          {stem + "TwentyFourBit" + width, f.form, f.header_size, 24, 0, w, {}, {"-type", "TrueColor"}});
    }
    // A 40-byte header holds 32 bits only on request; the 12-byte one never.
    std::vector<std::string> bmp3_alpha = alpha;
    bmp3_alpha.insert(bmp3_alpha.end(), {"-define", "bmp3:alpha=true"});
    cases.push_back({"BMP3_ThirtyTwoBit" + width, "BMP3", 40, 32, 0, w, {}, bmp3_alpha});
    // Here the file is expected to carry channel masks, so compression is 3 and not the 0 of the
    // 40-byte form above.
    cases.push_back({"BMP_ThirtyTwoBitBitFields" + width, "BMP", 124, 32, 3, w, {}, alpha});
    // A 40-byte header at 16 bits is left out: ImageMagick marks it as having
    // channel masks and then writes none, and cannot read such a file itself.
    cases.push_back({"BMP_RGB565" + width,
                     "BMP",
                     124,
                     16,
                     3,
                     w,
                     {},
                     {"-define", "bmp:subtype=RGB565"},
                     0xF800,
                     0x07E0,
                     0x001F});
    cases.push_back({"BMP_RGB555" + width,
                     "BMP",
                     124,
                     16,
                     3,
                     w,
                     {},
                     {"-define", "bmp:subtype=RGB555"},
                     0x7C00,
                     0x03E0,
                     0x001F});
    // The 12-byte header has no room for masks or a compression field, so 0 is expected and the
    // loader has to assume 5-5-5 by itself.
    cases.push_back({"BMP2_RGB555" + width,
                     "BMP2",
                     12,
                     16,
                     0,
                     w,
                     {},
                     {"-define", "bmp:subtype=RGB555"},
                     0x7C00,
                     0x03E0,
                     0x001F});
  }
  return cases;
}

// What `identify -verbose` says about one file.
struct Verbose {
  std::string format;  // first word only
  std::string klass;
  std::string geometry;
  // Stays 0 when the listing has no such field, as for images without a palette.
  int colormap_entries = 0;
};

// Splits a multi-image `identify -verbose` listing; only the top-level
// fields (indented by exactly two spaces) are kept.
std::map<std::string, Verbose> ParseVerbose(const std::string& text) {
  std::map<std::string, Verbose> out;
  std::istringstream in(text);
  std::string line;
  std::string file;
  Verbose current;
  // Matches the key at the very start of the line, with its two spaces. A nested line with deeper
  // indentation has more spaces where the key should be, so it is passed over.
  auto field = [&](const char* key, std::string* value) {
    const std::string prefix = std::string("  ") + key + ": ";
    if (line.rfind(prefix, 0) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
  };
  // Stores the image read so far under its file name and starts an empty record. The first call
  // comes before any image and stores nothing, because no name has been read yet.
  auto flush = [&] {
    if (!file.empty()) out[file] = current;
    file.clear();
    current = Verbose{};
  };
  while (std::getline(in, line)) {
    std::string value;
    if (line == "Image:") {
      flush();
    } else if (field("Filename", &value)) {
      file = value;
    } else if (field("Format", &value)) {
      // The value goes on with a description after the short name; the part before the first space
      // is kept for comparing with the form.
      current.format = value.substr(0, value.find(' '));
    } else if (field("Class", &value)) {
      current.klass = value;
    } else if (field("Geometry", &value)) {
      current.geometry = value;
    } else if (field("Colormap entries", &value)) {
      current.colormap_entries = std::atoi(value.c_str());
    }
  }
  // No further "Image:" line follows the last image, so it has to be stored here.
  flush();
  return out;
}

// The temporary directory, the tools, and the files ImageMagick writes for the
// decode cases, made together because each ImageMagick start costs more than
// all the small images it handles in one go.
class Workspace : public ::testing::Environment {
 public:
  void SetUp() override {
    tools_ = FindTools();
    // The problem is kept rather than reported here; the fixture's SetUp then fails each test with
    // this text.
    if (!tools_.problem.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zan-bmp-files-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      tools_.problem = "cannot make a directory from " + pattern + ": " + std::strerror(errno);
      return;
    }
    // Set only once the directory exists, so TearDown cannot remove anything when SetUp stopped
    // early.
    dir_ = pattern;
    MakeDecodeFiles();
  }

  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  const Tools& tools() const { return tools_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& generation_problem() const { return generation_problem_; }
  // Looks up by the same path string that was passed to identify. Null means that the listing did
  // not include the file.
  const Verbose* Info(const std::string& path) const {
    auto it = verbose_.find(path);
    return it == verbose_.end() ? nullptr : &it->second;
  }

 private:
  // Builds three command lines from the list of cases and runs them in order: write all BMP files,
  // decode them to raw RGB, and list what they hold. The source image is made once and cloned for
  // every case.
  void MakeDecodeFiles() {
    // Keeps settings made inside one pair of parentheses, such as a bmp define, from reaching the
    // cases after it.
    std::vector<std::string> write{"-respect-parentheses"};
    const std::vector<std::string> source = SourceImage();
    write.insert(write.end(), source.begin(), source.end());
    std::vector<std::string> files;
    std::vector<std::string> decode;
    for (const DecodeCase& c : DecodeCases()) {
      const std::string bmp = Path(c.name + ".bmp");
      files.push_back(bmp);
      // Clones the last image, which is the source as long as each group deletes its own result
      // before closing. Without the +delete below, the next case would start from the previous
      // case's reduced image.
      write.insert(write.end(), {"(", "+clone"});
      write.insert(write.end(), c.before_crop.begin(), c.before_crop.end());
      // The crop keeps the left columns at full height. +repage drops the memory of the larger
      // canvas, so the listing shows the crop's own size, such as 9x5+0+0.
      write.insert(write.end(),
                   {"-crop", std::to_string(c.width) + "x" + std::to_string(kHeight) + "+0+0", "+repage"});
      write.insert(write.end(), c.after_crop.begin(), c.after_crop.end());
      // Our loader reads no run-length data, which ImageMagick would otherwise
      // choose for 8 bits.
      write.insert(write.end(), {"-compress", "None", "-write", c.form + ":" + bmp, "+delete", ")"});
      decode.insert(decode.end(), {"(", bmp, "-depth", "8", "-write", "rgb:" + Path(c.name + ".rgb"), ")"});
    }
    // The command line needs an output at its end. The files are already written inside the
    // groups, so what remains is thrown away.
    write.push_back("null:");
    decode.push_back("null:");
    std::string why;
    std::string listing;
    std::vector<std::string> identify{"-verbose"};
    identify.insert(identify.end(), files.begin(), files.end());
    // The order matters, as the second and third commands read what the first one wrote. A failure
    // stops the chain and is kept for the tests that depend on these files; the tests that make
    // their own files do not look at it.
    if (!tools_.Run(tools_.convert, write, nullptr, &why) ||
        !tools_.Run(tools_.convert, decode, nullptr, &why) ||
        !tools_.Run(tools_.identify, identify, &listing, &why)) {
      generation_problem_ = why;
      return;
    }
    verbose_ = ParseVerbose(listing);
  }

  Tools tools_;
  std::string dir_;
  std::string generation_problem_;
  std::map<std::string, Verbose> verbose_;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer must not be freed.
Workspace* const workspace = static_cast<Workspace*>(::testing::AddGlobalTestEnvironment(new Workspace));

class BmpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp skips the test body, so the bodies may rely on working tools and
    // an existing directory.
    ASSERT_TRUE(workspace->tools().problem.empty()) << workspace->tools().problem;
    allocated_at_start_ = surfaces_allocated;
  }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }

  Sint32 allocated_at_start_ = 0;
};

Uint32 PixelAt(ZAN_Surface* s, int x, int y) {
  // Must start at 0, since a pixel of one to three bytes fills only part of it. The bytes land in
  // the low end, which assumes a little-endian host. Copying also avoids a misaligned read for
  // three-byte pixels.
  Uint32 v = 0;
  std::memcpy(&v, Row(s, y) + x * s->format->bytes_per_pixel, s->format->bytes_per_pixel);
  return v;
}

// Each pixel's colour in the surface against 3 bytes per pixel, top row
// first; lists the first few differences.
::testing::AssertionResult SameColours(ZAN_Surface* s, const std::string& rgb) {
  int wrong = 0;
  std::ostringstream text;
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) {
      Uint8 got[3];
      // Goes through the surface's format, so one comparison serves palette indices and packed
      // channels alike.
      ZAN_GetRGB(PixelAt(s, x, y), s->format, &got[0], &got[1], &got[2]);
      const auto* want = reinterpret_cast<const Uint8*>(rgb.data()) + 3 * (y * s->width + x);
      // The counter rises on every difference, while the text lists the first five. The callers
      // have checked the size of `rgb`, so the offset stays inside it.
      if (std::memcmp(got, want, 3) != 0 && ++wrong <= 5) {
        text << " (" << x << "," << y << ") want " << int{want[0]} << "," << int{want[1]} << ","
             << int{want[2]} << " got " << int{got[0]} << "," << int{got[1]} << "," << int{got[2]} << ";";
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << text.str();
}

// 16-bit pixels field by field: channels widen by shifting alone, so only
// ImageMagick's top bits of each channel are comparable.
::testing::AssertionResult SameFields(ZAN_Surface* s, const std::string& rgb, const Uint32 (&masks)[3]) {
  int wrong = 0;
  std::ostringstream text;
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) {
      const Uint32 pixel = PixelAt(s, x, y);
      for (int c = 0; c < 3; ++c) {
        // Needs a mask that is not zero and has its bits side by side. Green 0x07E0 gives shift 5
        // and width 6, so a decoded byte of 132 is compared as 132 >> 2 = 33.
        const int shift = __builtin_ctz(masks[c]);
        const int width = __builtin_popcount(masks[c]);
        const Uint32 got = (pixel & masks[c]) >> shift;
        const Uint32 want = static_cast<Uint8>(rgb[3 * (y * s->width + x) + c]) >> (8 - width);
        if (got != want && ++wrong <= 5) {
          text << " (" << x << "," << y << ") channel " << c << " want " << want << " got " << got << ";";
        }
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " fields differ:" << text.str();
}

class BmpFromImageMagickTest : public BmpFilesTest, public ::testing::WithParamInterface<DecodeCase> {};

// Checks the file first, then the loaded surface. The first part reads the header directly and
// through identify, so a change in what ImageMagick writes is not mistaken for a loader fault.
TEST_P(BmpFromImageMagickTest, LoadsWhatImageMagickDecodes) {
  const DecodeCase& c = GetParam();
  ASSERT_TRUE(workspace->generation_problem().empty()) << workspace->generation_problem();
  const std::string bmp = workspace->Path(c.name + ".bmp");
  const std::string file = ReadFile(bmp);

  // The file must be of the form and depth meant, or the comparison would
  // test something else.
  Header h;
  ASSERT_TRUE(ReadHeader(file, &h)) << bmp;
  ASSERT_EQ(h.header_size, c.header_size);
  ASSERT_EQ(h.bits, static_cast<Uint32>(c.bits));
  ASSERT_EQ(h.compression, c.compression);
  ASSERT_EQ(h.width, c.width);
  ASSERT_EQ(h.height, kHeight);
  const Verbose* info = workspace->Info(bmp);
  ASSERT_NE(info, nullptr) << "identify -verbose did not list " << bmp;
  EXPECT_EQ(info->format, c.form);
  EXPECT_EQ(info->geometry, std::to_string(c.width) + "x" + std::to_string(kHeight) + "+0+0");
  const bool indexed = c.bits <= 8;
  EXPECT_EQ(info->klass, indexed ? "PseudoClass" : "DirectClass");
  if (indexed) {
    // The file is expected to carry a full colour table, 2, 16 or 256 entries, even if the image
    // uses fewer colours.
    EXPECT_EQ(info->colormap_entries, 1 << c.bits);
  }

  const std::string rgb = ReadFile(workspace->Path(c.name + ".rgb"));
  // Raw RGB has no header, so the size follows from the dimensions alone. This must hold before
  // the pixels are compared, as the comparison indexes without a check.
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * c.width * kHeight));

  ZAN_Surface* s = ZAN_LoadBMP_RW(ZAN_RWFromFile(bmp.c_str(), "rb"), 1);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->width, c.width);
  EXPECT_EQ(s->height, kHeight);
  // Files of 1 and 4 bits are widened to one byte per pixel on loading; other depths keep theirs.
  EXPECT_EQ(s->format->bits_per_pixel, indexed ? 8 : c.bits);
  EXPECT_EQ(s->format->palette != nullptr, indexed);
  if (c.bits == 16) {
    EXPECT_EQ(s->format->r_mask, c.r_mask);
    EXPECT_EQ(s->format->g_mask, c.g_mask);
    EXPECT_EQ(s->format->b_mask, c.b_mask);
    EXPECT_TRUE(SameFields(s, rgb, {c.r_mask, c.g_mask, c.b_mask}));
  } else {
    EXPECT_TRUE(SameColours(s, rgb));
  }
  ZAN_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, BmpFromImageMagickTest, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

// An uncompressed 16- or 32-bit file with `gap` zero bytes between its header
// and its pixels, where the loader looks for masks: a form ImageMagick reads
// but does not write, so the file is built here.
std::string GappedFile(Uint32 header_size, int bits, int width, int height, Uint32 gap) {
  std::string f;
  // Appends the low bytes of `v`, lowest first, as the format stores its numbers.
  auto put = [&f](Uint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Rounds the row up to a multiple of four bytes. Nine pixels of 16 bits take 18 bytes and become
  // 20, while nine of 32 bits take 36 and need no padding.
  const Uint32 row = (static_cast<Uint32>(width) * bits / 8 + 3) / 4 * 4;
  const Uint32 offset = 14 + header_size + gap;
  f = "BM";
  put(offset + row * height, 4);
  put(0, 4);
  put(offset, 4);
  put(header_size, 4);
  put(static_cast<Uint32>(width), 4);
  put(static_cast<Uint32>(height), 4);
  put(1, 2);
  put(bits, 2);
  // The fields written so far end at byte 30, where compression begins. Zero there says that no
  // masks apply, and a loader that took the zero bytes at offset 54 for masks would lose every
  // channel.
  f.resize(offset, '\0');  // compression 0, the other fields and the gap zero
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps by design and spreads the values, so neighbouring pixels differ
      // in all channels.
      const Uint32 v = static_cast<Uint32>(x * 2654435761u + y * 40503u) >> 7;
      // Clears the bits that hold no colour: the top bit of a 5-5-5 pixel and the top byte of a
      // 32-bit one.
      put(bits == 16 ? v & 0x7FFF : v & 0xFFFFFF, bits / 8);
    }
    f.resize(f.size() + row - width * bits / 8, '\0');
  }
  return f;
}

class BmpGapTest : public BmpFilesTest, public ::testing::WithParamInterface<std::tuple<Uint32, int>> {};

TEST_P(BmpGapTest, LoadsAsImageMagickDecodesIt) {
  const auto [header_size, bits] = GetParam();
  const std::string name = "gap_" + std::to_string(header_size) + "_" + std::to_string(bits);
  const std::string bmp = workspace->Path(name + ".bmp");
  const std::string rgb = workspace->Path(name + ".rgb");
  constexpr int kWidth = 9;
  {
    // The inner block closes the stream at its end, so that all bytes are on disk before
    // ImageMagick opens the file.
    std::ofstream out(bmp, std::ios::binary);
    out << GappedFile(header_size, bits, kWidth, kHeight, 12);
    ASSERT_TRUE(out.good()) << bmp;
  }
  const Tools& tools = workspace->tools();
  std::string why;
  ASSERT_TRUE(tools.Run(tools.convert, {bmp, "-depth", "8", "rgb:" + rgb}, nullptr, &why)) << why;
  const std::string decoded = ReadFile(rgb);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(3 * kWidth * kHeight));

  ZAN_Surface* s = ZAN_LoadBMP_RW(ZAN_RWFromFile(bmp.c_str(), "rb"), 1);
  ASSERT_NE(s, nullptr) << Error();
  if (bits == 16) {
    // The fields the surface says it has must hold ImageMagick's channels.
    EXPECT_TRUE(SameFields(s, decoded, {s->format->r_mask, s->format->g_mask, s->format->b_mask}));
  } else {
    EXPECT_TRUE(SameColours(s, decoded));
  }
  ZAN_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, BmpGapTest,
                         ::testing::Combine(::testing::Values(40u, 108u, 124u), ::testing::Values(16, 32)),
                         [](const auto& info) {
                           return "Header" + std::to_string(std::get<0>(info.param)) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Bits";
                         });

// A surface the saver writes, and the depth the file must then have.
struct SaveCase {
  std::string name;
  int depth;
  Uint32 r_mask, g_mask, b_mask;
  int width;
  // Differs from `depth` for 32-bit surfaces, which are expected to be saved with 24 bits.
  Uint32 file_bits;
  friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }
};

// The swapped rows hold red in the low byte, the reverse of the order in a 24-bit file, so the
// saver has to rearrange the channels and cannot just copy the rows.
std::vector<SaveCase> SaveCases() {
  std::vector<SaveCase> cases;
  for (int w : kWidths) {
    const std::string width = "Width" + std::to_string(w);
    cases.push_back({"EightBitPalette" + width, 8, 0, 0, 0, w, 8});
    cases.push_back({"TwentyFourBit" + width, 24, 0xFF0000, 0x00FF00, 0x0000FF, w, 24});
    cases.push_back({"TwentyFourBitSwapped" + width, 24, 0x0000FF, 0x00FF00, 0xFF0000, w, 24});
    cases.push_back({"ThirtyTwoBit" + width, 32, 0xFF0000, 0x00FF00, 0x0000FF, w, 24});
    cases.push_back({"ThirtyTwoBitSwapped" + width, 32, 0x0000FF, 0x00FF00, 0xFF0000, w, 24});
  }
  return cases;
}

class BmpToImageMagickTest : public BmpFilesTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(BmpToImageMagickTest, OpensWithTheSamePixels) {
  const SaveCase& c = GetParam();
  ZAN_Surface* s = zan_test::Create(c.width, kHeight, c.depth, c.r_mask, c.g_mask, c.b_mask);
  ASSERT_NE(s, nullptr) << Error();
  if (c.depth == 8) {
    for (int i = 0; i < 256; ++i) {
      // The casts wrap modulo 256. The factors 7 and 89 are odd, so each channel takes 256
      // different values and a wrong index or a swapped channel shows.
      s->format->palette->colors[i] = ZAN_Color{static_cast<Uint8>(i * 7 + 3), static_cast<Uint8>(255 - i),
                                                static_cast<Uint8>(i * 89 + 40), 0};
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // Eight-bit pixels are palette indices. The others get the colour pattern of SourceImage,
      // with the cast doing the modulo: at (5, 0) red is 265, stored as 9.
      const Uint32 v = c.depth == 8 ? static_cast<Uint32>((x * 37 + y * 11) % 256)
                                    : ZAN_MapRGB(s->format, static_cast<Uint8>(x * 53 + y * 17),
                                                 static_cast<Uint8>(x * 29 + y * 101 + 7),
                                                 static_cast<Uint8>(x * 71 + y * 43 + 100));
      std::memcpy(Row(s, y) + x * s->format->bytes_per_pixel, &v, s->format->bytes_per_pixel);
    }
  }
  const std::string bmp = workspace->Path("saved_" + c.name + ".bmp");
  const std::string rgb = workspace->Path("saved_" + c.name + ".rgb");
  ASSERT_EQ(ZAN_SaveBMP_RW(s, ZAN_RWFromFile(bmp.c_str(), "wb"), 1), 0) << Error();

  Header h;
  ASSERT_TRUE(ReadHeader(ReadFile(bmp), &h)) << bmp;
  EXPECT_EQ(h.bits, c.file_bits);

  const Tools& tools = workspace->tools();
  std::string out;
  std::string why;
  // Prints width, height and bits per channel, so a nine-pixel image gives "9 5 8" whatever the
  // depth of the file.
  ASSERT_TRUE(tools.Run(tools.identify, {"-format", "%w %h %z", bmp}, &out, &why)) << why;
  EXPECT_EQ(out, std::to_string(c.width) + " " + std::to_string(kHeight) + " 8");
  ASSERT_TRUE(tools.Run(tools.convert, {bmp, "-depth", "8", "rgb:" + rgb}, nullptr, &why)) << why;
  const std::string decoded = ReadFile(rgb);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(3 * c.width * kHeight));
  // Compares with the surface that was saved, not with a reloaded one, so a mistake shared by the
  // saver and the loader cannot hide.
  EXPECT_TRUE(SameColours(s, decoded));
  ZAN_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, BmpToImageMagickTest, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
