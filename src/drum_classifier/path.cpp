/*
 * Splits a relative path into word tokens for the file stem and its folders, turns hits in the
 * rule tables into scored candidates, and picks one category or none. tokenise_path feeds both
 * gather_candidates and read_context; best_evidence then keeps one file and one folder candidate
 * per category, and decide adds the context bonuses and applies the thresholds. Inside
 * gather_candidates the order matters: whole-word scoring comes first, the weak hat and fragment
 * fallbacks look at what it found, and the corrections run last. The only shared state is the
 * tokenised rule tables, built on first use and read-only afterwards.
 */
#include "drum_classifier/path.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "drum_classifier/rules.h"

namespace tolvy::drum_classifier {
namespace {

// Qualifier distance without limit ("cl" may stand anywhere).
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
// Folders that count for the loop and fx context.
constexpr std::size_t kContextFolders = 2;
// Folders whose "808"/"909" counts.
constexpr std::size_t kScoredFolders = kFolderWeights.size();
// Drum machines whose number marks a kick.
constexpr std::array<std::string_view, 2> kDrumMachineTokens = {"808", "909"};

// One pairing of a hat mention with a qualifier. The indices need not be contiguous: in "open big
// hat" they are 2 and 0, so "big" stays free for the keyword rules.
struct QualifiedHatSpan {
  std::size_t distance;
  std::size_t first;
  std::vector<std::size_t> indices;
  DrumCategory category;
};

// A half-open token range and the rule that matched it. The pointer goes into the static rule
// table, so it stays valid after the match list is gone.
struct KeywordMatch {
  std::size_t start;
  std::size_t end;
  const DrumKeywordRule* rule;
};

// The distance counts the tokens between qualifier and hat, so 0 means adjacent and a limit of 2
// still allows two words in between.
struct Qualifier {
  DrumCategory category;
  std::size_t max_distance;
};

// Rule texts and phrases, tokenised once (without glue).
struct TokenisedTables {
  // Parallel to DRUM_KEYWORD_RULES: entry r holds the words of rule r, and keyword_matches relies
  // on that index.
  std::vector<Tokens> keyword_rules;
  std::vector<Tokens> one_shot, drum_folder, loop, fx, fx_folder;
};

std::vector<Tokens> tokenise_all(std::span<const std::string_view> texts) {
  std::vector<Tokens> out;
  out.reserve(texts.size());
  for (const auto t : texts) out.push_back(tokenize_words(t, false));
  return out;
}

const TokenisedTables& tables() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together; later calls only read it.
  static const TokenisedTables t = [] {
    TokenisedTables r;
    for (const auto& rule : DRUM_KEYWORD_RULES) r.keyword_rules.push_back(tokenize_words(rule.text, false));
    r.one_shot = tokenise_all(ONE_SHOT_PHRASES);
    r.drum_folder = tokenise_all(DRUM_FOLDER_PHRASES);
    r.loop = tokenise_all(LOOP_WORDS);
    r.fx = tokenise_all(FX_WORDS);
    r.fx_folder = tokenise_all(FX_FOLDER_PHRASES);
    return r;
  }();
  return t;
}

// Exact comparison, without the plural handling of window_matches, so a list used here must spell
// out each form it wants.
bool is_one_of(std::string_view s, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

std::optional<Qualifier> hat_qualifier(const Tokens& tokens, std::size_t j) {
  const std::string_view t = tokens[j];
  // "cl" is the only qualifier without a distance limit; the others must stand within two or three
  // tokens of the hat, which keeps a stray "open" elsewhere in a long name from deciding.
  if (t == "cl") return Qualifier{DrumCategory::ch, kNoLimit};
  if (t == "closed") return Qualifier{DrumCategory::ch, 2};
  if (t == "open") return Qualifier{DrumCategory::oh, 2};
  if (t == "op" || t == "ho" || t == "opn") return Qualifier{DrumCategory::oh, 3};
  if (t == "hop") {
    // "hip hop" and "trip hop" are genres, not open hats.
    if (j > 0 && (tokens[j - 1] == "hip" || tokens[j - 1] == "trip")) return std::nullopt;
    return Qualifier{DrumCategory::oh, 3};
  }
  // The length test leaves the bare token "hho" out, because it has a keyword rule of its own.
  if (t.size() >= 4 && t.ends_with("hho")) return Qualifier{DrumCategory::oh, 3};
  return std::nullopt;
}

// The caller must ensure start + words.size() <= tokens.size(), as there is no bounds check here.
// An empty word list would match anywhere, so keyword_matches skips such rules first.
bool window_matches(const Tokens& tokens, std::size_t start, const Tokens& words) {
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (!matches_word_or_plural(tokens[start + k], words[k])) return false;
  }
  return true;
}

// The fragment occurs in `token` somewhere not covered by an occurrence of an
// excluded word ("kick" in "sidekick" does not count).
bool fragment_matches(std::string_view token, const DrumFragmentRule& rule) {
  // Ranges taken up by excluded words. In "sidekickkick" the range 0 to 8 covers the "kick" at 4
  // but not the one at 8, so the token still matches. An excluded word must not be empty, or the
  // search below would not advance.
  std::vector<std::pair<std::size_t, std::size_t>> covered;
  for (const auto word : rule.excluded_words) {
    std::size_t from = 0;
    for (std::size_t at; (at = token.find(word, from)) != std::string_view::npos; from = at + word.size()) {
      covered.emplace_back(at, at + word.size());
    }
  }
  const std::size_t len = rule.fragment.size();
  for (std::size_t at = token.find(rule.fragment); at != std::string_view::npos;
       at = token.find(rule.fragment, at + 1)) {
    // The range has to contain the whole fragment; a partial overlap does not exclude it.
    const bool excluded = std::any_of(covered.begin(), covered.end(), [&](const auto& c) {
      return c.first <= at && c.second >= at + len;
    });
    if (!excluded) return true;
  }
  return false;
}

// The first fragment rule matching a token, unless a later rule of another
// category matches it too (then the token says nothing).
std::optional<DrumCandidate> fragment_candidate(std::string_view token) {
  for (std::size_t r = 0; r < DRUM_FRAGMENT_RULES.size(); ++r) {
    const auto& rule = DRUM_FRAGMENT_RULES[r];
    if (!fragment_matches(token, rule)) continue;
    // Earlier rules have already failed, so only later ones can disagree. "snarekick" matches
    // "snare" and then "kick", two categories, and yields nothing; "snare" and "sn" in one token
    // agree on the category and do no harm.
    for (std::size_t later = r + 1; later < DRUM_FRAGMENT_RULES.size(); ++later) {
      const auto& other = DRUM_FRAGMENT_RULES[later];
      if (other.category != rule.category && fragment_matches(token, other)) return std::nullopt;
    }
    // The weight is used unscaled because fragments are looked up in the file name only, whose
    // weight is 1.0. Without a text, the corrections that go by rule text leave this candidate
    // alone.
    return DrumCandidate{std::nullopt, rule.weight, rule.category, false};
  }
  return std::nullopt;
}

bool has_text(const DrumCandidate& c, std::span<const std::string_view> texts) {
  return c.text && is_one_of(*c.text, texts);
}

// Only file-name evidence triggers the first three corrections, but what they remove may come from
// folders too. They run in sequence on the same list, so each one sees what the earlier ones left.
void apply_corrections(std::vector<DrumCandidate>& candidates, const Tokens& file_tokens) {
  const auto remove_if = [&](auto pred) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), pred), candidates.end());
  };
  const auto file_has = [&](auto pred) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const DrumCandidate& c) { return !c.from_folder && pred(c); });
  };

  // A snare named in the file outweighs a clap of no higher score.
  double snare = 0.0;
  for (const auto& c : candidates) {
    if (!c.from_folder && c.category == DrumCategory::sd) snare = std::max(snare, c.score);
  }
  if (snare > 0.0) {
    // The comparison includes equality: "snare clap" gives 0.7 for both, and dropping the clap
    // avoids a tie that decide would reject as ambiguous.
    remove_if([&](const DrumCandidate& c) { return c.category == DrumCategory::cl && c.score <= snare; });
  }

  // "Perc" next to a kit piece is a pack label, not the kind of hit.
  const bool generic_perc = file_has([](const DrumCandidate& c) {
    return c.category == DrumCategory::pr && has_text(c, GENERIC_PERCUSSION_TEXTS);
  });
  const bool kit_piece = file_has([](const DrumCandidate& c) {
    return c.category == DrumCategory::bd || c.category == DrumCategory::sd || c.category == DrumCategory::rm ||
           c.category == DrumCategory::tm;
  });
  const bool specific_perc = file_has([](const DrumCandidate& c) {
    return c.category == DrumCategory::pr && !has_text(c, GENERIC_PERCUSSION_TEXTS);
  });
  // A specific word such as "shaker" in the file name blocks this step, since the percussion is
  // then more than a label. Otherwise all percussion goes, including folder evidence.
  if (generic_perc && kit_piece && !specific_perc) {
    remove_if([](const DrumCandidate& c) { return c.category == DrumCategory::pr; });
  }

  // A ride is a cymbal: a specific cymbal word beats it, a generic one loses.
  if (file_has([](const DrumCandidate& c) { return c.category == DrumCategory::rd; })) {
    // "ride crash" loses its rides and stays a cymbal, while "ride cymbal" loses the generic
    // cymbal and stays a ride. A "crash" found only in a folder does not count as specific here,
    // but it is not removed either.
    const bool specific_cymbal = file_has([](const DrumCandidate& c) {
      return c.category == DrumCategory::cy && !has_text(c, GENERIC_CYMBAL_TEXTS);
    });
    if (specific_cymbal) {
      remove_if([](const DrumCandidate& c) { return c.category == DrumCategory::rd; });
    } else {
      remove_if([](const DrumCandidate& c) {
        return c.category == DrumCategory::cy && has_text(c, GENERIC_CYMBAL_TEXTS);
      });
    }
  }

  for (const auto& row : MELODIC_CORRECTIONS) {
    const bool applies = std::any_of(file_tokens.begin(), file_tokens.end(),
                                     [&](const std::string& t) { return is_one_of(t, row.words); });
    // Compares the text of the rule, not the token that matched, and removes folder candidates as
    // well as those of the file name.
    if (applies) remove_if([&](const DrumCandidate& c) { return c.text && *c.text == row.text; });
  }
}

bool has_token(const Tokens& tokens, std::span<const std::string_view> words) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return is_one_of(t, words); });
}

}  // namespace

// Spans come out in token order and may overlap: "hi hat" gives [0, 2) for the pair and then [1,
// 2) for the second word alone. Callers have to cope with both.
std::vector<TokenSpan> find_hat_spans(const Tokens& tokens) {
  std::vector<TokenSpan> spans;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    if (matches_word_or_plural(t, "hat") || matches_word_or_plural(t, "hihat") || matches_word_or_plural(t, "hh") ||
        t == "hatz") {
      spans.push_back({i, i + 1});
    } else if (t == "hi" && i + 1 < tokens.size() && tokens[i + 1] == "hat") {
      spans.push_back({i, i + 2});
    }
  }
  return spans;
}

namespace {

// The hat mention nearest to a closed/open qualifier (the first of equals),
// with the tokens it uses; none without a qualified hat.
std::optional<QualifiedHatSpan> best_qualified_hat(const Tokens& tokens) {
  std::vector<QualifiedHatSpan> qualified;
  for (const auto& span : find_hat_spans(tokens)) {
    for (std::size_t j = 0; j < tokens.size(); ++j) {
      // A qualifier inside the hat span itself does not count. Skipping it also guarantees j >=
      // span.end in the second branch below, so the unsigned subtraction cannot wrap.
      if (j >= span.start && j < span.end) continue;
      const auto q = hat_qualifier(tokens, j);
      if (!q) continue;
      const std::size_t distance = j < span.start ? span.start - j - 1 : j - span.end;
      if (distance > q->max_distance) continue;
      QualifiedHatSpan h{distance, std::min(span.start, j), {}, q->category};
      for (std::size_t k = span.start; k < span.end; ++k) h.indices.push_back(k);
      h.indices.push_back(j);
      qualified.push_back(std::move(h));
    }
  }
  if (qualified.empty()) return std::nullopt;
  // In "closed hat open" both qualifiers are at distance 0, and the pair starting at token 0 wins,
  // giving a closed hat. The same rule prefers the two-token span in "hi hat open", so "hi" is
  // used up as well.
  std::stable_sort(qualified.begin(), qualified.end(), [](const QualifiedHatSpan& a, const QualifiedHatSpan& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.first < b.first;
  });
  return std::move(qualified.front());
}

// Every window of the tokens a keyword rule matches: longest first, then
// leftmost, then by the category's priority.
std::vector<KeywordMatch> keyword_matches(const Tokens& tokens) {
  const auto& rule_tokens = tables().keyword_rules;
  std::vector<KeywordMatch> matches;
  for (std::size_t r = 0; r < DRUM_KEYWORD_RULES.size(); ++r) {
    const Tokens& words = rule_tokens[r];
    if (words.empty() || words.size() > tokens.size()) continue;
    for (std::size_t start = 0; start + words.size() <= tokens.size(); ++start) {
      if (window_matches(tokens, start, words)) matches.push_back({start, start + words.size(), &DRUM_KEYWORD_RULES[r]});
    }
  }
  // Length is counted in tokens, not letters, so "rim shot" comes before "rim". The stable sort
  // keeps table order for matches that are equal in length, start and priority.
  std::stable_sort(matches.begin(), matches.end(), [](const KeywordMatch& a, const KeywordMatch& b) {
    const std::size_t la = a.end - a.start, lb = b.end - b.start;
    if (la != lb) return la > lb;
    if (a.start != b.start) return a.start < b.start;
    return drum_priority(a.rule->category) < drum_priority(b.rule->category);
  });
  return matches;
}

}  // namespace

// Greedy: the qualified hat claims its tokens first, then the sorted keyword matches claim what is
// left. For "hi hat" the two-word rule scores 0.3 and blocks the single "hat" rule from scoring
// the same word again.
std::vector<DrumCandidate> score_path_component(const Tokens& tokens, bool from_folder, double weight) {
  std::vector<bool> taken(tokens.size(), false);
  std::vector<DrumCandidate> out;

  if (const auto best = best_qualified_hat(tokens)) {
    for (const std::size_t k : best->indices) taken[k] = true;
    const double factor = from_folder ? kQualifiedHatFolderScore : kQualifiedHatFileScore;
    out.push_back({std::nullopt, weight * factor, best->category, from_folder});
  }

  for (const auto& m : keyword_matches(tokens)) {
    if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(m.start),
                    taken.begin() + static_cast<std::ptrdiff_t>(m.end), [](bool t) { return t; })) {
      continue;
    }
    const double score = weight * (from_folder ? m.rule->folder_weight : m.rule->file_weight);
    // Tested before the tokens are marked as taken, so a rule with folder weight 0.0, such as
    // "open", does not keep a folder's words from other rules.
    if (!(score > 0.0)) continue;
    for (std::size_t k = m.start; k < m.end; ++k) taken[k] = true;
    out.push_back({m.rule->text, score, m.rule->category, from_folder});
  }
  return out;
}

// Repeated words in one name do not add up; agreement between file and folder does. A kick in the
// file (0.7) and in the nearest folder (0.45) gives 1.15, and the sum is deliberately not limited
// to 1 here.
std::vector<std::pair<DrumCategory, double>> sum_candidate_scores(const std::vector<CategoryEvidence>& evidence) {
  std::vector<std::pair<DrumCategory, double>> out;
  out.reserve(evidence.size());
  for (const auto& e : evidence) {
    const double file = e.best_file ? e.best_file->score : 0.0;
    const double folder = e.best_folder ? e.best_folder->score : 0.0;
    out.emplace_back(e.category, file + folder);
  }
  return out;
}

namespace {

// The tokens of a path: the file name's stem and its folders.
struct PathTokens {
  Tokens file;
  std::vector<Tokens> folders;  // outermost first

  std::size_t folder_count() const { return folders.size(); }
  // The k-th nearest folder (0 = the file's parent).
  const Tokens& near(std::size_t k) const { return folders[folders.size() - 1 - k]; }
};

// What the path says around the candidates: a drum machine's number, the
// one-shot and drum-folder bonus, and the loop and fx context.
struct PathContext {
  bool has_808 = false;
  // Added to each category alike, so it raises the confidence but leaves the gap between winner
  // and runner-up unchanged.
  double bonus = 0.0;
  bool loop = false;
  bool fx = false;
};

// Empty parts from leading, doubled or trailing slashes are dropped; the last remaining part is
// the file name. The parts are views into the local copy of the path, so they must be tokenised
// before this function returns.
PathTokens tokenise_path(std::string_view relative_path) {
  std::string path(relative_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string_view> parts;
  for (std::string_view rest = path;;) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const std::string_view file_name = parts.empty() ? std::string_view() : parts.back();
  const std::size_t n = parts.empty() ? 0 : parts.size() - 1;  // folders, outermost first
  // Without a dot, rfind gives npos and the minimum selects the whole name. Only the last
  // extension is cut: "kick.v2.wav" becomes "kick.v2".
  const std::string_view stem = file_name.substr(0, std::min(file_name.rfind('.'), file_name.size()));

  PathTokens t;
  t.file = tokenize_words(stem, true);
  t.folders.reserve(n);
  for (std::size_t l = 0; l < n; ++l) t.folders.push_back(tokenize_words(parts[l], true));
  return t;
}

// "Hats/Closed/..." names the hat in the parent of the folder that says which.
void add_hat_folder_candidates(const PathTokens& t, std::vector<DrumCandidate>& candidates) {
  const std::size_t n = t.folder_count();
  // Written as l + 1 < n because n - 1 would wrap for a path without folders.
  for (std::size_t l = 0; l + 1 < n; ++l) {
    if (find_hat_spans(t.folders[l]).empty()) continue;
    const Tokens& child = t.folders[l + 1];
    const auto q = std::find_if(child.begin(), child.end(),
                                [](const std::string& s) { return s == "closed" || s == "open"; });
    if (q == child.end()) continue;
    // Distance of the child from the file: for "hat/open/x.wav", n is 2, l is 0 and d is 0, so
    // open hat gets 0.55. The plain "hat" keyword in the second folder gives closed hat only 0.75
    // * 0.3 = 0.225.
    const std::size_t d = n - l - 2;
    if (d >= kHatFolderScores.size()) continue;
    candidates.push_back({std::nullopt, kHatFolderScores[d], *q == "closed" ? DrumCategory::ch : DrumCategory::oh,
                          true});
  }
}

// A file-name token that merely contains "hat", when the file names no hat.
void add_weak_hat_candidate(const Tokens& file_tokens, std::vector<DrumCandidate>& candidates) {
  const bool file_hat = std::any_of(candidates.begin(), candidates.end(), [](const DrumCandidate& c) {
    return !c.from_folder && (c.category == DrumCategory::ch || c.category == DrumCategory::oh);
  });
  if (file_hat) return;
  for (const auto& token : file_tokens) {
    const bool false_friend = std::any_of(HAT_FALSE_FRIENDS.begin(), HAT_FALSE_FRIENDS.end(),
                                          [&](std::string_view f) { return token.find(f) != std::string::npos; });
    if (false_friend || token == "hat" || token == "hihat" || token.find("hat") == std::string::npos) continue;
    candidates.push_back({std::nullopt, kWeakHatScore, DrumCategory::ch, false});
    break;
  }
}

// A fragment inside a file-name token, when the file name gave no evidence.
void add_fragment_candidate(const Tokens& file_tokens, std::vector<DrumCandidate>& candidates) {
  const bool file_evidence =
      std::any_of(candidates.begin(), candidates.end(), [](const DrumCandidate& c) { return !c.from_folder; });
  if (file_evidence) return;
  for (const auto& token : file_tokens) {
    if (auto c = fragment_candidate(token)) {
      candidates.push_back(*c);
      break;
    }
  }
}

// Every piece of evidence of the path, corrected.
std::vector<DrumCandidate> gather_candidates(const PathTokens& t) {
  std::vector<DrumCandidate> candidates = score_path_component(t.file, false, 1.0);
  // Stops at the shorter of the weight table and the folder list, since near(k) is only valid for
  // k below folder_count().
  for (std::size_t k = 0; k < kFolderWeights.size() && k < t.folder_count(); ++k) {
    auto more = score_path_component(t.near(k), true, kFolderWeights[k]);
    candidates.insert(candidates.end(), more.begin(), more.end());
  }
  add_hat_folder_candidates(t, candidates);
  add_weak_hat_candidate(t.file, candidates);
  add_fragment_candidate(t.file, candidates);
  apply_corrections(candidates, t.file);
  return candidates;
}

// Each signal has its own reach: machine numbers the file and three nearest folders, one-shot
// phrases the whole path, drum-folder phrases all folders but not the file, loop and fx words the
// file and two nearest folders. Repeated mentions do not add a bonus twice.
PathContext read_context(const PathTokens& t) {
  const TokenisedTables& tt = tables();
  const std::size_t n = t.folder_count();
  PathContext c;
  c.has_808 = has_token(t.file, kDrumMachineTokens);
  for (std::size_t k = 0; k < kScoredFolders && k < n; ++k) {
    c.has_808 = c.has_808 || has_token(t.near(k), kDrumMachineTokens);
  }
  bool one_shot = contains_any_phrase(t.file, tt.one_shot);
  bool drum_folder = false;
  for (const auto& ft : t.folders) {
    one_shot = one_shot || contains_any_phrase(ft, tt.one_shot);
    drum_folder = drum_folder || contains_any_phrase(ft, tt.drum_folder);
  }
  if (one_shot) c.bonus += kOneShotBonus;
  if (drum_folder) c.bonus += kDrumFolderBonus;

  c.loop = contains_any_phrase(t.file, tt.loop);
  c.fx = contains_any_phrase(t.file, tt.fx);
  for (std::size_t k = 0; k < kContextFolders && k < n; ++k) {
    c.loop = c.loop || contains_any_phrase(t.near(k), tt.loop);
    // "Drum Sounds and FX" is a kit folder, not an effects folder.
    c.fx = c.fx || (contains_any_phrase(t.near(k), tt.fx) && !contains_any_phrase(t.near(k), tt.fx_folder));
  }
  return c;
}

// The best file and folder candidate of each category, in the order the
// categories first appear.
std::vector<CategoryEvidence> best_evidence(const std::vector<DrumCandidate>& candidates) {
  std::vector<CategoryEvidence> evidence;
  for (const auto& c : candidates) {
    auto it = std::find_if(evidence.begin(), evidence.end(),
                           [&](const CategoryEvidence& e) { return e.category == c.category; });
    if (it == evidence.end()) {
      evidence.push_back({c.category, std::nullopt, std::nullopt});
      // push_back may reallocate and invalidate the old iterator, so it is fetched again.
      it = evidence.end() - 1;
    }
    auto& best = c.from_folder ? it->best_folder : it->best_file;
    // Strictly greater, so the earlier of two equal candidates stays.
    if (!best || c.score > best->score) best = c;
  }
  return evidence;
}

// The winning category, or none when the evidence is ambiguous, too weak,
// or the path names a loop or an effect.
DrumCategory decide(const std::vector<CategoryEvidence>& evidence, const PathContext& context) {
  auto scores = sum_candidate_scores(evidence);
  if (scores.empty()) return DrumCategory::none;
  for (auto& [category, score] : scores) {
    score += context.bonus;
    // The machine number only strengthens a kick that already has evidence; "808" alone does not
    // create one.
    if (context.has_808 && category == DrumCategory::bd) score += kBd808Bonus;
  }
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return drum_priority(a.first) < drum_priority(b.first);
  });

  // Uses the raw sums, before clamping, so two strong categories above 1.0 can still be told
  // apart.
  const bool ambiguous = scores.size() >= 2 && scores[0].second - scores[1].second < kAmbiguityMargin;
  double confidence = scores[0].second;
  if (ambiguous) confidence = std::min(confidence, kAmbiguousCap);
  if (context.loop || context.fx) confidence = std::min(confidence, kLoopFxCap);
  confidence = std::clamp(confidence, 0.0, 1.0);
  // Both caps lie below kMinConfidence, so a capped score would fail the last test as well. A
  // single file keyword at 0.45 just passes, because the comparison is strict.
  if (context.fx || context.loop || ambiguous || confidence < kMinConfidence) return DrumCategory::none;
  return scores[0].first;
}

}  // namespace

// For file tokens "808 kick" in a folder "kick" below "drums", the kick sums to 0.7 + 0.45, gains
// 0.1 for the drum folder and 0.08 for the number, and the clamped 1.0 returns bd.
DrumCategory classify_drum_path(std::string_view relative_path) {
  const PathTokens tokens = tokenise_path(relative_path);
  const std::vector<DrumCandidate> candidates = gather_candidates(tokens);
  const PathContext context = read_context(tokens);
  return decide(best_evidence(candidates), context);
}

}  // namespace tolvy::drum_classifier
