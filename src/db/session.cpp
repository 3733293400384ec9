#include "db/session.h"

namespace tov {

void drop_session(Session& session) {
  session.account_id.clear();
  session.account_id.shrink_to_fit();
  session.dir.clear();
  session.db.close();  // a failure to close is not reported: nothing could be done
  session.key.wipe();
}

}  // namespace tov
