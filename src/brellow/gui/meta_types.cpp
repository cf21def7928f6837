/*
 * Registers both declared engine types with Qt's meta-type system under their qualified names.
 */
#include "brellow/gui/meta_types.h"

namespace brellow {

void register_meta_types() {
  qRegisterMetaType<UpdatesResult>("brellow::UpdatesResult");
  qRegisterMetaType<std::vector<Update>>("std::vector<brellow::Update>");
}

}  // namespace brellow
