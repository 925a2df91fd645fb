// Text rules of chronolet: user-perceived characters (extended grapheme
// clusters), lower-casing, white space, and the meeting-link search.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::chronolet {

std::size_t characterCount(std::string_view text);
// The first `limit` characters (the whole text when it is not longer).
std::string_view firstCharacters(std::string_view text, std::size_t limit);

// The text in lower case by Unicode's lower-case mapping (the capital I
// with a dot above keeps its dot as a combining mark, a capital sigma that
// ends a word becomes a final sigma); no case folding, so the sharp s and
// ligatures stay as they are.
std::string lowercased(std::string_view text);

// The text as names and searches compare it: canonically composed (a
// precomposed letter and the letter with its combining mark give the same
// result), lower-cased, and composed again, so that letter case does not
// matter either. Bytes that are not UTF-8 are compared as replacement
// characters.
std::string composedLowercase(std::string_view text);

// Pieces between runs of white space or line breaks (Unicode), none empty.
std::vector<std::string> splitAtWhitespace(std::string_view text);

// The first web link in the text (whole match), or nothing.
std::optional<std::string> findMeetingLink(std::string_view text);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, as
// the platform decodes command-line arguments.
std::string withReplacementCharacters(std::string_view text);

}  // namespace kestrune::chronolet
