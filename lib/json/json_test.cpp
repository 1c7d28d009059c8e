/*
 * Checks the JSON decoder by comparing plain strings: each text is decoded or scanned, the outcome
 * is written out as one line of text, and that line is compared with what a table expects. A
 * decoded tree is rendered by a recursive walk, while a scan is rendered by a handler that
 * rebuilds the same text from events, so one table of accepted texts serves both entry points. A
 * second table pairs rejected texts with their exact messages and is run through decoding,
 * scanning, and scanning without string text. Separate tests cover the nesting limit, byte
 * offsets, moved documents, large objects and mismatched accessors.
 */
#include "json/json.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tolvik::json {
namespace {

// A compact, canonical rendering of a decoded value: strings between double quotes with their
// bytes unchanged, numbers with %.17g, members in stored order.
void render(const Value& v, std::string& out) {
  // Container cases call render() again for each child, so the stack grows with the nesting of the
  // value. The tests at the nesting limit therefore don't go through here: they walk the tree in a
  // loop or check just that decoding succeeded.
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.asBool() ? "true" : "false"; break;
    case Kind::Number: {
      char buf[40];
      // Seventeen significant digits are enough to tell any two doubles apart, so a value off by
      // one unit in the last place shows up in the comparison. The longest result has a sign, 17
      // digits, a point and a three-digit exponent such as e-308, which is 24 characters and fits
      // the buffer.
      std::snprintf(buf, sizeof buf, "%.17g", v.asNumber());
      out += buf;
      break;
    }
    case Kind::String:
      out += '"';
      // Nothing is escaped again, so the output isn't JSON: a decoded quote or newline appears as
      // the bare byte. Expected strings in the tables have to be written the same way.
      out += v.asString();
      out += '"';
      break;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out += ',';
        first = false;
        render(item, out);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : v.asObject()) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += m.name;
        out += "\":";
        render(m.value, out);
      }
      out += '}';
      break;
    }
  }
}

// Folds both outcomes into one string, so a single EXPECT_EQ covers success and failure, and a
// mismatch prints the error message or the value. The returned string holds its own copy of the
// bytes, since the document and its views end with this call.
std::string decodeToText(const std::string& text) {
  Result<Document> doc = decode(text);
  if (!doc) return "error: " + doc.error().message();
  std::string out;
  render(doc->root(), out);
  return out;
}

// Renders what scan() reports as render() renders the decoded value, applying the decoder's
// later-wins rule to repeated names itself: the events must carry every member, in text order.
class EventRenderer final : public Handler {
 public:
  // Empty until the top-level value is complete, because put() fills done_ just when no container
  // is open.
  std::string text() const { return done_; }

  // The name is saved along with the new level because the members inside will overwrite
  // pendingName_. close() needs it back to file the finished object under the right name in its
  // parent.
  void openObject() override { open_.push_back({true, pendingName_, {}}); }
  // Assigning to a std::string copies the bytes, which is required because the view ends with this
  // call while the name is needed until the value arrives.
  void name(std::string_view n) override { pendingName_ = n; }
  // Scalars are rendered at once through render(), so numbers and strings look the same here as in
  // the decoded tree and any difference comes from the events themselves.
  void value(const Value& v) override {
    std::string out;
    render(v, out);
    put(std::move(out));
  }
  void closeObject() override { close('{', '}'); }
  void openArray() override { open_.push_back({false, pendingName_, {}}); }
  void closeArray() override { close('[', ']'); }

 private:
  // One container that has been opened but not closed yet. Its children are kept as finished text
  // rather than appended to one output string, so that a later duplicate can still replace an
  // earlier value.
  struct Open {
    bool object;
    std::string nameInParent;  // the member name it is the value of, in an enclosing object
    // Elements of an array get a name here too, whichever one was pending, but close() leaves it
    // out of the output.
    std::vector<std::pair<std::string, std::string>> parts;  // (name, rendered value)
  };
  // Hands a finished value to whatever encloses it: the innermost open container, or done_ when
  // there is none.
  void put(std::string rendered) {
    if (open_.empty()) {
      done_ = std::move(rendered);
      return;
    }
    auto& parts = open_.back().parts;
    if (open_.back().object) {
      // A repeated name overwrites the text in the earlier slot, which keeps the earlier place.
      // For {"a":1,"b":2,"a":{"c":3}} the parts are (a, 1) and (b, 2) when the second a arrives,
      // and the result is {"a":{"c":3},"b":2}. Arrays skip this search, as their elements may all
      // carry the same stale name.
      for (auto& part : parts) {
        if (part.first == pendingName_) {
          part.second = std::move(rendered);
          return;
        }
      }
    }
    parts.emplace_back(pendingName_, std::move(rendered));
  }
  // Turns the innermost level into text and passes it on as a value of its parent. The two
  // parameters are the bracket characters; inside the body, close means the character and not this
  // method.
  void close(char open, char close) {
    const Open o = std::move(open_.back());
    // The level must be gone before put() runs, since put() files the text under open_.back(),
    // which has to be the parent by then. The contents were moved out first because popping
    // destroys them.
    open_.pop_back();
    std::string out(1, open);
    for (size_t i = 0; i < o.parts.size(); ++i) {
      if (i > 0) out += ',';
      if (o.object) out += '"' + o.parts[i].first + "\":";
      out += o.parts[i].second;
    }
    out += close;
    // Restores the name that was pending when this container opened. In {"a":{"c":3}} the pending
    // name is c at this point, and without this step the inner object would be filed under c
    // instead of a.
    pendingName_ = o.nameInParent;
    put(std::move(out));
  }

  // Open containers from outermost to innermost; empty before and after the top-level value.
  std::vector<Open> open_;
  std::string pendingName_;
  std::string done_;
};

// The counterpart of decodeToText() for scan(), with the same "error: " prefix so that results of
// the two can be compared with the same expectation. On failure the events already collected are
// dropped and just the message is returned.
std::string scanToText(const std::string& text) {
  EventRenderer renderer;
  Result<void> scanned = scan(text, renderer);
  if (!scanned) return "error: " + scanned.error().message();
  return renderer.text();
}

// One row of the table of valid texts. The name becomes part of the test's name, so it must be
// unique within the table and made of letters, digits and underscores. The text is a std::string
// so that it can hold NUL bytes.
struct Accepted {
  const char* name;
  std::string text;
  std::string rendered;
};

// Carries the row to the test bodies. Each TEST_P on this fixture runs once per row, so a new row
// is checked by decode(), by scan() and by scan() without string text.
class DecodeAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(DecodeAccepts, GivesTheValue) { EXPECT_EQ(decodeToText(GetParam().text), GetParam().rendered); }

// Uses the same expected text as the decode() test, so the two entry points can't drift apart on a
// listed text without one of them failing.
TEST_P(DecodeAccepts, ScanReportsTheSameValues) { EXPECT_EQ(scanToText(GetParam().text), GetParam().rendered); }

// U+FFFD in UTF-8, three bytes long.
const std::string kReplacement = "\xEF\xBF\xBD";

// Some expectations follow from arithmetic. 9007199254740993 is 2^53 + 1, halfway between two
// doubles, and rounds to the even 9007199254740992. The pair d83d, de00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600, or F0 9F 98 80 in UTF-8. In FF C3 28 the first two bytes are replaced
// singly, while 28 stays as "(" because it doesn't continue C3. The literal before "b" is split
// because a hex escape would otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeAccepts,
    ::testing::Values(
        Accepted{"null", "null", "null"},
        Accepted{"scalars", "[true,false,null,0,-0,\"\"]", "[true,false,null,0,-0,\"\"]"},
        Accepted{"all_four_spaces", " \t\r\n{ \"a\" \n:\t[ 1 ,\r2 ] } \n", "{\"a\":[1,2]}"},
        Accepted{"empty_containers", "{\"a\":{},\"b\":[],\"c\":[{}]}", "{\"a\":{},\"b\":[],\"c\":[{}]}"},
        Accepted{"numbers", "[1.5,-2.25e2,1E3,1e+2,1e-2,0.0,123456789012345678901234567890]",
                 "[1.5,-225,1000,100,0.01,0,1.2345678901234568e+29]"},
        Accepted{"integer_at_exact_limit", "[999999999999999,-999999999999999,9007199254740993]",
                 "[999999999999999,-999999999999999,9007199254740992]"},
        Accepted{"largest_doubles", "[1e308,-1e308,1.7976931348623157e308]",
                 "[1e+308,-1e+308,1.7976931348623157e+308]"},
        Accepted{"tiny_rounds_to_zero", "[1e-400,-1e-400,0.0000001e-330,4.9e-324]",
                 "[0,-0,0,4.9406564584124654e-324]"},
        Accepted{"zero_with_huge_exponent", "0e99999999999999999999", "0"},
        Accepted{"simple_escapes", R"(["\"\\\/\b\f\n\r\t"])", "[\"\"\\/\b\f\n\r\t\"]"},
        Accepted{"unicode_escapes", R"(["\u0041\u00e9\u20AC\u0000"])",
                 std::string("[\"A\xC3\xA9\xE2\x82\xAC") + '\0' + "\"]"},
        Accepted{"surrogate_pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        Accepted{"lone_high_surrogate", R"("a\ud800b")", "\"a" + kReplacement + "b\""},
        Accepted{"lone_low_surrogate", R"("\udc00")", "\"" + kReplacement + "\""},
        Accepted{"high_then_non_surrogate_escape", R"("\ud800\u0041")", "\"" + kReplacement + "A\""},
        Accepted{"two_high_surrogates_then_low", R"("\ud800\ud83d\ude00")",
                 "\"" + kReplacement + "\xF0\x9F\x98\x80\""},
        Accepted{"high_surrogate_at_end", R"("\ud800")", "\"" + kReplacement + "\""},
        Accepted{"valid_utf8_kept", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
        Accepted{"invalid_utf8_each_byte_replaced", "\"a\xFF\xC3\x28" "b\"",
                 "\"a" + kReplacement + kReplacement + "(b\""},
        Accepted{"truncated_sequence_and_surrogate_bytes", "[\"\xE2\x82\",\"\xED\xA0\x80\"]",
                 "[\"" + kReplacement + kReplacement + "\",\"" + kReplacement + kReplacement + kReplacement + "\"]"},
        Accepted{"invalid_utf8_in_name", "{\"k\xFE\":1}", "{\"k" + kReplacement + "\":1}"},
        Accepted{"escape_and_invalid_byte_in_long_string", "\"0123456789\\n0123456789\x80xyz\"",
                 "\"0123456789\n0123456789" + kReplacement + "xyz\""},
        Accepted{"escaped_names_resolved", R"({"a\u002eb":1})", "{\"a.b\":1}"},
        Accepted{"later_duplicate_replaces_earlier", R"({"a":1,"b":2,"a":{"c":3}})", "{\"a\":{\"c\":3},\"b\":2}"},
        Accepted{"duplicate_spelled_by_escape", R"({"ab":1,"a\u0062":2})", "{\"ab\":2}"},
        Accepted{"duplicates_in_large_object",
                 R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":"x","k0":"y","k3":"z"})",
                 R"({"k0":"y","k1":1,"k2":2,"k3":"z","k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})"},
        Accepted{"duplicates_in_nested_objects_are_separate", R"({"a":{"x":1},"b":{"x":2}})",
                 R"({"a":{"x":1},"b":{"x":2}})"},
        Accepted{"empty_and_dotted_names", R"({"":1,"a.b":2})", "{\"\":1,\"a.b\":2}"}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// One row of the table of invalid texts, with the whole message including its position. The name
// follows the same rules as in Accepted.
struct Rejected {
  const char* name;
  std::string text;
  std::string message;
};

// Shared by the decode() test and the scan() test, so each row pins the message for both.
class DecodeRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(DecodeRejects, WithPositionAndWhatWasFound) {
  Result<Document> doc = decode(GetParam().text);
  // An assertion rather than an expectation: if the text were accepted there would be no error to
  // read on the next line.
  ASSERT_FALSE(doc.has_value()) << GetParam().text;
  EXPECT_EQ(doc.error().message(), GetParam().message);
}

// Takes every event and keeps nothing; string values are only checked.
class Discard final : public Handler {
 public:
  // Passing false asks for strings to be checked without being decoded, which exercises a
  // different mode of scan() from the one EventRenderer uses.
  Discard() : Handler(false) {}
  void openObject() override {}
  void name(std::string_view) override {}
  // Holds for every kind: strings are handed over empty in this mode, and asString() answers an
  // empty view for anything that isn't a string. It fails if the text of a string is delivered
  // after all.
  void value(const Value& v) override { EXPECT_EQ(v.asString(), ""); }
  void closeObject() override {}
  void openArray() override {}
  void closeArray() override {}
};

// Runs each bad text through scan() twice, with and without string text. The second pass matters
// for errors inside strings, such as a bad escape or a raw control byte, which must be reported at
// the same place even though nothing is decoded.
TEST_P(DecodeRejects, ScanFailsTheSame) {
  EXPECT_EQ(scanToText(GetParam().text), "error: " + GetParam().message);
  Discard discard;
  Result<void> unchecked = scan(GetParam().text, discard);
  ASSERT_FALSE(unchecked.has_value());
  EXPECT_EQ(unchecked.error().message(), GetParam().message);
}

// Besides acceptance, this runs the check in Discard::value() on each value of the table.
TEST_P(DecodeAccepts, ScanWithoutStringTextAccepts) {
  Discard discard;
  EXPECT_TRUE(scan(GetParam().text, discard).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRejects,
    ::testing::Values(
        Rejected{"empty", "", "line 1, column 1: unexpected end of JSON input"},
        Rejected{"only_space", " \n ", "line 2, column 2: unexpected end of JSON input"},
        Rejected{"byte_order_mark", "\xEF\xBB\xBF{}",
                 "line 1, column 1: invalid byte-order mark U+FEFF looking for beginning of value"},
        Rejected{"truncated_object", "{\"a\":1", "line 1, column 7: unexpected end of JSON input"},
        Rejected{"truncated_string", "{\"a", "line 1, column 4: unexpected end of JSON input"},
        Rejected{"truncated_escape", "\"\\", "line 1, column 3: unexpected end of JSON input"},
        Rejected{"truncated_unicode_escape", "\"\\u12", "line 1, column 6: unexpected end of JSON input"},
        Rejected{"truncated_literal", "tru", "line 1, column 4: unexpected end of JSON input"},
        Rejected{"truncated_after_colon", "{\"a\":", "line 1, column 6: unexpected end of JSON input"},
        Rejected{"bad_escape", R"("\q")", "line 1, column 3: invalid character 'q' in string escape code"},
        Rejected{"single_quote_escape", R"("\'")", "line 1, column 3: invalid character '\\'' in string escape code"},
        Rejected{"bad_unicode_escape", R"("\u12g4")",
                 "line 1, column 6: invalid character 'g' in \\u hexadecimal character escape"},
        Rejected{"bad_escape_after_high_surrogate", R"("\ud800\uzzzz")",
                 "line 1, column 10: invalid character 'z' in \\u hexadecimal character escape"},
        Rejected{"raw_newline_in_string", "[\"a\nb\"]", "line 1, column 4: invalid character '\\n' in string literal"},
        Rejected{"raw_tab_in_string", "\"a\tb\"", "line 1, column 3: invalid character '\\t' in string literal"},
        Rejected{"raw_nul_in_string", std::string("\"a\0b\"", 5),
                 "line 1, column 3: invalid character '\\x00' in string literal"},
        Rejected{"raw_control_after_escape", "\"\\n\x1f\"", "line 1, column 4: invalid character '\\x1f' in string literal"},
        Rejected{"leading_zero", "[01]", "line 1, column 3: invalid character '1' after leading zero in numeric literal"},
        Rejected{"negative_leading_zero", "-012", "line 1, column 3: invalid character '1' after leading zero in numeric literal"},
        Rejected{"plus_sign", "+1", "line 1, column 1: invalid character '+' looking for beginning of value"},
        Rejected{"bare_fraction", ".5", "line 1, column 1: invalid character '.' looking for beginning of value"},
        Rejected{"trailing_point", "[1.]", "line 1, column 4: invalid character ']' after decimal point in numeric literal"},
        Rejected{"trailing_point_at_end", "1.", "line 1, column 3: unexpected end of JSON input"},
        Rejected{"lone_minus", "-", "line 1, column 2: unexpected end of JSON input"},
        Rejected{"minus_letter", "[-a]", "line 1, column 3: invalid character 'a' in numeric literal"},
        Rejected{"empty_exponent", "1e", "line 1, column 3: unexpected end of JSON input"},
        Rejected{"signed_empty_exponent", "[1e+]", "line 1, column 5: invalid character ']' in exponent of numeric literal"},
        Rejected{"hex_number", "0x1", "line 1, column 2: invalid character 'x' after top-level value"},
        Rejected{"nan", "NaN", "line 1, column 1: invalid character 'N' looking for beginning of value"},
        Rejected{"infinity", "[-Infinity]", "line 1, column 3: invalid character 'I' in numeric literal"},
        Rejected{"capital_literal", "True", "line 1, column 1: invalid character 'T' looking for beginning of value"},
        Rejected{"misspelt_literal", "[nul]", "line 1, column 5: invalid character ']' in literal null (expecting 'l')"},
        Rejected{"overflow", "1e400", "line 1, column 1: number 1e400 is out of range for a double"},
        Rejected{"negative_overflow", "{\"n\":\n -1e400}", "line 2, column 2: number -1e400 is out of range for a double"},
        Rejected{"overflow_by_rounding", "1.7976931348623159e308",
                 "line 1, column 1: number 1.7976931348623159e308 is out of range for a double"},
        Rejected{"overflow_by_digits", "[" + std::string(400, '9') + "]",
                 "line 1, column 2: number " + std::string(40, '9') + "... is out of range for a double"},
        Rejected{"unclosed_array", "[1,2", "line 1, column 5: unexpected end of JSON input"},
        Rejected{"extra_close", "[1]]", "line 1, column 4: invalid character ']' after top-level value"},
        Rejected{"mismatched_close", "[1}", "line 1, column 3: invalid character '}' after array element"},
        Rejected{"mismatched_object_close", "{\"a\":1]", "line 1, column 7: invalid character ']' after object key:value pair"},
        Rejected{"trailing_garbage", "{} x", "line 1, column 4: invalid character 'x' after top-level value"},
        Rejected{"two_values", "1 2", "line 1, column 3: invalid character '2' after top-level value"},
        Rejected{"trailing_comma_array", "[1,]", "line 1, column 4: invalid character ']' looking for beginning of value"},
        Rejected{"trailing_comma_object", "{\"a\":1,}",
                 "line 1, column 8: invalid character '}' looking for beginning of object key string"},
        Rejected{"missing_colon", "{\"a\" 1}", "line 1, column 6: invalid character '1' after object key"},
        Rejected{"unquoted_key", "{a:1}", "line 1, column 2: invalid character 'a' looking for beginning of object key string"},
        Rejected{"single_quoted_string", "['a']", "line 1, column 2: invalid character '\\'' looking for beginning of value"},
        Rejected{"line_comment", "{} // note", "line 1, column 4: invalid character '/' after top-level value"},
        Rejected{"block_comment", "{/* c */}", "line 1, column 2: invalid character '/' looking for beginning of object key string"},
        Rejected{"other_space", "[1,\v2]", "line 1, column 4: invalid character '\\v' looking for beginning of value"},
        Rejected{"no_break_space", "[\xC2\xA0]", "line 1, column 2: invalid character '\\u00a0' looking for beginning of value"},
        Rejected{"non_ascii_outside_string", "\xC3\xA9", "line 1, column 1: invalid character '\xC3\xA9' looking for beginning of value"},
        Rejected{"invalid_byte_outside_string", "[\xFF]", "line 1, column 2: invalid character '\\xff' looking for beginning of value"},
        Rejected{"nul_after_value", std::string("{}\0", 3), "line 1, column 3: invalid character '\\x00' after top-level value"},
        Rejected{"column_counts_bytes_of_the_line", "{\n  \"\xC3\xA9\": x}",
                 "line 2, column 9: invalid character 'x' looking for beginning of value"}),
    [](const ::testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// Repeats one bracket character per level, so it suits arrays; nested objects need a name at each
// level and are built in the tests themselves.
std::string nested(size_t depth, char open, char close, const std::string& inner) {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(Decode, NestingUpToTheLimitIsAccepted) {
  Result<Document> arrays = decode(nested(kMaxDepth, '[', ']', ""));
  ASSERT_TRUE(arrays.has_value()) << arrays.error().message();
  size_t depth = 0;
  // Steps into the first element until an empty array is reached. For [[]] the outer array counts
  // 1, the inner 2, and the break leaves before the step expression runs, so the null pointer
  // isn't dereferenced. The Array returned by asArray() is a temporary, but the element it refers
  // to belongs to the document, so its address stays usable.
  for (const Value* v = &arrays->root(); v->isArray(); v = v->asArray().empty() ? nullptr : &v->asArray()[0]) {
    ++depth;
    if (v->asArray().empty()) break;
  }
  EXPECT_EQ(depth, kMaxDepth);

  std::string objects;
  // The innermost value is the scalar 1, which adds no level, so the objects alone reach the limit
  // exactly.
  for (size_t i = 0; i < kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDepth, '}');
  EXPECT_TRUE(decode(objects).has_value());
}

TEST(Decode, NestingBeyondTheLimitIsAnError) {
  // Column 10001 is the first bracket over the limit, since each bracket before it takes one
  // column.
  const std::string message = "line 1, column 10001: exceeded maximum nesting depth of 10000";
  Result<Document> arrays = decode(nested(kMaxDepth + 1, '[', ']', ""));
  ASSERT_FALSE(arrays.has_value());
  EXPECT_EQ(arrays.error().message(), message);

  std::string mixed;
  // Objects and arrays must count towards one shared limit: 5000 pairs make 10000 levels. The
  // pairs are left unclosed, as the error has to come before the end of the text is reached.
  for (size_t i = 0; i < kMaxDepth / 2; ++i) mixed += "{\"a\":[";
  mixed += "{}";
  Result<Document> objects = decode(mixed);
  ASSERT_FALSE(objects.has_value());
  // The last two characters are the {} that goes too deep, so its opening brace is at column size
  // - 1. Each pair takes 6 bytes, which gives 30000 + 2 - 1 = 30001.
  EXPECT_EQ(objects.error().message(), "line 1, column " + std::to_string(mixed.size() - 1) +
                                           ": exceeded maximum nesting depth of 10000");

  // Far beyond the limit: an error, not a stack overflow.
  Result<Document> million = decode(std::string(1'000'000, '['));
  ASSERT_FALSE(million.has_value());
  // The same message as for one level too many: decoding stops at the first excess bracket,
  // however many follow.
  EXPECT_EQ(million.error().message(), message);
}

TEST(Decode, SpecialBytesAreFoundAtEveryOffset) {
  // Strings are scanned several bytes at a time; a byte that needs attention must be seen
  // wherever it falls in the block, and near the end of the text; so must the end of a run of
  // whitespace.
  for (size_t length = 0; length <= 40; ++length) {
    // Moves the special byte through every position of each length, 861 combinations in all. With
    // distinct letters before and after it, a lost or shifted byte changes the result.
    for (size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at, 'b');
      if (after.empty()) {
        EXPECT_EQ(decodeToText("\"" + before + "\""), "\"" + before + "\"");
      } else {
        // The opening quote is column 1, the letters take columns 2 to at + 1 and the closing
        // quote at + 2, so the first b is at at + 3. Missing that quote would give a different
        // error or a longer string.
        EXPECT_EQ(decodeToText("\"" + before + "\"" + after),
                  "error: line 1, column " + std::to_string(at + 3) + ": invalid character 'b' after top-level value");
      }
      EXPECT_EQ(decodeToText("\"" + before + "\\n" + after + "\""), "\"" + before + "\n" + after + "\"");
      EXPECT_EQ(decodeToText("\"" + before + "\xC3\xA9" + after + "\""), "\"" + before + "\xC3\xA9" + after + "\"");
      EXPECT_EQ(decodeToText("\"" + before + "\xFF" + after + "\""), "\"" + before + kReplacement + after + "\"");
      // 0x7F is a control character in ASCII, but JSON allows it unescaped in a string. Only bytes
      // below 0x20 are refused, as the next check shows with 0x1F.
      EXPECT_EQ(decodeToText("\"" + before + "\x7F" + after + "\""), "\"" + before + "\x7F" + after + "\"");
      EXPECT_EQ(decodeToText("\"" + before + "\x1F" + after + "\""),
                "error: line 1, column " + std::to_string(at + 2) + ": invalid character '\\x1f' in string literal");
      // The text stops inside a three-byte sequence with no closing quote. It has at + 3 bytes, so
      // the end is at column at + 4, and running out of input takes precedence over replacing the
      // bad bytes.
      EXPECT_EQ(decodeToText("\"" + before + "\xE2\x82"), "error: line 1, column " + std::to_string(at + 4) +
                                                              ": unexpected end of JSON input");
      // Spaces, a line break and tabs form one run of whitespace whose length and make-up vary, so
      // its end falls at different offsets too.
      EXPECT_EQ(decodeToText("[" + std::string(at, ' ') + "\r\n" + std::string(length - at, '\t') + "1 ]"), "[1]");
    }
  }
}

TEST(Decode, ValuesSurviveMovingTheDocument) {
  // Short texts live inside std::string's own buffer; the views must not point there.
  Result<Document> doc = decode("{\"k\":\"v\"}");
  ASSERT_TRUE(doc.has_value());
  // Moved twice, out of the Result and then again, and read just through the last owner.
  Document moved = std::move(*doc);
  Document again = std::move(moved);
  const Object o = again.root().asObject();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.begin()->name, "k");
  // Stops the test on a missing member, as the next line dereferences the pointer.
  ASSERT_NE(o.find("k"), nullptr);
  EXPECT_EQ(o.find("k")->asString(), "v");
  EXPECT_EQ(o.find("x"), nullptr);
}

TEST(Decode, LargeDocumentWithManyMembersAndEscapedStrings) {
  // Enough members and escaped strings to span many arena blocks.
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) {
    if (i > 0) text += ',';
    // The doubled backslash puts the escape itself into the text, so each value differs from its
    // spelling and can't simply point into the text; it has to be stored in the arena.
    text += "\"key" + std::to_string(i) + "\":\"v\\u00e9" + std::to_string(i) + "\"";
  }
  // Repeats a name from near the start after 50000 members, so the duplicate has to be recognised
  // across the whole object.
  text += ",\"key7\":\"last\"}";
  Result<Document> doc = decode(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const Object o = doc->root().asObject();
  // 50001 members were written, but the repeated key7 counts once.
  ASSERT_EQ(o.size(), 50000u);
  EXPECT_EQ(o.find("key7")->asString(), "last");
  // The literal is split because the digits after \xA9 would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(o.find("key49999")->asString(), "v\xC3\xA9" "49999");
  // key7 keeps its original index 7 although its value came from the end of the text.
  EXPECT_EQ((o.begin() + 7)->name, "key7");
}

TEST(Decode, AccessorsOfAnotherKindAreEmpty) {
  Result<Document> doc = decode("[\"s\", 2]");
  ASSERT_TRUE(doc.has_value());
  const Array a = doc->root().asArray();
  ASSERT_EQ(a.size(), 2u);
  // Reading a value as the wrong kind must not reinterpret the storage that the kinds share: a
  // string's character pointer taken as members would be garbage. The element a[1] is read both
  // ways, giving "" as a string and 2 as a number.
  EXPECT_TRUE(a[0].asObject().empty());
  EXPECT_EQ(a[1].asString(), "");
  EXPECT_EQ(a[1].asNumber(), 2.0);
  EXPECT_TRUE(doc->root().asObject().empty());
  EXPECT_EQ(kindName(a[0].kind()), "string");
}

}  // namespace
}  // namespace tolvik::json
