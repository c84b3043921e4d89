#include "scan/analyse.h"

#include <new>

#include "analysis/levels.h"
#include "analysis/loop.h"
#include "analysis/tempo.h"
#include "analysis/wav.h"
#include "drum_classifier/bpm.h"
#include "drum_classifier/path.h"
#include "scan/relative_path.h"

namespace tolvy::scan {
namespace {

struct Tempo {
  std::optional<double> bpm;
  std::optional<std::string> source;
};

Tempo decide_tempo(const analysis::DecodedWav& wav, const std::string& relative, double duration,
                   analysis::AnalysisScratch& scratch) {
  if (auto t = drum_classifier::bpm_from_path(relative)) return {t, "path"};
  if (wav.acid && (wav.acid->flags & analysis::kAcidOneShot) == 0) {
    const double t = static_cast<double>(wav.acid->tempo);
    if (t >= kAcidTempoMin && t <= kAcidTempoMax) return {t, "acid"};
  }
  if (analysis::looks_like_loop(wav.frame_peaks, duration, wav.acid)) {
    const auto mono = analysis::mono_view(wav.samples, wav.channels, scratch.mono);
    if (auto t = analysis::estimate_tempo(mono, wav.sample_rate, duration, scratch.tempo)) return {t, "audio"};
  }
  return {};
}

std::optional<ScannedFile> analyse(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                   std::int64_t date_added, analysis::AnalysisScratch& scratch) {
  if (!analysis::load_wav(file.path, scratch.wav, scratch.bytes).ok()) return std::nullopt;
  const analysis::DecodedWav& wav = scratch.wav;
  const auto levels = analysis::compute_audio_levels(wav.samples);
  if (wav.channels == 0 || wav.sample_rate == 0) return std::nullopt;

  ScannedFile out;
  out.folder_id = folder_id;
  out.path = file.path_text;
  out.name = std::string(file_name_of(file.path_text));
  out.peaks_mini = analysis::reduce_peaks(wav.frame_peaks, analysis::kMiniPeakPoints);
  const std::string relative = path_below_root(file.path_text, root);
  out.duration = static_cast<double>(wav.frame_peaks.size()) / static_cast<double>(wav.sample_rate);
  const auto category = out.duration >= kClassifyLimitSeconds ? drum_classifier::DrumCategory::none
                                                              : drum_classifier::classify_drum_path(relative);
  out.category = std::string(drum_classifier::drum_category_code(category));
  if (category == drum_classifier::DrumCategory::none) {
    auto tempo = decide_tempo(wav, relative, out.duration, scratch);
    out.bpm = tempo.bpm;
    out.bpm_source = std::move(tempo.source);
  }
  out.file_size = static_cast<std::int64_t>(file.size);
  out.channels = wav.channels;
  out.bit_depth = wav.bits_per_sample;
  out.sample_rate = wav.sample_rate;
  out.date_added = date_added;
  out.file_created_at = file.created_s;
  out.peak_abs = levels.peak_abs;
  out.rms_total = levels.rms_total;
  out.file_mtime_ns = file.mtime_ns;
  out.classified_by = drum_classifier::kClassifierVersion;
  return out;
}

}  // namespace

std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added) {
  analysis::AnalysisScratch scratch;
  return analyse_file(file, root, folder_id, date_added, scratch);
}

std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added, analysis::AnalysisScratch& scratch) {
  std::optional<ScannedFile> out;
  try {
    out = analyse(file, root, folder_id, date_added, scratch);
  } catch (const std::bad_alloc&) {
    // A file too large to analyse in memory is passed over like one that
    // cannot be read, rather than ending the whole scan.
    out.reset();
  }
  scratch.trim();
  return out;
}

}  // namespace tolvy::scan
