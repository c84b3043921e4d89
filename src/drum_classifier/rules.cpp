/*
 * Holds the word lists, weights and correction rows that path.cpp matches against path tokens.
 * Keyword rows are compared with whole tokens and fragment rows with parts of a file-name token,
 * while the phrase lists only describe context. The lists are private arrays exposed through
 * constant-initialised tables and spans, so readers can use them even during static
 * initialisation. Row order matters in both rule tables, and the correction rows refer to keyword
 * rules by their exact text.
 */
#include "drum_classifier/rules.h"

namespace tolvy::drum_classifier {
namespace {

using C = DrumCategory;

// Excluded words affect only the fragment search; each must contain its fragment, or it could not
// cover an occurrence of it.
constexpr std::string_view kSnareExcluded[] = {"ensnare"};
constexpr std::string_view kKickExcluded[] = {"sidekick", "kickstart", "kickback", "kickoff", "dropkick"};
// "tom" sits at position 3 of "custom" and is covered by it. Shorter entries reach further: "atom"
// also covers "atomic".
constexpr std::string_view kTomExcluded[] = {"custom", "atom", "automat", "phantom", "symptom", "stomp", "tomm"};
constexpr std::string_view kSnExcluded[] = {"snake", "snow", "snapshot", "sneak"};
constexpr std::string_view kRimExcluded[] = {"prime", "trim", "grime", "crim", "prim"};
constexpr std::string_view kClapExcluded[] = {"clapper", "clapping", "claptrap"};
constexpr std::string_view kRideExcluded[] = {"pride", "bride", "stride", "override", "riden", "rider"};
// For fragments without exceptions; the first occurrence then counts.
constexpr std::span<const std::string_view> kNone{};

constexpr std::string_view kOneShotPhrases[] = {"single hit", "one shot", "oneshot", "hit", "shot"};
// Worth 0.1, which lifts a plain "hat" in the file name from 0.3 to 0.4, still too little; a
// one-shot phrase on top makes 0.55 and passes.
constexpr std::string_view kDrumFolderPhrases[] = {"drum hits", "one shots", "oneshots",
                                                   "drums",     "percussion", "samples"};
// A veto, not a penalty: one hit in the file name or the two nearest folders makes the result
// none, whatever the score. Add common words with care.
constexpr std::string_view kLoopWords[] = {"top loop", "drum loop", "breakbeat", "percloop", "toploop",
                                           "looped",   "loop",      "loops",     "groove",   "beat",
                                           "break",    "fill",      "roll",      "stem",     "stems"};
constexpr std::string_view kFxWords[] = {"fx", "sfx", "effect", "effects", "transition"};
// Exempts only the folder that contains the phrase; an fx word in the file name or another near
// folder still counts.
constexpr std::string_view kFxFolderPhrases[] = {"sounds fx", "sounds and fx"};
// Searched as substrings, so "hat" itself must not be listed, or the weak hat step would never
// fire.
constexpr std::string_view kHatFalseFriends[] = {"that", "what", "who", "phat", "chatter", "hatter"};
// These are rule texts, not tokens. The other cymbal rules, "crash" and "splash", count as
// specific and can beat a ride.
constexpr std::string_view kGenericCymbal[] = {"cy", "cym", "cymba", "cymbal", "cymball"};
// "per" and "percussive" are not listed, so they count as specific percussion.
constexpr std::string_view kGenericPercussion[] = {"perc", "percussion"};

// Removes only the short "ch" rule's evidence; "chh" or a qualified hat in the same name survives.
constexpr std::string_view kNotClosedHat[] = {"vox", "syn", "keys", "stab", "vocal", "chord", "synth", "pluck",
                                              "melodic"};
constexpr std::string_view kNotBell[] = {"pad", "syn", "keys", "stab", "lead", "chord", "synth", "pluck",
                                         "melodic"};
// Tokens are compared exactly with these words, so the plural needs its own entry. "ride bell"
// thus stays a ride instead of tying with percussion at 0.6.
constexpr std::string_view kRideNotBell[] = {"ride", "rides"};
constexpr std::string_view kNotOpenHat[] = {"vox", "stab", "vocal", "chord", "synth", "melodic", "acapella"};

}  // namespace

// The row count is part of the type declared in the header, so change both together. A file weight
// of 0.45 just reaches kMinConfidence, while the 0.3 of a plain hat needs support. A folder weight
// of 0.45 suffices in the nearest folder, but gives only 0.3375 in the second.
constinit const std::array<DrumKeywordRule, 74> DRUM_KEYWORD_RULES = {{
    {"bass drum", 0.7, 0.45, C::bd},
    {"bassdrum", 0.7, 0.45, C::bd},
    {"kick", 0.7, 0.45, C::bd},
    {"bd", 0.7, 0.45, C::bd},
    {"snare", 0.7, 0.45, C::sd},
    {"snr", 0.7, 0.45, C::sd},
    {"sn", 0.7, 0.45, C::sd},
    {"sd", 0.7, 0.45, C::sd},
    {"snap", 0.7, 0.45, C::sd},
    {"snp", 0.7, 0.45, C::sd},
    {"closedhat", 0.7, 0.45, C::ch},
    {"cl hat", 0.7, 0.45, C::ch},
    {"chh", 0.7, 0.45, C::ch},
    {"chat", 0.7, 0.45, C::ch},
    {"c hat", 0.7, 0.45, C::ch},
    {"hhat", 0.7, 0.45, C::ch},
    {"h hat", 0.7, 0.45, C::ch},
    {"hh", 0.7, 0.45, C::ch},
    {"hi hat", 0.3, 0.3, C::ch},
    {"hihat", 0.3, 0.3, C::ch},
    {"hat", 0.3, 0.3, C::ch},
    {"hatz", 0.3, 0.3, C::ch},
    {"openhat", 0.7, 0.45, C::oh},
    {"op hat", 0.7, 0.45, C::oh},
    {"ohat", 0.7, 0.45, C::oh},
    {"ophat", 0.7, 0.45, C::oh},
    {"ohh", 0.7, 0.45, C::oh},
    {"oh", 0.7, 0.45, C::oh},
    {"openhi", 0.45, 0.0, C::oh},
    {"openh", 0.45, 0.0, C::oh},
    {"open", 0.45, 0.0, C::oh},
    {"clap", 0.7, 0.45, C::cl},
    {"clp", 0.7, 0.45, C::cl},
    {"rim shot", 0.6, 0.45, C::rm},
    {"rimshot", 0.6, 0.45, C::rm},
    {"rim", 0.6, 0.45, C::rm},
    {"floor tom", 0.6, 0.45, C::tm},
    {"rack tom", 0.6, 0.45, C::tm},
    {"tom", 0.6, 0.45, C::tm},
    {"cymball", 0.6, 0.45, C::cy},
    {"cymbal", 0.6, 0.45, C::cy},
    {"cymba", 0.6, 0.45, C::cy},
    {"crash", 0.6, 0.45, C::cy},
    {"ride", 0.6, 0.45, C::rd},
    {"splash", 0.6, 0.45, C::cy},
    {"cy", 0.6, 0.45, C::cy},
    {"percussion", 0.6, 0.45, C::pr},
    {"perc", 0.6, 0.45, C::pr},
    {"shaker", 0.6, 0.45, C::pr},
    {"tambourine", 0.6, 0.45, C::pr},
    {"tamb", 0.6, 0.45, C::pr},
    {"conga", 0.6, 0.45, C::pr},
    {"congo", 0.6, 0.45, C::pr},
    {"bongo", 0.6, 0.45, C::pr},
    {"cowbell", 0.6, 0.45, C::pr},
    {"clave", 0.6, 0.45, C::pr},
    {"woodblock", 0.6, 0.45, C::pr},
    {"hho", 0.7, 0.45, C::oh},
    {"cym", 0.6, 0.45, C::cy},
    {"tabla", 0.6, 0.45, C::pr},
    {"agogo", 0.6, 0.45, C::pr},
    {"surdu", 0.6, 0.45, C::pr},
    {"taiko", 0.6, 0.45, C::pr},
    {"timbale", 0.6, 0.45, C::pr},
    {"timb", 0.6, 0.45, C::pr},
    {"timpani", 0.6, 0.45, C::pr},
    {"timp", 0.6, 0.45, C::pr},
    {"triangle", 0.6, 0.45, C::pr},
    {"cow", 0.6, 0.45, C::pr},
    {"block", 0.6, 0.45, C::pr},
    {"bell", 0.6, 0.45, C::pr},
    {"ch", 0.45, 0.0, C::ch},
    {"per", 0.45, 0.0, C::pr},
    {"percussive", 0.45, 0.0, C::pr},
}};

// Longer fragments must precede the shorter ones they contain: with "sn" ahead of "snare", a token
// such as "mysnare" would score 0.3 instead of 0.45 and fail on its own.
constinit const std::array<DrumFragmentRule, 14> DRUM_FRAGMENT_RULES = {{
    {"snare", kSnareExcluded, 0.45, C::sd},
    {"cymb", kNone, 0.3, C::cy},
    {"kick", kKickExcluded, 0.45, C::bd},
    {"snr", kNone, 0.3, C::sd},
    {"snp", kNone, 0.3, C::sd},
    {"kik", kNone, 0.3, C::bd},
    {"tom", kTomExcluded, 0.3, C::tm},
    {"bd", kNone, 0.3, C::bd},
    {"sn", kSnExcluded, 0.3, C::sd},
    {"rim", kRimExcluded, 0.3, C::rm},
    {"clap", kClapExcluded, 0.45, C::cl},
    {"shaker", kNone, 0.45, C::pr},
    {"perc", kNone, 0.3, C::pr},
    {"ride", kRideExcluded, 0.45, C::rd},
}};

// The spans point at arrays with static storage, so they stay valid for the whole run.
constinit const std::span<const std::string_view> ONE_SHOT_PHRASES = kOneShotPhrases;
constinit const std::span<const std::string_view> DRUM_FOLDER_PHRASES = kDrumFolderPhrases;
constinit const std::span<const std::string_view> LOOP_WORDS = kLoopWords;
constinit const std::span<const std::string_view> FX_WORDS = kFxWords;
constinit const std::span<const std::string_view> FX_FOLDER_PHRASES = kFxFolderPhrases;
constinit const std::span<const std::string_view> HAT_FALSE_FRIENDS = kHatFalseFriends;
constinit const std::span<const std::string_view> GENERIC_CYMBAL_TEXTS = kGenericCymbal;
constinit const std::span<const std::string_view> GENERIC_PERCUSSION_TEXTS = kGenericPercussion;

// The two "bell" rows act as alternatives: a word from either list is enough to remove it. Each
// text must equal a keyword rule's text exactly, otherwise the row has no effect.
constinit const std::array<MelodicCorrection, 4> MELODIC_CORRECTIONS = {{
    {kNotClosedHat, "ch"},
    {kNotBell, "bell"},
    {kRideNotBell, "bell"},
    {kNotOpenHat, "oh"},
}};

}  // namespace tolvy::drum_classifier
