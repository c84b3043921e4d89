// How a deletion is carried out.
#pragma once

namespace tolvy::commands {

enum class DeleteMode {
  LibraryOnly,  // rows only; nothing on disk is touched
  Trash,        // to the Trash
  Permanent,    // from disk
};

}  // namespace tolvy::commands
