/*
 * Builds the scan's record of one WAV file. The header and path are judged first, because they
 * settle the category and often the tempo, and so decide whether the pass over the samples must
 * keep data for a tempo search. The audio is searched only when they gave no tempo. A file that
 * cannot be opened or measured yields no record.
 */
#include "scan/analyse.h"

#include <new>
#include <utility>

#include "analysis/file_analysis.h"
#include "analysis/loop.h"
#include "analysis/wav.h"
#include "drum_classifier/path.h"
#include "paths/relative.h"
#include "tempos/before_audio.h"

namespace tolvy::scan {
namespace {

std::optional<ScannedFile> analyse(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                   std::int64_t date_added, analysis::AnalysisScratch& scratch) {
  auto opened = analysis::WavStream::open(file.path);
  if (!opened.ok()) return std::nullopt;
  const analysis::WavStream& stream = opened.value();
  const analysis::WavHeader& h = stream.header();

  // What the header and the path decide comes first, so the pass over the
  // samples keeps the tempo window only for a file that may need it.
  const std::string relative = paths::relative_to_root(file.path_text, root);
  // A sample rate of 0 gives a duration of 0 rather than a division by zero; such a file is
  // refused further down. 441000 frames at 44100 Hz give 10.0 seconds.
  const double duration =
      h.sample_rate ? static_cast<double>(stream.frames()) / static_cast<double>(h.sample_rate) : 0.0;
  // At exactly 8.0 seconds the category is already none; 7.9 seconds still goes to the path
  // classifier.
  const auto category = duration >= kClassifyLimitSeconds ? drum_classifier::DrumCategory::none
                                                          : drum_classifier::classify_drum_path(relative);
  tempos::SourcedTempo tempo;
  // A file with a drum category gets no tempo at all, neither from here nor from its audio.
  if (category == drum_classifier::DrumCategory::none) tempo = tempos::tempo_without_audio(stream.acid(), relative);
  const bool may_need_audio = category == drum_classifier::DrumCategory::none && !tempo.bpm &&
                              duration >= analysis::kMinLoopSeconds;

  auto measured = analysis::measure_wav(stream, may_need_audio, scratch);
  if (!measured.ok()) return std::nullopt;
  analysis::WavFacts& facts = measured.value();
  if (h.channels == 0 || h.sample_rate == 0) return std::nullopt;
  // When no tempo is found in the audio, the record keeps an empty bpm.
  if (may_need_audio && facts.loop.looks_like_loop(duration, stream.acid())) {
    if (auto t = analysis::wav_tempo(stream, facts, scratch)) tempo = {t, "audio"};
  }

  ScannedFile out;
  out.folder_id = folder_id;
  out.path = file.path_text;
  out.name = std::string(paths::file_name_of(file.path_text));
  out.peaks_mini = std::move(facts.peaks_mini);
  out.duration = duration;
  out.category = std::string(drum_classifier::drum_category_code(category));
  out.bpm = tempo.bpm;
  out.bpm_source = std::move(tempo.source);
  out.file_size = static_cast<std::int64_t>(file.size);
  out.channels = h.channels;
  out.bit_depth = h.bits_per_sample;
  out.sample_rate = h.sample_rate;
  out.date_added = date_added;
  out.file_created_at = file.created_s;
  out.peak_abs = facts.levels.peak_abs;
  out.rms_total = facts.levels.rms_total;
  out.file_mtime_ns = file.mtime_ns;
  // Stored even when the category is none.
  out.classified_by = drum_classifier::kClassifierVersion;
  return out;
}

}  // namespace

std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added) {
  // A fresh scratch for each call; a caller with many files can pass its own to the other overload
  // and reuse it.
  analysis::AnalysisScratch scratch;
  return analyse_file(file, root, folder_id, date_added, scratch);
}

std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added, analysis::AnalysisScratch& scratch) {
  std::optional<ScannedFile> out;
  try {
    // Only running out of memory is caught; other exceptions pass through to the caller.
    out = analyse(file, root, folder_id, date_added, scratch);
  } catch (const std::bad_alloc&) {
    // A file too large to analyse in memory is passed over like one that
    // cannot be read, rather than ending the whole scan.
    out.reset();
  }
  // Runs after a success and after a memory failure alike, before the scratch serves the next
  // file.
  scratch.trim();
  return out;
}

}  // namespace tolvy::scan
