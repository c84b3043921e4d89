// Which files a tempo estimation from the audio considers: present files
// without a tempo, at least 1.5 s long, whose category is neither a drum
// one-shot nor a kind that carries no tempo of its own. Pure, safe from any
// thread.
#pragma once

#include <string>

namespace tolvy::tempos {

// The statement that picks an area's candidates (?1, ?2: the area's range),
// in id order.
std::string tempo_candidate_sql();

}  // namespace tolvy::tempos
