// The stream writer is checked against two decoders that share nothing with it: liblzma's
// LZMA-alone decoder, which also reports how many bytes it consumed, and the lzma_alone program,
// which takes the lc + lp above 4 that liblzma refuses. Every stream must decode to exactly the
// writer's model of the output, and its input count must match what the decoder read.
#include "stream_writer.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lzmatest::kHeaderSize;
using lzmatest::kUnknownDecodedSize;
using lzmatest::StreamHeader;
using lzmatest::StreamWriter;
using Bytes = std::vector<uint8_t>;

// ---- Symbol scripts ----

struct Symbol {
  enum class Kind { kLiteral, kLiteralVsMatch, kMatch, kRep, kShortRep, kEndMarker };
  Kind kind;
  uint32_t a = 0;  // literal byte, xor mask against the match byte, distance or rep index
  uint32_t b = 0;  // length
};
using Script = std::vector<Symbol>;

Symbol lit(uint8_t byte) { return {Symbol::Kind::kLiteral, byte}; }
// A literal given relative to the byte at rep0, so that a test can choose where the two differ.
Symbol lit_vs_match(uint8_t xor_mask) { return {Symbol::Kind::kLiteralVsMatch, xor_mask}; }
Symbol match(uint32_t distance, uint32_t length) {
  return {Symbol::Kind::kMatch, distance, length};
}
Symbol rep(unsigned index, uint32_t length) { return {Symbol::Kind::kRep, index, length}; }
Symbol short_rep() { return {Symbol::Kind::kShortRep}; }
Symbol end_marker() { return {Symbol::Kind::kEndMarker}; }

Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Script text(std::string_view s) {
  Script script;
  for (char c : s) script.push_back(lit(static_cast<uint8_t>(c)));
  return script;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Script random_literals(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Script script;
  for (size_t i = 0; i < count; ++i) script.push_back(lit(static_cast<uint8_t>(rng())));
  return script;
}

void play_symbol(StreamWriter& w, const Symbol& s) {
  switch (s.kind) {
    case Symbol::Kind::kLiteral: w.literal(static_cast<uint8_t>(s.a)); break;
    case Symbol::Kind::kLiteralVsMatch:
      w.literal(static_cast<uint8_t>(w.match_byte() ^ s.a));
      break;
    case Symbol::Kind::kMatch: w.match(s.a, s.b); break;
    case Symbol::Kind::kRep: w.rep(s.a, s.b); break;
    case Symbol::Kind::kShortRep: w.short_rep(); break;
    case Symbol::Kind::kEndMarker: w.end_marker(); break;
  }
}

void play(StreamWriter& w, const Script& script) {
  for (const Symbol& s : script) play_symbol(w, s);
}

bool has_end_marker(const Script& script) {
  return std::any_of(script.begin(), script.end(), [](const Symbol& s) {
    return s.kind == Symbol::Kind::kEndMarker || (s.kind == Symbol::Kind::kMatch && s.a == 0);
  });
}

// Smallest and largest distance (from 1) that a distance slot codes.
uint32_t slot_first_distance(unsigned slot) {
  return slot < 4 ? slot + 1 : ((2u | (slot & 1)) << ((slot >> 1) - 1)) + 1;
}
uint32_t slot_last_distance(unsigned slot) {
  return slot < 4 ? slot + 1 : slot_first_distance(slot) + (1u << ((slot >> 1) - 1)) - 1;
}

// Output length a script produces (an end marker adds nothing).
size_t output_length(const Script& script) {
  size_t n = 0;
  for (const Symbol& s : script) {
    if (s.kind == Symbol::Kind::kMatch && s.a == 0) continue;  // the end marker's code
    if (s.kind == Symbol::Kind::kMatch || s.kind == Symbol::Kind::kRep)
      n += s.b;
    else if (s.kind != Symbol::Kind::kEndMarker)
      ++n;
  }
  return n;
}

// Grows the output to at least `size` bytes with long matches of varying distance and a random
// literal after each, so that no stretch repeats with a fixed period: a wrongly decoded distance
// then copies different bytes.
Script grown_output(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Script script = random_literals(64, seed);
  size_t n = 64;
  while (n < size) {
    const auto distance = static_cast<uint32_t>(1 + rng() % std::min<size_t>(n, 5000));
    script.push_back(match(distance, 273));
    script.push_back(lit(static_cast<uint8_t>(rng())));
    n += 274;
  }
  return script;
}

// One match at each end of every slot from `first` to `last`, with lengths cycling through the
// four length states that select the slot coder; a literal between them keeps the output varied.
Script slot_sweep(unsigned first, unsigned last) {
  Script script;
  for (unsigned slot = first; slot <= last; ++slot) {
    for (uint32_t distance : {slot_first_distance(slot), slot_last_distance(slot)}) {
      script.push_back(match(distance, 2 + slot % 4));
      script.push_back(lit(static_cast<uint8_t>(slot * 37 + distance)));
    }
  }
  return script;
}

// ---- Decoders ----

struct Decoded {
  lzma_ret ret;
  Bytes out;
  uint64_t data_read;  // compressed bytes consumed, header excluded
};

Decoded liblzma_decode(const Bytes& stream) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_alone_decoder(&strm, UINT64_MAX);
  if (ret != LZMA_OK) return {ret, {}, 0};
  Bytes out(4096);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  while ((ret = lzma_code(&strm, LZMA_FINISH)) == LZMA_OK) {
    if (strm.avail_out == 0) {
      out.resize(out.size() * 2);
      strm.next_out = out.data() + strm.total_out;
      strm.avail_out = out.size() - strm.total_out;
    }
  }
  out.resize(strm.total_out);
  Decoded d{ret, std::move(out), strm.total_in >= kHeaderSize ? strm.total_in - kHeaderSize : 0};
  lzma_end(&strm);
  return d;
}

bool lzma_alone_available() { return std::string_view(LZMA_ALONE_EXECUTABLE) != ""; }

// The decoded bytes, or nothing when lzma_alone reports an error.
std::optional<Bytes> lzma_alone_decode(const Bytes& stream) {
  // Named per process: ctest runs the cases as parallel processes sharing one temporary directory.
  static int counter = 0;
  const std::string base = ::testing::TempDir() + "stream_writer_test." +
                           std::to_string(::getpid()) + "." + std::to_string(++counter);
  const std::string in = base + ".lzma", out = base + ".out";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(stream.data()),
            static_cast<std::streamsize>(stream.size()));
  }
  const std::string command =
      std::string(LZMA_ALONE_EXECUTABLE) + " d " + in + " " + out + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::optional<Bytes> result;
  if (status == 0) {
    std::ifstream f(out, std::ios::binary);
    result = Bytes(std::istreambuf_iterator<char>(f), {});
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

// Compares without printing megabytes: reports the sizes and the first differing offset.
::testing::AssertionResult same_bytes(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at " << (diff.first - got.begin());
}

Bytes cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// A dictionary large enough for every distance in the output: liblzma refuses a match that
// reaches further back than the header's dictionary size.
uint32_t dict_size_for(const Bytes& output) {
  return static_cast<uint32_t>(std::bit_ceil(std::max<size_t>(output.size(), 4096)));
}

// ---- Header ----

TEST(StreamHeaderTest, PropsByteCombinesTheThreeCounts) {
  struct Case {
    unsigned lc, lp, pb;
    uint8_t props;
  };
  const Case cases[] = {
      {0, 0, 0, 0x00}, {8, 0, 0, 8},    {0, 1, 0, 9},    {8, 4, 0, 44},
      {0, 0, 1, 45},   {3, 0, 2, 0x5D}, {1, 2, 2, 0x6D}, {8, 4, 4, 224},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lzmatest::props_byte(c.lc, c.lp, c.pb), c.props)
        << c.lc << "/" << c.lp << "/" << c.pb;
  }
}

TEST(StreamHeaderTest, FieldsAreWrittenLittleEndianAsGiven) {
  struct Case {
    StreamHeader header;
    Bytes bytes;
  };
  const Case cases[] = {
      {{0x6D, 8'388'608, 19'856'034},
       {0x6D, 0x00, 0x00, 0x80, 0x00, 0xA2, 0xFA, 0x2E, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {{0x5D, 0, kUnknownDecodedSize},
       {0x5D, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Out-of-range properties and a high size half are written unchanged.
      {{0xE1, 0xFFFF'FFFF, 0x0000'0001'012E'FAA2},
       {0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xA2, 0xFA, 0x2E, 0x01, 0x01, 0x00, 0x00, 0x00}},
      {{0x00, 0x0403'0201, 0x0C0B'0A09'0807'0605},
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lzmatest::encode_header(c.header), c.bytes);
    const Bytes data{0x00, 0x11, 0x22};
    Bytes stream = c.bytes;
    stream.insert(stream.end(), data.begin(), data.end());
    EXPECT_EQ(lzmatest::make_stream(c.header, data), stream);
  }
}

// ---- Round trips ----

struct RoundTripCase {
  const char* name;
  unsigned lc, lp, pb;
  Script script;
  std::optional<Bytes> expected;  // when the output is known independently of the model
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Each kind of symbol after each kind (literal, match, long and short repeat), for the lc/lp/pb
// corners.
Script mixed_script() {
  const Script matches = {match(1, 3),  lit(1),      match(40, 18),     lit_vs_match(0x00),
                          match(17, 2), match(5, 9), lit_vs_match(0x80)};
  const Script repeats = {rep(0, 4),   lit_vs_match(0x01), short_rep(), lit(0x42),  short_rep(),
                          short_rep(), rep(1, 10),         rep(2, 17),  rep(3, 273)};
  const Script after_matches = {lit(0xFF),   match(100, 273), rep(1, 5), match(30, 3),
                                short_rep(), match(9, 4),     lit(0),    match(64, 30)};
  const Script after_literals = {rep(0, 2), short_rep(), match(200, 5), lit_vs_match(0x10)};
  return random_literals(80, 7) + matches + repeats + after_matches + random_literals(40, 8) +
         after_literals;
}

std::vector<RoundTripCase> round_trip_cases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"literals_only", 3, 0, 2, text("Hello, loader!"), bytes_of("Hello, loader!")});
  cases.push_back({"literal_then_match_distance1_length5", 3, 0, 2, Script{lit('A'), match(1, 5)},
                   Bytes(6, 'A')});
  cases.push_back(
      {"overlapping_match", 3, 0, 2, text("ab") + Script{match(2, 7)}, bytes_of("ababababa")});
  // Incompressible bytes: a long stream in which carries run through pending 0xFF bytes.
  cases.push_back({"random_literals_1MiB", 0, 0, 0, random_literals(1u << 20, 6), std::nullopt});
  cases.push_back({"distance_slots_0_to_21", 3, 0, 2, random_literals(5000, 1) + slot_sweep(0, 21),
                   std::nullopt});
  {
    Script large = grown_output((1u << 24) + 1000, 2) + slot_sweep(22, 47);
    cases.push_back({"distance_slots_22_to_47_align_bits", 1, 2, 2, large, std::nullopt});
  }
  // rep0..rep3 end up as 30, 20, 10, 3; each long repeat moves its distance to the front.
  cases.push_back({"all_four_reps", 3, 0, 2,
                   text("abcdefghijklmnopqrstuvwxyz0123456789") +
                       Script{match(3, 4), lit('X'), match(10, 5), lit('Y'), match(20, 6), lit('Z'),
                              match(30, 7), rep(3, 3), rep(2, 4), rep(1, 5), rep(0, 6), lit('!'),
                              rep(3, 2), rep(3, 2), lit('?'), rep(2, 8), rep(1, 3)},
                   std::nullopt});
  cases.push_back({"short_reps", 3, 0, 2,
                   Script{lit('q'), short_rep(), short_rep(), lit('r'), match(3, 2), short_rep(),
                          rep(1, 2), short_rep(), lit('s'), short_rep()},
                   bytes_of("qqqrqqrrrrss")});
  // Literals after each kind of match, agreeing with the match byte in all, none, the top seven
  // or only the first bits.
  cases.push_back({"matched_literals", 3, 0, 2,
                   random_literals(30, 3) +
                       Script{match(20, 5), lit_vs_match(0x00), match(7, 3), lit_vs_match(0xFF),
                              rep(1, 2), lit_vs_match(0x01), short_rep(), lit_vs_match(0x40),
                              match(9, 2), match(4, 2), lit_vs_match(0x80), match(11, 2), rep(0, 3),
                              lit_vs_match(0x00), short_rep(), short_rep(), lit_vs_match(0x03)},
                   std::nullopt});
  {
    Script lengths = random_literals(20, 4);
    for (uint32_t length : {2, 9, 10, 17, 18, 273, 3, 8, 16, 19, 272}) {
      lengths.push_back(match(1 + length % 19, length));
      lengths.push_back(lit(static_cast<uint8_t>(length)));
      lengths.push_back(rep(0, length));
      lengths.push_back(lit(static_cast<uint8_t>(~length)));
    }
    cases.push_back({"length_coder_boundaries", 3, 0, 2, lengths, std::nullopt});
  }
  struct Corner {
    const char* name;
    unsigned lc, lp, pb;
  };
  const Corner corners[] = {
      {"corner_lc0_lp0_pb0", 0, 0, 0},
      {"corner_lc4_lp0_pb0", 4, 0, 0},
      {"corner_lc0_lp4_pb0", 0, 4, 0},
      {"corner_lc0_lp0_pb4", 0, 0, 4},
      {"corner_lc4_lp0_pb4", 4, 0, 4},
      {"corner_lc0_lp4_pb4", 0, 4, 4},
      {"corner_lc1_lp2_pb2", 1, 2, 2},
      {"corner_lc2_lp2_pb4", 2, 2, 4},
      // lc + lp above 4: lzma_alone only.
      {"corner_lc8_lp0_pb0", 8, 0, 0},
      {"corner_lc8_lp4_pb4", 8, 4, 4},
      {"corner_lc4_lp4_pb0", 4, 4, 0},
      {"corner_lc5_lp1_pb3", 5, 1, 3},
  };
  for (const Corner& c : corners)
    cases.push_back({c.name, c.lc, c.lp, c.pb, mixed_script(), std::nullopt});
  cases.push_back({"end_marker_first", 3, 0, 2, Script{end_marker()}, Bytes{}});
  cases.push_back(
      {"end_marker_after_literals", 3, 0, 2, text("xyz") + Script{end_marker()}, bytes_of("xyz")});
  cases.push_back(
      {"end_marker_after_match", 3, 0, 2, Script{lit(9), match(1, 4), end_marker()}, Bytes(5, 9)});
  cases.push_back({"end_marker_after_rep", 0, 0, 0, Script{lit(1), lit(2), rep(0, 3), end_marker()},
                   Bytes{1, 2, 2, 2, 2}});
  cases.push_back({"end_marker_after_short_rep", 3, 0, 4, Script{lit(5), short_rep(), end_marker()},
                   Bytes{5, 5}});
  // Distance 0 wraps to the marker's distance code; decoders ignore the marker's length.
  cases.push_back({"end_marker_as_match_distance0_length5", 3, 0, 2,
                   text("ab") + Script{match(0, 5)}, bytes_of("ab")});
  cases.push_back(
      {"end_marker_lc8_lp4_pb4", 8, 4, 4, mixed_script() + Script{end_marker()}, std::nullopt});
  return cases;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, DecodesToTheModelledOutput) {
  const RoundTripCase& c = GetParam();
  StreamWriter w(c.lc, c.lp, c.pb);
  play(w, c.script);
  const Bytes data = w.finish();
  const Bytes& model = w.output();
  ASSERT_EQ(model.size(), output_length(c.script));
  if (c.expected) {
    EXPECT_TRUE(same_bytes(model, *c.expected));
  }
  EXPECT_EQ(w.decoder_input_bytes(), data.size());

  const uint8_t props = lzmatest::props_byte(c.lc, c.lp, c.pb);
  const Bytes exact = lzmatest::make_stream({props, dict_size_for(model), model.size()}, data);
  const Bytes unknown =
      lzmatest::make_stream({props, dict_size_for(model), kUnknownDecodedSize}, data);
  const bool marker = has_end_marker(c.script);

  if (c.lc + c.lp <= 4) {
    for (const Bytes* stream : {&exact, &unknown}) {
      if (stream == &unknown && !marker) continue;
      SCOPED_TRACE(stream == &exact ? "liblzma, exact size" : "liblzma, unknown size");
      const Decoded d = liblzma_decode(*stream);
      EXPECT_EQ(d.ret, LZMA_STREAM_END);
      EXPECT_TRUE(same_bytes(d.out, model));
      EXPECT_EQ(d.data_read, w.decoder_input_bytes());
      // One byte short, the decoder's last read finds nothing; when that read is the
      // normalisation after the last symbol, every output byte is already out.
      const Decoded short_by_one = liblzma_decode(cut(*stream, 1));
      EXPECT_NE(short_by_one.ret, LZMA_STREAM_END);
      if (w.ends_with_normalisation()) {
        EXPECT_TRUE(same_bytes(short_by_one.out, model));
      } else if (!marker) {
        EXPECT_LT(short_by_one.out.size(), model.size());
      }
    }
  }

  if (!lzma_alone_available()) {
    if (c.lc + c.lp > 4) GTEST_SKIP() << "lzma_alone not installed; liblzma refuses lc + lp > 4";
    return;
  }
  for (const Bytes* stream : {&exact, &unknown}) {
    if (stream == &unknown && !marker) continue;
    SCOPED_TRACE(stream == &exact ? "lzma_alone, exact size" : "lzma_alone, unknown size");
    const std::optional<Bytes> out = lzma_alone_decode(*stream);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(same_bytes(*out, model));
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RoundTripTest, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Decoder input count ----

// Literal runs of growing length give streams both with and without a normalisation after the
// last bit (with fresh probabilities every bit narrows the range alike, so the length decides).
TEST(DecoderInputBytesTest, FinalNormalisationNeedsTheLastByte) {
  bool with_final = false, without_final = false;
  for (size_t n = 1; n <= 64 && !(with_final && without_final); ++n) {
    SCOPED_TRACE(std::to_string(n) + " literals");
    StreamWriter w(3, 0, 2);
    play(w, random_literals(n, 11));
    const Bytes stream = lzmatest::make_stream({0x5D, 4096, n}, w.finish());
    const Decoded full = liblzma_decode(stream);
    ASSERT_EQ(full.ret, LZMA_STREAM_END);
    ASSERT_EQ(full.data_read, w.decoder_input_bytes());
    const Decoded short_by_one = liblzma_decode(cut(stream, 1));
    EXPECT_NE(short_by_one.ret, LZMA_STREAM_END);
    if (w.ends_with_normalisation()) {
      // Every byte decoded, yet the stream lacks the byte that the last normalisation reads.
      EXPECT_TRUE(same_bytes(short_by_one.out, w.output()));
      with_final = true;
    } else {
      EXPECT_LT(short_by_one.out.size(), n);
      without_final = true;
    }
  }
  EXPECT_TRUE(with_final);
  EXPECT_TRUE(without_final);
}

// Between symbols the count is what a decoder stopped there by the header's size has read: that
// many bytes yield the output so far, one byte fewer does not (unless the byte is the one the
// normalisation after the symbol reads). An end marker must be read, so it is tested with the size
// unknown.
TEST(DecoderInputBytesTest, CountAtEverySymbolBoundary) {
  const Script script =
      text("boundary") + Script{match(8, 8), lit_vs_match(0x20), rep(0, 5),   short_rep(),
                                lit('!'),    match(3, 18),       rep(1, 2),   lit_vs_match(0x00),
                                short_rep(), rep(3, 30),         end_marker()};
  StreamWriter w(3, 0, 2);
  struct Boundary {
    size_t output, input;
    bool normalised;
  };
  std::vector<Boundary> boundaries;
  for (size_t i = 0; i + 1 < script.size(); ++i) {
    play_symbol(w, script[i]);
    boundaries.push_back({w.output().size(), w.decoder_input_bytes(), w.ends_with_normalisation()});
  }
  const size_t before_marker = w.decoder_input_bytes();
  play_symbol(w, script.back());
  const Bytes data = w.finish();
  const Bytes model = w.output();
  ASSERT_GT(data.size(), before_marker);

  bool saw_normalised = false;
  for (const Boundary& b : boundaries) {
    SCOPED_TRACE("stopping after " + std::to_string(b.output) + " bytes");
    const Bytes stream = lzmatest::make_stream({0x5D, 4096, b.output}, data);
    const Bytes prefix(model.begin(), model.begin() + b.output);
    EXPECT_TRUE(same_bytes(liblzma_decode(cut(stream, data.size() - b.input)).out, prefix));
    const Decoded short_by_one = liblzma_decode(cut(stream, data.size() - b.input + 1));
    if (b.normalised) {
      EXPECT_TRUE(same_bytes(short_by_one.out, prefix));
      saw_normalised = true;
    } else {
      EXPECT_LT(short_by_one.out.size(), b.output);
    }
  }
  EXPECT_TRUE(saw_normalised);

  const Bytes unknown = lzmatest::make_stream({0x5D, 4096, kUnknownDecodedSize}, data);
  EXPECT_EQ(liblzma_decode(unknown).ret, LZMA_STREAM_END);
  EXPECT_NE(liblzma_decode(cut(unknown, 1)).ret, LZMA_STREAM_END);
}

// ---- Invalid sequences ----

struct RefusedCase {
  const char* name;
  Script valid_prefix;
  Symbol refused;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefusedCases[] = {
    {"match_first", {}, match(1, 2)},
    {"rep0_first", {}, rep(0, 2)},
    {"rep1_first", {}, rep(1, 5)},
    {"rep2_first", {}, rep(2, 10)},
    {"rep3_first", {}, rep(3, 273)},
    {"short_rep_first", {}, short_rep()},
    {"distance2_after_one_literal", {lit('a')}, match(2, 2)},
    {"distance_one_beyond_after_match", {lit('a'), match(1, 5)}, match(7, 3)},
    {"reverse_tree_slot_beyond_output", text("abcdefgh"), match(100, 4)},
    {"align_slot_beyond_output", random_literals(300, 5), match(5000, 20)},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// The bytes before the invalid symbol decode; the symbol itself is refused as a data error.
TEST_P(RefusedTest, DecodersStopAtTheInvalidSymbol) {
  const RefusedCase& c = GetParam();
  StreamWriter w(3, 0, 2);
  play(w, c.valid_prefix);
  const Bytes before = w.output();
  play_symbol(w, c.refused);
  const size_t symbol_length = c.refused.kind == Symbol::Kind::kShortRep ? 1 : c.refused.b;
  ASSERT_EQ(w.output().size(), before.size() + symbol_length);

  const Bytes stream = lzmatest::make_stream({0x5D, 1u << 16, w.output().size()}, w.finish());
  const Decoded d = liblzma_decode(stream);
  EXPECT_EQ(d.ret, LZMA_DATA_ERROR);
  EXPECT_TRUE(same_bytes(d.out, before));
  if (lzma_alone_available()) {
    EXPECT_FALSE(lzma_alone_decode(stream).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Model of the output for invalid sequences ----

TEST(OutputModelTest, BytesBeforeTheStartReadAsZero) {
  struct Case {
    const char* name;
    Script script;
    Bytes output;
  };
  const Case cases[] = {
      {"match_first", {match(1, 3)}, {0, 0, 0}},
      {"short_rep_first", {short_rep(), lit(7)}, {0, 7}},
      {"rep3_first", {rep(3, 2)}, {0, 0}},
      {"match_partly_before_start", {lit(4), lit(5), match(3, 4)}, {4, 5, 0, 4, 5, 0}},
      {"end_marker_adds_nothing", {lit(1), end_marker(), lit(2)}, {1, 2}},
  };
  for (const Case& c : cases) {
    StreamWriter w(3, 0, 2);
    play(w, c.script);
    EXPECT_EQ(w.output(), c.output) << c.name;
  }
}

// The byte at rep0 follows every kind of symbol that changes rep0 or the output.
TEST(OutputModelTest, MatchByteIsTheByteAtRep0) {
  struct Case {
    const char* name;
    Script script;
    uint8_t match_byte;
  };
  const Case cases[] = {
      {"initial_rep0_is_1", text("abc"), 'c'},
      {"after_match", text("abcdef") + Script{match(4, 2)}, 'e'},  // abcdefcd, rep0 4
      // abcdefcdcdcd, rep0 4 again
      {"after_rep1", text("abcdef") + Script{match(4, 2), match(2, 2), rep(1, 2)}, 'c'},
      // abcdefabdebdfade, reps 6, 7, 3, 5
      {"after_rep3",
       text("abcdef") + Script{match(6, 2), match(5, 2), match(3, 2), match(7, 2), rep(3, 2)}, 'b'},
      {"before_start", Script{lit('z'), match(5, 2)}, 0},
  };
  for (const Case& c : cases) {
    StreamWriter w(3, 0, 2);
    play(w, c.script);
    EXPECT_EQ(w.match_byte(), c.match_byte) << c.name;
  }
}

// ---- Writer API ----

TEST(StreamWriterApiTest, FirstByteIsOverwrittenOnly) {
  StreamWriter plain(3, 0, 2), marked(3, 0, 2);
  for (StreamWriter* w : {&plain, &marked}) play(*w, text("first byte") + Script{match(5, 5)});
  marked.set_first_byte(0x5A);
  const Bytes a = plain.finish(), b = marked.finish();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[0], 0x00);
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_TRUE(std::equal(a.begin() + 1, a.end(), b.begin() + 1));
  EXPECT_EQ(marked.decoder_input_bytes(), plain.decoder_input_bytes());
  // Set after finish() as well.
  plain.set_first_byte(0xA5);
  EXPECT_EQ(plain.finish()[0], 0xA5);
}

TEST(StreamWriterApiTest, RejectsWhatCannotBeCoded) {
  EXPECT_THROW(StreamWriter(9, 0, 0), std::invalid_argument);
  EXPECT_THROW(StreamWriter(0, 5, 0), std::invalid_argument);
  EXPECT_THROW(StreamWriter(0, 0, 5), std::invalid_argument);
  StreamWriter w(8, 4, 4);
  w.literal(1);
  EXPECT_THROW(w.match(1, 1), std::invalid_argument);
  EXPECT_THROW(w.match(1, 274), std::invalid_argument);
  EXPECT_THROW(w.rep(4, 2), std::invalid_argument);
  EXPECT_THROW(w.rep(0, 274), std::invalid_argument);
  const Bytes data = w.finish();
  EXPECT_EQ(w.finish(), data);
  EXPECT_THROW(w.literal(2), std::logic_error);
  EXPECT_THROW(w.end_marker(), std::logic_error);
}

// ---- Random sequences ----

// Valid symbols only: distances and repeats within the output, literals often close to the match
// byte so that matched literals diverge at every bit position.
Script random_valid_script(std::mt19937& rng, size_t symbols) {
  auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto length = [&]() -> uint32_t {
    static constexpr uint32_t kBoundaries[] = {2, 9, 10, 17, 18, 273};
    switch (below(4)) {
      case 0: return kBoundaries[below(6)];
      case 1: return 18 + below(256);
      default: return 2 + below(16);
    }
  };
  Script script;
  size_t n = 0;
  for (size_t i = 0; i < symbols; ++i) {
    const uint32_t pick = n == 0 ? 0 : below(10);
    if (pick <= 2) {
      script.push_back(lit(static_cast<uint8_t>(rng())));
      ++n;
    } else if (pick == 3) {
      script.push_back(lit_vs_match(static_cast<uint8_t>(1u << below(8))));
      ++n;
    } else if (pick <= 5) {
      // A bit length first, so that short and long distances are both common.
      const unsigned bits = 1 + below(static_cast<uint32_t>(std::bit_width(n)));
      const uint32_t low = 1u << (bits - 1);
      const auto high = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{1} << bits) - 1, n));
      const uint32_t len = length();
      script.push_back(match(low + below(high - low + 1), len));
      n += len;
    } else if (pick <= 7) {
      const uint32_t len = length();
      script.push_back(rep(below(4), len));
      n += len;
    } else {
      script.push_back(short_rep());
      ++n;
    }
  }
  return script;
}

void check_random_round_trips(uint32_t first_seed, int count, bool wide_literal_context) {
  for (uint32_t seed = first_seed; seed < first_seed + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    unsigned lc, lp;
    do {
      lc = rng() % 9;
      lp = rng() % 5;
    } while ((lc + lp > 4) != wide_literal_context);
    const unsigned pb = rng() % 5;
    Script script = random_valid_script(rng, 1 + rng() % 80);
    const bool marker = rng() % 3 == 0;
    if (marker) script.push_back(end_marker());

    StreamWriter w(lc, lp, pb);
    play(w, script);
    const Bytes data = w.finish();
    const uint64_t size = marker && rng() % 2 ? kUnknownDecodedSize : w.output().size();
    const Bytes stream = lzmatest::make_stream(
        {lzmatest::props_byte(lc, lp, pb), dict_size_for(w.output()), size}, data);
    if (wide_literal_context) {
      const std::optional<Bytes> out = lzma_alone_decode(stream);
      ASSERT_TRUE(out.has_value());
      ASSERT_TRUE(same_bytes(*out, w.output()));
    } else {
      const Decoded d = liblzma_decode(stream);
      ASSERT_EQ(d.ret, LZMA_STREAM_END);
      ASSERT_TRUE(same_bytes(d.out, w.output()));
      ASSERT_EQ(d.data_read, w.decoder_input_bytes());
    }
  }
}

TEST(RandomSequenceTest, RoundTripThroughLiblzma) { check_random_round_trips(1000, 400, false); }

TEST(RandomSequenceTest, WideLiteralContextRoundTripThroughLzmaAlone) {
  if (!lzma_alone_available()) GTEST_SKIP() << "lzma_alone not installed";
  check_random_round_trips(5000, 40, true);
}

}  // namespace
