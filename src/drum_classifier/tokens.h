// Word tokens of file and folder names for the drum classifier: ASCII words
// split at case and digit boundaries, and matching of words and phrases with
// their plurals. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::drum_classifier {

using Tokens = std::vector<std::string>;

// Lower-case ASCII word tokens of `text`: runs of ASCII letters and digits,
// split between letters and digits and at case changes ("KickDrum" -> kick,
// drum; "BDKick" -> bd, kick). With `glue_single_capital` a single capital
// before a capitalised word stays glued to it ("CHat" -> chat, "OHat" -> ohat).
// Everything else, non-ASCII letters included, separates.
Tokens tokenize_words(std::string_view text, bool glue_single_capital);

// True when `token` is `word`, `word` + "s" or `word` + "es".
bool matches_word_or_plural(std::string_view token, std::string_view word);

// True when one of `phrases` (each tokenised without glue) occurs as
// consecutive tokens, each matched by `matches_word_or_plural`.
bool contains_any_phrase(const Tokens& tokens, std::span<const std::string_view> phrases);

// The same with phrases tokenised in advance.
bool contains_any_phrase(const Tokens& tokens, std::span<const Tokens> phrases);

}  // namespace tolvy::drum_classifier
