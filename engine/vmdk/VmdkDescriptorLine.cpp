/*
 * Splits a descriptor text into lines and sorts each line into a blank or comment line, a key
 * line, an extent line, a broken extent line or anything else. Every piece is recorded as a view
 * into the line, so the pieces add back up to it. NextLine drives the walk, and ClassifyLine tries
 * the key grammar before the extent grammar. The helpers work on byte offsets into one line and
 * share no state. FindKnownKey, KnownKeyName, IsDdbKey, TrimBlanks and ParseDecimal serve the
 * parser once a line is classified.
 */
#include "VmdkDescriptorLine.h"

#include "TextCompare.h"

namespace qvt::vmdk {

namespace {

bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

// The caller keeps from <= to <= line.length; the result shares the line's bytes.
TextView Piece(TextView line, std::uint32_t from, std::uint32_t to) {
  return TextView{line.data + from, to - from};
}

std::uint32_t SkipBlanks(TextView line, std::uint32_t at) {
  while (at < line.length && IsBlank(line.data[at])) ++at;
  return at;
}

// What may follow a value or an extent line: blanks, tabs, then nothing or
// a "#" comment.
bool IsTail(TextView line, std::uint32_t at) {
  at = SkipBlanks(line, at);
  return at == line.length || line.data[at] == '#';
}

// A run of characters that are no blank, tab, "#" or double quote; its end.
std::uint32_t TokenEnd(TextView line, std::uint32_t at) {
  while (at < line.length) {
    const std::uint8_t c = line.data[at];
    if (IsBlank(c) || c == '#' || c == '"') break;
    ++at;
  }
  return at;
}

// Recognises key, "=", value and an optional tail. It refuses rather than guesses: "a = b c" fails
// because "c" is no tail. For "  CID = fffe # x" the pieces are lead "  ", key "CID", separator "
// = ", value "fffe" and rest " # x".
bool ParseKeyLine(TextView line, KeyLine* out) {
  const std::uint32_t keyStart = SkipBlanks(line, 0);
  if (keyStart == line.length) return false;
  const std::uint8_t first = line.data[keyStart];
  // A line opening with "#" is a comment, one opening with "=" has no key, and a quote cannot
  // start a key.
  if (first == '#' || first == '=' || first == '"') return false;
  std::uint32_t at = keyStart;
  while (at < line.length && !IsBlank(line.data[at]) && line.data[at] != '=') {
    if (line.data[at] == '#' || line.data[at] == '"') return false;
    ++at;
  }
  const std::uint32_t keyEnd = at;
  at = SkipBlanks(line, at);
  if (at == line.length || line.data[at] != '=') return false;
  ++at;
  out->lead = Piece(line, 0, keyStart);
  out->key = Piece(line, keyStart, keyEnd);
  out->quoted = false;
  if (at == line.length) {
    // "key=" and nothing else: an empty value.
    out->separator = Piece(line, keyEnd, at);
    out->value = Piece(line, at, at);
    out->rest = Piece(line, at, at);
    return true;
  }
  const std::uint32_t valueStart = SkipBlanks(line, at);
  // Blanks after "=" and nothing more make no key line.
  if (valueStart == line.length) return false;
  out->separator = Piece(line, keyEnd, valueStart);

  const std::uint8_t c = line.data[valueStart];
  // In "key = # note" the value is empty, the separator keeps its blanks and the comment becomes
  // the rest.
  if (c == '#') {
    out->value = Piece(line, valueStart, valueStart);
    out->rest = Piece(line, valueStart, line.length);
    return true;
  }
  if (c == '"') {
    std::uint32_t close = valueStart + 1;
    while (close < line.length && line.data[close] != '"') ++close;
    // An unclosed quote, or anything but blanks or a comment after the closing quote, refuses the
    // line. Nothing inside the quotes is checked, so a quoted value may hold blanks, "=" and "#".
    if (close == line.length || !IsTail(line, close + 1)) return false;
    out->quoted = true;
    out->value = Piece(line, valueStart + 1, close);
    out->rest = Piece(line, close + 1, line.length);
    return true;
  }
  std::uint32_t end = valueStart;
  while (end < line.length && !IsBlank(line.data[end]) && line.data[end] != '#') {
    // An unquoted value may hold neither "=" nor a quote, so "a = b=c" is no key line.
    if (line.data[end] == '=' || line.data[end] == '"') return false;
    ++end;
  }
  if (!IsTail(line, end)) return false;
  out->value = Piece(line, valueStart, end);
  out->rest = Piece(line, end, line.length);
  return true;
}

// One token followed by at least one blank; *at moves past both.
bool TokenAndGap(TextView line, std::uint32_t* at, TextView* token, TextView* gap) {
  const std::uint32_t end = TokenEnd(line, *at);
  if (end == *at) return false;
  const std::uint32_t next = SkipBlanks(line, end);
  // Each token must be set off by a blank, so in 'RW 10 SPARSE"x"' the type token has no gap and
  // the line fails.
  if (next == end) return false;
  *token = Piece(line, *at, end);
  *gap = Piece(line, end, next);
  *at = next;
  return true;
}

// Needs three blank-separated tokens and then a quoted name. For 'RW 4192256 SPARSE "a.vmdk"' the
// pieces are access RW, size 4192256, type SPARSE and name a.vmdk, with no offset and an empty
// rest.
bool ParseExtentLine(TextView line, ExtentLine* out) {
  std::uint32_t at = SkipBlanks(line, 0);
  out->lead = Piece(line, 0, at);
  if (!TokenAndGap(line, &at, &out->access, &out->gap1) ||
      !TokenAndGap(line, &at, &out->size, &out->gap2) ||
      !TokenAndGap(line, &at, &out->type, &out->gap3)) {
    return false;
  }
  // The third gap has already taken the blanks, so the opening quote must come next.
  if (at == line.length || line.data[at] != '"') return false;
  std::uint32_t close = at + 1;
  while (close < line.length && line.data[close] != '"') ++close;
  if (close == line.length) return false;
  out->name = Piece(line, at + 1, close);

  const std::uint32_t afterName = close + 1;
  const std::uint32_t next = SkipBlanks(line, afterName);
  out->hasOffset = false;
  out->offsetGap = Piece(line, afterName, afterName);
  out->offset = Piece(line, afterName, afterName);
  if (next == line.length || line.data[next] == '#') {
    out->rest = Piece(line, afterName, line.length);
    return true;
  }
  // Anything else behind the name is the offset, set off by blanks.
  if (next == afterName) return false;
  const std::uint32_t offsetEnd = TokenEnd(line, next);
  // The offset is one token followed only by a tail: ' 0 # c' after the name gives offset "0" and
  // rest " # c".
  if (offsetEnd == next || !IsTail(line, offsetEnd)) return false;
  out->hasOffset = true;
  out->offsetGap = Piece(line, afterName, next);
  out->offset = Piece(line, next, offsetEnd);
  out->rest = Piece(line, offsetEnd, line.length);
  return true;
}

// Folds only a-z in the word to upper case and leaves the ASCII side as given, so "rdOnly" matches
// "RDONLY". The lengths must match too, so "RWX" does not match "RW".
bool AsciiWordIs(TextView word, const char* ascii) {
  std::uint32_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i == word.length) return false;
    std::uint8_t c = word.data[i];
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c != static_cast<std::uint8_t>(ascii[i])) return false;
  }
  return i == word.length;
}

// The line's first word is an access word standing alone (the line ends
// behind it or a blank follows).
bool OpensWithAccess(TextView line) {
  const std::uint32_t start = SkipBlanks(line, 0);
  const std::uint32_t end = TokenEnd(line, start);
  // A token ending at "#" or a quote, as in 'RW"x"', does not stand alone.
  if (end != line.length && !IsBlank(line.data[end])) return false;
  const TextView word = Piece(line, start, end);
  return AsciiWordIs(word, "RW") || AsciiWordIs(word, "RDONLY") || AsciiWordIs(word, "NOACCESS");
}

// Indexed by KnownKey, so this order must follow that enum's order; these spellings are what
// KnownKeyName returns.
constexpr const char* kKnownKeyNames[KEY_COUNT] = {
    "version",
    "encoding",
    "CID",
    "parentCID",
    "createType",
    "parentFileNameHint",
    "ddb.virtualHWVersion",
    "ddb.uuid",
    "ddb.geometry.cylinders",
    "ddb.geometry.heads",
    "ddb.geometry.sectors",
    "ddb.adapterType",
};

}  // namespace

// A CR LF pair is one break, and a lone CR or LF is one each. For "a\r\nb" the first call yields
// "a" with a break and pos 3, the next yields "b" without a break, and the third returns false. A
// text ending in a break yields no empty last line.
bool NextLine(TextView text, std::uint32_t* pos, TextView* line, bool* hasBreak) {
  if (*pos >= text.length) return false;
  std::uint32_t end = *pos;
  while (end < text.length && text.data[end] != '\r' && text.data[end] != '\n') ++end;
  *line = Piece(text, *pos, end);
  *hasBreak = end < text.length;
  if (end < text.length && text.data[end] == '\r' && end + 1 < text.length &&
      text.data[end + 1] == '\n') {
    *pos = end + 2;
  } else {
    *pos = end < text.length ? end + 1 : end;
  }
  return true;
}

// Only the part of out that matches the kind is complete. A failed ParseKeyLine or ParseExtentLine
// may already have written some of its pieces.
LineKind ClassifyLine(TextView line, Line* out) {
  const std::uint32_t first = SkipBlanks(line, 0);
  if (first == line.length || line.data[first] == '#') {
    out->kind = LINE_BLANK;
  } else if (ParseKeyLine(line, &out->key)) {
    out->kind = LINE_KEY;
  } else if (ParseExtentLine(line, &out->extent)) {
    out->kind = LINE_EXTENT;
  } else if (OpensWithAccess(line)) {
    out->kind = LINE_BROKEN_EXTENT;
  } else {
    out->kind = LINE_OTHER;
  }
  return out->kind;
}

KnownKey FindKnownKey(TextView key, TextEncoding e) {
  for (int k = 0; k < KEY_COUNT; ++k) {
    // Case is ignored, so "cid" finds KEY_CID.
    if (TextEqualsAscii(key, e, kKnownKeyNames[k], true)) return static_cast<KnownKey>(k);
  }
  return KEY_UNKNOWN;
}

// KEY_UNKNOWN equals KEY_COUNT, so it falls outside the table and gets an empty name instead of an
// out-of-range read.
const char* KnownKeyName(KnownKey key) { return key < KEY_COUNT ? kKnownKeyNames[key] : ""; }

bool IsDdbKey(TextView key, TextEncoding e) {
  // Only the first four bytes are compared, so "DDB.x" counts and "ddb" alone does not.
  return key.length >= 4 && TextEqualsAscii(TextView{key.data, 4}, e, "ddb.", true);
}

TextView TrimBlanks(TextView v) {
  std::uint32_t from = 0;
  std::uint32_t to = v.length;
  while (from < to && IsBlank(v.data[from])) ++from;
  while (to > from && IsBlank(v.data[to - 1])) --to;
  return TextView{v.data + from, to - from};
}

// Builds the number digit by digit and checks before each step that n * 10 + digit stays within
// max. Leading zeros pass; signs do not. With max 4294967295, "4294967295" passes. "4294967296"
// fails at its last digit, since n = 429496729 exceeds (4294967295 - 6) / 10 = 429496728.
bool ParseDecimal(TextView v, std::uint64_t max, std::uint64_t* value) {
  const TextView digits = TrimBlanks(v);
  if (digits.length == 0) return false;
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < digits.length; ++i) {
    const std::uint8_t c = digits.data[i];
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = c - '0';
    // A number past the field's width is refused rather than wrapped: a
    // wrapped extent size would describe a different disk.
    if (n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

}  // namespace qvt::vmdk
