/*
 * Removes a tag with a single statement that checks for remaining links itself, so no separate
 * lookup is needed first.
 */
#include "catalogue/tag_links.h"

namespace tolvy::catalogue {

Result<int> delete_tag_if_orphaned(db::Connection& conn, std::int64_t tag_id) {
  TOLVY_ASSIGN(auto st, conn.prepare("DELETE FROM tags WHERE id = ?1 AND NOT EXISTS "
                                     "(SELECT 1 FROM file_tags WHERE tag_id = ?1)"));
  st.bind(1, tag_id);
  return st.run();
}

}  // namespace tolvy::catalogue
