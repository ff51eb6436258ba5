#include "core/app_state.h"

namespace qor {

TAppState& AppState() {
  static TAppState state;
  return state;
}

}  // namespace qor
